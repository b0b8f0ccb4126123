#pragma once

#include <cmath>
#include <compare>
#include <string>

namespace ridenear::ui {

// Geometry in points. Origins are at the top left; y grows downwards.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return std::fmin(origin.x, origin.x + size.width); }
    double minY() const { return std::fmin(origin.y, origin.y + size.height); }
    double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // The rectangle with positive width and height that covers the same area.
    Rect standardized() const;
    bool contains(Point p) const;
    bool intersects(const Rect& other) const;
    Rect intersection(const Rect& other) const;
    Rect unionWith(const Rect& other) const;
    Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    // Shrinks by the insets (negative insets grow it).
    Rect inset(const EdgeInsets& insets) const;
    Rect insetBy(double dx, double dy) const;

    bool operator==(const Rect&) const = default;
};

// An affine transform [a b 0; c d 0; tx ty 1] applied to row vectors, as
// drawing libraries use: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Rotation by `angle` radians (positive turns clockwise on screen, where y grows downwards).
    static AffineTransform rotation(double angle);

    bool isIdentity() const { return *this == AffineTransform{}; }
    // `this` first, then `other`.
    AffineTransform concat(const AffineTransform& other) const;
    AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform rotated(double angle) const { return rotation(angle).concat(*this); }
    // The inverse; the identity when the transform cannot be inverted.
    AffineTransform inverted() const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
    // The rotation angle contained in the transform, in radians.
    double rotationAngle() const { return std::atan2(b, a); }

    bool operator==(const AffineTransform&) const = default;
};

// A row in a table: section and row.
struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

std::string toString(const Point& p);
std::string toString(const Size& s);
std::string toString(const Rect& r);
std::string toString(const IndexPath& p);

// Compares with a tolerance of a thousandth of a point.
bool nearlyEqual(double a, double b, double tolerance = 1e-3);
bool nearlyEqual(const Rect& a, const Rect& b, double tolerance = 1e-3);

}  // namespace ridenear::ui
