#pragma once

#include <memory>

#include "ui/Control.h"
#include "ui/View.h"

namespace ridenear::ui {

class ScrollView;

class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
};

// A view whose content is larger than itself; the content offset is the
// bounds' origin.
class ScrollView : public View {
  public:
    explicit ScrollView(Rect frame = {}) : View(frame) { setClipsToBounds(true); }

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s) { contentSize_ = s; }
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets i) { contentInset_ = i; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool showsVerticalScrollIndicator() const { return verticalIndicator_; }
    void setShowsVerticalScrollIndicator(bool s) { verticalIndicator_ = s; }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }

    // The largest offset the content allows (never below the top inset).
    Point maximumContentOffset() const;
    Point minimumContentOffset() const;
    // Scrolls as little as needed so that `rect` (content coordinates) is
    // visible, within what the content allows.
    void scrollRectToVisible(const Rect& rect, bool animated = false);
    // The user drags the content by `delta` (clamped unless it bounces).
    void dragByUser(Point delta);

  protected:
    virtual void didScroll() {}

  private:
    Size contentSize_;
    EdgeInsets contentInset_;
    bool bounces_ = true;
    bool scrollEnabled_ = true;
    bool paging_ = false;
    bool verticalIndicator_ = true;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
};

// The pull-to-refresh spinner of a table.
class RefreshControl : public Control {
  public:
    RefreshControl();
    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing() { refreshing_ = true; }
    void endRefreshing() { refreshing_ = false; }
    // The user pulls the table down: refreshing starts and ValueChanged is
    // sent (nothing while already refreshing).
    bool pullByUser();

  private:
    bool refreshing_ = false;
};

}  // namespace ridenear::ui
