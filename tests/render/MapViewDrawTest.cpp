/*
 * Renders a window holding a MapView into a Cairo image and checks its pixels. Covered are pin and
 * marker placement, the selected pin's callout, the user-location dot, the scale bar, and tiles
 * with their attribution. Picture draws the window once through ScreenRenderer at a given scale
 * and reads pixels by window point, and boxOf finds where matching colours lie within an area. The
 * fixture installs the renderer and places a 300 by 260 point map at (10, 60) showing 3000 m
 * around kOslo. The tile test swaps in SolidTiles, whose requests wait until the test answers
 * them.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/TestServices.h"
#include "render/ScreenRenderer.h"
#include "ui/MapView.h"
#include "ui/TestDriver.h"

namespace ridenear::render {
namespace {

using ui::Coordinate;
using ui::Point;
using ui::Rect;

// Colour of one pixel, 0 to 255 per channel, without alpha.
struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

std::string toString(const Rgb& c) {
    return "rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The window drawn at `scale` pixels a point into an image.
class Picture {
  public:
    // The surface is sized in device pixels, window size times scale, and the context is scaled by
    // the same factor so the renderer draws in window points. The flush makes the drawing visible
    // through the surface's data pointer.
    Picture(ScreenRenderer& renderer, const ui::Window& window, double scale) : scale_(scale) {
        const Rect b = window.bounds();
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(b.width() * scale),
                                              static_cast<int>(b.height() * scale));
        cairo_t* cr = cairo_create(surface_);
        cairo_scale(cr, scale, scale);
        renderer.draw(cr, window, scale);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    // The Picture owns the surface; copying is deleted so it is destroyed exactly once.
    ~Picture() { cairo_surface_destroy(surface_); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // The pixel under a point of the window.
    Rgb at(Point p) const {
        // Points map to pixels by scaling and flooring, then are clamped so probes past an edge
        // read the border pixel. For example, x 10.3 at scale 2 reads column 20.
        const int x = std::clamp(static_cast<int>(std::floor(p.x * scale_)), 0, width() - 1);
        const int y = std::clamp(static_cast<int>(std::floor(p.y * scale_)), 0, height() - 1);
        const unsigned char* row = cairo_image_surface_get_data(surface_) +
                                   static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_);
        // ARGB32 stores each pixel as a native 32-bit word with alpha in the top byte, so red,
        // green and blue sit at bits 16, 8 and 0. Values are premultiplied, which equals the plain
        // colour for opaque pixels.
        const auto pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
        return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                static_cast<int>(pixel & 0xff)};
    }
    // The bounding box (window points) of the pixels inside `area` that match.
    std::optional<Rect> boxOf(const Rect& area, const std::function<bool(const Rgb&)>& match) const {
        std::optional<Rect> box;
        // Probes one device pixel at a time, and each match adds a cell 1/scale points wide. For
        // example, at scale 2 a 30-point-wide area is probed in 60 columns.
        const double step = 1 / scale_;
        for (double y = area.minY(); y < area.maxY(); y += step) {
            for (double x = area.minX(); x < area.maxX(); x += step) {
                if (match(at({x, y}))) {
                    const Rect px{x, y, step, step};
                    // Grows the box by each matching cell; it stays empty when nothing matches.
                    box = box ? box->unionWith(px) : px;
                }
            }
        }
        return box;
    }

  private:
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }

    double scale_;
    cairo_surface_t* surface_ = nullptr;
};

// Each channel must lie within tolerance, inclusive.
bool nearColor(const Rgb& c, int r, int g, int b, int tolerance) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// The map's bare ground colour, within 3 per channel.
bool isGround(const Rgb& c) {
    return nearColor(c, 242, 239, 233, 3);
}

bool reddish(const Rgb& c) {
    return c.r > 150 && c.g < 110 && c.b < 110;
}

// Annotation with a fixed coordinate and optional title; PinDelegate also uses the title to choose
// the view.
struct Place : ui::Annotation {
    Place(Coordinate c, std::optional<std::string> t) : at(c), name(std::move(t)) {}
    Coordinate coordinate() const override { return at; }
    std::optional<std::string> title() const override { return name; }
    Coordinate at;
    std::optional<std::string> name;
};

// Gives pins of the colour in their title, and the app's marker picture
// to an annotation titled "Marker".
struct PinDelegate : ui::MapViewDelegate {
    // Any other title, such as "Red" or "Oslo S", gets nullptr, leaving the view to the map. The
    // Red case in the pins test relies on that view drawing red.
    std::shared_ptr<ui::AnnotationView> mapViewViewForAnnotation(
        ui::MapView&, const std::shared_ptr<ui::Annotation>& a) override {
        const auto title = a->title().value_or("");
        if (title == "Marker") {
            auto view = std::make_shared<ui::AnnotationView>(a, "MapPin");
            view->setImage(ui::Image::named("Marker.png"));
            return view;
        }
        if (title == "Green" || title == "Purple") {
            auto pin = std::make_shared<ui::PinAnnotationView>(a, "MapPinShout");
            pin->setPinColor(title == "Green" ? ui::PinColor::Green : ui::PinColor::Purple);
            return pin;
        }
        return nullptr;
    }
};

// Tiles of one colour, handed out when the test says.
class SolidTiles : public ui::MapTileSource {
  public:
    // One outstanding request. Its completion is cleared on cancel, so the tile test skips it.
    struct Pending {
        int z, x, y;
        Completion completion;
    };
    class Request : public ui::MapTileRequest {
      public:
        explicit Request(std::shared_ptr<Pending> p) : pending_(std::move(p)) {}
        // Destroying a request cancels it; the qualified name calls this class's cancel directly
        // from the destructor.
        ~Request() override { Request::cancel(); }
        // Clearing the completion is how cancellation shows; the tile test answers only entries
        // whose completion is still set.
        void cancel() override { pending_->completion = nullptr; }

      private:
        std::shared_ptr<Pending> pending_;
    };
    // Records the request instead of completing it. The shared Pending stays in the list after the
    // Request handle is gone.
    std::unique_ptr<ui::MapTileRequest> requestTile(int z, int x, int y, Completion completion) override {
        auto p = std::make_shared<Pending>(Pending{z, x, y, std::move(completion)});
        pending.push_back(p);
        return std::make_unique<Request>(p);
    }
    // No cache, so every tile must come through requestTile.
    ui::Image cachedTile(int, int, int) const override { return {}; }
    // Drawn as the credit text that the tile test looks for in the bottom right corner.
    std::string attribution() const override { return "© Tile makers"; }

    // A 256 by 256 opaque bitmap of one colour, given at scale 1.
    static ui::Image solid(int r, int g, int b) {
        auto bitmap = std::make_shared<ui::Bitmap>();
        bitmap->width = 256;
        bitmap->height = 256;
        for (int i = 0; i < 256 * 256; ++i) {
            bitmap->rgba.insert(bitmap->rgba.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                     static_cast<std::uint8_t>(b), 255});
        }
        return ui::Image::withSize({256, 256}, 1, bitmap);
    }

    std::vector<std::shared_ptr<Pending>> pending;
};

class MapViewDrawTest : public ::testing::Test {
  protected:
    MapViewDrawTest() {
        renderer.install();
        map->setFrame(kFrame);
        map->setDelegate(delegate);
        driver.window()->addSubview(map);
        map->setRegion(ui::regionMakeWithDistance(kOslo, 3000, 3000), false);
    }
    // The tile source is static, so clearing it keeps one test's SolidTiles out of the next.
    ~MapViewDrawTest() override { ui::MapView::setTileSource(nullptr); }

    // Window coordinates, the same space Picture reads in.
    Point onWindow(Coordinate c) { return map->convertCoordinateToPoint(c, driver.window().get()); }

    const Rect kFrame{10, 60, 300, 260};
    // The region set in the constructor is 3000 m each way around this coordinate.
    static constexpr Coordinate kOslo{59.9127, 10.7461};

    platform::fake::TestServices services;
    ui::TestDriver driver{services.loop()};
    ScreenRenderer renderer;
    std::shared_ptr<PinDelegate> delegate = std::make_shared<PinDelegate>();
    std::shared_ptr<ui::MapView> map = std::make_shared<ui::MapView>();
};

// Each head is sought in a 30 by 40 area above the tip. Its centre must be within 1 point of the
// tip horizontally and about 30 points above it, and the head must be wider than 14 points.
TEST_F(MapViewDrawTest, PinsStandOnTheirCoordinates) {
    struct Case {
        std::string title;
        Coordinate at;
        std::function<bool(const Rgb&)> head;
    };
    const Case cases[] = {
        {"Red", {59.9160, 10.7350}, reddish},
        {"Green", {59.9080, 10.7520}, [](const Rgb& c) { return c.g > 120 && c.r < 110 && c.b < 110; }},
        {"Purple", {59.9140, 10.7600}, [](const Rgb& c) { return c.r > 100 && c.b > 130 && c.g < 80; }},
    };
    for (const auto& c : cases) {
        map->addAnnotation(std::make_shared<Place>(c.at, c.title));
    }
    // Scale 2 gives the box measurements half-point resolution.
    Picture picture(renderer, *driver.window(), 2);
    for (const auto& c : cases) {
        const Point tip = onWindow(c.at);
        // The head's coloured pixels are centred over the point, 30 points above it.
        const auto head = picture.boxOf({tip.x - 15, tip.y - 45, 30, 40}, c.head);
        ASSERT_TRUE(head) << c.title;
        EXPECT_NEAR(head->midX(), tip.x, 1.0) << c.title << " " << ui::toString(*head);
        EXPECT_NEAR(head->midY(), tip.y - 30, 1.5) << c.title << " " << ui::toString(*head);
        EXPECT_GT(head->width(), 14) << c.title;
        // The needle runs down to the point; beside it is the ground.
        const Rgb needle = picture.at({tip.x, tip.y - 6});
        EXPECT_LT(needle.r, 190) << c.title << " needle " << toString(needle);
        // Red and blue close together mark a grey needle rather than the coloured head.
        EXPECT_LT(std::abs(needle.r - needle.b), 40) << c.title << " needle " << toString(needle);
        EXPECT_TRUE(isGround(picture.at({tip.x + 9, tip.y - 12}))) << toString(picture.at({tip.x + 9, tip.y - 12}));
    }
}

// The teal box may be off centre by 1.5 points across and 3 down, and must be taller than 30
// points.
TEST_F(MapViewDrawTest, MarkerPictureIsCentredOnItsCoordinate) {
    const Coordinate at{59.9110, 10.7440};
    map->addAnnotation(std::make_shared<Place>(at, "Marker"));
    Picture picture(renderer, *driver.window(), 2);
    const Point p = onWindow(at);
    // The marker is teal, 30 by 40 points.
    const auto teal = picture.boxOf({p.x - 25, p.y - 30, 50, 60},
                                    [](const Rgb& c) { return c.g > 100 && c.b > 90 && c.r < 90; });
    ASSERT_TRUE(teal);
    EXPECT_NEAR(teal->midX(), p.x, 1.5) << ui::toString(*teal);
    EXPECT_NEAR(teal->midY(), p.y, 3) << ui::toString(*teal);
    EXPECT_GT(teal->height(), 30) << ui::toString(*teal);
}

// The same spot is sampled before and after selection, so white there comes from the callout and
// not from the map.
TEST_F(MapViewDrawTest, SelectedPinShowsItsTitleInACallout) {
    auto place = std::make_shared<Place>(kOslo, "Oslo S");
    map->addAnnotation(place);
    const Point tip = onWindow(kOslo);
    {
        Picture picture(renderer, *driver.window(), 2);
        EXPECT_FALSE(nearColor(picture.at({tip.x - 30, tip.y - 52}), 255, 255, 255, 2));
    }
    map->selectAnnotation(place, false);
    Picture picture(renderer, *driver.window(), 2);
    // A white bubble above the pin, with dark writing in it.
    const Rgb bubble = picture.at({tip.x - 30, tip.y - 52});
    EXPECT_TRUE(nearColor(bubble, 255, 255, 255, 2)) << toString(bubble);
    const auto writing = picture.boxOf({tip.x - 40, tip.y - 72, 80, 26},
                                       [](const Rgb& c) { return c.r < 90 && c.g < 90 && c.b < 90; });
    ASSERT_TRUE(writing);
    // The text's centre must lie within 3 points of the pin's x.
    EXPECT_NEAR(writing->midX(), tip.x, 3);
}

TEST_F(MapViewDrawTest, UserPositionIsABlueDotInAWhiteRingInsideItsAccuracy) {
    const Coordinate here{59.9135, 10.7480};
    map->setShowsUserLocation(true);
    // 40 points converted to metres, so the circle's radius on screen is 40 points whatever the
    // zoom. The probe at 25 points falls inside it and the one at 47 points outside.
    const double accuracy = 40 * map->metersPerPoint();  // 40 points
    map->updateUserLocation(here, accuracy);
    Picture picture(renderer, *driver.window(), 2);
    const Point c = onWindow(here);
    const auto dot = picture.boxOf({c.x - 12, c.y - 12, 24, 24}, [](const Rgb& p) {
        return nearColor(p, 0, 122, 255, 12);
    });
    ASSERT_TRUE(dot);
    EXPECT_NEAR(dot->midX(), c.x, 0.75);
    EXPECT_NEAR(dot->midY(), c.y, 0.75);
    // The dot is about 14 points wide, so at 8.5 points from its centre the white ring shows.
    EXPECT_NEAR(dot->width(), 14, 1.5);
    for (Point ring : {Point{c.x + 8.5, c.y}, Point{c.x - 8.5, c.y}, Point{c.x, c.y - 8.5}}) {
        EXPECT_TRUE(nearColor(picture.at(ring), 255, 255, 255, 8)) << toString(picture.at(ring));
    }
    // Pale blue inside the accuracy circle, plain ground outside it.
    const Rgb halo = picture.at({c.x + 25, c.y});
    EXPECT_GT(halo.b, halo.r + 15) << toString(halo);
    EXPECT_TRUE(isGround(picture.at({c.x + 47, c.y + 3}))) << toString(picture.at({c.x + 47, c.y + 3}));
}

TEST_F(MapViewDrawTest, ScaleBarIsAsLongAsItsDistance) {
    Picture picture(renderer, *driver.window(), 2);
    // 3 km over 260 points: 11.5 m a point, so 96 points is 1106 m and the bar shows 1 km.
    const double length = 1000 / map->metersPerPoint();
    const double left = kFrame.minX() + 8 + 7;
    const double barY = kFrame.maxY() - 8 - 6.5;
    auto dark = [](const Rgb& c) { return c.r < 100 && c.g < 100 && c.b < 100; };
    const auto bar = picture.boxOf({left - 4, barY - 1, length + 8, 2}, dark);
    ASSERT_TRUE(bar);
    // Each end is expected about 0.75 points beyond the computed span, within 0.75.
    EXPECT_NEAR(bar->minX(), left - 0.75, 0.75);
    EXPECT_NEAR(bar->maxX(), left + length + 0.75, 0.75);
    // Its label above it, on a light panel.
    EXPECT_TRUE(picture.boxOf({left, barY - 20, 40, 14}, dark));
    const Rgb panel = picture.at({left + length + 4, barY - 14});
    // The sum must exceed 3 × 242 = 726, above the ground's 242 + 239 + 233 = 714, so this is a
    // lighter panel and not bare map.
    EXPECT_GT(panel.r + panel.g + panel.b, 3 * 242) << toString(panel);
}

TEST_F(MapViewDrawTest, TilesCoverTheGridWhereTheyArrived) {
    // Without tiles: the ground and lines of latitude and longitude.
    {
        Picture picture(renderer, *driver.window(), 2);
        const Point centre{kFrame.midX(), kFrame.midY()};
        // Gridline colour within 12 per channel, sought along a one-point strip through the
        // frame's centre.
        const auto line = picture.boxOf({kFrame.minX(), centre.y, kFrame.width(), 1}, [](const Rgb& c) {
            return nearColor(c, 203, 196, 183, 12);
        });
        EXPECT_TRUE(line);
    }
    auto tiles = std::make_shared<SolidTiles>();
    ui::MapView::setTileSource(tiles);
    // Runs pending work so the map issues its tile requests to the new source.
    driver.runUntilIdle();
    ASSERT_FALSE(tiles->pending.empty());
    // The tile under the centre arrives.
    const int z = map->tileZoom();
    // World size over 2^z is one tile's width in map units. For example, at z 14 a tile spans
    // 1/16384 of the world.
    const double units = ui::kMapWorldSize / std::pow(2.0, z);
    const ui::MapPoint centre = ui::mapPointForCoordinate(kOslo);
    const int tx = static_cast<int>(centre.x / units);
    const int ty = static_cast<int>(centre.y / units);
    int answered = 0;
    for (const auto& p : tiles->pending) {
        // Only the live request for the centre tile at the current zoom is answered, and exactly
        // one must match.
        if (p->z == z && p->x == tx && p->y == ty && p->completion) {
            // Moving it out leaves the entry's completion empty before the call.
            auto completion = std::move(p->completion);
            completion(SolidTiles::solid(30, 140, 200));
            ++answered;
        }
    }
    ASSERT_EQ(answered, 1);
    Picture picture(renderer, *driver.window(), 2);
    const Point topLeft = onWindow(ui::coordinateForMapPoint({tx * units, ty * units}));
    // Tile width in points: map units per tile over map units per point.
    const double size = units / map->mapUnitsPerPoint();
    // Clipped to the map frame, since only that part can be drawn.
    const Rect tile = Rect{topLeft, {size, size}}.intersection(kFrame);
    const auto drawn = picture.boxOf(kFrame, [](const Rgb& c) { return nearColor(c, 30, 140, 200, 2); });
    ASSERT_TRUE(drawn);
    // Where it belongs, less what lies above it (the scale bar's panel).
    EXPECT_NEAR(drawn->minX(), tile.minX(), 1);
    EXPECT_NEAR(drawn->minY(), tile.minY(), 1);
    EXPECT_NEAR(drawn->maxX(), tile.maxX(), 1);
    EXPECT_LE(drawn->maxY(), tile.maxY() + 1);
    // Elsewhere the map still shows its ground.
    const Point outside = tile.minX() > kFrame.minX() + 20 ? Point{tile.minX() - 10, tile.midY()}
                                                           : Point{tile.maxX() + 10, tile.midY()};
    // The probe sits 10 points beside the tile: on its left, unless the tile starts within 20
    // points of the frame's left, and on its right otherwise.
    EXPECT_FALSE(nearColor(picture.at(outside), 30, 140, 200, 20));
    // The makers of the tiles are named in the bottom right corner.
    const auto credit = picture.boxOf({kFrame.maxX() - 80, kFrame.maxY() - 15, 80, 15},
                                      [](const Rgb& c) { return c.r < 120 && c.g < 120 && c.b < 120; });
    ASSERT_TRUE(credit);
    // The dark credit text must reach within 8 points of the frame's right edge.
    EXPECT_GT(credit->maxX(), kFrame.maxX() - 8);
}

}  // namespace
}  // namespace ridenear::render
