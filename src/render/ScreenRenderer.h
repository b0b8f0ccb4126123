#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ui/Geometry.h"

typedef struct _cairo cairo_t;

namespace ridenear::ui {
class Window;
}

namespace ridenear::render {

class ImageResources;
class TextLayouter;
class BitmapSurfaceCache;

// Draws the kit's window with cairo and Pango: what the desktop window
// shows and what the headless commands photograph, the same way. Main
// thread only.
class ScreenRenderer {
  public:
    struct Options {
        std::filesystem::path imagesDirectory;  // empty: the resources' images folder
        std::string fontFamily = "Open Sans";
    };
    ScreenRenderer();
    explicit ScreenRenderer(Options options);
    ~ScreenRenderer();
    ScreenRenderer(const ScreenRenderer&) = delete;
    ScreenRenderer& operator=(const ScreenRenderer&) = delete;

    // Makes the kit measure text as this renderer draws it and tells the
    // kit's image catalogue the sizes of the app's pictures. Call once at
    // start, before screens lay out.
    void install();

    // Draws the window on `cr`, whose user space is the window's points
    // (the caller scales to pixels; `scale` is pixels per point, for
    // choosing pictures). With `area`, only that part (window coordinates)
    // is drawn. The area is first cleared to white.
    void draw(cairo_t* cr, const ui::Window& window, double scale, std::optional<ui::Rect> area = std::nullopt);

    // Draws the whole window at `scale` pixels per point and writes it as a
    // PNG file. False with `error` set when the file cannot be written.
    bool writePng(const ui::Window& window, double scale, const std::filesystem::path& file, std::string& error);

    ImageResources& images() { return *images_; }
    const TextLayouter& text() const { return *text_; }

  private:
    std::unique_ptr<ImageResources> images_;
    std::shared_ptr<TextLayouter> text_;
    std::unique_ptr<BitmapSurfaceCache> bitmaps_;
};

}  // namespace ridenear::render
