/*
 * Draws a row of star images and turns taps into whole-star ratings. `make` attaches a tap
 * recogniser whose action, `tapped`, converts the tap to view coordinates and hands it to
 * `touchByUser`. `touchByUser` picks a star using the same per-star width that `starFrame` uses
 * for drawing, then sets the rating and sends ValueChanged. `draw` fills the first `rating_` slots
 * with the full image and the rest with the empty one.
 */
#include "ui/RatingView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/GestureRecognizer.h"
#include "ui/GraphicsContext.h"

namespace ridenear::ui {

RatingView::RatingView(Rect frame) : Control(frame) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
}

std::shared_ptr<RatingView> RatingView::make(Rect frame) {
    auto view = std::make_shared<RatingView>(frame);
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(view, &RatingView::tapped);
    // The recogniser does not cancel touches, so a tap on a rating inside a table row still
    // reaches the row.
    tap->setCancelsTouchesInView(false);
    view->addGestureRecognizer(tap);
    return view;
}

void RatingView::setNotSelectedImage(const Image& image) {
    notSelected_ = image.withRenderingMode(ImageRenderingMode::AlwaysTemplate);
    setNeedsDisplay();
}

void RatingView::setFullSelectedImage(const Image& image) {
    full_ = image.withRenderingMode(ImageRenderingMode::AlwaysTemplate);
    setNeedsDisplay();
}

void RatingView::setMaxRating(int max) {
    // A zero or negative maximum becomes 1, which keeps the divisions by `max_` in `starFrame` and
    // `touchByUser` from dividing by zero.
    max_ = std::max(1, max);
    rating_ = std::min(rating_, max_);
    setNeedsDisplay();
}

void RatingView::setRating(int rating) {
    updateDisplayed(rating_, std::clamp(rating, 0, max_));
}

Rect RatingView::starFrame(int index) const {
    const Rect b = bounds();
    // Each star gets an equal share of the width between the two margins: a width of 100, margin
    // 10 and maximum 5 gives 16 per star.
    const double width = std::max(0.0, b.width() - 2 * margin_) / max_;
    // Square stars, as large as the height and their share of the width allow.
    const double side = std::min(width, b.height());
    return {b.minX() + margin_ + index * width + (width - side) / 2, b.minY() + (b.height() - side) / 2, side,
            side};
}

void RatingView::touchByUser(Point location) {
    if (!editable_ || !isEnabled()) {
        return;
    }
    const Rect b = bounds();
    const double width = std::max(0.0, b.width() - 2 * margin_) / max_;
    if (width <= 0) {
        return;
    }
    // The star under the finger, whole: a touch left of the first star
    // clears the rating, one right of the last gives the maximum.
    const double x = location.x - b.minX() - margin_;
    // With a width of 100, no margin and 5 stars, each star is 20 wide: x = 45 gives floor(2.25) +
    // 1 = 3 stars, and x = 120 is clamped to 5.
    const int chosen = x < 0 ? 0 : std::clamp(static_cast<int>(std::floor(x / width)) + 1, 1, max_);
    if (chosen != rating_) {
        setRating(chosen);
        sendActionsForControlEvent(ControlEvent::ValueChanged);
    }
}

void RatingView::tapped(Object* sender) {
    if (auto* tap = dynamic_cast<GestureRecognizer*>(sender)) {
        touchByUser(tap->locationInView(this));
    }
}

void RatingView::draw(GraphicsContext& gc) const {
    View::draw(gc);
    const Color tint = tintColor();
    for (int i = 0; i < max_; ++i) {
        // Slots below the rating use the full image; a slot whose image was never set is left
        // undrawn.
        const Image& star = i < rating_ ? full_ : notSelected_;
        if (star) {
            gc.drawImage(star, starFrame(i), ContentMode::ScaleAspectFit, tint);
        }
    }
}

std::vector<View::AccessibleText> RatingView::accessibleTexts() const {
    return {{"rating", std::to_string(rating_) + " of " + std::to_string(max_)}};
}

}  // namespace ridenear::ui
