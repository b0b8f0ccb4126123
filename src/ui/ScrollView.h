#pragma once

#include <memory>
#include <string>

#include "base/RunLoop.h"
#include "ui/Control.h"
#include "ui/KitLook.h"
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
    // While the user drags, and for a moment after, a thin bar at the right
    // edge shows where the visible part lies in the content.
    void dragByUser(Point delta);
    bool isShowingScrollIndicator() const;
    static constexpr double kIndicatorFadeDelay = 0.5;

  protected:
    virtual void didScroll() {}
    void didAddSubview(View& view) override;

  private:
    void flashScrollIndicator();
    void placeScrollIndicator();
    void hideScrollIndicator();

    Size contentSize_;
    EdgeInsets contentInset_;
    bool bounces_ = true;
    bool scrollEnabled_ = true;
    bool paging_ = false;
    bool verticalIndicator_ = true;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
    std::shared_ptr<View> indicator_;
    base::ScopedTimer indicatorTimer_;
};

// The pull-to-refresh spinner of a table.
class RefreshControl : public Control {
  public:
    RefreshControl();
    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing() { setRefreshing(true); }
    void endRefreshing() { setRefreshing(false); }
    // The user pulls the table down: refreshing starts and ValueChanged is
    // sent (nothing while already refreshing).
    bool pullByUser();
    // A text under the spinner.
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { updateDisplayed(title_, title); }

    // While refreshing: the turning spinner and the title under it.
    void draw(GraphicsContext& gc) const override;
    // While refreshing: "refreshing" and the title.
    std::vector<AccessibleText> accessibleTexts() const override;

  protected:
    void didMoveToWindow() override;

  private:
    void setRefreshing(bool refreshing);
    void updateTicker();

    bool refreshing_ = false;
    std::string title_;
    look::RedrawTicker ticker_;
};

}  // namespace ridenear::ui
