/*
 * Tests MapView's projection, gestures, delegate callbacks, annotation views, screen-reader text
 * and tile drawing. The map is 320 × 240 points and shows about 4 km around 59.91° N, 10.75° E.
 * Place is a fixed annotation, RecordingDelegate logs region-change callbacks with the centre at
 * each "did", and ScriptedTileSource holds every tile request so a test can answer, fail or
 * inspect it later. Gestures go through TestDriver's panMap and zoomMap, which report whether the
 * map took them. Drawing goes into a RecordingContext whose images and texts are checked. The tile
 * source is set through a static setter, so the fixture's destructor clears it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fake/TestServices.h"
#include "ui/Drawing.h"
#include "ui/MapView.h"
#include "ui/RecordingContext.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

struct Place : Annotation {
    // A nullopt title makes an untitled annotation, which the screen-reader test uses.
    Place(Coordinate c, std::optional<std::string> t) : at(c), name(std::move(t)) {}
    Coordinate coordinate() const override { return at; }
    std::optional<std::string> title() const override { return name; }
    // Public and mutable, so a test can move an annotation and then ask the map to lay out again.
    Coordinate at;
    std::optional<std::string> name;
};

// What the map told its delegate, in order.
struct RecordingDelegate : MapViewDelegate {
    void mapViewRegionWillChangeAnimated(MapView&, bool animated) override {
        events.push_back(animated ? "will animated" : "will");
    }
    // Records the centre at each "did", so a test can tell which way the region moved.
    void mapViewRegionDidChangeAnimated(MapView& map, bool animated) override {
        events.push_back(animated ? "did animated" : "did");
        centers.push_back(map.centerCoordinate());
    }
    std::vector<std::string> events;
    std::vector<Coordinate> centers;
};

// A tile source whose tiles the test hands out when it likes.
class ScriptedTileSource : public MapTileSource {
  public:
    using Key = std::tuple<int, int, int>;
    // Shared between the source's list and the request handle, so the source still sees a
    // cancellation after the map drops the handle.
    struct Pending {
        Key key;
        Completion completion;
        bool cancelled = false;
    };
    class Request : public MapTileRequest {
      public:
        explicit Request(std::shared_ptr<Pending> p) : pending_(std::move(p)) {}
        // Destroying a handle counts as cancelling it, so a request whose handle the map releases
        // drops out of liveKeys. The qualified call names this class's cancel directly.
        ~Request() override { Request::cancel(); }
        void cancel() override { pending_->cancelled = true; }

      private:
        std::shared_ptr<Pending> pending_;
    };

    // Never completes at once; the completion waits in requests until answer runs it.
    std::unique_ptr<MapTileRequest> requestTile(int z, int x, int y, Completion completion) override {
        auto p = std::make_shared<Pending>();
        p->key = {z, x, y};
        p->completion = std::move(completion);
        requests.push_back(p);
        return std::make_unique<Request>(p);
    }
    Image cachedTile(int z, int x, int y) const override {
        auto it = cached.find({z, x, y});
        // Returns an empty Image when nothing is cached for the key.
        return it == cached.end() ? Image{} : it->second;
    }
    std::string attribution() const override { return "Tiles: test"; }

    // Answers every live request for `key` (an empty image: failed).
    int answer(const Key& key, const Image& tile) {
        int answered = 0;
        for (auto& p : requests) {
            // Skips requests that were cancelled or already answered, whose completion is null.
            if (p->key == key && !p->cancelled && p->completion) {
                // A moved-from std::function is not guaranteed to be empty, so it is cleared
                // explicitly. A later answer for the same key then skips this request, and the
                // completion runs at most once.
                auto completion = std::move(p->completion);
                p->completion = nullptr;
                completion(tile);
                ++answered;
            }
        }
        return answered;
    }
    std::vector<Key> liveKeys() const {
        std::vector<Key> keys;
        for (const auto& p : requests) {
            // Live means neither cancelled nor answered.
            if (!p->cancelled && p->completion) {
                keys.push_back(p->key);
            }
        }
        return keys;
    }
    int requestsFor(const Key& key) const {
        // Counts every request ever made for the key, answered or cancelled ones included, so it
        // shows how often the map asked.
        int n = 0;
        for (const auto& p : requests) {
            n += p->key == key ? 1 : 0;
        }
        return n;
    }

    // Never cleared, so it keeps the whole history for requestsFor.
    std::vector<std::shared_ptr<Pending>> requests;
    std::map<Key, Image> cached;
};

Image tilePicture() {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = 4;
    bitmap->height = 4;
    // A 4 × 4 RGBA bitmap is 64 bytes, all set to 200.
    bitmap->rgba.assign(4 * 4 * 4, 200);
    // 256 points square from a 4 × 4 bitmap, which the 1/64 scale ties together: 4 ÷ (1/64) = 256.
    return Image::withSize({256, 256}, 1.0 / 64, bitmap);
}

class MapViewTest : public ::testing::Test {
  protected:
    MapViewTest() {
        // The shorter side, 240 points, is the one that limits how much ground fits.
        map->setFrame({0, 0, 320, 240});
        driver.window()->addSubview(map);
        map->setRegion(regionMakeWithDistance({59.91, 10.75}, 4000, 4000), false);
    }
    // The tile source is static, so it is cleared here to keep it from reaching later tests.
    ~MapViewTest() override { MapView::setTileSource(nullptr); }

    // Compares each axis separately within the tolerance, and tags any failure with `what`.
    static void expectNear(Point a, Point b, double tolerance, const std::string& what) {
        EXPECT_NEAR(a.x, b.x, tolerance) << what;
        EXPECT_NEAR(a.y, b.y, tolerance) << what;
    }
    static void expectNear(Coordinate a, Coordinate b, double tolerance, const std::string& what) {
        EXPECT_NEAR(a.latitude, b.latitude, tolerance) << what;
        EXPECT_NEAR(a.longitude, b.longitude, tolerance) << what;
    }

    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    std::shared_ptr<MapView> map = std::make_shared<MapView>();
};

// Projection ---------------------------------------------------------------------------------

TEST_F(MapViewTest, ProjectionRoundTripsAndShowsTheWholeRegion) {
    struct Case {
        CoordinateRegion region;
        Rect frame;
    };
    const Case cases[] = {
        {regionMakeWithDistance({59.91, 10.75}, 4000, 4000), {0, 0, 320, 240}},
        {regionMakeWithDistance({-33.86, 151.2}, 20000, 500), {0, 0, 200, 400}},  // tall and narrow
        {{{0, 0}, {100, 300}}, {0, 0, 320, 160}},                                 // most of the world
        {{{70, 179.99}, {0.5, 0.5}}, {0, 0, 300, 300}},                           // on the date line
    };
    for (const auto& c : cases) {
        // The frame is set first because the region shown depends on the frame's shape.
        map->setFrame(c.frame);
        map->setRegion(c.region, false);
        const Rect b = map->bounds();
        const std::string what = toString(c.frame) + " at " + std::to_string(c.region.center.latitude);
        // The region's centre always lands on the centre of the bounds.
        expectNear(map->convertCoordinateToPoint(c.region.center), b.center(), 1e-6, what);
        // Two corners and one inside point are converted to a coordinate and back, and must return
        // to the same point.
        for (Point p : {Point{0, 0}, Point{b.width(), b.height()}, Point{b.width() * 0.3, b.height() * 0.8}}) {
            const Coordinate at = map->convertPointToCoordinate(p);
            expectNear(map->convertCoordinateToPoint(at), p, 1e-6, what);
        }
        // Every corner of the region is inside the bounds.
        for (double dLat : {-0.5, 0.5}) {
            for (double dLon : {-0.5, 0.5}) {
                const Point p = map->convertCoordinateToPoint(
                    {c.region.center.latitude + dLat * c.region.span.latitudeDelta,
                     c.region.center.longitude + dLon * c.region.span.longitudeDelta});
                EXPECT_GE(p.x, -1e-6) << what;
                EXPECT_LE(p.x, b.width() + 1e-6) << what;
                EXPECT_GE(p.y, -1e-6) << what;
                EXPECT_LE(p.y, b.height() + 1e-6) << what;
            }
        }
    }
    // North is up, east is right, and across the date line east stays right.
    map->setFrame({0, 0, 300, 300});
    map->setRegion({{70, 179.99}, {0.5, 0.5}}, false);
    // -179.9 lies 0.11° east of 179.99 across the date line. It must land right of the centre
    // (150) and inside the view, not wrap to the left edge.
    const Point east = map->convertCoordinateToPoint({70, -179.9});
    const Point north = map->convertCoordinateToPoint({70.1, 179.99});
    EXPECT_GT(east.x, 150);
    EXPECT_LT(east.x, 300);
    EXPECT_LT(north.y, 150);
    // Converting back gives -179.9 itself, not the equal longitude 180.1.
    EXPECT_NEAR(map->convertPointToCoordinate(east).longitude, -179.9, 1e-9);
}

TEST_F(MapViewTest, ScaleIsTheSameAlongBothAxesAndMatchesTheGround) {
    // 4 km across 240 points (the shorter side) at 59.91° N.
    const double mpp = map->metersPerPoint();
    // 4000 m over 240 points is about 16.7 m a point, with 1% allowed.
    EXPECT_NEAR(mpp, 4000.0 / 240, 4000.0 / 240 * 0.01);
    const Point a = map->convertCoordinateToPoint({59.91, 10.75});
    const Point b = map->convertCoordinateToPoint({59.91 + 1000 / 111319.49, 10.75});  // 1 km north
    // North is up, so b lies above a and a.y - b.y is positive: about 1000 / 16.7, or 60 points.
    EXPECT_NEAR(a.y - b.y, 1000 / mpp, 1000 / mpp * 0.01);
}

// Gestures -----------------------------------------------------------------------------------

TEST_F(MapViewTest, DraggingMovesTheGroundWithTheFinger) {
    // The last drag is a single point, so even a tiny move must follow the finger.
    const std::pair<Point, Point> drags[] = {
        {{100, 100}, {160, 140}},
        {{300, 20}, {10, 220}},
        {{160, 120}, {160, 121}},
    };
    for (const auto& [from, to] : drags) {
        const double units = map->mapUnitsPerPoint();
        const MapPoint before = mapPointForCoordinate(map->centerCoordinate());
        const Coordinate grabbed = map->convertPointToCoordinate(from);
        ASSERT_TRUE(driver.panMap(*map, from, to));
        const MapPoint after = mapPointForCoordinate(map->centerCoordinate());
        // The ground moves with the finger, so the centre moves the other way. A drag of (+60,
        // +40) points moves the centre by -(60, 40) map units per point.
        EXPECT_NEAR(after.x, before.x - (to.x - from.x) * units, 1e-3);
        EXPECT_NEAR(after.y, before.y - (to.y - from.y) * units, 1e-3);
        expectNear(map->convertCoordinateToPoint(grabbed), to, 1e-6, "the grabbed place is under the finger");
        // Checked against a relative tolerance, since mapUnitsPerPoint changes with zoom.
        EXPECT_NEAR(map->mapUnitsPerPoint(), units, units * 1e-9);  // a drag does not zoom
    }
}

TEST_F(MapViewTest, ZoomingKeepsThePlaceUnderTheFingersStill) {
    struct Case {
        double factor;
        Point around;
    };
    const Case cases[] = {{2, {160, 120}}, {2, {30, 200}}, {0.5, {300, 10}}, {3.7, {250, 60}}, {1 / 3.7, {0, 0}}};
    for (const auto& c : cases) {
        const double units = map->mapUnitsPerPoint();
        const Coordinate under = map->convertPointToCoordinate(c.around);
        ASSERT_TRUE(driver.zoomMap(*map, c.factor, c.around));
        // A factor of 2 halves the map units a point covers, and 1/3.7 multiplies them by 3.7.
        EXPECT_NEAR(map->mapUnitsPerPoint(), units / c.factor, units / c.factor * 1e-9) << c.factor;
        expectNear(map->convertCoordinateToPoint(under), c.around, 1e-6, "zoom " + std::to_string(c.factor));
    }
    // Zero, negative, NaN and infinite factors are refused.
    EXPECT_FALSE(driver.zoomMap(*map, 0, {0, 0}));
    EXPECT_FALSE(driver.zoomMap(*map, -2, {0, 0}));
    EXPECT_FALSE(driver.zoomMap(*map, std::nan(""), {0, 0}));
    EXPECT_FALSE(driver.zoomMap(*map, INFINITY, {0, 0}));
}

TEST_F(MapViewTest, GesturesStayInsideTheWorld) {
    // Zooming out stops when the world's width fills the view.
    for (int i = 0; i < 40; ++i) {
        driver.zoomMap(*map, 0.5, {160, 120});
    }
    EXPECT_NEAR(map->region().span.longitudeDelta, 360, 1e-6);
    EXPECT_NEAR(map->mapUnitsPerPoint(), kMapWorldSize / 320, 1e-6);
    // The world is taller than the view here: its north edge can be reached, not passed.
    driver.zoomMap(*map, 4, {160, 120});
    for (int i = 0; i < 10; ++i) {
        // Ten downward drags of 200 points are more than enough to reach the north edge.
        driver.panMap(*map, {160, 20}, {160, 220});
    }
    // The latitude at the top edge of the view projects to map y 0, the world's top, within one
    // map unit.
    EXPECT_NEAR(mapPointForCoordinate({map->convertPointToCoordinate({160, 0}).latitude, 0}).y, 0, 1);
    // 85.05112878° is the projection's limit latitude; its point must not be above the view.
    EXPECT_GT(map->convertCoordinateToPoint({85.05112878, 0}).y, -1e-6);
    for (int i = 0; i < 20; ++i) {
        // Twenty upward drags of 200 points push the view to the south edge, which must then sit
        // at the bottom, y 240.
        driver.panMap(*map, {160, 220}, {160, 20});
    }
    EXPECT_NEAR(map->convertCoordinateToPoint({-85.05112878, 0}).y, 240, 1e-3);
    // Dragging east across the date line wraps the longitude.
    map->setRegion({{0, 179}, {10, 10}}, false);
    driver.panMap(*map, {300, 120}, {0, 120});
    // 300 points of a map 10° of latitude (about 240 points) high: 12.5°.
    EXPECT_NEAR(map->centerCoordinate().longitude, 179 + 12.516 - 360, 0.01);
    // Zooming in stops at a few centimetres a point.
    for (int i = 0; i < 60; ++i) {
        driver.zoomMap(*map, 2, {160, 120});
    }
    EXPECT_GT(map->metersPerPoint(), 0.05);
    EXPECT_LT(map->metersPerPoint(), 0.1);
    // Regions the app sets are held inside the projection and the world.
    map->setRegion({{89.5, 370}, {500, 900}}, false);
    EXPECT_NEAR(map->region().center.latitude, 85.05112878, 1e-9);
    EXPECT_NEAR(map->region().center.longitude, 10, 1e-9);
    EXPECT_EQ(map->region().span, (CoordinateSpan{180, 360}));
}

TEST_F(MapViewTest, DelegateHearsOfRegionChanges) {
    auto delegate = std::make_shared<RecordingDelegate>();
    map->setDelegate(delegate);
    // An animated setRegion reports the animated form of both callbacks.
    map->setRegion(regionMakeWithDistance({59.92, 10.76}, 2000, 2000), true);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"will animated", "did animated"}));

    // A drag: one change for the whole gesture, heard when it ends.
    delegate->events.clear();
    delegate->centers.clear();
    const Coordinate before = map->centerCoordinate();
    // A whole drag reports one will/did pair, with one centre recorded.
    ASSERT_TRUE(driver.panMap(*map, {100, 100}, {150, 100}));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"will", "did"}));
    ASSERT_EQ(delegate->centers.size(), 1u);
    // The finger moved right (east), so the ground moves with it and the view now looks further
    // west: a smaller longitude.
    EXPECT_LT(delegate->centers[0].longitude, before.longitude);  // dragged east: looking further west
    EXPECT_FALSE(map->lastChangeAnimated());

    delegate->events.clear();
    ASSERT_TRUE(driver.zoomMap(*map, 2, {10, 10}));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"will", "did"}));

    // Switched off: nothing moves, nobody hears.
    delegate->events.clear();
    map->setScrollEnabled(false);
    map->setZoomEnabled(false);
    const CoordinateRegion held = map->region();
    // With scrolling and zooming off, both gestures are refused, the region stays, and the
    // delegate hears nothing.
    EXPECT_FALSE(driver.panMap(*map, {100, 100}, {150, 100}));
    EXPECT_FALSE(driver.zoomMap(*map, 2, {10, 10}));
    EXPECT_EQ(map->region(), held);
    EXPECT_TRUE(delegate->events.empty());
    map->setScrollEnabled(true);
    map->setHidden(true);
    // A hidden map refuses a drag even with scrolling on again.
    EXPECT_FALSE(driver.panMap(*map, {100, 100}, {150, 100}));
}

// Annotation views ----------------------------------------------------------------------------

TEST_F(MapViewTest, AnnotationViewsSitOnTheirCoordinatesAndFollowTheRegion) {
    struct Delegate : MapViewDelegate {
        std::shared_ptr<AnnotationView> mapViewViewForAnnotation(MapView&,
                                                                 const std::shared_ptr<Annotation>& a) override {
            // Returns a view only for the annotation titled "Marker". The user location and other
            // annotations get null, so the map uses its own views: the standard pin for Pin and a
            // UserLocationView for the dot.
            if (std::dynamic_pointer_cast<UserLocation>(a) || !a->title() || *a->title() != "Marker") {
                return nullptr;
            }
            auto view = std::make_shared<AnnotationView>(a, "MapPin");
            // A 30 × 40 picture, which is centred on the point, unlike the standard pin.
            view->setImage(Image::withSize({30, 40}));
            return view;
        }
    };
    auto delegate = std::make_shared<Delegate>();
    map->setDelegate(delegate);
    auto pin = std::make_shared<Place>(Coordinate{59.915, 10.74}, "Pin");
    auto marker = std::make_shared<Place>(Coordinate{59.905, 10.76}, "Marker");
    map->addAnnotations({pin, marker});
    map->setShowsUserLocation(true);
    map->updateUserLocation(Coordinate{59.91, 10.75}, 200);

    // Checks three times: at the start, after the pan made in step 0, and after the first zoom.
    // The zoom at the end of step 2 is never checked.
    for (int step = 0; step < 3; ++step) {
        const auto pinView = map->viewForAnnotation(pin);
        const auto markerView = map->viewForAnnotation(marker);
        const auto dot = map->viewForAnnotation(map->userLocation());
        ASSERT_TRUE(pinView && markerView && dot);
        EXPECT_EQ(pinView->superview(), map);
        // The standard pin's needle tip is on the point; a picture is centred on it.
        const Rect f = pinView->frame();
        expectNear({f.midX(), f.maxY()}, map->convertCoordinateToPoint(pin->coordinate()), 1e-6, "pin tip");
        expectNear(markerView->center(), map->convertCoordinateToPoint(marker->coordinate()), 1e-6, "marker");
        expectNear(dot->center(), map->convertCoordinateToPoint({59.91, 10.75}), 1e-6, "user");
        auto* userView = dynamic_cast<UserLocationView*>(dot.get());
        ASSERT_NE(userView, nullptr);
        // The accuracy circle's radius in points is 200 m divided by metres a point, about 12
        // points at the starting scale.
        EXPECT_NEAR(userView->accuracyRadius(), 200 / map->metersPerPoint(), 0.02);
        if (step == 0) {
            driver.panMap(*map, {10, 10}, {80, 50});
        } else {
            driver.zoomMap(*map, 1.5, {200, 100});
        }
    }

    // An annotation that moved is followed at the next layout.
    marker->at = {59.9125, 10.7480};
    // Moving the coordinate alone is not enough; the view moves at the next layout.
    map->setNeedsLayout();
    map->layoutIfNeeded();
    expectNear(map->viewForAnnotation(marker)->center(), map->convertCoordinateToPoint(marker->at), 1e-6, "moved");
    // Puts the marker back at 59.905° so it is again south of the pin for the order checks below.
    marker->at = {59.905, 10.76};
    map->setNeedsLayout();
    map->layoutIfNeeded();

    // Southern pins lie over northern ones; the selected one over all.
    auto order = [&] {
        std::vector<std::string> titles;
        for (const auto& v : map->subviews()) {
            // Subviews run from back to front. The user-location view is left out, so only titled
            // places are listed.
            if (auto* a = dynamic_cast<AnnotationView*>(v.get()); a && a->annotation() != map->userLocation()) {
                titles.push_back(*a->annotation()->title());
            }
        }
        return titles;
    };
    // The pin, further north, comes first and lies beneath the marker.
    EXPECT_EQ(order(), (std::vector<std::string>{"Pin", "Marker"}));
    // Selecting the pin moves its view to the front.
    map->selectAnnotation(pin, false);
    EXPECT_EQ(order(), (std::vector<std::string>{"Marker", "Pin"}));
    EXPECT_TRUE(map->viewForAnnotation(pin)->isSelected());

    // Removed annotations take their views along.
    auto gone = map->viewForAnnotation(pin);
    map->removeAnnotation(pin);
    EXPECT_EQ(gone->superview(), nullptr);
    // A removed annotation's view leaves the map and is deselected.
    EXPECT_FALSE(gone->isSelected());
    // A nullopt location removes the user-location view.
    map->updateUserLocation(std::nullopt);
    EXPECT_EQ(map->viewForAnnotation(map->userLocation()), nullptr);
    EXPECT_EQ(order(), (std::vector<std::string>{"Marker"}));
}

TEST_F(MapViewTest, ScreenReaderHearsTheCentreAndTheVisiblePins) {
    // A span of 0.02° of latitude puts 60.5° far outside the map.
    map->setRegion({{59.9139, 10.7522}, {0.02, 0.04}}, false);
    map->addAnnotation(std::make_shared<Place>(Coordinate{59.911, 10.7502}, "Oslo S"));
    map->addAnnotation(std::make_shared<Place>(Coordinate{60.5, 10.7}, "Far north"));  // off the map
    map->addAnnotation(std::make_shared<Place>(Coordinate{59.914, 10.756}, std::nullopt));
    const std::string tree = screenTextTree(*driver.window());
    // The centre is read out to four decimals. A titled pin reads as "pin: title", an untitled one
    // as "pin:", and pins off the map are left out.
    EXPECT_NE(tree.find("map: 59.9139, 10.7522\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("pin: Oslo S\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("pin:\n"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("Far north"), std::string::npos) << tree;
}

// Tiles --------------------------------------------------------------------------------------

TEST_F(MapViewTest, TilesAreAskedForOnceAndDrawnWhereTheyBelong) {
    auto source = std::make_shared<ScriptedTileSource>();
    // Static, so it applies to every map; the fixture's destructor clears it.
    MapView::setTileSource(source);
    // Asked for at the next turn of the loop, once however often the map moved.
    map->setRegion(regionMakeWithDistance({59.91, 10.75}, 3000, 3000), false);
    map->setRegion(regionMakeWithDistance({59.91, 10.75}, 4000, 4000), false);
    // Two region changes and no turn of the loop: nothing has been asked for yet.
    EXPECT_TRUE(source->requests.empty());
    driver.runUntilIdle();
    // The visible tiles of the zoom level nearest the map's scale.
    const int z = map->tileZoom();
    // The nearest level on a log-2 scale is within 2^±0.5 of the map's scale, which is up to about
    // 41.4% off, hence the 0.42 tolerance.
    EXPECT_NEAR(std::pow(2.0, z) * 256, kMapWorldSize / map->mapUnitsPerPoint(),
                kMapWorldSize / map->mapUnitsPerPoint() * 0.42);
    const auto keys = source->liveKeys();
    ASSERT_FALSE(keys.empty());
    // The size of one tile at level z in map units; dividing the centre's map point by it gives
    // the middle tile's x and y.
    const double tileUnits = kMapWorldSize / std::pow(2.0, z);
    const MapPoint centre = mapPointForCoordinate(map->centerCoordinate());
    const ScriptedTileSource::Key middle{z, static_cast<int>(centre.x / tileUnits),
                                         static_cast<int>(centre.y / tileUnits)};
    EXPECT_EQ(source->requestsFor(middle), 1);
    for (const auto& [kz, kx, ky] : keys) {
        EXPECT_EQ(kz, z);
        // Each asked-for tile overlaps the view.
        const Point topLeft = map->convertCoordinateToPoint(coordinateForMapPoint({kx * tileUnits, ky * tileUnits}));
        const double size = tileUnits / map->mapUnitsPerPoint();
        EXPECT_TRUE(Rect(topLeft, {size, size}).intersects(map->bounds()));
    }

    // The tile in the middle arrives: it is drawn on its square of the map,
    // beneath the pins; the attribution is written in a corner.
    const Image tile = tilePicture();
    // Clears the pending area first, so the check below sees only what the answer marked.
    driver.window()->takeDirtyRect();
    EXPECT_EQ(source->answer(middle, tile), 1);
    // The map's frame starts at the window's origin, so its frame is the area to redraw.
    EXPECT_EQ(driver.window()->dirtyRect(), map->frame());  // the map is drawn again
    testing::RecordingContext gc;
    drawViewTree(*map, gc);
    // Only the middle tile has arrived, so exactly one image is drawn.
    ASSERT_EQ(gc.images.size(), 1u);
    EXPECT_EQ(gc.images[0].image, tile);
    const Point corner = map->convertCoordinateToPoint(
        coordinateForMapPoint({std::get<1>(middle) * tileUnits, std::get<2>(middle) * tileUnits}));
    const double size = tileUnits / map->mapUnitsPerPoint();
    EXPECT_TRUE(nearlyEqual(gc.images[0].destination, Rect(corner, {size, size}), 0.5))
        << toString(gc.images[0].destination);
    bool attributed = false;
    for (const auto& t : gc.texts) {
        // Attribution text is looked for inside the map's width and below y 200, near the bottom.
        attributed = attributed || (t.text == "Tiles: test" && t.box.maxX() <= 320 && t.box.minY() > 200);
    }
    EXPECT_TRUE(attributed);

    // A failed tile is not asked for again while the map moves a little.
    const auto failed = keys.front() == middle ? keys.back() : keys.front();
    driver.window()->takeDirtyRect();
    // An empty image counts as a failed load; it marks nothing, since there is nothing to draw.
    EXPECT_EQ(source->answer(failed, Image{}), 1);
    EXPECT_FALSE(driver.window()->needsDisplay());  // nothing new to show
    // A one-point drag and back leaves the same tiles in view, and neither the failed tile nor the
    // loaded one is asked for again.
    driver.panMap(*map, {100, 100}, {101, 100});
    driver.runUntilIdle();
    driver.panMap(*map, {101, 100}, {100, 100});
    driver.runUntilIdle();
    EXPECT_EQ(source->requestsFor(failed), 1);
    EXPECT_EQ(source->requestsFor(middle), 1);

    // Moving far away stops the loads no longer shown.
    const auto before = source->liveKeys();
    // Moving to the other side of the world must leave none of the earlier requests live.
    map->setRegion(regionMakeWithDistance({-33.86, 151.2}, 4000, 4000), false);
    driver.runUntilIdle();
    for (const auto& key : source->liveKeys()) {
        EXPECT_EQ(std::find(before.begin(), before.end(), key), before.end());
    }
    // A tile at hand is shown without asking.
    const auto here = source->liveKeys().front();
    MapView::setTileSource(nullptr);
    // Clearing the source cancels every live request.
    EXPECT_TRUE(source->liveKeys().empty());
    source->cached[here] = tile;
    const auto asked = source->requests.size();
    // With a source set again, the cached tile is taken from cachedTile instead of being asked
    // for, while the other visible tiles are requested anew.
    MapView::setTileSource(source);
    driver.runUntilIdle();
    EXPECT_EQ(source->requestsFor(here), 1);  // only the first time, before it was at hand
    EXPECT_GT(source->requests.size(), asked);
}

TEST_F(MapViewTest, WithoutTilesTheGridIsLabelledInRoundSteps) {
    struct Case {
        double metres;  // across the shorter side
        std::vector<std::string> someLabels;
    };
    const Case cases[] = {
        {4000, {"59.92° N", "10.75° E"}},
        {400, {"59.910° N", "10.750° E"}},
        {400000, {"60° N", "10° E"}},
    };
    for (const auto& c : cases) {
        // No tile source is set, so the map draws a labelled grid and no images.
        map->setRegion(regionMakeWithDistance({59.91, 10.75}, c.metres, c.metres), false);
        testing::RecordingContext gc;
        // Labels gain decimals as the map zooms in: whole degrees at 400 km, two decimals at 4 km
        // and three at 400 m.
        drawViewTree(*map, gc);
        std::string seen;
        for (const auto& t : gc.texts) {
            seen += t.text + " | ";
        }
        for (const auto& label : c.someLabels) {
            EXPECT_NE(seen.find(label), std::string::npos) << c.metres << ": " << seen;
        }
        EXPECT_TRUE(gc.images.empty());
    }
}

TEST_F(MapViewTest, ScaleBarShowsARoundDistance) {
    struct Case {
        double metres;
        std::string label;
    };
    // About 1.6 times the metres a point over at most 96 points.
    const Case cases[] = {{4000, "1 km"}, {400, "100 m"}, {40000, "10 km"}, {12000, "2 km"}, {100, "20 m"}};
    for (const auto& c : cases) {
        map->setRegion(regionMakeWithDistance({59.91, 10.75}, c.metres, c.metres), false);
        testing::RecordingContext gc;
        drawViewTree(*map, gc);
        bool found = false;
        for (const auto& t : gc.texts) {
            // The bar's label is looked for near the bottom-left corner: left of x 40 and below y
            // 200.
            found = found || (t.text == c.label && t.box.minX() < 40 && t.box.minY() > 200);
        }
        EXPECT_TRUE(found) << c.metres << " m across: wanted " << c.label;
    }
}

}  // namespace
}  // namespace ridenear::ui
