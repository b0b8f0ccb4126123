/*
 * Shared drawing helpers for the kit's views: colour adjustments for disabled and pressed looks,
 * stroked chevrons and check marks, a twelve-spoke spinner and picker wheels. clockSeconds reads
 * the main loop's monotonic time for drawings that move by themselves. RedrawTicker pairs with
 * such drawings: it asks a view to redraw through a display link at a fixed rate, but only while
 * inSight finds some of the view visible in its window.
 */
#include "ui/KitLook.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "ui/Animation.h"
#include "ui/Runtime.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ridenear::ui::look {

Color darker(const Color& c, double amount) {
    // The amount is clamped, so values outside 0 ... 1 act as 0 or 1; 0.25 scales each channel to
    // 75 %.
    const double k = 1 - std::clamp(amount, 0.0, 1.0);
    return {c.red * k, c.green * k, c.blue * k, c.alpha};
}

Color pressed(const Color& c) {
    // Weighted lightness (0.3 red, 0.59 green, 0.11 blue); darkening a colour this close to black
    // would show no change, so it is made half as opaque instead.
    const double lightness = 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue;
    if (lightness < 0.15) {
        return c.withAlpha(c.alpha * 0.5);
    }
    return darker(c, 0.25);
}

void drawChevron(GraphicsContext& gc, const Rect& box, Direction direction, const Color& color, double lineWidth) {
    // Inset by half the line width so the stroke, centred on the path, stays inside `box`.
    const double inset = lineWidth / 2;
    const Rect r = box.insetBy(inset, inset);
    Path p;
    switch (direction) {
        case Direction::Right:
            p.moveTo({r.minX(), r.minY()}).lineTo({r.maxX(), r.midY()}).lineTo({r.minX(), r.maxY()});
            break;
        case Direction::Left:
            p.moveTo({r.maxX(), r.minY()}).lineTo({r.minX(), r.midY()}).lineTo({r.maxX(), r.maxY()});
            break;
        case Direction::Down:
            p.moveTo({r.minX(), r.minY()}).lineTo({r.midX(), r.maxY()}).lineTo({r.maxX(), r.minY()});
            break;
    }
    gc.stroke(p, color, lineWidth);
}

void drawCheckmark(GraphicsContext& gc, const Rect& box, const Color& color, double lineWidth) {
    const Rect r = box.insetBy(lineWidth / 2, lineWidth / 2);
    Path p;
    // The stroke starts on the left edge at 55 % of the height, dips to the bottom at 36 % of the
    // width and rises to the top right corner.
    p.moveTo({r.minX(), r.minY() + r.height() * 0.55})
        .lineTo({r.minX() + r.width() * 0.36, r.maxY()})
        .lineTo({r.maxX(), r.minY()});
    gc.stroke(p, color, lineWidth);
}

void drawSpinner(GraphicsContext& gc, Point center, double radius, const Color& color, int step) {
    constexpr int kSpokes = 12;
    // Spokes are at least 1.5 wide and 20 % of the radius otherwise; they run from 45 % of the
    // radius out to where the round edge of the stroke meets `radius`.
    const double width = std::max(1.5, radius * 0.2);
    const double inner = radius * 0.45;
    const double outer = radius - width / 2;
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at `step` is darkest; the ones behind it fade.
        const int behind = ((step - i) % kSpokes + kSpokes) % kSpokes;
        const double alpha = std::max(0.22, 1.0 - behind * 0.085);
        // Spoke 0 lies at angle -π/2, and each further spoke turns another 30°.
        const double angle = -std::numbers::pi / 2 + 2 * std::numbers::pi * i / kSpokes;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        Path p;
        p.moveTo({center.x + c * inner, center.y + s * inner}).lineTo({center.x + c * outer, center.y + s * outer});
        gc.stroke(p, color.withAlpha(color.alpha * alpha), width);
    }
}

void drawWheelSelection(GraphicsContext& gc, const Rect& bounds) {
    // The band is one row high, centred on the middle, inset 8 points on each side with corner
    // radius 8.
    const Rect band{bounds.minX() + 8, bounds.midY() - kWheelRowHeight / 2, bounds.width() - 16, kWheelRowHeight};
    gc.fill(Path::roundedRect(band, 8), Color::rgb255(118, 118, 128, 0.12));
}

void drawWheelColumn(GraphicsContext& gc, const Rect& column, const std::vector<std::string>& rows, int selected,
                     TextAlignment alignment) {
    // The state scope undoes the clip when the function returns, so the caller's context is left
    // as it was.
    GraphicsStateScope scope(gc);
    gc.clipToRect(column);
    const double mid = column.midY();
    // Rows within half the column's height of the middle, plus one. Example: height 216 gives
    // ceil(3.375) + 1 = 5, so offsets -5 ... 5 are tried.
    const int reach = static_cast<int>(std::ceil(column.height() / 2 / kWheelRowHeight)) + 1;
    for (int offset = -reach; offset <= reach; ++offset) {
        const int row = selected + offset;
        // Offsets before the first row, past the last or on an empty string draw nothing.
        if (row < 0 || row >= static_cast<int>(rows.size()) || rows[static_cast<std::size_t>(row)].empty()) {
            continue;
        }
        // Rows further from the middle turn away: closer together, smaller
        // and paler.
        const double distance = std::abs(offset);
        // Each step away shortens the spacing by 6 % of a row times the distance. Example: offset
        // 2 puts the row's middle 2 × 32 × 0.88 = 56.32 points below the middle; 16 is taken off
        // to get the box's top.
        const double y = mid + offset * kWheelRowHeight * (1 - 0.06 * distance) - kWheelRowHeight / 2;
        TextStyle style;
        // The selected row is 21 points; others shrink 1.5 points a step from 20 down to 14
        // (offset 2 gives 17). Alpha falls 0.12 a step from 0.5 to a floor of 0.15, so offset 1 is
        // 0.38 and offset 3 already 0.15.
        style.font = Font::systemFont(offset == 0 ? 21 : std::max(14.0, 20 - 1.5 * distance));
        style.color = offset == 0 ? Color::black() : Color::black().withAlpha(std::max(0.15, 0.5 - 0.12 * distance));
        style.alignment = alignment;
        const Rect box{column.minX() + 6, y, column.width() - 12, kWheelRowHeight};
        // A box may reach a quarter row beyond the column's edges before it is skipped.
        if (box.minY() < column.minY() - kWheelRowHeight / 4 || box.maxY() > column.maxY() + kWheelRowHeight / 4) {
            continue;  // turned too far away to read
        }
        gc.drawText(rows[static_cast<std::size_t>(row)], box, style);
    }
}

double clockSeconds() {
    // Seconds since the monotonic clock's epoch, as a double.
    const auto now = Runtime::get().loop().monotonicNow();
    return std::chrono::duration<double>(now.time_since_epoch()).count();
}

namespace {

// Whether some of the view can be seen: in a window, shown, and inside
// the window and every ancestor that clips.
bool inSight(const View& view) {
    Window* window = view.window();
    if (window == nullptr || view.isEffectivelyHidden()) {
        return false;
    }
    // The view's bounds in window coordinates, tested against the window and then against each
    // clipping ancestor's bounds converted the same way.
    const Rect area = view.convertRectToView(view.bounds(), window);
    if (!area.intersects(window->bounds())) {
        return false;
    }
    for (auto parent = view.superview(); parent; parent = parent->superview()) {
        if (parent->clipsToBounds() && !area.intersects(parent->convertRectToView(parent->bounds(), window))) {
            return false;
        }
    }
    return true;
}

}  // namespace

RedrawTicker::~RedrawTicker() {
    stop();
}

void RedrawTicker::start(const std::shared_ptr<View>& view, double framesPerSecond) {
    // Already running, or no view: nothing changes, so a second start keeps the first rate and
    // view.
    if (link_ || !view) {
        return;
    }
    // The link holds the view only weakly, so ticking does not keep a removed view alive.
    std::weak_ptr<View> weak = view;
    // Shared between ticks of the link; -1 matches no frame index, so the first tick in sight
    // always redraws.
    auto last = std::make_shared<long long>(-1);
    link_ = DisplayLink::create([weak, framesPerSecond, last](DisplayLink& link) {
        auto v = weak.lock();
        // Out of sight, a tick does nothing, but the link keeps running until stop.
        if (!v || !inSight(*v)) {
            return;
        }
        // Frame index at the wanted rate. Example: 12 per second and timestamp 1.30 give 15; the
        // view is marked only when the index changes, so at most 12 redraws a second however often
        // the link fires.
        const auto frame = static_cast<long long>(std::floor(link.timestamp() * framesPerSecond));
        if (frame != *last) {
            *last = frame;
            v->setNeedsDisplay();
        }
    });
    link_->addToRunLoop();
}

void RedrawTicker::stop() {
    // Invalidated before being released, so no tick follows stop; the destructor runs this too.
    if (link_) {
        link_->invalidate();
        link_.reset();
    }
}

}  // namespace ridenear::ui::look
