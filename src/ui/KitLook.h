#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/GraphicsContext.h"

namespace ridenear::ui {

class DisplayLink;
class View;

// The kit's own looks: the colours, sizes and small drawings its views
// share where the app sets nothing of its own.
namespace look {

// Colours.
inline Color secondaryText() { return Color::rgb255(142, 142, 147); }
inline Color placeholderText() { return Color::rgb255(199, 199, 205); }
inline Color separator() { return Color::rgb255(200, 199, 204); }
inline Color groupedBackground() { return Color::rgb255(239, 239, 244); }
inline Color plainSectionBackground() { return Color::rgb255(247, 247, 247); }
inline Color cellSelection() { return Color::rgb255(217, 217, 217); }
inline Color track() { return Color::rgb255(229, 229, 234); }
inline Color switchOn() { return Color::rgb255(52, 199, 89); }
inline Color fieldBorder() { return Color::rgb255(204, 204, 209); }
inline Color barBackground() { return Color::white(0.97); }
inline Color darkBarBackground() { return Color::white(0.1); }
inline Color destructive() { return Color::rgb255(255, 59, 48); }

// The alpha of a control that cannot be used.
constexpr double kDisabledAlpha = 0.4;

// `c` moved towards black by `amount` (0 ... 1), alpha kept.
Color darker(const Color& c, double amount);
// The colour a finger on the control shows: darker, or for text that is
// nearly black, paler.
Color pressed(const Color& c);

// A chevron (">" when pointing right) inside `box`, stroked.
enum class Direction { Left, Right, Down };
void drawChevron(GraphicsContext& gc, const Rect& box, Direction direction, const Color& color, double lineWidth);
// A check mark inside `box`.
void drawCheckmark(GraphicsContext& gc, const Rect& box, const Color& color, double lineWidth);
// The twelve spokes of a spinning wheel around `center`; `step` (0 ... 11)
// is the spoke drawn darkest.
void drawSpinner(GraphicsContext& gc, Point center, double radius, const Color& color, int step);
// One wheel of a picker in `column`: the selected row of `rows` in the
// middle, the rows around it smaller and paler as they turn away.
void drawWheelColumn(GraphicsContext& gc, const Rect& column, const std::vector<std::string>& rows,
                     int selected, TextAlignment alignment);
// The band behind the selected row of picker wheels across `bounds`.
void drawWheelSelection(GraphicsContext& gc, const Rect& bounds);
constexpr double kWheelRowHeight = 32;

// Seconds on the kit's clock (the main loop's monotonic time): what views
// that animate by themselves (spinners) draw from.
double clockSeconds();

// Marks a view for drawing again at a steady rate while something it draws
// from the clock moves; ticks through the kit's display link and only while
// the view is in a window and shown.
class RedrawTicker {
  public:
    RedrawTicker() = default;
    ~RedrawTicker();
    RedrawTicker(const RedrawTicker&) = delete;
    RedrawTicker& operator=(const RedrawTicker&) = delete;

    // Starts (or keeps) ticking `framesPerSecond` times a second.
    void start(const std::shared_ptr<View>& view, double framesPerSecond);
    void stop();
    bool isRunning() const { return link_ != nullptr; }

  private:
    std::shared_ptr<DisplayLink> link_;
};

}  // namespace look
}  // namespace ridenear::ui
