#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ui/Geometry.h"
#include "ui/Graphics.h"
#include "ui/Text.h"

namespace ridenear::ui {

// A shape made of lines, curves and arcs, in the user space of the context
// that draws it. Angles are in radians; with y pointing down, growing angles
// turn clockwise on screen.
class Path {
  public:
    enum class Op { Move, Line, Curve, Arc, ArcNegative, Close };
    struct Element {
        Op op = Op::Move;
        Point a;  // Move/Line: the point; Curve: first control point; Arc: the centre
        Point b;  // Curve: second control point
        Point c;  // Curve: the end point
        double radius = 0;
        double startAngle = 0;
        double endAngle = 0;
    };

    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& curveTo(Point control1, Point control2, Point end);
    // An arc from startAngle to endAngle with growing angles (Arc) or falling
    // angles (ArcNegative); a line joins it to the current point.
    Path& arc(Point center, double radius, double startAngle, double endAngle);
    Path& arcNegative(Point center, double radius, double startAngle, double endAngle);
    Path& close();

    static Path rect(const Rect& r);
    // A rectangle whose corners are quarter circles of `radius` (clamped to
    // half the shorter side).
    static Path roundedRect(const Rect& r, double radius);
    static Path ellipse(const Rect& r);

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }

  private:
    std::vector<Element> elements_;
};

// A soft shadow under what is drawn while it is set.
struct Shadow {
    Color color = Color::black().withAlpha(1.0 / 3);
    Size offset{0, 3};
    double blur = 3;
};

// How a run of text is laid out in its box.
struct TextStyle {
    Font font = Font::systemFont(17);
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::TruncateTail;
    // The most lines shown; 0 shows as many as the text needs.
    int numberOfLines = 1;
    double lineSpacing = 0;
    // Whether the lines sit in the middle of the box's height (labels,
    // buttons) or at its top (text views).
    bool centerVertically = true;
};

// Where an image of `imageSize` goes inside `bounds` for a content mode.
Rect contentModeRect(ContentMode mode, Size imageSize, const Rect& bounds);

// The kit's drawing surface. Views draw themselves through it in their own
// coordinates (points); an implementation maps points to pixels. Saves and
// restores nest; transforms, clips, shadows and transparency layers end at
// the matching restore or end call.
class GraphicsContext {
  public:
    virtual ~GraphicsContext() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void concat(const AffineTransform& transform) = 0;
    void translate(double dx, double dy) { concat(AffineTransform::translation(dx, dy)); }
    virtual void clip(const Path& path) = 0;
    void clipToRect(const Rect& rect) { clip(Path::rect(rect)); }
    // The part of the user space that can still be drawn into (the clip's
    // bounding box); empty when nothing can.
    virtual Rect clipBounds() const = 0;
    // Pixels per point.
    virtual double scale() const = 0;

    virtual void fill(const Path& path, const Color& color) = 0;
    // A fill that goes linearly from `fromColor` at `from` to `toColor` at `to`.
    virtual void fillLinearGradient(const Path& path, Point from, const Color& fromColor, Point to,
                                    const Color& toColor) = 0;
    virtual void stroke(const Path& path, const Color& color, double lineWidth) = 0;
    void fillRect(const Rect& rect, const Color& color) { fill(Path::rect(rect), color); }

    // A shadow under what is drawn until the next restore (none: no shadow).
    virtual void setShadow(const std::optional<Shadow>& shadow) = 0;
    // What is drawn until the matching end is composed as one picture at `alpha`.
    virtual void beginTransparencyLayer(double alpha) = 0;
    virtual void endTransparencyLayer() = 0;

    // Draws the part `source` of the image (in the image's points) stretched
    // over `destination`. With a tint, the image's shape is filled with the
    // tint colour (template images). An image with no pixels the context can
    // find draws nothing.
    virtual void drawImagePart(const Image& image, const Rect& source, const Rect& destination,
                               const std::optional<Color>& tint) = 0;
    // Draws the image in `bounds` as the content mode places it; a
    // stretchable image (cap insets) keeps its caps and stretches its middle.
    void drawImage(const Image& image, const Rect& bounds, ContentMode mode = ContentMode::ScaleToFill,
                   const std::optional<Color>& tint = std::nullopt);

    // Draws the text inside `box`, wrapped, truncated and aligned as the
    // style says; nothing is drawn outside the box's width.
    virtual void drawText(std::string_view text, const Rect& box, const TextStyle& style) = 0;
    // The size the text takes when drawn with `style` in a box `width` wide
    // (a width of 0 or less: no limit).
    virtual Size measureText(std::string_view text, const TextStyle& style, double width) const = 0;
    // Where the bytes from `start` to `end` of the text lie when drawText
    // draws it in `box` with `style`: one rectangle per line they cover. An
    // empty range gives the caret's place there: a rectangle of no width, a
    // line high. Offsets are clamped to the text. The default measures
    // prefixes of one line; contexts that lay out text do better.
    virtual std::vector<Rect> textRangeRects(std::string_view text, const Rect& box, const TextStyle& style,
                                             std::size_t start, std::size_t end) const;
};

// Saves on construction and restores on destruction.
class GraphicsStateScope {
  public:
    explicit GraphicsStateScope(GraphicsContext& gc) : gc_(gc) { gc_.save(); }
    ~GraphicsStateScope() { gc_.restore(); }
    GraphicsStateScope(const GraphicsStateScope&) = delete;
    GraphicsStateScope& operator=(const GraphicsStateScope&) = delete;

  private:
    GraphicsContext& gc_;
};

}  // namespace ridenear::ui
