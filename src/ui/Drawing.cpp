#include "ui/Drawing.h"

#include <cmath>

#include "ui/Alerts.h"
#include "ui/TableView.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ridenear::ui {

namespace {

// The presentation of a view: where it is and how it looks right now.
struct Placement {
    Rect bounds;
    AffineTransform toSuperview;
    double opacity = 1;
};

Placement placementOf(const View& view) {
    const Layer& layer = view.layer();
    Placement p;
    p.bounds = layer.hasAnimations() ? layer.presentationBounds() : view.bounds();
    const Point center = layer.hasAnimations() ? layer.presentationPosition() : view.center();
    const AffineTransform transform = layer.hasAnimations() ? layer.presentationTransform() : view.transform();
    p.opacity = layer.hasAnimations() ? layer.presentationOpacity() : view.alpha();
    // Bounds coordinates -> superview: bounds origin and centre first, then
    // the transform about the centre, then placed at the centre.
    p.toSuperview = AffineTransform::translation(-p.bounds.x() - p.bounds.width() / 2,
                                                 -p.bounds.y() - p.bounds.height() / 2)
                        .concat(transform)
                        .concat(AffineTransform::translation(center.x, center.y));
    return p;
}

std::optional<Color> presentationBackground(const View& view) {
    if (view.layer().hasAnimations()) {
        if (auto value = view.layer().presentationValue("backgroundColor")) {
            if (const auto* color = std::get_if<Color>(&*value)) {
                return color->alpha > 0 ? std::optional<Color>(*color) : std::nullopt;
            }
        }
    }
    const auto& bg = view.backgroundColor();
    if (bg && bg->alpha > 0) {
        return bg;
    }
    return std::nullopt;
}

void drawInBounds(const View& view, const Rect& bounds, GraphicsContext& gc) {
    const Layer& layer = view.layer();
    const double radius = layer.cornerRadius();
    const Path shape = radius > 0 ? Path::roundedRect(bounds, radius) : Path::rect(bounds);
    const auto background = presentationBackground(view);
    const bool shadow = layer.shadowOpacity() > 0 && !layer.masksToBounds();
    if (shadow) {
        Shadow s;
        s.color = layer.shadowColor().withAlpha(layer.shadowColor().alpha * layer.shadowOpacity());
        // Layer shadow offsets point up for positive heights on the phone's
        // layers; the kit keeps the view's y-down sense.
        s.offset = layer.shadowOffset();
        s.blur = layer.shadowRadius();
        if (background) {
            GraphicsStateScope scope(gc);
            gc.setShadow(s);
            gc.fill(shape, *background);
        }
    } else if (background) {
        gc.fill(shape, *background);
    }
    {
        GraphicsStateScope scope(gc);
        if (layer.masksToBounds()) {
            gc.clip(shape);
        }
        view.draw(gc);
        for (const auto& sub : view.subviews()) {
            drawViewTree(*sub, gc);
        }
    }
    if (layer.borderWidth() > 0 && layer.borderColor().alpha > 0) {
        // The border lies inside the bounds.
        const double w = layer.borderWidth();
        const Rect inner = bounds.insetBy(w / 2, w / 2);
        gc.stroke(radius > 0 ? Path::roundedRect(inner, std::max(0.0, radius - w / 2)) : Path::rect(inner),
                  layer.borderColor(), w);
    }
}

}  // namespace

void drawViewTree(const View& view, GraphicsContext& gc) {
    if (view.isHidden()) {
        return;
    }
    const Placement p = placementOf(view);
    if (p.opacity <= 0.001 || p.bounds.width() < 0 || p.bounds.height() < 0) {
        return;
    }
    GraphicsStateScope scope(gc);
    if (view.superview()) {
        gc.concat(p.toSuperview);
    } else {
        // A top-level view (the window) draws in its own coordinates.
        gc.translate(-p.bounds.x(), -p.bounds.y());
    }
    // Skip what cannot show: a view that clips and lies outside the clip.
    // Views that do not clip may draw outside their bounds, so only their
    // own drawing could be skipped; keep it simple and draw them.
    if (view.layer().masksToBounds()) {
        const Rect visible = gc.clipBounds();
        if (visible.isEmpty() || !visible.intersects(p.bounds)) {
            return;
        }
    }
    const bool group = p.opacity < 0.999;
    if (group) {
        gc.beginTransparencyLayer(p.opacity);
    }
    drawInBounds(view, p.bounds, gc);
    if (group) {
        gc.endTransparencyLayer();
    }
}

void drawWindow(const Window& window, GraphicsContext& gc) {
    drawViewTree(window, gc);
    drawPresentedOverlays(gc, window.bounds());
}

namespace {

bool showsOnScreen(const View& view) {
    return !view.isHidden() && view.alpha() > 0.01;
}

void appendLine(std::string& out, int depth, const std::string& kind, const std::string& text) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += kind;
    out += text.empty() ? ":" : ": ";
    // One element a line: line breaks inside a text become spaces.
    for (char c : text) {
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    out += '\n';
}

// Whether any part of `view` lies inside the window's visible area (and
// inside every ancestor that clips).
bool visibleInWindow(const View& view, const Window& window) {
    Rect area = view.convertRectToView(view.bounds(), &window);
    if (!area.intersects(window.bounds())) {
        return false;
    }
    for (auto parent = view.superview(); parent; parent = parent->superview()) {
        if (parent->clipsToBounds()) {
            const Rect clip = parent->convertRectToView(parent->bounds(), &window);
            if (!area.intersects(clip)) {
                return false;
            }
        }
    }
    return true;
}

void collectTexts(const View& view, const Window& window, int depth, std::string& out) {
    if (!showsOnScreen(view)) {
        return;
    }
    const bool isCell = dynamic_cast<const TableViewCell*>(&view) != nullptr;
    if (!visibleInWindow(view, window)) {
        // Scrolled-away content is not read; a view that does not clip may
        // still have children on screen.
        if (view.clipsToBounds() || isCell) {
            return;
        }
    } else {
        auto texts = view.accessibleTexts();
        if (isCell && texts.empty()) {
            texts.push_back({"cell", ""});
        }
        for (const auto& t : texts) {
            appendLine(out, depth, t.kind, t.text);
        }
    }
    const int childDepth = isCell ? depth + 1 : depth;
    for (const auto& sub : view.subviews()) {
        collectTexts(*sub, window, childDepth, out);
    }
}

}  // namespace

std::string screenTextTree(const Window& window) {
    std::string out;
    collectTexts(window, window, 0, out);
    for (const auto& line : presentedOverlayTexts()) {
        appendLine(out, 0, line.kind, line.text);
    }
    return out;
}

}  // namespace ridenear::ui
