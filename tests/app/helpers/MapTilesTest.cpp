/*
 * Tests MapTiles. isUsableTemplate is checked on a table of templates, and tileUrl on where the
 * numbers land. On loopback, installMapTiles reads map.tileUrl and map.tileAttribution from
 * settings and on success sets the MapView tile source. Those tests show a 256-point map over a
 * fixed region, run the loop until pendingTileCount reaches zero, and then inspect server
 * requests, disk cache files and a RecordingContext of drawn images and texts. They cover one
 * request per tile, the attribution drawn, disk reuse after memory is cleared, failed tiles not
 * asked for again, logging without the key, and refused templates leaving no tile source.
 */
#include "app/helpers/MapTiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/helpers/PictureServices.h"
#include "base/Log.h"
#include "ui/Drawing.h"
#include "ui/MapView.h"
#include "ui/RecordingContext.h"

namespace ridenear::app {
namespace {

using ridenear::test::ScriptedReply;

// Template checks -----------------------------------------------------------------------------

TEST(MapTilesTemplateTest, OnlyHttpsOrLoopbackAddressesWithAllThreeNumbers) {
    // why holds a fragment expected inside the reason; an empty fragment matches any reason, but
    // the reason itself must not be empty.
    struct Case {
        std::string urlTemplate;
        bool usable;
        std::string why;  // part of the reason given
    };
    const Case cases[] = {
        {"https://tiles.example.org/{z}/{x}/{y}.png", true, ""},
        {"https://tiles.example.org/{z}/{x}/{y}@2x.png?key=k3y&style=light", true, ""},
        {"HTTPS://tiles.example.org:8443/x={x}&y={y}&z={z}", true, ""},
        {"http://127.0.0.1:8080/{z}/{x}/{y}.png", true, ""},
        {"http://localhost/tiles/{z}/{x}/{y}", true, ""},
        {"http://[::1]:9000/{z}/{x}/{y}.png", true, ""},
        {"http://tiles.example.org/{z}/{x}/{y}.png", false, "plain http"},
        {"http://127.0.0.1.example.org/{z}/{x}/{y}.png", false, ""},
        {"http://127.0.0.1@tiles.example.org/{z}/{x}/{y}.png", false, "plain http"},
        {"http://tiles.example.org#@127.0.0.1/{z}/{x}/{y}.png", false, ""},
        {"https://user@tiles.example.org/{z}/{x}/{y}.png", true, ""},
        {"ftp://127.0.0.1/{z}/{x}/{y}.png", false, "scheme"},
        {"file:///var/tiles/{z}/{x}/{y}.png", false, "host"},
        {"javascript:alert('{z}{x}{y}')", false, ""},
        {"//tiles.example.org/{z}/{x}/{y}.png", false, "absolute"},
        {"tiles/{z}/{x}/{y}.png", false, ""},
        {"https://tiles.example.org/{z}/{x}.png", false, "{y}"},
        {"https://tiles.example.org/{x}/{y}.png", false, "{z}"},
        {"https://{s}.tiles.example.org/{z}/{x}/{y}.png", false, "only {z}, {x} and {y}"},
        {"https://tiles.example.org/{z}/{x}/{y}.png?r={r}", false, "only {z}, {x} and {y}"},
        {"https://tiles.example.org/{z}/{x}/{y} .png", false, ""},
        {"", false, "{z}"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(MapTiles::isUsableTemplate(c.urlTemplate, &why), c.usable) << c.urlTemplate;
        if (!c.usable) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.urlTemplate << ": " << why;
            EXPECT_FALSE(why.empty()) << c.urlTemplate;
        }
    }
}

TEST(MapTilesTemplateTest, NumbersGoWhereThePlaceholdersStand) {
    // Every {z} is replaced, the one in the query too, while the percent-escaped %7Bz%7D is left
    // as literal text.
    MapTiles tiles("https://tiles.example.org/v1/{z}/{x}/{y}.png?zoom={z}&name=%7Bz%7D", "", nullptr);
    EXPECT_EQ(tiles.tileUrl(14, 8706, 4763), "https://tiles.example.org/v1/14/8706/4763.png?zoom=14&name=%7Bz%7D");
    EXPECT_EQ(tiles.tileUrl(0, 0, 0), "https://tiles.example.org/v1/0/0/0.png?zoom=0&name=%7Bz%7D");
}

// Tiles over loopback --------------------------------------------------------------------------

ScriptedReply tilePng(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // A solid 256×256 tile of one colour, so the first pixel of any drawn tile identifies where it
    // came from.
    platform::DecodedImage image;
    image.width = 256;
    image.height = 256;
    for (int i = 0; i < 256 * 256; ++i) {
        image.rgba.insert(image.rgba.end(), {red, green, blue, 255});
    }
    ScriptedReply reply;
    reply.contentType = "image/png";
    reply.body = *platform::native::encodePng(platform::PixelsView::of(image));
    return reply;
}

class MapTilesTest : public ::testing::Test {
  protected:
    // The 256×256 frame sits in the window so the map lays out and draws; unscripted requests get
    // the (40, 120, 200) tile.
    MapTilesTest() {
        fixture.server.setDefaultReply(tilePng(40, 120, 200));
        map->setFrame({0, 0, 256, 256});
        fixture.driver.window()->addSubview(map);
    }
    // The tile source is static and shared by all map views, so it is cleared to keep later tests
    // from inheriting it.
    ~MapTilesTest() override { ui::MapView::setTileSource(nullptr); }

    void useTemplate(const std::string& urlTemplate, const std::string& attribution = "© Test tiles") {
        fixture.services.settings().set("map.tileUrl", urlTemplate);
        fixture.services.settings().set("map.tileAttribution", attribution);
    }
    // Gives false when the template is refused or empty, and then no tile source is set.
    bool install() { return installMapTiles(fixture.services.settings(), fixture.loader); }
    void showOslo() { map->setRegion(ui::regionMakeWithDistance({59.9127, 10.7461}, 3000, 3000), false); }

    // The tile under the map's centre: its path on the server and where it is drawn.
    std::string centreTilePath(ui::Rect* where = nullptr) const {
        // Map units per tile are the world size over 2^z; the centre's map point divided by that,
        // truncated, gives the tile column and row. The corner is converted back to view points,
        // and the tile's size in points is its units over mapUnitsPerPoint.
        const int z = map->tileZoom();
        const double units = ui::kMapWorldSize / std::pow(2.0, z);
        const ui::MapPoint c = ui::mapPointForCoordinate(map->centerCoordinate());
        const auto x = static_cast<long>(c.x / units);
        const auto y = static_cast<long>(c.y / units);
        if (where != nullptr) {
            const ui::Point corner = map->convertCoordinateToPoint(ui::coordinateForMapPoint({x * units, y * units}));
            const double size = units / map->mapUnitsPerPoint();
            *where = {corner, {size, size}};
        }
        return "/tiles/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
    }
    // A set removes duplicates, so comparing its size with requestCount shows that no tile was
    // asked for twice.
    std::set<std::string> requestedPaths() const {
        std::set<std::string> paths;
        for (const auto& r : fixture.server.requests()) {
            paths.insert(r.path);
        }
        return paths;
    }
    // Draws the map and gives what was drawn.
    ui::testing::RecordingContext draw() const {
        ui::testing::RecordingContext gc;
        ui::drawViewTree(*map, gc);
        return gc;
    }
    bool runUntil(const std::function<bool()>& done) { return fixture.loop->runUntil(done, std::chrono::seconds(20)); }

    test::PictureServices fixture;
    std::shared_ptr<ui::MapView> map = std::make_shared<ui::MapView>();
};

TEST_F(MapTilesTest, TilesComeFromTheServerAndAreDrawnInTheirPlaces) {
    useTemplate(fixture.server.url("/tiles/{z}/{x}/{y}.png"));
    ASSERT_TRUE(install());
    showOslo();
    ui::Rect where;
    const std::string centre = centreTilePath(&where);
    // Every tile the map shows is asked for, once.
    fixture.loop->runUntilIdle();
    // After the first idle pass the test expects at least four tiles in flight.
    EXPECT_GE(map->pendingTileCount(), 4u);
    ASSERT_TRUE(runUntil([&] { return map->pendingTileCount() == 0; }));
    const auto paths = requestedPaths();
    EXPECT_EQ(paths.count(centre), 1u) << centre;
    EXPECT_EQ(paths.size(), fixture.server.requestCount());
    // Exactly one drawn image per request: every fetched tile is drawn and nothing else is.
    EXPECT_EQ(fixture.server.requestCount(), draw().images.size());

    const auto drawn = draw();
    bool centreDrawn = false;
    for (const auto& image : drawn.images) {
        ASSERT_TRUE(image.image.bitmap());
        const auto& px = image.image.bitmap()->rgba;
        ASSERT_EQ(px.size(), 256u * 256u * 4u);
        EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{40, 120, 200, 255}));
        // Drawn positions are compared within half a point of the computed centre tile rect.
        centreDrawn = centreDrawn || ui::nearlyEqual(image.destination, where, 0.5);
    }
    EXPECT_TRUE(centreDrawn) << ui::toString(where);
    bool credited = false;
    for (const auto& t : drawn.texts) {
        credited = credited || t.text == "© Test tiles";
    }
    EXPECT_TRUE(credited);
}

TEST_F(MapTilesTest, TilesOnDiskAreNotFetchedAgain) {
    useTemplate(fixture.server.url("/tiles/{z}/{x}/{y}.png"));
    ASSERT_TRUE(install());
    showOslo();
    fixture.loop->runUntilIdle();
    ASSERT_TRUE(runUntil([&] { return map->pendingTileCount() == 0; }));
    const auto fetched = fixture.server.requestCount();
    ASSERT_GE(fetched, 4u);
    // The cache files are written off the main loop.
    ASSERT_TRUE(runUntil([&] {
        for (const auto& path : requestedPaths()) {
            // The cache file is looked up by the full tile address that was requested.
            if (!std::filesystem::exists(fixture.loader->cacheFileFor(fixture.server.url(path)))) {
                return false;
            }
        }
        return true;
    }));
    // A fresh start: the pictures in memory are gone, the cache files stay.
    fixture.loader->clearMemory();
    ASSERT_TRUE(install());
    auto again = std::make_shared<ui::MapView>(ui::Rect{0, 0, 256, 256});
    fixture.driver.window()->addSubview(again);
    again->setRegion(map->region(), false);
    ASSERT_TRUE(runUntil([&] {
        ui::testing::RecordingContext gc;
        ui::drawViewTree(*again, gc);
        return gc.images.size() == fetched;
    }));
    EXPECT_EQ(fixture.server.requestCount(), fetched);
}

TEST_F(MapTilesTest, FailedTileIsNotAskedForAgain) {
    ScriptedReply missing = ScriptedReply::json("{}", 404);
    fixture.server.setDefaultReply(missing);
    // The key in the query lets the log check below spot any leak of the address.
    useTemplate(fixture.server.url("/tiles/{z}/{x}/{y}.png?key=s3cret"));
    base::ScopedLogCapture log;
    ASSERT_TRUE(install());
    showOslo();
    fixture.loop->runUntilIdle();
    ASSERT_TRUE(runUntil([&] { return map->pendingTileCount() == 0; }));
    const std::size_t asked = fixture.server.requestCount();
    EXPECT_GE(asked, 4u);
    // Every tile failed; wiggling the map asks for none again.
    for (int i = 0; i < 3; ++i) {
        // A one-point pan and back, three times, makes the map reconsider its tiles without
        // changing which ones it shows.
        fixture.driver.panMap(*map, {100, 100}, {101, 100});
        fixture.driver.panMap(*map, {101, 100}, {100, 100});
        fixture.loop->runUntilIdle();
    }
    EXPECT_EQ(fixture.server.requestCount(), asked);
    EXPECT_TRUE(draw().images.empty());
    // Said once, without the address and its key.
    int said = 0;
    // Exactly one captured line mentions map tiles, and no line contains the key.
    for (const auto& line : log.lines()) {
        said += line.find("Map tiles") != std::string::npos ? 1 : 0;
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
    EXPECT_EQ(said, 1);
}

TEST_F(MapTilesTest, RefusedAddressesAreNeverAsked) {
    // Refused: an ftp and a gopher template on loopback, plain http to a non-loopback host with a
    // key, and the loopback server with an extra {s} placeholder.
    const std::string refused[] = {
        "ftp://127.0.0.1:" + std::to_string(fixture.server.port()) + "/tiles/{z}/{x}/{y}.png",
        "http://tiles.example.org/{z}/{x}/{y}.png?key=s3cret",
        "gopher://127.0.0.1:" + std::to_string(fixture.server.port()) + "/{z}/{x}/{y}",
        fixture.server.url("/tiles/{z}/{x}/{y}/{s}.png"),
    };
    for (const auto& urlTemplate : refused) {
        base::ScopedLogCapture log;
        useTemplate(urlTemplate);
        EXPECT_FALSE(install()) << urlTemplate;
        EXPECT_EQ(ui::MapView::tileSource(), nullptr);
        ASSERT_FALSE(log.lines().empty());
        // The last log line names the setting, not its value with the key.
        EXPECT_NE(log.lines().back().find("map.tileUrl"), std::string::npos);
        EXPECT_EQ(log.lines().back().find("s3cret"), std::string::npos);
        showOslo();
        fixture.loop->runUntilIdle();
        // The map shows its grid and its scale, no pictures.
        const auto drawn = draw();
        EXPECT_TRUE(drawn.images.empty());
        EXPECT_FALSE(drawn.texts.empty());
    }
    EXPECT_EQ(fixture.server.requestCount(), 0u);
    // No template at all: no tiles, nothing said.
    fixture.services.settings().set("map.tileUrl", "");
    base::ScopedLogCapture quiet;
    // An empty template installs nothing and logs nothing, unlike a refused one.
    EXPECT_FALSE(install());
    EXPECT_TRUE(quiet.lines().empty());
}

}  // namespace
}  // namespace ridenear::app
