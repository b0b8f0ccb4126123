/*
 * Scrolls content by moving the view's bounds origin, and keeps offsets within limits set by the
 * content size and insets. A user drag goes through dragByUser into setContentOffset, which calls
 * the didScroll hook and the delegate. flashScrollIndicator then places a thin bar and arms
 * indicatorTimer_ so that the bar is removed after kIndicatorFadeDelay seconds; each flash arms it
 * again. The same file holds RefreshControl, whose redraw ticker runs only while it is refreshing
 * and in a window, and whose spinner step is read from the clock on every draw.
 */
#include "ui/ScrollView.h"

#include <cmath>

#include <algorithm>

#include "ui/Runtime.h"

namespace ridenear::ui {

// Insets let the content scroll so that inset space shows before it: a top inset of 64 gives a
// minimum y of -64.
Point ScrollView::minimumContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

// The content's end plus the trailing inset, minus the visible size, but never below the minimum.
// E.g. content height 1000, bottom inset 0, bounds height 400, top inset 64: max y = max(-64, 600)
// = 600. Content shorter than the view gives the minimum, so it cannot scroll.
Point ScrollView::maximumContentOffset() const {
    const Point min = minimumContentOffset();
    return {std::max(min.x, contentSize_.width + contentInset_.right - bounds().width()),
            std::max(min.y, contentSize_.height + contentInset_.bottom - bounds().height())};
}

// Moving the bounds origin shifts every subview at once. An unchanged offset returns early, so
// neither didScroll nor the delegate is called for it.
void ScrollView::setContentOffset(Point offset, bool) {
    Rect b = bounds();
    if (b.origin == offset) {
        return;
    }
    b.origin = offset;
    setBounds(b);
    didScroll();
    // The delegate is held weakly; one already destroyed is skipped.
    if (auto d = scrollDelegate_.lock()) {
        d->scrollViewDidScroll(*this);
    }
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    const Rect visible = bounds();
    Point offset = visible.origin;
    // The bottom edge is checked first and the top edge second, so a rect taller than the view
    // ends up aligned at its top. E.g. a view 400 high at y 0 and a rect spanning 350..850: the
    // bottom check gives 450, then the top check lowers it to 350.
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
    // The result is clamped, so a rect near the content's end scrolls only as far as the content
    // allows.
    const Point min = minimumContentOffset();
    const Point max = maximumContentOffset();
    offset.x = std::clamp(offset.x, min.x, max.x);
    offset.y = std::clamp(offset.y, min.y, max.y);
    setContentOffset(offset, animated);
}

void ScrollView::dragByUser(Point delta) {
    // With scrolling disabled the drag is ignored completely, including the indicator.
    if (!scrollEnabled_) {
        return;
    }
    // A positive delta, dragging down, lowers the offset and moves toward the content's start.
    Point offset{contentOffset().x - delta.x, contentOffset().y - delta.y};
    // With bouncing on, the offset may pass the limits; that overscroll is what shrinks the
    // indicator in placeScrollIndicator.
    if (!bounces_) {
        const Point min = minimumContentOffset();
        const Point max = maximumContentOffset();
        offset.x = std::clamp(offset.x, min.x, max.x);
        offset.y = std::clamp(offset.y, min.y, max.y);
    }
    setContentOffset(offset);
    flashScrollIndicator();
}

bool ScrollView::isShowingScrollIndicator() const {
    // The bar view is kept between flashes, so it counts as showing only while it is this view's
    // subview.
    return indicator_ && indicator_->superview().get() == this;
}

void ScrollView::flashScrollIndicator() {
    const double contentHeight = contentSize_.height + contentInset_.top + contentInset_.bottom;
    // No bar when it is turned off, when the content plus its insets fits in the view, or when
    // sharedAs yields no pointer, which the weak reference for the timer needs.
    if (!verticalIndicator_ || contentHeight <= bounds().height() || !sharedAs<View>()) {
        return;
    }
    // Made on the first flash and reused afterwards; it ignores touches so it never takes a drag
    // away from the content.
    if (!indicator_) {
        indicator_ = std::make_shared<View>();
        indicator_->setBackgroundColor(Color::black().withAlpha(0.35));
        indicator_->setUserInteractionEnabled(false);
    }
    placeScrollIndicator();
    if (indicator_->superview().get() != this) {
        addSubview(indicator_);
    }
    // The timer holds only a weak reference, so a scroll view destroyed before the delay passes is
    // neither kept alive nor touched.
    std::weak_ptr<ScrollView> weak = sharedAs<ScrollView>();
    indicatorTimer_ = Runtime::get().loop().postDelayed(base::Seconds(kIndicatorFadeDelay), [weak] {
        if (auto self = weak.lock()) {
            self->hideScrollIndicator();
        }
    });
}

void ScrollView::hideScrollIndicator() {
    // A pending fade is cancelled first, so that timer cannot act later.
    indicatorTimer_.cancel();
    if (isShowingScrollIndicator()) {
        indicator_->removeFromSuperview();
    }
}

// The bar's length is the visible part of the content; it shrinks while
// the content is pulled past its ends.
void ScrollView::placeScrollIndicator() {
    constexpr double kWidth = 2.5;
    constexpr double kMargin = 3;
    constexpr double kMinLength = 36;
    const Rect visible = bounds();
    const Point min = minimumContentOffset();
    const Point max = maximumContentOffset();
    // Never less than the view's height, so the bar's length never exceeds the track.
    const double contentHeight =
        std::max(visible.height(), contentSize_.height + contentInset_.top + contentInset_.bottom);
    const double track = visible.height() - 2 * kMargin;
    double length = track * visible.height() / contentHeight;
    const double y = visible.y();
    double over = 0;
    // Overscroll past either end shortens the bar by the distance overscrolled, down to
    // kMinLength, or to the whole track when that is shorter.
    if (y < min.y) {
        over = min.y - y;
    } else if (y > max.y) {
        over = y - max.y;
    }
    length = std::max(std::min(kMinLength, track), length - over);
    const double range = max.y - min.y;
    // A zero range means there is nothing to scroll; the bar then sits at the top of the track.
    const double fraction = range > 0 ? std::clamp((y - min.y) / range, 0.0, 1.0) : 0.0;
    // E.g. bounds height 400 and content 1000 with no insets: track 394, length 394*400/1000 =
    // 157.6; at offset 300 of a maximum of 600 the fraction is 0.5, so top = 300 + 3 +
    // 0.5*(394-157.6) = 421.2.
    const double top = visible.minY() + kMargin + fraction * (track - length);
    // The frame is in bounds coordinates, which move with the offset, so the bar stays at the
    // right edge of what is visible.
    indicator_->setFrame({visible.maxX() - kMargin - kWidth, top, kWidth, length});
    indicator_->layer().setCornerRadius(kWidth / 2);
}

void ScrollView::didAddSubview(View& view) {
    View::didAddSubview(view);
    // Content added while the bar shows goes under it.
    if (isShowingScrollIndicator() && &view != indicator_.get()) {
        bringSubviewToFront(indicator_);
    }
}

// Starts as a strip 60 high just above the content's top, where a pull reveals it.
RefreshControl::RefreshControl() : Control(Rect{0, -60, 320, 60}) {}

bool RefreshControl::pullByUser() {
    // Returns whether a refresh began, so the caller can tell a pull that did nothing from one
    // that started a refresh.
    if (refreshing_ || !isEnabled()) {
        return false;
    }
    setRefreshing(true);
    sendActionsForControlEvent(ControlEvent::ValueChanged);
    return true;
}

void RefreshControl::setRefreshing(bool refreshing) {
    updateDisplayed(refreshing_, refreshing);
    // The ticker is checked again even when the value did not change.
    updateTicker();
}

void RefreshControl::didMoveToWindow() {
    // Entering or leaving a window starts or stops the ticker, so a control that is not on screen
    // stops redrawing.
    updateTicker();
}

void RefreshControl::updateTicker() {
    if (refreshing_ && window() != nullptr) {
        ticker_.start(sharedAs<View>(), 12);
    } else {
        ticker_.stop();
    }
}

void RefreshControl::draw(GraphicsContext& gc) const {
    if (!refreshing_) {
        return;
    }
    const Rect b = bounds();
    // A title adds 18 of height, and the spinner moves up by half of that so the pair stays
    // centred.
    const double textHeight = title_.empty() ? 0 : 18;
    const Point center{b.midX(), b.midY() - textHeight / 2};
    // The step comes from the clock rather than a counter, so every redraw shows the step for the
    // present moment: 12 steps per second, wrapping at 12. E.g. 3.5 s gives floor(42) % 12 = 6.
    const int step = static_cast<int>(static_cast<long long>(std::floor(look::clockSeconds() * 12)) % 12);
    look::drawSpinner(gc, center, 10, Color::gray(), step);
    if (!title_.empty()) {
        TextStyle style;
        style.font = Font::systemFont(12);
        style.color = look::secondaryText();
        style.alignment = TextAlignment::Center;
        gc.drawText(title_, {b.minX() + 8, center.y + 14, b.width() - 16, textHeight}, style);
    }
}

std::vector<View::AccessibleText> RefreshControl::accessibleTexts() const {
    if (!refreshing_) {
        return {};
    }
    return {{"refreshing", title_}};
}

}  // namespace ridenear::ui
