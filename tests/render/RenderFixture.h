#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/fake/TestServices.h"
#include "render/CairoGraphicsContext.h"
#include "render/ScreenRenderer.h"
#include "ui/Drawing.h"
#include "ui/TestDriver.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ridenear::render::testing {

// A colour read back from a surface, not premultiplied, components 0 ... 1.
struct Pixel {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;
    double brightness() const { return (r + g + b) / 3; }
    bool near(const ui::Color& c, double tolerance = 0.08) const {
        return std::fabs(r - c.red) <= tolerance && std::fabs(g - c.green) <= tolerance &&
               std::fabs(b - c.blue) <= tolerance && std::fabs(a - c.alpha) <= tolerance;
    }
};

// An image surface painted white, whose user space is in points at `scale`
// pixels per point.
class Canvas {
  public:
    Canvas(ui::Size points, double scale)
        : scale_(scale),
          width_(static_cast<int>(std::lround(points.width * scale))),
          height_(static_cast<int>(std::lround(points.height * scale))) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
        cr_ = cairo_create(surface_);
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        cairo_scale(cr_, scale, scale);
    }
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() { return cr_; }
    double scale() const { return scale_; }
    int width() const { return width_; }
    int height() const { return height_; }

    Pixel pixel(int x, int y) const {
        cairo_surface_flush(surface_);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        std::uint32_t v = 0;
        std::copy_n(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4, reinterpret_cast<unsigned char*>(&v));
        const double a = ((v >> 24) & 0xff) / 255.0;
        auto channel = [&](int shift) { return a > 0 ? ((v >> shift) & 0xff) / 255.0 / a : 0.0; };
        return {channel(16), channel(8), channel(0), a};
    }
    // The pixel under a point (in points).
    Pixel at(ui::Point p) const {
        return pixel(std::clamp(static_cast<int>(std::floor(p.x * scale_)), 0, width_ - 1),
                     std::clamp(static_cast<int>(std::floor(p.y * scale_)), 0, height_ - 1));
    }
    // The pixels (in points) inside `area` for which `ink` holds: their
    // bounding box, empty when none does.
    ui::Rect inkBounds(const std::function<bool(const Pixel&)>& ink, ui::Rect area = {}) const {
        int x0 = 0;
        int y0 = 0;
        int x1 = width_;
        int y1 = height_;
        if (!area.isEmpty()) {
            x0 = std::max(0, static_cast<int>(std::floor(area.minX() * scale_)));
            y0 = std::max(0, static_cast<int>(std::floor(area.minY() * scale_)));
            x1 = std::min(width_, static_cast<int>(std::ceil(area.maxX() * scale_)));
            y1 = std::min(height_, static_cast<int>(std::ceil(area.maxY() * scale_)));
        }
        int minX = x1;
        int minY = y1;
        int maxX = -1;
        int maxY = -1;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (ink(pixel(x, y))) {
                    minX = std::min(minX, x);
                    minY = std::min(minY, y);
                    maxX = std::max(maxX, x);
                    maxY = std::max(maxY, y);
                }
            }
        }
        if (maxX < 0) {
            return {};
        }
        return {minX / scale_, minY / scale_, (maxX + 1 - minX) / scale_, (maxY + 1 - minY) / scale_};
    }
    int count(const std::function<bool(const Pixel&)>& ink) const {
        int n = 0;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                n += ink(pixel(x, y)) ? 1 : 0;
            }
        }
        return n;
    }

  private:
    double scale_;
    int width_;
    int height_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

inline bool notWhite(const Pixel& p) {
    return p.brightness() < 0.9;
}

// The kit started afresh with the renderer's text measurement and pictures.
class RenderTest : public ::testing::Test {
  protected:
    RenderTest() { renderer.install(); }

    // Draws `root` (a view without a superview, at the canvas's origin).
    void draw(const ui::View& root, Canvas& canvas) {
        CairoGraphicsContext gc(canvas.cr(), canvas.scale(), renderer.text(), renderer.images(), bitmaps);
        ui::drawViewTree(root, gc);
    }
    // Draws the whole window (views, alerts and sheets) as the screen shows it.
    void drawScreen(Canvas& canvas) { renderer.draw(canvas.cr(), *driver.window(), canvas.scale()); }
    // A white view of `size` to put the views under test in.
    static std::shared_ptr<ui::View> makeRoot(ui::Size size) {
        auto root = std::make_shared<ui::View>(ui::Rect{{0, 0}, size});
        root->setBackgroundColor(ui::Color::whiteColor());
        return root;
    }

    platform::fake::TestServices services;
    ui::TestDriver driver{services.loop()};
    ScreenRenderer renderer;
    BitmapSurfaceCache bitmaps;
};

}  // namespace ridenear::render::testing
