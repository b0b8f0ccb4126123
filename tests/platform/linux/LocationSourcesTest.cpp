/*
 * Tests the Linux location sources: a replay source that plays a GPX track on a manual run loop's
 * clock, and the sources that makeLocationServices builds from settings. A Recorder delegate
 * collects every update, authorization change and error in arrival order. It also converts
 * latitudes to whole metres north of the start, so track positions compare as plain numbers.
 * ReplayTest writes a six-point track at construction, and start wires source, manager and
 * recorder together and then runs the loop to idle. Tests then advance the loop's clock in seconds
 * to release later points.
 */
#include "platform/linux/LocationSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/ManualRunLoop.h"
#include "support/TempDir.h"

namespace ridenear::platform::native {
namespace {

using AS = AuthorizationStatus;

// Latitude of the first track point; metres() measures every update from here, so the first fix
// reads as 0.
constexpr double kStartLat = 59.9;
// driveGpx turns metres into degrees with this factor and metres() turns them back, so a point
// written 600 m north rounds back to exactly 600; the eight decimals in the file shift it by well
// under a metre.
constexpr double kMetresPerDegree = 111410.5;  // of latitude, near 60 degrees north

class Recorder : public LocationManagerDelegate {
  public:
    void locationManagerDidUpdateLocations(LocationManager&,
                                           const std::vector<Location>& locations) override {
        // One call may bring several locations; each becomes its own entry, so the counts in the
        // tests are fixes, not callbacks.
        updates.insert(updates.end(), locations.begin(), locations.end());
    }
    void locationManagerDidChangeAuthorizationStatus(LocationManager&, AuthorizationStatus status) override {
        statuses.push_back(status);
    }
    void locationManagerDidFailWithError(LocationManager&, const LocationError& error) override {
        errors.push_back(error);
    }
    // Metres north of the start of each update, rounded.
    std::vector<long> metres() const {
        std::vector<long> out;
        for (const auto& u : updates) {
            // For the third point, written at kStartLat + 600 / kMetresPerDegree, this gives
            // lround of about 600.0, so 600.
            out.push_back(std::lround((u.coordinate.latitude - kStartLat) * kMetresPerDegree));
        }
        return out;
    }
    std::vector<Location> updates;
    std::vector<AuthorizationStatus> statuses;
    std::vector<LocationError> errors;
};

// Six points a minute apart, each 300 m north of the one before.
std::string driveGpx() {
    std::string gpx = "<gpx><trk><trkseg>\n";
    // i = 0..5 gives times 10:00 to 10:05 and positions 0, 300, ..., 1500 m north; longitude stays
    // fixed, so the course is due north.
    for (int i = 0; i < 6; ++i) {
        char point[200];
        std::snprintf(point, sizeof point,
                      "<trkpt lat=\"%.8f\" lon=\"10.75\"><time>2024-05-01T10:%02d:00Z</time></trkpt>\n",
                      kStartLat + i * 300 / kMetresPerDegree, i);
        gpx += point;
    }
    return gpx + "</trkseg></trk></gpx>\n";
}

class ReplayTest : public ::testing::Test {
  protected:
    // The track exists before any test body runs; a test that wants other content overwrites the
    // file before calling start.
    ReplayTest() { test::writeFile(dir / "drive.gpx", driveGpx()); }

    // Here -1 lets every point through and 500 thins them; `significant` chooses
    // significant-change monitoring over continuous updates.
    std::shared_ptr<LocationManager> start(double speedFactor, bool looping = false, double filter = -1,
                                           bool significant = false) {
        // Permission is always-authorization from the outset, so updates begin without a request
        // step.
        ConfiguredLocationServices::Permission permission{true, AS::AuthorizedAlways};
        source = std::make_shared<TrackReplayLocationServices>(
            loop, permission, TrackReplayLocationServices::Options{dir / "drive.gpx", speedFactor, looping});
        auto manager = source->makeLocationManager();
        manager->setDelegate(recorder);
        manager->setDistanceFilter(filter);
        if (significant) {
            manager->startMonitoringSignificantLocationChanges();
        } else {
            manager->startUpdatingLocation();
        }
        // Running to idle delivers the first point at once, which is why tests see {0} before any
        // time has passed.
        loop->runUntilIdle();
        return manager;
    }

    // Declared first, so it is built before and destroyed after the members below and catches what
    // they log.
    base::ScopedLogCapture logs;
    test::TempDir dir;
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
    std::shared_ptr<TrackReplayLocationServices> source;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ReplayTest, PlaysTheTrackAtTheSpeedFactorOnTheLoopsClock) {
    // Factor 2 halves the one-minute spacing to 30 s, so the second point is due at 30 s and not
    // at 29.
    auto manager = start(2.0);
    EXPECT_EQ(recorder->metres(), (std::vector<long>{0}));
    loop->advance(29);
    EXPECT_EQ(recorder->metres().size(), 1u);
    loop->advance(1);
    EXPECT_EQ(recorder->metres(), (std::vector<long>{0, 300}));
    // The remaining four points need only another 120 s.
    loop->advance(600);
    EXPECT_EQ(recorder->metres(), (std::vector<long>{0, 300, 600, 900, 1200, 1500}));
    // Stamped with the loop's clock; speed as seen at twice the recorded pace.
    EXPECT_EQ(recorder->updates[1].timestamp, base::ManualRunLoop::defaultStart() + base::Seconds(30));
    // 300 m in 30 s of loop time is 10 m/s.
    EXPECT_NEAR(recorder->updates[1].speed, 10.0, 0.05);
    EXPECT_NEAR(recorder->updates[1].course, 0.0, 0.01);
    EXPECT_EQ(loop->pendingTimers(), 0u);  // the track has ended
}

TEST_F(ReplayTest, HonoursTheDistanceFilter) {
    // A fix goes out only 500 m or more past the last one delivered: 300 is dropped, 600 sent, 900
    // dropped (300 past 600), 1200 sent, 1500 dropped.
    auto manager = start(1.0, false, 500);
    loop->advance(600);
    EXPECT_EQ(recorder->metres(), (std::vector<long>{0, 600, 1200}));
}

TEST_F(ReplayTest, SignificantChangesAreAtMostOneInFiveMinutes) {
    // Factor 10 spaces the points 6 s apart, so all six have passed after 30 s.
    auto manager = start(10.0, false, -1, true);
    loop->advance(30);  // the whole track has played
    EXPECT_EQ(recorder->metres(), (std::vector<long>{0}));
    loop->advance(269);
    EXPECT_EQ(recorder->metres().size(), 1u);
    loop->advance(1);
    // At 300 s the next significant change carries the latest position, the last point at 1500 m,
    // and skips the points between.
    EXPECT_EQ(recorder->metres(), (std::vector<long>{0, 1500}));
}

TEST_F(ReplayTest, TheTrackRunsOnWhileNobodyListens) {
    auto manager = start(1.0);
    loop->advance(60);
    manager->stopUpdatingLocation();
    // With no listener left, the source stops receiving and keeps no timer.
    EXPECT_FALSE(source->isReceiving());
    EXPECT_EQ(loop->pendingTimers(), 0u);
    loop->advance(130);
    manager->startUpdatingLocation();
    loop->runUntilIdle();
    // Replay follows the loop's clock, not the time spent listening: at 190 s the last point
    // passed is the one at 180 s, 900 m, so 600 is never reported.
    EXPECT_EQ(recorder->metres(), (std::vector<long>{0, 300, 900}));
}

TEST_F(ReplayTest, LoopingStartsOverAfterTheLastPoint) {
    auto manager = start(1.0, true);
    loop->advance(300);
    EXPECT_EQ(recorder->metres().size(), 6u);
    loop->advance(1);  // one spacing after the last point
    EXPECT_EQ(recorder->metres().back(), 0);
    // After the restart, the one-minute spacing holds: 60 s on, the second point comes again.
    loop->advance(60);
    EXPECT_EQ(recorder->metres().back(), 300);
}

TEST_F(ReplayTest, ABadFileIsReportedAndReadAgainNextTime) {
    test::writeFile(dir / "drive.gpx", "<gpx><trk><trkseg><trkpt lat=\"1\"");
    auto manager = start(1.0);
    ASSERT_EQ(recorder->errors.size(), 1u);
    // An unreadable track is reported as an unknown location, and the file is named in both the
    // error and the log.
    EXPECT_TRUE(recorder->errors[0].isLocationError(location_error::kLocationUnknown));
    EXPECT_NE(recorder->errors[0].description.find("drive.gpx"), std::string::npos);
    EXPECT_TRUE(logs.contains("drive.gpx"));
    EXPECT_TRUE(recorder->updates.empty());

    // Restoring the file and restarting shows the track is read again on each start; the new track
    // begins at its first point.
    test::writeFile(dir / "drive.gpx", driveGpx());
    manager->stopUpdatingLocation();
    manager->startUpdatingLocation();
    loop->runUntilIdle();
    EXPECT_EQ(recorder->metres(), (std::vector<long>{0}));
}

// A manager of `source` that reports to `recorder`, its updates started and
// the loop run until idle.
std::shared_ptr<LocationManager> startUpdates(LocationServices& source,
                                              const std::shared_ptr<Recorder>& recorder,
                                              base::ManualRunLoop& loop) {
    auto manager = source.makeLocationManager();
    manager->setDelegate(recorder);
    manager->startUpdatingLocation();
    loop.runUntilIdle();
    return manager;
}

TEST(LocationSources, FixedPositionFromTheSettings) {
    auto loop = std::make_shared<base::ManualRunLoop>();
    base::Settings settings;
    settings.set("location.latitude", "59.91");
    settings.set("location.longitude", "10.75");
    settings.set("location.accuracy", "25");
    settings.set("location.authorization", "always");
    auto source = makeLocationServices(settings, loop);
    auto recorder = std::make_shared<Recorder>();
    auto manager = startUpdates(*source, recorder, *loop);
    ASSERT_EQ(recorder->updates.size(), 1u);
    EXPECT_EQ(recorder->updates[0].coordinate, (Coordinate{59.91, 10.75}));
    EXPECT_DOUBLE_EQ(recorder->updates[0].horizontalAccuracy, 25);
    // The fix is stamped with the loop's current time.
    EXPECT_EQ(recorder->updates[0].timestamp, loop->now());
    EXPECT_TRUE(source->significantLocationChangeMonitoringAvailable());
}

TEST(LocationSources, WithoutAPositionTheFixIsUnknown) {
    auto loop = std::make_shared<base::ManualRunLoop>();
    base::Settings settings;
    settings.set("location.authorization", "whenInUse");
    auto source = makeLocationServices(settings, loop);
    auto recorder = std::make_shared<Recorder>();
    auto manager = startUpdates(*source, recorder, *loop);
    // With no coordinates to report, starting updates yields one unknown-location error instead of
    // a fix.
    EXPECT_TRUE(recorder->updates.empty());
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_TRUE(recorder->errors[0].isLocationError(location_error::kLocationUnknown));
}

TEST(LocationSources, PermissionComesFromTheSettingsAndAlwaysIsGranted) {
    auto loop = std::make_shared<base::ManualRunLoop>();
    base::Settings settings;
    settings.set("location.latitude", "59.91");
    settings.set("location.longitude", "10.75");
    auto source = makeLocationServices(settings, loop);
    // Without location.authorization, the status starts as not determined and no fix is sent.
    EXPECT_EQ(source->authorizationStatus(), AS::NotDetermined);
    auto recorder = std::make_shared<Recorder>();
    auto manager = startUpdates(*source, recorder, *loop);
    EXPECT_TRUE(recorder->updates.empty());
    manager->requestAlwaysAuthorization();
    loop->runUntilIdle();
    // The request is granted: one status change to always, then the fix that was held back.
    EXPECT_EQ(recorder->statuses, (std::vector<AS>{AS::AuthorizedAlways}));
    EXPECT_EQ(recorder->updates.size(), 1u);

    settings.set("location.authorization", "denied");
    settings.set("location.servicesEnabled", "false");
    auto refused = makeLocationServices(settings, loop);
    EXPECT_FALSE(refused->locationServicesEnabled());
    EXPECT_EQ(refused->authorizationStatus(), AS::Denied);
    refused->requestAlwaysAuthorization();
    loop->runUntilIdle();
    // A request on a denied source leaves the status denied.
    EXPECT_EQ(refused->authorizationStatus(), AS::Denied);
}

TEST(LocationSources, SettingsThatMakeNoSenseAreRefused) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> values;
        const char* reason;
    };
    // Latitude alone is refused by naming the missing longitude; 91 lies beyond the pole; a replay
    // source needs a track file and a speed factor above 0; 70000 exceeds the largest port, 65535.
    const Case cases[] = {
        {{{"location.source", "magic"}}, "location.source"},
        {{{"location.authorization", "maybe"}}, "location.authorization"},
        {{{"location.latitude", "59.9"}}, "location.longitude"},
        {{{"location.latitude", "91"}, {"location.longitude", "10"}}, "location.latitude"},
        {{{"location.latitude", "north"}, {"location.longitude", "10"}}, "location.latitude"},
        {{{"location.source", "replay"}}, "location.trackFile"},
        {{{"location.source", "replay"}, {"location.trackFile", "x.gpx"}, {"location.speedFactor", "0"}},
         "location.speedFactor"},
        {{{"location.source", "gpsd"}, {"location.gpsdPort", "70000"}}, "location.gpsdPort"},
    };
    auto loop = std::make_shared<base::ManualRunLoop>();
    for (const Case& c : cases) {
        base::Settings settings;
        for (const auto& [key, value] : c.values) {
            settings.set(key, value);
        }
        try {
            makeLocationServices(settings, loop);
            // Reaching here means the settings were accepted; any exception other than
            // SettingsError also fails the test.
            ADD_FAILURE() << "accepted: " << c.reason;
        } catch (const base::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace ridenear::platform::native
