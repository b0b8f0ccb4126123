#include "platform/Location.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/TestServices.h"

namespace ridenear::platform {
namespace {

using AS = AuthorizationStatus;

TEST(LocationDistance, KnownPairsOnTheEllipsoid) {
    // New York (JFK) to London (LHR), and Oslo to Bergen.
    EXPECT_NEAR(distanceBetween({40.6, -73.8}, {51.6, -0.5}), 5551759.4, 2.0);
    EXPECT_NEAR(distanceBetween({59.9139, 10.7522}, {60.3913, 5.3221}), 306165.0, 2.0);
    // One degree along the equator is an arc of the equatorial radius.
    EXPECT_NEAR(distanceBetween({0, 0}, {0, 1}), 6378137.0 * M_PI / 180.0, 0.01);
    EXPECT_DOUBLE_EQ(distanceBetween({59.9, 10.7}, {59.9, 10.7}), 0.0);
    Location a;
    a.coordinate = {59.9139, 10.7522};
    Location b;
    b.coordinate = {60.3913, 5.3221};
    EXPECT_DOUBLE_EQ(a.distanceTo(b), b.distanceTo(a));
}

TEST(LocationDistance, InvalidCoordinatesGiveNoDistance) {
    EXPECT_TRUE(std::isnan(distanceBetween({91, 0}, {0, 0})));
    EXPECT_TRUE(std::isnan(distanceBetween({0, 0}, {0, 180.5})));
    EXPECT_TRUE(std::isnan(distanceBetween({NAN, 0}, {0, 0})));
    EXPECT_TRUE(isValidCoordinate({-90, -180}));
    EXPECT_FALSE(isValidCoordinate({0, INFINITY}));
}

// Metres north of a start point, near Oslo (one degree of latitude there is
// about 111.4 km).
Coordinate north(double metres) {
    return {59.9 + metres / 111412.0, 10.75};
}

class Recorder : public LocationManagerDelegate {
  public:
    void locationManagerDidUpdateLocations(LocationManager&,
                                           const std::vector<Location>& locations) override {
        for (const auto& l : locations) {
            updates.push_back(l);
        }
    }
    void locationManagerDidChangeAuthorizationStatus(LocationManager&, AuthorizationStatus status) override {
        statuses.push_back(status);
    }
    void locationManagerDidFailWithError(LocationManager&, const LocationError& error) override {
        errors.push_back(error);
    }
    std::vector<Location> updates;
    std::vector<AuthorizationStatus> statuses;
    std::vector<LocationError> errors;
};

class LocationManagerTest : public ::testing::Test {
  protected:
    LocationManagerTest() { manager->setDelegate(recorder); }

    void push(double metresNorth) {
        source().pushLocation(north(metresNorth).latitude, north(metresNorth).longitude);
        loop().runUntilIdle();
    }
    // Metres north of the start of each update received so far.
    std::vector<long> received() const {
        std::vector<long> out;
        for (const auto& u : recorder->updates) {
            out.push_back(std::lround(distanceBetween(north(0), u.coordinate)));
        }
        return out;
    }

    base::ManualRunLoop& loop() { return services.loop(); }
    fake::ScriptedLocationServices& source() { return services.location(); }

    fake::TestServices services;
    std::shared_ptr<LocationManager> manager = services.location().makeLocationManager();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(LocationManagerTest, StandardUpdatesHonourTheDistanceFilter) {
    manager->setDistanceFilter(500);
    push(0);  // before starting: not delivered
    manager->startUpdatingLocation();
    loop().runUntilIdle();
    // The source already had a fix, but was not running: nothing yet.
    for (double m : {0.0, 300.0, 499.0, 520.0, 700.0, 1100.0}) {
        push(m);
    }
    EXPECT_EQ(received(), (std::vector<long>{0, 520, 1100}));
    EXPECT_EQ(manager->location()->coordinate, north(1100));

    recorder->updates.clear();
    manager->setDistanceFilter(kDistanceFilterNone);
    push(1101);
    push(1102);
    EXPECT_EQ(received().size(), 2u);
}

TEST_F(LocationManagerTest, StoppedManagersGetNothingNotEvenWhatWasUnderWay) {
    manager->startUpdatingLocation();
    source().pushLocation(north(0).latitude, north(0).longitude);
    manager->stopUpdatingLocation();  // the delivery was already posted
    loop().runUntilIdle();
    push(1000);
    EXPECT_TRUE(recorder->updates.empty());

    // Restarting delivers the next fix even if it is close to the last one.
    manager->setDistanceFilter(500);
    manager->startUpdatingLocation();
    push(1001);
    EXPECT_EQ(received(), (std::vector<long>{1001}));

    // A manager that is gone hears nothing of what was posted for it.
    source().pushLocation(north(3000).latitude, north(3000).longitude);
    manager.reset();
    loop().runUntilIdle();
    EXPECT_EQ(recorder->updates.size(), 1u);
}

TEST_F(LocationManagerTest, SignificantChangesNeedFiveHundredMetresAndFiveMinutes) {
    manager->startMonitoringSignificantLocationChanges();
    push(0);    // first fix: delivered
    push(450);  // too close
    loop().advance(400);
    push(499);  // still too close, whatever the time
    EXPECT_EQ(received(), (std::vector<long>{0}));

    push(800);  // far enough and more than five minutes on
    EXPECT_EQ(received(), (std::vector<long>{0, 800}));

    // Far enough but too soon: held back until five minutes after the last
    // report; the newest such fix wins.
    loop().advance(60);
    push(1500);
    loop().advance(60);
    push(2500);
    EXPECT_EQ(received().size(), 2u);
    loop().advance(179);
    EXPECT_EQ(received().size(), 2u);
    loop().advance(1);
    EXPECT_EQ(received(), (std::vector<long>{0, 800, 2500}));

    // A held-back fix is dropped when the device comes back near the last report.
    loop().advance(10);
    push(3100);
    push(2600);
    loop().advance(600);
    EXPECT_EQ(received().size(), 3u);

    // Stopping drops what is held back.
    push(4000);  // ten minutes after the last report: at once
    push(5000);  // held back
    EXPECT_EQ(received().size(), 4u);
    manager->stopMonitoringSignificantLocationChanges();
    loop().advance(600);
    EXPECT_EQ(received().size(), 4u);
}

TEST_F(LocationManagerTest, StandardUpdatesRuleWhileBothRun) {
    manager->setDistanceFilter(100);
    manager->startMonitoringSignificantLocationChanges();
    manager->startUpdatingLocation();
    push(0);
    push(150);
    push(300);
    EXPECT_EQ(received(), (std::vector<long>{0, 150, 300}));
    // Back to significant changes alone: their first fix is reported, then
    // their own rule holds.
    manager->stopUpdatingLocation();
    push(400);
    push(1000);
    EXPECT_EQ(received(), (std::vector<long>{0, 150, 300, 400}));
    loop().advance(300);
    EXPECT_EQ(received(), (std::vector<long>{0, 150, 300, 400, 1000}));
}

TEST_F(LocationManagerTest, ANewcomerGetsTheNewestFixOfARunningSource) {
    auto other = source().makeLocationManager();
    other->startUpdatingLocation();
    push(0);
    push(2000);
    manager->setDistanceFilter(500);
    manager->startUpdatingLocation();
    loop().runUntilIdle();
    EXPECT_EQ(received(), (std::vector<long>{2000}));
    EXPECT_EQ(source().receivingStarts(), 1);
}

TEST_F(LocationManagerTest, ServicesOffRefusesAndPermissionStartsTheFlow) {
    source().setLocationServicesEnabled(false);
    loop().runUntilIdle();
    EXPECT_EQ(recorder->statuses, (std::vector<AS>{AS::Denied}));
    EXPECT_EQ(source().authorizationStatus(), AS::Denied);
    EXPECT_FALSE(source().locationServicesEnabled());

    manager->startUpdatingLocation();
    push(0);
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_TRUE(recorder->errors[0].isLocationError(location_error::kDenied));
    EXPECT_EQ(recorder->errors[0].domain, kLocationErrorDomain);
    EXPECT_TRUE(recorder->updates.empty());
    EXPECT_FALSE(manager->location());

    source().setLocationServicesEnabled(true);
    push(100);
    EXPECT_EQ(recorder->statuses, (std::vector<AS>{AS::Denied, AS::AuthorizedAlways}));
    EXPECT_EQ(received(), (std::vector<long>{100}));

    // Refusing while updates run: the change and an access-denied error.
    source().setAuthorizationStatus(AS::Denied);
    push(5000);
    EXPECT_EQ(recorder->statuses.back(), AS::Denied);
    EXPECT_EQ(recorder->errors.size(), 2u);
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(LocationManagerTest, NotDeterminedWaitsSilentlyUntilTheUserAnswers) {
    source().setAuthorizationStatus(AS::NotDetermined);
    source().setAnswerToAlwaysRequest(AS::AuthorizedAlways);
    loop().runUntilIdle();
    recorder->statuses.clear();
    manager->startUpdatingLocation();
    push(0);
    EXPECT_TRUE(recorder->errors.empty());
    EXPECT_TRUE(recorder->updates.empty());

    manager->requestAlwaysAuthorization();
    loop().runUntilIdle();
    EXPECT_EQ(recorder->statuses, (std::vector<AS>{AS::AuthorizedAlways}));
    push(10);
    EXPECT_EQ(received(), (std::vector<long>{10}));

    // Only an undecided permission is asked about.
    source().setAnswerToAlwaysRequest(AS::Denied);
    source().requestAlwaysAuthorization();
    loop().runUntilIdle();
    EXPECT_EQ(source().authorizationStatus(), AS::AuthorizedAlways);
    EXPECT_EQ(source().requests(),
              (std::vector<std::string>{"startUpdatingLocation", "requestAlwaysAuthorization",
                                        "requestAlwaysAuthorization"}));
}

TEST_F(LocationManagerTest, ErrorsReachOnlyManagersWhoseUpdatesRun) {
    auto idle = source().makeLocationManager();
    auto idleRecorder = std::make_shared<Recorder>();
    idle->setDelegate(idleRecorder);
    manager->startMonitoringSignificantLocationChanges();
    source().failWithError(location_error::kLocationUnknown, "no fix");
    source().failWithError(7, "other", "elsewhere");
    loop().runUntilIdle();
    ASSERT_EQ(recorder->errors.size(), 2u);
    EXPECT_TRUE(recorder->errors[0].isLocationError(location_error::kLocationUnknown));
    EXPECT_FALSE(recorder->errors[1].isLocationError(7));
    EXPECT_TRUE(idleRecorder->errors.empty());
}

}  // namespace
}  // namespace ridenear::platform
