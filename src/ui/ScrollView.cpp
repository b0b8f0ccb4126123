#include "ui/ScrollView.h"

#include <algorithm>

namespace ridenear::ui {

Point ScrollView::minimumContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maximumContentOffset() const {
    const Point min = minimumContentOffset();
    return {std::max(min.x, contentSize_.width + contentInset_.right - bounds().width()),
            std::max(min.y, contentSize_.height + contentInset_.bottom - bounds().height())};
}

void ScrollView::setContentOffset(Point offset, bool) {
    Rect b = bounds();
    if (b.origin == offset) {
        return;
    }
    b.origin = offset;
    setBounds(b);
    didScroll();
    if (auto d = scrollDelegate_.lock()) {
        d->scrollViewDidScroll(*this);
    }
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    const Rect visible = bounds();
    Point offset = visible.origin;
    if (rect.maxY() > visible.maxY()) {
        offset.y = rect.maxY() - visible.height();
    }
    if (rect.minY() < offset.y) {
        offset.y = rect.minY();
    }
    if (rect.maxX() > visible.maxX()) {
        offset.x = rect.maxX() - visible.width();
    }
    if (rect.minX() < offset.x) {
        offset.x = rect.minX();
    }
    const Point min = minimumContentOffset();
    const Point max = maximumContentOffset();
    offset.x = std::clamp(offset.x, min.x, max.x);
    offset.y = std::clamp(offset.y, min.y, max.y);
    setContentOffset(offset, animated);
}

void ScrollView::dragByUser(Point delta) {
    if (!scrollEnabled_) {
        return;
    }
    Point offset{contentOffset().x - delta.x, contentOffset().y - delta.y};
    if (!bounces_) {
        const Point min = minimumContentOffset();
        const Point max = maximumContentOffset();
        offset.x = std::clamp(offset.x, min.x, max.x);
        offset.y = std::clamp(offset.y, min.y, max.y);
    }
    setContentOffset(offset);
}

RefreshControl::RefreshControl() : Control(Rect{0, -60, 320, 60}) {}

bool RefreshControl::pullByUser() {
    if (refreshing_ || !isEnabled()) {
        return false;
    }
    refreshing_ = true;
    sendActionsForControlEvent(ControlEvent::ValueChanged);
    return true;
}

}  // namespace ridenear::ui
