#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/GraphicsContext.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace ridenear::render {

class ImageResources;
class TextLayouter;

// Keeps the cairo copies of pictures made at run time (downloaded, drawn,
// picked), so that a picture on screen is converted once, not every frame.
// Entries go when their picture goes. Main thread only.
class BitmapSurfaceCache {
  public:
    BitmapSurfaceCache();
    ~BitmapSurfaceCache();
    BitmapSurfaceCache(const BitmapSurfaceCache&) = delete;
    BitmapSurfaceCache& operator=(const BitmapSurfaceCache&) = delete;
    // The surface of the picture's pixels (premultiplied), none when it has none.
    cairo_surface_t* surface(const ui::Image& image);

  private:
    struct Entry;
    void sweep();
    std::map<const ui::Bitmap*, std::unique_ptr<Entry>> entries_;
};

// The kit's drawing surface on a cairo context whose user space is in
// points (the caller sets the scale to pixels). Text goes through Pango with
// the layouter the kit measures with.
class CairoGraphicsContext final : public ui::GraphicsContext {
  public:
    CairoGraphicsContext(cairo_t* cr, double scale, const TextLayouter& text, ImageResources& resources,
                         BitmapSurfaceCache& bitmaps);
    ~CairoGraphicsContext() override;

    void save() override;
    void restore() override;
    void concat(const ui::AffineTransform& transform) override;
    void clip(const ui::Path& path) override;
    ui::Rect clipBounds() const override;
    double scale() const override { return scale_; }
    void fill(const ui::Path& path, const ui::Color& color) override;
    void fillLinearGradient(const ui::Path& path, ui::Point from, const ui::Color& fromColor, ui::Point to,
                            const ui::Color& toColor) override;
    void stroke(const ui::Path& path, const ui::Color& color, double lineWidth) override;
    void setShadow(const std::optional<ui::Shadow>& shadow) override;
    void beginTransparencyLayer(double alpha) override;
    void endTransparencyLayer() override;
    void drawImagePart(const ui::Image& image, const ui::Rect& source, const ui::Rect& destination,
                       const std::optional<ui::Color>& tint) override;
    void drawText(std::string_view text, const ui::Rect& box, const ui::TextStyle& style) override;
    ui::Size measureText(std::string_view text, const ui::TextStyle& style, double width) const override;
    std::vector<ui::Rect> textRangeRects(std::string_view text, const ui::Rect& box, const ui::TextStyle& style,
                                         std::size_t start, std::size_t end) const override;

  private:
    struct PlacedText;
    // The layout drawText draws for the text in `box`, and where it goes.
    PlacedText placeText(std::string_view text, const ui::Rect& box, const ui::TextStyle& style) const;
    void setPath(const ui::Path& path);
    // Draws the shadow of what `paintMask` paints (in user space) when a
    // shadow is set.
    template <typename PaintMask>
    void drawShadow(const ui::Rect& userBounds, PaintMask&& paintMask);
    cairo_surface_t* surfaceFor(const ui::Image& image);

    cairo_t* cr_;
    double scale_;
    const TextLayouter& text_;
    ImageResources& resources_;
    BitmapSurfaceCache& bitmaps_;
    std::vector<std::optional<ui::Shadow>> shadows_;  // one per save level
    std::vector<double> layerAlphas_;
};

}  // namespace ridenear::render
