/*
 * Owns what drawing shares (the image resources, one text layouter and the bitmap surface cache)
 * and lends them to a CairoGraphicsContext made fresh for each draw. install must run first so the
 * kit measures text with the same layouter that draws it. draw clips to the asked area, paints it
 * white and has the kit draw the window; writePng renders the whole window offscreen through draw
 * and saves it.
 */
#include "render/ScreenRenderer.h"

#include <cairo.h>

#include <cmath>

#include "render/CairoGraphicsContext.h"
#include "render/ImageResources.h"
#include "render/TextLayout.h"
#include "ui/Drawing.h"
#include "ui/Window.h"

namespace ridenear::render {

ScreenRenderer::ScreenRenderer() : ScreenRenderer(Options{}) {}

// text_ is shared because install hands the same layouter to the PangoTextMeasurer, so measuring
// and drawing use one font setup.
ScreenRenderer::ScreenRenderer(Options options)
    : images_(std::make_unique<ImageResources>(options.imagesDirectory.empty() ? ImageResources::defaultDirectory()
                                                                                : options.imagesDirectory)),
      text_(std::make_shared<TextLayouter>(options.fontFamily)),
      bitmaps_(std::make_unique<BitmapSurfaceCache>()) {}

ScreenRenderer::~ScreenRenderer() = default;

void ScreenRenderer::install() {
    ui::TextMeasurer::setCurrent(std::make_shared<PangoTextMeasurer>(text_));
    images_->registerSizes(ui::ImageCatalog::shared());
}

void ScreenRenderer::draw(cairo_t* cr, const ui::Window& window, double scale, std::optional<ui::Rect> area) {
    const ui::Rect bounds = window.bounds();
    const ui::Rect target = area ? area->intersection(bounds) : bounds;
    if (target.isEmpty()) {
        return;
    }
    // The save/restore pair leaves cr's clip and source as the caller had them.
    cairo_save(cr);
    // Whole pixels: a dirty area is grown to the pixels it touches.
    const double x0 = std::floor(target.minX() * scale) / scale;
    const double y0 = std::floor(target.minY() * scale) / scale;
    const double x1 = std::ceil(target.maxX() * scale) / scale;
    const double y1 = std::ceil(target.maxY() * scale) / scale;
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // A new context each time, so its shadow and layer stacks start empty.
    CairoGraphicsContext gc(cr, scale, *text_, *images_, *bitmaps_);
    ui::drawWindow(window, gc);
    cairo_restore(cr);
}

bool ScreenRenderer::writePng(const ui::Window& window, double scale, const std::filesystem::path& file,
                              std::string& error) {
    const ui::Rect bounds = window.bounds();
    // Example: 375 points wide at scale 2 is 750 pixels; the max keeps an empty window at one
    // pixel.
    const int width = std::max(1, static_cast<int>(std::lround(bounds.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(bounds.height() * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // Scaled here so that user space is in points, as draw expects.
    cairo_scale(cr, scale, scale);
    draw(cr, window, scale);
    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string(cairo_status_to_string(status));
        return false;
    }
    return true;
}

}  // namespace ridenear::render
