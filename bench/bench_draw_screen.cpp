// Drawing one full screen of a table with 20 visible rows of text and
// pictures at 2x through the kit and the renderer, against cairo and Pango
// drawing the same texts and pictures directly (the floor), in one run.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ManualRunLoop.h"
#include "base/NotificationCenter.h"
#include "render/ImageResources.h"
#include "render/ScreenRenderer.h"
#include "render/TextLayout.h"
#include "ui/Controls.h"
#include "ui/Runtime.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

using namespace ridenear;

constexpr int kRows = 20;
// 568 points of screen height shared by 20 rows gives 28.4 points per row; kScale turns every
// point into two pixels.
constexpr double kRowHeight = 568.0 / kRows;
constexpr double kScale = 2;

std::string titleOf(int row) {
    // Texts depend on the row, e.g. row 0 gives "Driver number 1 · Grünerløkka" and "3 min away ·
    // 0 comments", so both benchmarks lay out the same strings.
    return "Driver number " + std::to_string(row + 1) + " · Grünerløkka";
}
std::string detailOf(int row) {
    return std::to_string(3 + row) + " min away · " + std::to_string(row % 7) + " comments";
}

// Builds a fresh cell on every request: a 24 by 24 picture at (8, 2) picked by row parity, a bold
// 12 point title at (40, 1) and a gray 10 point detail at (40, 15); the floor benchmark repeats
// these positions by hand.
class Rows : public ui::TableViewDataSource {
  public:
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return kRows; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                     const ui::IndexPath& path) override {
        auto cell = std::make_shared<ui::TableViewCell>();
        auto image = std::make_shared<ui::ImageView>(ui::Rect{8, 2, 24, 24});
        image->setImage(ui::Image::named(path.row % 2 ? "Marker_Driver.png" : "Marker.png"));
        image->setContentMode(ui::ContentMode::ScaleAspectFit);
        auto title = std::make_shared<ui::Label>(ui::Rect{40, 1, 272, 15});
        title->setFont(ui::Font::boldSystemFont(12));
        title->setText(titleOf(path.row));
        auto detail = std::make_shared<ui::Label>(ui::Rect{40, 15, 272, 12});
        detail->setFont(ui::Font::systemFont(10));
        detail->setTextColor(ui::Color::gray());
        detail->setText(detailOf(path.row));
        cell->addSubview(image);
        cell->addSubview(title);
        cell->addSubview(detail);
        return cell;
    }
};

struct Scene {
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
    std::shared_ptr<base::NotificationCenter> center = base::NotificationCenter::create(loop);
    render::ScreenRenderer renderer;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<ui::Window> window;

    // The environment source captures this, so the table gets the scene's own loop and
    // notification center; the closing runUntilIdle runs the tasks queued while building the
    // screen, so the timed draws start from a settled window.
    Scene() {
        ui::Runtime::setEnvironmentSource([this] { return ui::RuntimeEnvironment{loop, center, nullptr}; });
        renderer.install();
        window = ui::Window::make();
        auto table = std::make_shared<ui::TableView>(window->bounds());
        table->setRowHeight(kRowHeight);
        table->setDataSource(rows);
        window->addSubview(table);
        window->makeKeyAndVisible();
        table->reloadData();
        window->layoutIfNeeded();
        loop->runUntilIdle();
    }
    // Releases the window before the runtime is reset, while the environment it was built with
    // still exists.
    ~Scene() {
        window.reset();
        ui::Runtime::reset();
    }
};

// A 640 by 1136 pixel ARGB32 surface, the 320 by 568 point screen at kScale; the caller destroys
// it.
cairo_surface_t* makeTarget() {
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(320 * kScale),
                                      static_cast<int>(568 * kScale));
}

void BM_KitDrawsTableScreen(benchmark::State& state) {
    Scene scene;
    cairo_surface_t* target = makeTarget();
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, kScale, kScale);
    for (auto _ : state) {
        scene.renderer.draw(cr, *scene.window, kScale);
        // Flushed before the pixel data is read so that drawing still pending in cairo finishes
        // inside the timed loop.
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}
BENCHMARK(BM_KitDrawsTableScreen)->Unit(benchmark::kMicrosecond);

// The same texts and pictures straight through cairo and Pango.
void BM_FloorCairoPango(benchmark::State& state) {
    render::ImageResources images(render::ImageResources::defaultDirectory());
    render::TextLayouter text;
    cairo_surface_t* target = makeTarget();
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, kScale, kScale);
    ui::TextStyle titleStyle;
    titleStyle.font = ui::Font::boldSystemFont(12);
    ui::TextStyle detailStyle;
    detailStyle.font = ui::Font::systemFont(10);
    for (auto _ : state) {
        // Repaints the whole surface white each iteration, so every pass draws a full screen
        // rather than over the last one.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (int row = 0; row < kRows; ++row) {
            const double y = row * kRowHeight;
            cairo_surface_t* picture = images.surface(row % 2 ? "Marker_Driver.png" : "Marker.png", kScale);
            if (picture != nullptr) {
                double sx = 1;
                double sy = 1;
                // Dividing out the picture's device scale gives its size in points; k then fits it
                // within 24 by 24 keeping its aspect, and the translate centres it, e.g. 48 by 64
                // pixels at scale 2 is 24 by 32 points, k = 0.75, drawn 18 by 24 at x = 11.
                cairo_surface_get_device_scale(picture, &sx, &sy);
                const double w = cairo_image_surface_get_width(picture) / sx;
                const double h = cairo_image_surface_get_height(picture) / sy;
                const double k = std::min(24 / w, 24 / h);
                cairo_save(cr);
                cairo_translate(cr, 8 + (24 - w * k) / 2, y + 2 + (24 - h * k) / 2);
                cairo_scale(cr, k, k);
                cairo_set_source_surface(cr, picture, 0, 0);
                cairo_paint(cr);
                cairo_restore(cr);
            }
            const std::pair<std::string, const ui::TextStyle*> lines[] = {{titleOf(row), &titleStyle},
                                                                         {detailOf(row), &detailStyle}};
            // The title starts at y + 1 and the detail 14 points lower at y + 15, matching the
            // cell's label frames; each layout is 272 points wide and released right after it is
            // shown.
            double lineY = y + 1;
            for (const auto& [line, style] : lines) {
                PangoLayout* layout = text.layout(line, *style, 272);
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_move_to(cr, 40, lineY);
                pango_cairo_show_layout(cr, layout);
                g_object_unref(layout);
                lineY += 14;
            }
            // A 0.5 point gray rule along the bottom of the row, from x = 15 to the right edge at
            // 320.
            cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
            cairo_rectangle(cr, 15, y + kRowHeight - 0.5, 305, 0.5);
            cairo_fill(cr);
        }
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}
BENCHMARK(BM_FloorCairoPango)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
