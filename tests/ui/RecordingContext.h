/*
 * Records drawing for tests. Images and text are kept in the order they are drawn, with their
 * boxes mapped through the current transform; fills, strokes, gradients, shadows and transparency
 * layers do nothing. A stack of transform and clip states follows save, restore, concat and clip,
 * starting from the identity transform with the given area as the clip. Text is measured by a
 * fixed rule, so layouts come out predictable without real fonts.
 */
#pragma once

#include <string>
#include <vector>

#include "ui/GraphicsContext.h"

namespace ridenear::ui::testing {

// A drawing context that keeps the pictures and texts drawn on it, with
// where they landed (in the coordinates the drawing started in). Shapes are
// not kept. Transforms are followed; clips only narrow clipBounds.
class RecordingContext final : public GraphicsContext {
  public:
    struct DrawnImage {
        Image image;
        Rect source;
        Rect destination;
    };
    struct DrawnText {
        std::string text;
        Rect box;
    };

    // The default area is a 10000-point square, so clipBounds rarely cuts an ordinary layout;
    // scale is only what scale() reports.
    explicit RecordingContext(Rect area = {0, 0, 10000, 10000}, double scale = 2) : scale_(scale) {
        states_.push_back({AffineTransform{}, area});
    }

    std::vector<DrawnImage> images;
    std::vector<DrawnText> texts;

    void save() override { states_.push_back(states_.back()); }
    void restore() override {
        // The bottom state is never popped, so extra restore calls keep the initial transform and
        // clip.
        if (states_.size() > 1) {
            states_.pop_back();
        }
    }
    void concat(const AffineTransform& t) override {
        auto& s = states_.back();
        // The clip is kept in the current drawing space, so it is mapped back through t's inverse
        // before t joins the transform.
        s.clip = t.inverted().apply(s.clip);
        s.transform = t.concat(s.transform);
    }
    void clip(const Path& path) override {
        Rect box;
        bool first = true;
        // The clip becomes the bounding box of each element's point, taken as a zero-size rect;
        // Close elements are skipped.
        for (const auto& e : path.elements()) {
            if (e.op == Path::Op::Close) {
                continue;
            }
            const Rect r{e.a, {0, 0}};
            box = first ? r : box.unionWith(r);
            first = false;
        }
        auto& s = states_.back();
        s.clip = s.clip.intersection(box);
    }
    Rect clipBounds() const override { return states_.back().clip; }
    double scale() const override { return scale_; }
    void fill(const Path&, const Color&) override {}
    void fillLinearGradient(const Path&, Point, const Color&, Point, const Color&) override {}
    void stroke(const Path&, const Color&, double) override {}
    void setShadow(const std::optional<Shadow>&) override {}
    void beginTransparencyLayer(double) override {}
    void endTransparencyLayer() override {}
    void drawImagePart(const Image& image, const Rect& source, const Rect& destination,
                       const std::optional<Color>&) override {
        // Only the destination is mapped into the starting coordinates; source stays in the
        // image's own space.
        images.push_back({image, source, states_.back().transform.apply(destination)});
    }
    void drawText(std::string_view text, const Rect& box, const TextStyle&) override {
        texts.push_back({std::string(text), states_.back().transform.apply(box)});
    }
    Size measureText(std::string_view text, const TextStyle& style, double) const override {
        // Width is half the point size per byte of text, and height is 1.2 times the point size.
        // So "abc" at 17 pt measures 25.5 by 20.4.
        return {static_cast<double>(text.size()) * style.font.pointSize * 0.5, style.font.pointSize * 1.2};
    }

  private:
    struct State {
        AffineTransform transform;
        Rect clip;
    };
    std::vector<State> states_;
    double scale_;
};

}  // namespace ridenear::ui::testing
