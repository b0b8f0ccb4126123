#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ui/Geometry.h"

namespace ridenear::ui {

class View;
class Window;

// The view a touch at `point` (window coordinates) lands on: the frontmost
// shown view under it that takes touches. Subviews are looked at front to
// back, with their transforms; a view that is hidden, nearly transparent or
// does not take touches is passed over with everything inside it; a view
// that clips hides what lies outside its bounds; a progress overlay that
// does not block input lets touches through. None when nothing but the
// window is there.
std::shared_ptr<View> hitTest(Window& window, Point point);

// The views from `view` out to the top of its tree, innermost first.
std::vector<std::shared_ptr<View>> responderChain(const std::shared_ptr<View>& view);

// A pointer (a mouse with its button, or one finger on a touch screen)
// turned into the kit's touches, in window coordinates. What the press
// lands on decides what happens:
//
// - an open alert or action sheet takes every touch: a button is pressed
//   when the pointer goes up on the button it went down on;
// - a tap (down and up without moving more than kTapSlop) goes to the
//   innermost of: an enabled control (buttons send TouchDown at once and
//   TouchUpInside when released inside, highlighted meanwhile; switches
//   flip; steppers step by the half pressed; text fields take focus with
//   the caret where pressed), an editable text view (focus), a bar button
//   item or the back button of a navigation bar, the buttons an opened
//   swipeable cell shows, the innermost tap gesture recogniser (which,
//   when it cancels touches, keeps the row from being selected), a table
//   row (highlighted while pressed, then selected);
// - a drag (moving further) goes to the innermost of: a pan gesture
//   recogniser, a swipeable cell with buttons (sideways), a scroll view that
//   can scroll that way (a table always can, up and down), a map view. A
//   scroll view follows the pointer, with resistance beyond its content,
//   and settles back inside it on release; a table pulled down more than
//   kPullToRefreshDistance past its top starts its refresh control.
//
// Wheel and touchpad scrolling move the innermost scroll view (or map)
// under the pointer, inside its content; zooming (Ctrl+wheel, a pinch)
// zooms the innermost map view under the pointer.
class PointerInput {
  public:
    static constexpr double kTapSlop = 8;
    static constexpr double kPullToRefreshDistance = 60;
    static constexpr double kSwipeDistance = 30;

    explicit PointerInput(std::shared_ptr<Window> window);
    ~PointerInput();
    PointerInput(const PointerInput&) = delete;
    PointerInput& operator=(const PointerInput&) = delete;

    void press(Point point);
    void move(Point point);
    void release(Point point);
    // The press ends without effect (the window lost the pointer).
    void cancel();
    bool isPressed() const { return press_ != nullptr; }

    // Scrolls the content under `point` by (dx, dy) points: positive dy
    // shows what lies further down. Returns whether anything scrolled.
    bool scroll(Point point, double dx, double dy);
    // Makes things under `point` `factor` times larger (maps). Returns
    // whether anything zoomed.
    bool zoom(Point point, double factor);

  private:
    struct Press;
    void beginDrag(Press& p, Point point);
    void dragTo(Press& p, Point from, Point to);
    void endDrag(Press& p);
    void tap(Press& p, Point point);
    void unhighlight(Press& p);

    std::weak_ptr<Window> window_;
    std::unique_ptr<Press> press_;
};

}  // namespace ridenear::ui
