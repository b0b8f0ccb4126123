// How map views and their annotation views look.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "ui/GraphicsContext.h"
#include "ui/MapView.h"

namespace ridenear::ui {

namespace {

constexpr double kPi = std::numbers::pi;

// Fills for the ground, for the band beyond the world's northern and southern edges, for minor,
// major and zero grid lines and tick labels, and the translucent white panel with its dark text
// used by the scale bar, the attribution and name tags.
const Color kGround = Color::rgb255(242, 239, 233);
const Color kBeyondWorld = Color::rgb255(222, 226, 230);
const Color kMajorLine = Color::rgb255(203, 196, 183);
const Color kMinorLine = Color::rgb255(228, 223, 214);
const Color kZeroLine = Color::rgb255(176, 168, 153);
const Color kTickText = Color::rgb255(128, 119, 104);
const Color kPanel = Color::whiteColor().withAlpha(0.82);
const Color kPanelText = Color::rgb255(51, 51, 51);

// Lines of latitude and longitude are at least this far apart.
constexpr double kMinGridSpacing = 72;
// The scale bar is at most this long.
constexpr double kMaxScaleBar = 96;

// Builds a one-line style that truncates at its tail, so a label wider than its rect is cut short
// instead of wrapping; `bold` picks the bold system font.
TextStyle smallText(double size, const Color& color, TextAlignment alignment, bool bold = false) {
    TextStyle style;
    style.font = bold ? Font::boldSystemFont(size) : Font::systemFont(size);
    style.color = color;
    style.alignment = alignment;
    style.numberOfLines = 1;
    style.lineBreakMode = LineBreakMode::TruncateTail;
    return style;
}

// The round step in degrees (1, 2 or 5 times a power of ten, or a
// fraction of a circle) that is at least `minimum`.
double gridStep(double minimum) {
    static constexpr std::array<double, 5> kCoarse = {10, 15, 30, 45, 90};
    // Up to 5 degrees the step is 1, 2 or 5 times the power of ten at or below `minimum`: 0.3
    // gives power 0.1 and step 0.5, and 5 gives power 1 and step 5. The 1e-12 lets a minimum that
    // is already round, give or take rounding error, be returned as is, and the 1e-9 floor keeps
    // the logarithm finite for zero or negative input.
    if (minimum <= 5) {
        double power = std::pow(10.0, std::floor(std::log10(std::max(minimum, 1e-9))));
        for (int i = 0; i < 4; ++i, power *= 10) {
            for (double m : {1.0, 2.0, 5.0}) {
                if (m * power >= minimum - 1e-12) {
                    return m * power;
                }
            }
        }
    }
    // Above 5 degrees it is the first coarse step that reaches the minimum: 7 gives 10 and 20
    // gives 30. Anything past 90 is held at 90.
    for (double step : kCoarse) {
        if (step >= minimum) {
            return step;
        }
    }
    return 90;
}

// How many parts a step falls into for the faint lines between.
int minorDivisions(double step) {
    // `lead` is the step divided by its power of ten; the 1e-9 keeps an exact power of ten from
    // flooring one decade low. Steps 2 and 0.2 give 4 parts (0.5 and 0.05), the coarse steps 15,
    // 30, 45 and 90 give 3 (5, 10, 15 and 30 degrees), and 1, 5 and 10 give 5 parts.
    const double lead = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    if (std::fabs(lead - 2) < 1e-6) {
        return 4;
    }
    if (step >= 15 && std::fabs(lead - 1) > 1e-6) {
        return 3;
    }
    return 5;
}

int decimalsFor(double step) {
    // The decimals needed to show a multiple of the step exactly: 0.5 and 0.2 give 1, 0.01 gives 2
    // (the 1e-9 keeps rounding from pushing it to 3), and 1 or more gives 0. Clamped to 0 through
    // 6.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}

std::string latitudeText(double lat, int decimals) {
    // Values within 1e-9 of zero print as a bare "0°" so the equator carries no hemisphere;
    // otherwise the absolute value takes N or S, as -12.5 with 1 decimal gives "12.5° S".
    if (std::fabs(lat) < 1e-9) {
        return "0°";
    }
    return fmt::format("{:.{}f}° {}", std::fabs(lat), decimals, lat > 0 ? "N" : "S");
}

std::string longitudeText(double lon, int decimals) {
    // Unwrapped grid longitudes are folded into -180 to 180 first: 370 prints as "10° E" and 190
    // as "170° W". Both ends of that range print as a bare "180°".
    const double l = std::remainder(lon, 360.0);
    if (std::fabs(l) < 1e-9) {
        return "0°";
    }
    if (std::fabs(std::fabs(l) - 180) < 1e-9) {
        return "180°";
    }
    return fmt::format("{:.{}f}° {}", std::fabs(l), decimals, l > 0 ? "E" : "W");
}

// The longest round distance (1, 2 or 5 times a power of ten metres) that
// fits in `maxMetres`.
double roundDistance(double maxMetres) {
    // Tries 5, 2 and 1 times the power of ten at or below the limit: 730 gives power 100 and 500
    // m, and 180 gives power 100 and, after 500 and 200 are too long, 100 m.
    const double power = std::pow(10.0, std::floor(std::log10(maxMetres)));
    for (double m : {5.0, 2.0, 1.0}) {
        if (m * power <= maxMetres) {
            return m * power;
        }
    }
    return power;
}

std::string distanceText(double metres) {
    if (metres >= 1000) {
        // {:g} drops trailing zeros, so 2000 prints as "2 km" and 500 as "500 m".
        return fmt::format("{:g} km", metres / 1000);
    }
    return fmt::format("{:g} m", metres);
}

Path circle(Point center, double radius) {
    // The circle is drawn as an ellipse in the square of side 2 * radius around the centre.
    return Path::ellipse({center.x - radius, center.y - radius, 2 * radius, 2 * radius});
}

Color mix(const Color& a, const Color& b, double t) {
    // Blends each channel, alpha included, linearly: t = 0 gives `a`, t = 1 gives `b`, and 0.25
    // moves a quarter of the way.
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
            a.alpha + (b.alpha - a.alpha) * t};
}

}  // namespace

// ---------------------------------------------------------------------------
// The map

void MapView::draw(GraphicsContext& gc) const {
    // Without a valid projection nothing is drawn. Otherwise each layer paints over the one before
    // it, so tiles lie over the grid and the grid over the ground.
    const Projection p = projection();
    if (!p.valid) {
        return;
    }
    drawGround(gc, p);
    drawGrid(gc, p);
    drawTiles(gc, p);
}

void MapView::drawGround(GraphicsContext& gc, const Projection& p) const {
    const Rect b = p.bounds;
    gc.fillRect(b, kGround);
    // Beyond the square world's northern and southern edges.
    const double top = p.toView({p.center.x, 0}).y;
    const double bottom = p.toView({p.center.x, kMapWorldSize}).y;
    if (top > b.minY()) {
        gc.fillRect({b.minX(), b.minY(), b.width(), top - b.minY()}, kBeyondWorld);
    }
    if (bottom < b.maxY()) {
        gc.fillRect({b.minX(), bottom, b.width(), b.maxY() - bottom}, kBeyondWorld);
    }
}

void MapView::drawGrid(GraphicsContext& gc, const Projection& p) const {
    const Rect b = p.bounds;
    // What the view shows, in degrees (longitudes not wrapped).
    const double westX = p.center.x - b.width() / 2 * p.units;
    const double eastX = p.center.x + b.width() / 2 * p.units;
    const double west = westX / kMapWorldSize * 360.0 - 180.0;
    const double east = eastX / kMapWorldSize * 360.0 - 180.0;
    // Top and bottom are clamped to the world, so the latitudes converted from them stay within
    // the map's range.
    const double topY = std::max(0.0, p.center.y - b.height() / 2 * p.units);
    const double bottomY = std::min(kMapWorldSize, p.center.y + b.height() / 2 * p.units);
    const double north = coordinateForMapPoint({0, topY}).latitude;
    const double south = coordinateForMapPoint({0, bottomY}).latitude;
    const double worldTop = std::max(b.minY(), p.toView({p.center.x, 0}).y);
    const double worldBottom = std::min(b.maxY(), p.toView({p.center.x, kMapWorldSize}).y);
    // When no part of the world is vertically in view there is nothing to put a grid on.
    if (worldBottom <= worldTop) {
        return;
    }
    // Degrees a point: of longitude everywhere, of latitude near the middle
    // (Mercator stretches latitude by the secant), so that both sets of
    // lines come about as close.
    const double lonPerPoint = 360.0 * p.units / kMapWorldSize;
    const double midLatitude = coordinateForMapPoint({0, (topY + bottomY) / 2}).latitude;
    // Example: at a middle latitude of 60 degrees the cosine is 0.5, so a point spans half as many
    // degrees of latitude as of longitude, and the latitude step is chosen from that smaller
    // figure.
    const double latPerPoint = lonPerPoint * std::cos(midLatitude * kPi / 180.0);
    // Example: 0.01 degrees a point times 72 asks for at least 0.72 degrees, which gridStep rounds
    // to 1.
    const double lonStep = gridStep(lonPerPoint * kMinGridSpacing);
    // Capped at 45 because a step of 90 would leave only the equator, since parallels past 85.05
    // degrees are skipped.
    const double latStep = std::min(gridStep(latPerPoint * kMinGridSpacing), 45.0);

    auto xOf = [&](double lon) {
        // Longitude back to map x, then to view x from the view's middle; it takes unwrapped
        // longitudes, matching `west` and `east`.
        return b.midX() + ((lon + 180.0) / 360.0 * kMapWorldSize - p.center.x) / p.units;
    };
    // Latitude goes through the map's own coordinate conversion, so the parallels follow the
    // projection's spacing.
    auto yOf = [&](double lat) { return p.toView(mapPointForCoordinate({lat, 0})).y; };
    // Lines on a half pixel at 2x and more stay sharp.
    auto crisp = [](double v) { return std::round(v * 2) / 2 + 0.25; };

    // Faint lines between the labelled ones, where there is room, then the
    // labelled ones; the equator and the prime meridian darker.
    auto meridians = [&](double every, double major, bool drawMajor) {
        // A call that would stroke more than 400 lines draws none.
        if ((east - west) / every > 400) {
            return;
        }
        // Each line is an integer multiple k * every, so there is no running sum to drift; with
        // west at -7.3 and every at 2, k starts at -3 and the first line is at -6.
        for (double k = std::ceil(west / every); k * every <= east; ++k) {
            const double lon = k * every;
            // With the tolerance scaled to the spacing, the minor pass skips the places where
            // major lines fall, so each line is stroked once in its own colour and width.
            const bool onMajor = std::fabs(std::remainder(lon, major)) < every * 1e-6;
            if (onMajor != drawMajor) {
                continue;
            }
            // Any multiple of 360 counts as the prime meridian, since these longitudes are
            // unwrapped.
            const bool zero = std::fabs(std::remainder(lon, 360.0)) < every * 1e-6;
            const double x = crisp(xOf(lon));
            gc.stroke(Path().moveTo({x, worldTop}).lineTo({x, worldBottom}),
                      drawMajor ? (zero ? kZeroLine : kMajorLine) : kMinorLine, drawMajor ? 1 : 0.5);
        }
    };
    auto parallels = [&](double every, double major, bool drawMajor) {
        if ((north - south) / every > 400) {
            return;
        }
        for (double k = std::ceil(south / every); k * every <= north; ++k) {
            const double lat = k * every;
            const bool onMajor = std::fabs(std::remainder(lat, major)) < every * 1e-6;
            // Parallels past 85.05 degrees either way are left out.
            if (onMajor != drawMajor || std::fabs(lat) > 85.05) {
                continue;
            }
            const bool zero = std::fabs(lat) < every * 1e-6;
            const double y = crisp(yOf(lat));
            gc.stroke(Path().moveTo({b.minX(), y}).lineTo({b.maxX(), y}),
                      drawMajor ? (zero ? kZeroLine : kMajorLine) : kMinorLine, drawMajor ? 1 : 0.5);
        }
    };
    const double lonMinor = lonStep / minorDivisions(lonStep);
    const double latMinor = latStep / minorDivisions(latStep);
    // Minor lines are drawn only when they would land at least 12 points apart. Example: a step of
    // 1 in 5 parts is 0.2 degrees, which at 0.01 degrees a point is 20 points, so they are drawn.
    if (lonMinor / lonPerPoint >= 12) {
        meridians(lonMinor, lonStep, false);
    }
    if (latMinor / latPerPoint >= 12) {
        parallels(latMinor, latStep, false);
    }
    // Major lines come after the minor ones so they paint over them.
    meridians(lonStep, lonStep, true);
    parallels(latStep, latStep, true);

    // Tick labels: longitudes along the top edge, latitudes along the left.
    const TextStyle tick = smallText(10, kTickText, TextAlignment::Left);
    const double labelHeight = 13;
    // The tick labels use the same 400-line limit and the same integer-multiple walk as the lines.
    if ((east - west) / lonStep <= 400) {
        const int decimals = decimalsFor(lonStep);
        for (double k = std::ceil(west / lonStep); k * lonStep <= east; ++k) {
            const double x = xOf(k * lonStep);
            // A label is skipped when its meridian is at the left edge or within 30 points of the
            // right, where it would be cut off.
            if (x < b.minX() + 2 || x > b.maxX() - 30) {
                continue;
            }
            // Each label sits 3 points right of its meridian, just below the top of the visible
            // part of the world.
            gc.drawText(longitudeText(k * lonStep, decimals), {x + 3, worldTop + 2, 80, labelHeight}, tick);
        }
    }
    if ((north - south) / latStep <= 400) {
        const int decimals = decimalsFor(latStep);
        for (double k = std::ceil(south / latStep); k * latStep <= north; ++k) {
            const double y = yOf(k * latStep);
            // Clear of the top labels, and of the scale bar in the bottom corner.
            if (std::fabs(k * latStep) > 85.05 || y < worldTop + labelHeight + 6 || y > b.maxY() - 36) {
                continue;
            }
            // Each label sits just above its parallel, 4 points in from the left edge.
            gc.drawText(latitudeText(k * latStep, decimals), {b.minX() + 4, y - labelHeight - 1, 80, labelHeight},
                        tick);
        }
    }
}

void MapView::drawScaleBar(GraphicsContext& gc) const {
    const Rect b = bounds();
    const double mpp = metersPerPoint();
    // The bar is left out of views under 120 by 60 points, and when metres per point is not a
    // positive finite number; the negated test also rejects NaN.
    if (b.width() < 120 || b.height() < 60 || !(mpp > 0) || !std::isfinite(mpp)) {
        return;
    }
    // Example: at 12 metres a point the bar may show 1152 m, which rounds down to 1000 m, so the
    // bar is about 83.3 points long and labelled "1 km".
    const double metres = roundDistance(mpp * kMaxScaleBar);
    const double length = metres / mpp;
    const std::string text = distanceText(metres);
    const TextStyle style = smallText(11, kPanelText, TextAlignment::Left, true);
    const double textWidth = std::ceil(gc.measureText(text, style, 0).width);
    const double left = b.minX() + 8;
    const double bottom = b.maxY() - 8;
    // The panel is 26 points high and wide enough for the longer of the bar and the label, with 7
    // points of padding at each side.
    const Rect panel{left, bottom - 26, std::max(length, textWidth) + 14, 26};
    gc.fill(Path::roundedRect(panel, 5), kPanel);
    gc.drawText(text, {left + 7, panel.minY() + 2, textWidth + 2, 14}, style);
    const double barY = bottom - 6.5;
    const double x0 = left + 7;
    const double x1 = x0 + length;
    // The bar has a 4-point tick up at each end. It is stroked 4 wide in white and then 1.5 wide
    // in the text colour, so a white edge shows around it on any ground.
    const Path bar = Path().moveTo({x0, barY - 4}).lineTo({x0, barY}).lineTo({x1, barY}).lineTo({x1, barY - 4});
    gc.stroke(bar, Color::whiteColor(), 4);
    gc.stroke(bar, kPanelText, 1.5);
}

void MapView::drawAttribution(GraphicsContext& gc) const {
    const auto source = tileSource();
    if (!source) {
        return;
    }
    const std::string text = source->attribution();
    const Rect b = bounds();
    if (text.empty() || b.width() < 60) {
        return;
    }
    const TextStyle style = smallText(9, kPanelText, TextAlignment::Right);
    const double maxWidth = b.width() - 16;
    // The text width is capped so the panel stays inside the view's width less margins; longer
    // text is cut at its tail by the style.
    const double width = std::min(std::ceil(gc.measureText(text, style, 0).width) + 1, maxWidth - 8);
    // The panel sits 15 points high, flush with the view's bottom right corner.
    const Rect panel{b.maxX() - width - 8, b.maxY() - 15, width + 8, 15};
    gc.fill(Path::roundedRect(panel, 3), kPanel.withAlpha(0.7));
    gc.drawText(text, {panel.minX() + 4, panel.minY() + 1, width, 13}, style);
}

// ---------------------------------------------------------------------------
// Annotation views

void AnnotationView::draw(GraphicsContext& gc) const {
    if (image_) {
        // The image fills the bounds according to the content mode, and the title is drawn after
        // it so it lies on top.
        gc.drawImage(image_, bounds(), contentMode());
    }
    drawTitle(gc);
}

void AnnotationView::drawTitle(GraphicsContext& gc) const {
    // Without an annotation, or with a missing or empty title, nothing is drawn.
    if (!annotation_) {
        return;
    }
    const auto title = annotation_->title();
    if (!title || title->empty()) {
        return;
    }
    const Rect b = bounds();
    if (!selected_) {
        // A small name tag under the marker.
        const TextStyle style = smallText(11, kPanelText, TextAlignment::Center, true);
        // The tag's text is at most 140 points wide; with 4 points of padding at each side and a
        // corner radius of 8 on a height of 16, the tag is fully rounded at its ends.
        const double width = std::min(std::ceil(gc.measureText(*title, style, 0).width) + 2, 140.0);
        const Rect tag{b.midX() - width / 2 - 4, b.maxY() + 2, width + 8, 16};
        gc.fill(Path::roundedRect(tag, 8), kPanel.withAlpha(0.75));
        gc.drawText(*title, {tag.minX() + 4, tag.minY() + 1, width, 14}, style);
        return;
    }
    // A selected view that cannot show a callout draws neither the callout nor the tag.
    if (!canShowCallout_) {
        return;
    }
    // A callout: a white bubble above the marker with a point down to it.
    const auto subtitle = annotation_->subtitle();
    const bool hasSubtitle = subtitle && !subtitle->empty();
    const TextStyle titleStyle = smallText(15, Color::black(), TextAlignment::Center, true);
    const TextStyle subtitleStyle = smallText(12, Color::white(0.4), TextAlignment::Center);
    const double maxText = 236;
    // The bubble fits the wider of title and subtitle, each with 2 points to spare, clamped to 40
    // through 236 points.
    double textWidth = std::ceil(gc.measureText(*title, titleStyle, 0).width) + 2;
    if (hasSubtitle) {
        textWidth = std::max(textWidth, std::ceil(gc.measureText(*subtitle, subtitleStyle, 0).width) + 2);
    }
    textWidth = std::clamp(textWidth, 40.0, maxText);
    const double titleHeight = 19;
    const double subtitleHeight = hasSubtitle ? 16 : 0;
    const double arrow = 9;
    // 10 points of padding above and below: 55 points high with a subtitle (10 + 19 + 16 + 10), 39
    // without.
    const double height = 10 + titleHeight + subtitleHeight + 10;
    // The pointer's tip is 2 points above the view's top. The bubble's bottom is 9 points above
    // that tip, and the bubble is 12 points wider than the text on each side.
    const Point tip{b.midX(), b.minY() - 2};
    const Rect bubble{tip.x - textWidth / 2 - 12, tip.y - arrow - height, textWidth + 24, height};
    Path shape = Path::roundedRect(bubble, 9);
    Path pointer;
    // The pointer's base sits half a point inside the bubble, so no gap shows where the two meet.
    pointer.moveTo({tip.x - arrow, bubble.maxY() - 0.5})
        .lineTo({tip.x, tip.y})
        .lineTo({tip.x + arrow, bubble.maxY() - 0.5})
        .close();
    {
        // The shadow is set only inside this scope, so it falls under the bubble and pointer but
        // not under the text drawn after.
        GraphicsStateScope scope(gc);
        gc.setShadow(Shadow{Color::black().withAlpha(0.28), {0, 2}, 6});
        gc.fill(shape, Color::whiteColor());
        gc.fill(pointer, Color::whiteColor());
    }
    gc.drawText(*title, {bubble.minX() + 12, bubble.minY() + 10, textWidth, titleHeight}, titleStyle);
    if (hasSubtitle) {
        gc.drawText(*subtitle, {bubble.minX() + 12, bubble.minY() + 10 + titleHeight, textWidth, subtitleHeight},
                    subtitleStyle);
    }
}

Color PinAnnotationView::colorOf(PinColor c) {
    switch (c) {
        case PinColor::Red:
            return Color::rgb255(229, 57, 53);
        case PinColor::Green:
            return Color::rgb255(67, 160, 71);
        case PinColor::Purple:
            return Color::rgb255(142, 36, 170);
    }
    // A value outside the listed cases gets the same colour as Red.
    return Color::rgb255(229, 57, 53);
}

void PinAnnotationView::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    const double cx = b.midX();
    const Point tip{cx, b.maxY()};
    // The head's radius is 8.5 at most and shrinks in narrow views: a view 15 points wide gives
    // 5.5.
    const double radius = std::min(b.width() / 2 - 2, 8.5);
    // The head's centre is 1.5 points plus its radius below the top, so the ball touches neither
    // the top edge nor, through radius, the sides.
    const Point head{cx, b.minY() + radius + 1.5};
    const Color color = colorOf(color_);
    // The needle's shadow on the ground, then the needle.
    gc.fill(Path::ellipse({tip.x - 4, tip.y - 1.5, 8, 3}), Color::black().withAlpha(0.22));
    Path needle;
    // The needle is 2.2 points wide where it starts, a point above the head's lower edge, and
    // narrows to the tip at the bottom centre. The gradient across it runs from light on the left
    // to dark on the right.
    needle.moveTo({cx - 1.1, head.y + radius - 1}).lineTo({cx + 1.1, head.y + radius - 1}).lineTo(tip).close();
    gc.fillLinearGradient(needle, {cx - 1.1, 0}, Color::rgb255(150, 150, 150), {cx + 1.1, 0},
                          Color::rgb255(90, 90, 90));
    // The head: a ball lit from the upper left.
    {
        // The shadow goes only on this plain fill of the head. The gradient, rim and highlight
        // drawn after it carry no shadow.
        GraphicsStateScope scope(gc);
        gc.setShadow(Shadow{Color::black().withAlpha(0.25), {0, 1}, 2});
        gc.fill(circle(head, radius), color);
    }
    // The gradient runs from the head's upper left, a quarter of the way to white, to its lower
    // right, a quarter of the way to black.
    gc.fillLinearGradient(circle(head, radius), {head.x - radius, head.y - radius},
                          mix(color, Color::whiteColor(), 0.25), {head.x + radius, head.y + radius},
                          mix(color, Color::black(), 0.25));
    // A thin rim, 40% of the way to black at 60% opacity, sits a quarter point inside the edge.
    gc.stroke(circle(head, radius - 0.25), mix(color, Color::black(), 0.4).withAlpha(0.6), 0.5);
    gc.fill(Path::ellipse({head.x - radius * 0.55, head.y - radius * 0.6, radius * 0.6, radius * 0.45}),
            Color::whiteColor().withAlpha(0.55));
    // The title comes last so the tag or callout lies over the pin.
    drawTitle(gc);
}

Color UserLocationView::dotColor() {
    return Color::rgb255(0, 122, 255);
}

void UserLocationView::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    const Point c{b.midX(), b.midY()};
    const Color blue = dotColor();
    // The accuracy circle is drawn only above 10 points, since the white disc of radius 10 drawn
    // next would hide a smaller one.
    if (accuracyRadius_ > 10) {
        gc.fill(circle(c, accuracyRadius_), blue.withAlpha(0.13));
        gc.stroke(circle(c, accuracyRadius_ - 0.5), blue.withAlpha(0.35), 1);
    }
    {
        GraphicsStateScope scope(gc);
        gc.setShadow(Shadow{Color::black().withAlpha(0.3), {0, 1}, 3});
        // A white disc of radius 10 with a shadow under a blue one of radius 7 leaves a 3-point
        // white ring.
        gc.fill(circle(c, 10), Color::whiteColor());
    }
    gc.fill(circle(c, 7), blue);
    // This view shows its title only when selected, so unlike other annotation views it never
    // shows a name tag.
    if (isSelected()) {
        drawTitle(gc);
    }
}

}  // namespace ridenear::ui
