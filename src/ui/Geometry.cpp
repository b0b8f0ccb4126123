/*
 * Rectangle and affine-transform arithmetic for drawing and hit-testing, plus text formatting and
 * tolerant comparison. Rect queries go through minX/maxX/minY/maxY, which take the smaller or
 * larger of origin and origin plus size, so a rect with a negative width or height still covers
 * the area it spans. isEmpty, however, counts any width or height at or below zero as empty.
 * Transforms act on row vectors, so concat means the receiver first, then the argument.
 */
#include "ui/Geometry.h"

#include <algorithm>

#include <fmt/format.h>

namespace ridenear::ui {

// The origin moves to the minimum corner: {10, 0, -4, 2} becomes {6, 0, 4, 2}.
Rect Rect::standardized() const {
    return {minX(), minY(), std::fabs(size.width), std::fabs(size.height)};
}

// Half-open: for {0, 0, 10, 10}, the point (0, 0) is inside but (10, 5) is not.
bool Rect::contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

// Rects that only share an edge intersect in a zero-width rect, which isEmpty rejects, so they do
// not count as intersecting.
bool Rect::intersects(const Rect& other) const {
    return !intersection(other).isEmpty();
}

Rect Rect::intersection(const Rect& other) const {
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    // Disjoint rects give the default zero rect at the origin.
    if (x1 < x0 || y1 < y0) {
        return {};
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& other) const {
    // An empty rect, including one with negative size, is skipped so it cannot stretch the union
    // toward its origin.
    if (isEmpty()) {
        return other.standardized();
    }
    if (other.isEmpty()) {
        return standardized();
    }
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    const double x1 = std::max(maxX(), other.maxX());
    const double y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::inset(const EdgeInsets& insets) const {
    return {origin.x + insets.left, origin.y + insets.top, size.width - insets.left - insets.right,
            size.height - insets.top - insets.bottom};
}

Rect Rect::insetBy(double dx, double dy) const {
    // Each side moves in by dx or dy: {0, 0, 10, 10} inset by (2, 2) gives {2, 2, 6, 6}, and an
    // inset larger than half the size leaves a negative size.
    return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
}

AffineTransform AffineTransform::rotation(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // With y pointing down, an angle of pi/2 maps (1, 0) to (0, 1), a clockwise turn on screen.
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& o) const {
    // Row-vector product this × other: the receiver's translation passes through the other's
    // linear part and then gains the other's translation.
    return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
            c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

AffineTransform AffineTransform::inverted() const {
    const double det = a * d - b * c;
    // A near-zero determinant means the transform cannot be inverted, so identity is returned
    // instead of dividing by it.
    if (std::fabs(det) < 1e-12) {
        return identity();
    }
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::apply(const Rect& r) const {
    // All four corners are transformed because rotation can make any of them extreme; a unit
    // square turned 45 degrees gets a box about 1.414 wide.
    const Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

std::string toString(const Point& p) {
    // Doubled braces print literal braces, and :g drops trailing zeros, so the output looks like
    // {1.5, 2}.
    return fmt::format("{{{:g}, {:g}}}", p.x, p.y);
}
std::string toString(const Size& s) {
    return fmt::format("{{{:g}, {:g}}}", s.width, s.height);
}
std::string toString(const Rect& r) {
    return fmt::format("{{{}, {}}}", toString(r.origin), toString(r.size));
}
std::string toString(const IndexPath& p) {
    return fmt::format("[{}, {}]", p.section, p.row);
}

bool nearlyEqual(double a, double b, double tolerance) {
    // The tolerance is inclusive.
    return std::fabs(a - b) <= tolerance;
}

bool nearlyEqual(const Rect& a, const Rect& b, double tolerance) {
    return nearlyEqual(a.x(), b.x(), tolerance) && nearlyEqual(a.y(), b.y(), tolerance) &&
           nearlyEqual(a.width(), b.width(), tolerance) && nearlyEqual(a.height(), b.height(), tolerance);
}

}  // namespace ridenear::ui
