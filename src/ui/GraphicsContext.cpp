/*
 * Holds the drawing helpers that need no particular back end. `Path` builders append elements in
 * call order, and the shape factories build on them from standardized rects. `contentModeRect`
 * places an image inside its bounds. `GraphicsContext::drawImage` uses that placement, plus
 * clipping and the virtual `drawImagePart`, to draw plain or nine-part stretchable images.
 * `textRangeRects` works out range rectangles by calling the virtual `measureText` on single-line
 * prefixes.
 */
#include "ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridenear::ui {

Path& Path::moveTo(Point p) {
    Element e;
    e.op = Op::Move;
    e.a = p;
    elements_.push_back(e);
    return *this;
}

Path& Path::lineTo(Point p) {
    Element e;
    e.op = Op::Line;
    e.a = p;
    elements_.push_back(e);
    return *this;
}

Path& Path::curveTo(Point control1, Point control2, Point end) {
    // The aggregate fills `Element` fields in declaration order: op, a, b, c, then radius and the
    // two angles.
    elements_.push_back({Op::Curve, control1, control2, end});
    return *this;
}

Path& Path::arc(Point center, double radius, double startAngle, double endAngle) {
    // For arcs, `a` is the centre; `b` and `c` stay default-constructed.
    elements_.push_back({Op::Arc, center, {}, {}, radius, startAngle, endAngle});
    return *this;
}

Path& Path::arcNegative(Point center, double radius, double startAngle, double endAngle) {
    elements_.push_back({Op::ArcNegative, center, {}, {}, radius, startAngle, endAngle});
    return *this;
}

Path& Path::close() {
    Element e;
    e.op = Op::Close;
    elements_.push_back(e);
    return *this;
}

Path Path::rect(const Rect& r) {
    // The corners go min-x/min-y, max-x/min-y, max-x/max-y, min-x/max-y, which is clockwise on
    // screen with y pointing down.
    const Rect s = r.standardized();
    Path p;
    p.moveTo({s.minX(), s.minY()})
        .lineTo({s.maxX(), s.minY()})
        .lineTo({s.maxX(), s.maxY()})
        .lineTo({s.minX(), s.maxY()})
        .close();
    return p;
}

Path Path::roundedRect(const Rect& r, double radius) {
    const Rect s = r.standardized();
    // The radius is kept between zero and half the shorter side: a 100×40 rect with radius 30 gets
    // 20, so its short ends become half circles. A radius of zero or less gives a plain rect.
    const double rad = std::clamp(radius, 0.0, std::min(s.width(), s.height()) / 2);
    if (rad <= 0) {
        return rect(s);
    }
    constexpr double kPi = std::numbers::pi;
    Path p;
    // There is no `moveTo`: the first arc starts the path, and each later arc is joined to the
    // previous one by a straight line, which forms the four edges. With y down, π to 1.5π runs
    // from the top-left corner's left point to its top point.
    p.arc({s.minX() + rad, s.minY() + rad}, rad, kPi, 1.5 * kPi)
        .arc({s.maxX() - rad, s.minY() + rad}, rad, 1.5 * kPi, 2 * kPi)
        .arc({s.maxX() - rad, s.maxY() - rad}, rad, 0, 0.5 * kPi)
        .arc({s.minX() + rad, s.maxY() - rad}, rad, 0.5 * kPi, kPi)
        .close();
    return p;
}

Path Path::ellipse(const Rect& r) {
    // Four Bézier quarters; 0.5523 puts the midpoints on the true ellipse.
    const Rect s = r.standardized();
    constexpr double k = 0.5522847498;
    // These are the half-axes; a non-square rect gives an ellipse rather than a circle.
    const double rx = s.width() / 2;
    const double ry = s.height() / 2;
    const double cx = s.midX();
    const double cy = s.midY();
    Path p;
    // The path starts at the rightmost point and goes through the bottom, left and top points (y
    // down) back to the start.
    p.moveTo({cx + rx, cy})
        .curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry})
        .curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy})
        .curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry})
        .curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy})
        .close();
    return p;
}

Rect contentModeRect(ContentMode mode, Size imageSize, const Rect& bounds) {
    const double w = imageSize.width;
    const double h = imageSize.height;
    // A zero or negative image size would make the aspect scales divide by zero, so the whole
    // bounds is used.
    if (w <= 0 || h <= 0) {
        return bounds;
    }
    switch (mode) {
        case ContentMode::ScaleToFill:
            return bounds;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            const double sx = bounds.width() / w;
            const double sy = bounds.height() / h;
            // Example: bounds 200×100 and image 50×50 give sx 4 and sy 2. Fit takes 2, giving a
            // 100×100 rect centred at x 50. Fill takes 4, giving 200×200, which sticks out 50
            // points above and below.
            const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            const Size size{w * s, h * s};
            return {{bounds.midX() - size.width / 2, bounds.midY() - size.height / 2}, size};
        }
        case ContentMode::Center:
            // The fixed-size modes keep the image size and can extend past the bounds; `drawImage`
            // clips them.
            return {{bounds.midX() - w / 2, bounds.midY() - h / 2}, imageSize};
        case ContentMode::Top:
            return {{bounds.midX() - w / 2, bounds.minY()}, imageSize};
        case ContentMode::Bottom:
            return {{bounds.midX() - w / 2, bounds.maxY() - h}, imageSize};
        case ContentMode::Left:
            return {{bounds.minX(), bounds.midY() - h / 2}, imageSize};
        case ContentMode::Right:
            return {{bounds.maxX() - w, bounds.midY() - h / 2}, imageSize};
    }
    // This is reached only for a value outside the listed modes.
    return bounds;
}

std::vector<Rect> GraphicsContext::textRangeRects(std::string_view text, const Rect& box, const TextStyle& style,
                                                  std::size_t start, std::size_t end) const {
    // Offsets are byte offsets into `text`, clamped so that start ≤ end ≤ size. With a 5-byte
    // text, start 8 and end 2 both become 5, which is a caret at the end.
    start = std::min(start, text.size());
    end = std::clamp(end, start, text.size());
    TextStyle line = style;
    // A single line with clipping keeps every measurement an unwrapped, untruncated width.
    line.numberOfLines = 1;
    line.lineBreakMode = LineBreakMode::Clip;
    const Size whole = measureText(text, line, 0);
    // The line height comes from a fixed sample, so an empty text or range still gets a rect one
    // line high.
    const double height = measureText("Ag", line, 0).height;
    double x = box.minX();
    // Natural and Left alignment both start at the box's left edge here.
    if (style.alignment == TextAlignment::Center) {
        x += (box.width() - whole.width) / 2;
    } else if (style.alignment == TextAlignment::Right) {
        x += box.width() - whole.width;
    }
    const double y = style.centerVertically ? box.midY() - height / 2 : box.minY();
    // The range's x span is the width of the prefix up to `end` minus the width up to `start`:
    // prefixes 30 and 55 wide give a rect at x+30 that is 25 wide.
    const double from = measureText(text.substr(0, start), line, 0).width;
    // An empty range skips the second measurement and yields a zero-width caret rect.
    const double to = end == start ? from : measureText(text.substr(0, end), line, 0).width;
    return {Rect{x + from, y, to - from, height}};
}

void GraphicsContext::drawImage(const Image& image, const Rect& bounds, ContentMode mode,
                                const std::optional<Color>& tint) {
    if (!image) {
        return;
    }
    const Size size = image.size();
    const EdgeInsets caps = image.capInsets();
    const bool stretchable = caps.top > 0 || caps.left > 0 || caps.bottom > 0 || caps.right > 0;
    // The single-draw path is used when the image has no caps, is not ScaleToFill, or has no known
    // size.
    if (!stretchable || mode != ContentMode::ScaleToFill || size.width <= 0 || size.height <= 0) {
        const Rect dest = contentModeRect(mode, size, bounds);
        // Only ScaleToFill and ScaleAspectFit always stay inside the bounds. Every other mode may
        // overflow, so it is clipped, and save/restore keeps that clip from lasting past this
        // draw.
        const bool clips = mode != ContentMode::ScaleToFill && mode != ContentMode::ScaleAspectFit;
        if (clips) {
            save();
            clipToRect(bounds);
        }
        // The source is the whole image in its own points.
        drawImagePart(image, {{0, 0}, size}, dest, tint);
        if (clips) {
            restore();
        }
        return;
    }
    // Nine parts: the corners keep their size, the edges stretch along one
    // axis and the middle along both. Caps wider than the target shrink.
    const double left = std::min(caps.left, bounds.width() / 2);
    const double right = std::min(caps.right, bounds.width() / 2);
    const double top = std::min(caps.top, bounds.height() / 2);
    const double bottom = std::min(caps.bottom, bounds.height() / 2);
    // The grid lines for the source use the full, unclamped caps; only the destination grid
    // shrinks.
    const double srcX[4] = {0, caps.left, size.width - caps.right, size.width};
    const double srcY[4] = {0, caps.top, size.height - caps.bottom, size.height};
    const double dstX[4] = {bounds.minX(), bounds.minX() + left, bounds.maxX() - right, bounds.maxX()};
    const double dstY[4] = {bounds.minY(), bounds.minY() + top, bounds.maxY() - bottom, bounds.maxY()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const Rect src{srcX[col], srcY[row], srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]};
            const Rect dst{dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]};
            // Empty cells are skipped, such as the row or column of a zero cap, or the middle when
            // the caps fill the target.
            if (src.isEmpty() || dst.isEmpty()) {
                continue;
            }
            drawImagePart(image, src, dst, tint);
        }
    }
}

}  // namespace ridenear::ui
