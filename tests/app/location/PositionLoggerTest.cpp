/*
 * Tests the position logger, which turns fixes from a scripted location source into
 * setrealtimelocation reports. The reports go through the API client to a scripted HTTP server on
 * loopback. Each test starts or switches the logger and pushes coordinates through the manual run
 * loop. It then checks what the server received, which start and stop calls the location manager
 * got, and which events the recording delegate captured. Every default answer carries an alert, so
 * counting alert events counts handled answers. The last two tests cover the rule for when a
 * person's logger should run, and startPositionLogger reading the session person.
 */
#include "app/location/PositionLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/v1/ApiFixture.h"
#include "app/location/PositionLoggerControl.h"
#include "app/session/SessionStorage.h"
#include "base/Log.h"
#include "platform/fake/TestServices.h"
#include "support/ScriptedHttpServer.h"
#include "ui/Application.h"

namespace ridenear::app {
namespace {

using namespace std::chrono_literals;
using AS = platform::AuthorizationStatus;
using test::Fields;

using testing::RecordingDelegate;

// The logger with the scripted position source and a version 1 client that
// reports over real HTTP to a scripted server on loopback.
class PositionLoggerTest : public ::testing::Test {
  protected:
    // The members are built before this body runs, so the logger and its location manager already
    // exist here. The body points HTTP at the scripted server and clears the shared network-error
    // flag so a previous exchange cannot leak in. It also hooks up the recording delegate and
    // stores the auth key that each report carries.
    PositionLoggerTest() {
        testing::useLoopbackServer(services, server);
        ApiRequest::setLastExchangeWasNetworkError(false);
        api->setDelegate(delegate);
        api->setErrorDelegate(delegate);
        SessionStorage::setAuthKey("key-1");
        // Every answer carries an alert, which reaches the delegate whether
        // or not the caller handled the status: it marks a handled answer.
        server.setDefaultReply(test::ScriptedReply::json(R"({"errorCode":0,"alert":"answered"})"));
    }
    // The logger is released first, while the HTTP client it reports through is still installed.
    ~PositionLoggerTest() override {
        logger.reset();
        testing::removeHttpClient(services);
    }

    base::ManualRunLoop& loop() { return services.loop(); }
    platform::fake::ScriptedLocationServices& location() { return services.location(); }
    base::WallTime now() { return loop().now(); }

    // Running the loop until idle lets the manager deliver the fix to the logger, so the report,
    // if any, has gone out before the next assertion.
    void push(double lat, double lon) {
        location().pushLocation(lat, lon);
        loop().runUntilIdle();
    }
    // This waits on the server side only and does not run the loop, so the answers to these
    // requests may still be undelivered.
    void waitForReports(std::size_t count) { ASSERT_TRUE(server.waitForRequests(count)); }
    // Waits until `count` answers with an alert have been handled; answers
    // come back in the order the reports went out.
    void waitForAnswers(std::size_t count) {
        // The loop delivers the answers, so it is driven for up to 10 seconds until enough alert
        // events have been recorded.
        ASSERT_TRUE(loop().runUntil([&] { return alerts() >= count; }, 10s));
    }
    // Only alert events are counted; the delegate may record other kinds as well.
    std::size_t alerts() const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), "alert:answered"));
    }
    // Proves that nothing was sent before: a probe report made now is the
    // first the server sees.
    void expectNothingSent() {
        // The probe sends "probe" as its auth key rather than the stored key. If it is the only
        // request the server has seen and carries that key, no report went out before it.
        bool answered = false;
        auto setRealtimePositionCall =
            api->setRealtimePosition("probe", 0, 0, [&](const ApiRequestStatus&) { return answered = true; });
        ASSERT_TRUE(loop().runUntil([&] { return answered; }, 10s));
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.requests()[0].formFields()[0],
                  (std::pair<std::string, std::string>{"authkey", "probe"}));
    }
    // at(0) throws if no manager was made; the first test asserts that exactly one exists.
    std::shared_ptr<platform::LocationManager> manager() { return location().managers().at(0); }

    base::ScopedLogCapture logs;
    platform::fake::TestServices services;
    test::ScriptedHttpServer server;
    std::vector<std::string> events;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(events);
    std::shared_ptr<ApiService> api = std::make_shared<ApiService>();
    // The logger is created from the same client the probe uses, so reports and probes share one
    // server and one request count.
    std::shared_ptr<PositionLogger> logger = PositionLogger::create(api);
};

// Creating the logger makes exactly one manager: about 100 m accuracy, a 500 m distance filter,
// the automotive activity type, and the logger as delegate. It asks for nothing until started.
TEST_F(PositionLoggerTest, MakesOneManagerWithFixedSettings) {
    ASSERT_EQ(location().managers().size(), 1u);
    EXPECT_EQ(&logger->locationManager(), manager().get());
    EXPECT_DOUBLE_EQ(manager()->desiredAccuracy(), platform::location_accuracy::kHundredMetres);
    EXPECT_DOUBLE_EQ(manager()->distanceFilter(), 500);
    EXPECT_EQ(manager()->activityType(), platform::ActivityType::AutomotiveNavigation);
    EXPECT_EQ(manager()->delegate(), logger);
    EXPECT_FALSE(logger->isLogging());
    EXPECT_EQ(logger->api(), api);
    EXPECT_TRUE(location().requests().empty());
}

// Starting asks for accurate updates. Each fix is sent with its coordinates at single precision,
// for example 59.123456789 becomes "59.12346" and 10.987654321 becomes "10.98765".
TEST_F(PositionLoggerTest, ReportsEachUpdateInSinglePrecisionAndSwallowsFailures) {
    logger->startLogging(now() + 1h);
    EXPECT_TRUE(logger->isLogging());
    EXPECT_EQ(location().requests(), (std::vector<std::string>{"startUpdatingLocation"}));

    // The first answer is a not-signed-in error. The logger swallows it, so only its alert reaches
    // the delegate.
    server.enqueue(test::ScriptedReply::json(
        R"({"errorCode":30102,"errorMessage":"Not signed in","alert":"answered"})"));
    push(59.123456789, 10.987654321);
    waitForAnswers(1);
    const auto first = server.requests()[0];
    EXPECT_EQ(first.query, "setrealtimelocation");
    EXPECT_EQ(first.formFields(), (Fields{{"authkey", "key-1"}, {"lat", "59.12346"}, {"lon", "10.98765"}}));
    // In the foreground a report leaves no background task behind.
    EXPECT_TRUE(ui::Application::shared().backgroundTasks().empty());

    // The next update (beyond the distance filter) sends again; nothing
    // of the failed report reached the error presentation.
    server.enqueue(test::ScriptedReply::json("oops", 500));
    push(59.2, 10.98);
    // Waiting for the second request before the next pushes keeps the reports, and so their
    // answers, in order.
    waitForReports(2);
    // A 0.001° step in longitude at latitude 59.2 is about 57 m, well inside the 500 m filter. The
    // 0.1° step in latitude on the next push is about 11 km.
    push(59.2, 10.981);  // inside the distance filter: no update
    push(59.3, 10.98);
    waitForAnswers(2);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(events, (std::vector<std::string>{"alert:answered", "alert:answered"}));
    EXPECT_TRUE(logger->isLogging());
}

// A window that is already over still makes startLogging report true. The first fix then stops
// both update modes and sends nothing.
TEST_F(PositionLoggerTest, AWindowThatEndedAnHourAgoStopsAtTheFirstUpdateWithoutAReport) {
    logger->startLogging(now() - 1h);
    EXPECT_TRUE(logger->isLogging());
    push(59.9, 10.7);
    EXPECT_FALSE(logger->isLogging());
    EXPECT_FALSE(manager()->isUpdatingLocation());
    EXPECT_FALSE(manager()->isMonitoringSignificantLocationChanges());
    expectNothingSent();
}

// The end check happens when a fix arrives and includes the end itself. A fix at exactly ten
// minutes is reported; one a second later stops logging without a report.
TEST_F(PositionLoggerTest, AWindowEndsLazilyAtTheFirstUpdateAfterIt) {
    logger->startLogging(now() + 10min);
    loop().advance(10 * 60);
    push(59.9, 10.7);  // exactly at the end: still inside
    waitForAnswers(1);
    loop().advance(1);
    push(59.95, 10.7);
    EXPECT_FALSE(logger->isLogging());
    EXPECT_EQ(server.requestCount(), 1u);
}

// With no end, a fix 48 hours later is still reported. stopLogging stops both modes whichever one
// was running.
TEST_F(PositionLoggerTest, NoEndMeansLoggingUntilStopped) {
    logger->startLogging(std::nullopt);
    loop().advance(48 * 3600);
    push(59.9, 10.7);
    waitForAnswers(1);
    logger->stopLogging();
    EXPECT_FALSE(logger->isLogging());
    EXPECT_EQ(location().requests(),
              (std::vector<std::string>{"startUpdatingLocation", "stopUpdatingLocation",
                                        "stopMonitoringSignificantLocationChanges"}));
}

// While off, the mode calls only record the choice. The later start uses the last mode chosen.
TEST_F(PositionLoggerTest, ModeSwitchesWhileOffOnlyRememberTheMode) {
    logger->useAccurateLocationChanges();
    logger->useSignificantLocationChanges();
    EXPECT_FALSE(logger->isLogging());
    EXPECT_TRUE(location().requests().empty());
    EXPECT_TRUE(logger->isUsingSignificantLocationChanges());

    logger->startLogging(now() + 1h);
    EXPECT_EQ(location().requests(), (std::vector<std::string>{"startMonitoringSignificantLocationChanges"}));
}

// Switching while on stops both modes, then starts only the newly chosen one.
TEST_F(PositionLoggerTest, ModeSwitchesWhileOnRestartInTheOtherMode) {
    logger->startLogging(now() + 1h);
    location().clearRequests();
    logger->useSignificantLocationChanges();
    EXPECT_TRUE(logger->isLogging());
    EXPECT_EQ(location().requests(),
              (std::vector<std::string>{"stopUpdatingLocation", "stopMonitoringSignificantLocationChanges",
                                        "startMonitoringSignificantLocationChanges"}));
    EXPECT_FALSE(manager()->isUpdatingLocation());
    EXPECT_TRUE(manager()->isMonitoringSignificantLocationChanges());

    logger->useAccurateLocationChanges();
    EXPECT_TRUE(manager()->isUpdatingLocation());
    EXPECT_FALSE(manager()->isMonitoringSignificantLocationChanges());

    // Without significant-change monitoring the background mode starts nothing.
    location().setSignificantLocationChangeMonitoringAvailable(false);
    logger->useSignificantLocationChanges();
    EXPECT_TRUE(logger->isLogging());
    EXPECT_FALSE(manager()->isUpdatingLocation());
    EXPECT_FALSE(manager()->isMonitoringSignificantLocationChanges());
}

// Starting with services off and permission undetermined marks the logger as logging but asks for
// nothing. When-in-use permission does not restart it; only always-on permission does.
TEST_F(PositionLoggerTest, ServicesOffLeavesItOnButIdleUntilPermissionArrives) {
    location().setLocationServicesEnabled(false);
    location().setAuthorizationStatus(AS::NotDetermined);
    loop().runUntilIdle();
    logger->startLogging(now() + 1h);
    EXPECT_TRUE(logger->isLogging());
    EXPECT_TRUE(location().requests().empty());

    location().setLocationServicesEnabled(true);
    location().setAuthorizationStatus(AS::AuthorizedWhenInUse);  // not enough to restart
    loop().runUntilIdle();
    EXPECT_TRUE(location().requests().empty());

    location().setAuthorizationStatus(AS::AuthorizedAlways);
    loop().runUntilIdle();
    EXPECT_EQ(location().requests(), (std::vector<std::string>{"startUpdatingLocation"}));
    push(59.9, 10.7);
    waitForAnswers(1);

    // Location errors change nothing.
    location().failWithError(platform::location_error::kLocationUnknown);
    loop().runUntilIdle();
    EXPECT_TRUE(logger->isLogging());
    EXPECT_TRUE(manager()->isUpdatingLocation());
}

// A permission change restarts updates only when logging was already on.
TEST_F(PositionLoggerTest, APermissionWhileOffDoesNotStartIt) {
    location().setAuthorizationStatus(AS::NotDetermined);
    loop().runUntilIdle();
    location().setAuthorizationStatus(AS::AuthorizedAlways);
    loop().runUntilIdle();
    EXPECT_FALSE(logger->isLogging());
    EXPECT_TRUE(location().requests().empty());
}

// In the background, a fix is reported inside a background task. By the time push returns, the
// request has reached the server and the task has ended. Only the 300 ms delayed answer still
// waits for the loop.
TEST_F(PositionLoggerTest, InTheBackgroundTheReportCompletesInsideABackgroundTask) {
    ui::Application::shared().enterBackground();
    logger->useSignificantLocationChanges();
    logger->startLogging(now() + 1h);
    test::ScriptedReply slow = test::ScriptedReply::json(R"({"errorCode":0,"alert":"answered"})");
    slow.delay = 300ms;
    server.enqueue(slow);

    push(63.43, 10.39);
    // The update has been handled: the exchange is already complete and the
    // task is over; only its answer waits for the loop.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(ui::Application::shared().backgroundTasks().empty());
    EXPECT_EQ(server.requests()[0].formFields(),
              (Fields{{"authkey", "key-1"}, {"lat", "63.43"}, {"lon", "10.39"}}));
    waitForAnswers(1);

    // A failed background report ends its task as well and shows nothing.
    server.enqueue(test::ScriptedReply::json("Service Unavailable", 503));
    loop().advance(301);
    push(63.5, 10.39);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_TRUE(ui::Application::shared().backgroundTasks().empty());
    loop().advance(301);
    push(63.6, 10.39);
    waitForAnswers(2);
    EXPECT_EQ(events, (std::vector<std::string>{"alert:answered", "alert:answered"}));
}

// Without an auth key the first fix logs a message and stops logging instead of sending a report.
TEST_F(PositionLoggerTest, WithoutAnAuthKeyItStopsAndSendsNothing) {
    SessionStorage::setAuthKey(std::nullopt);
    logger->startLogging(now() + 1h);
    push(59.9, 10.7);
    EXPECT_TRUE(logs.contains("AuthKey is nil in PositionLogger"));
    EXPECT_FALSE(logger->isLogging());
    EXPECT_FALSE(manager()->isUpdatingLocation());
    expectNothingSent();
}

// An update with no locations sends nothing and leaves logging on.
TEST_F(PositionLoggerTest, AnEmptyUpdateSendsNothing) {
    logger->startLogging(now() + 1h);
    logger->locationManagerDidUpdateLocations(*manager(), {});
    expectNothingSent();
    EXPECT_TRUE(logger->isLogging());
}

// --- The application delegate's rules ---

TEST_F(PositionLoggerTest, ShouldRunOnlyInsideAWindowThatHasBegunAndHasAnEnd) {
    // The table of rows shows the logger should run only when the person is a driver and available
    // now. The end must be set and strictly after now, and a start, if set, must be strictly
    // before now. For example, "begins exactly now" and "ends exactly now" are both false.
    struct Case {
        const char* name;
        bool isDriver;
        bool isAvailableNow;
        std::optional<base::Seconds> from;  // relative to now
        std::optional<base::Seconds> to;
        bool expected;
    };
    const Case cases[] = {
        {"available for an hour", true, true, std::nullopt, 3600s, true},
        {"began a minute ago", true, true, -60s, 3600s, true},
        {"begins exactly now", true, true, 0s, 3600s, false},
        {"begins a second ago", true, true, -1s, 3600s, true},
        {"begins in an hour", true, true, 3600s, 7200s, false},
        {"no end", true, true, std::nullopt, std::nullopt, false},
        {"no end, began before", true, true, -60s, std::nullopt, false},
        {"ends exactly now", true, true, std::nullopt, 0s, false},
        {"ends in a second", true, true, std::nullopt, 1s, true},
        {"ended an hour ago", true, true, -7200s, -3600s, false},
        {"not available now", true, false, std::nullopt, 3600s, false},
        {"not a driver", false, true, std::nullopt, 3600s, false},
    };
    for (const Case& c : cases) {
        Person person;
        person.setIsDriver(c.isDriver);
        person.setIsAvailableNow(c.isAvailableNow);
        // The offsets are relative to the loop's clock; a missing offset leaves that time unset on
        // the person.
        if (c.from) {
            person.setTimeAvailableFrom(now() +
                                        std::chrono::duration_cast<base::WallTime::duration>(*c.from));
        }
        if (c.to) {
            person.setTimeAvailableTo(now() + std::chrono::duration_cast<base::WallTime::duration>(*c.to));
        }
        EXPECT_EQ(shouldPositionLoggerBeRunning(person), c.expected) << c.name;
    }
}

// startPositionLogger reads the person from the session. With no person, or a window that has not
// begun, it starts nothing and leaves the mode unchanged. Once the window has begun, it starts in
// significant-change mode and stops at the person's end time.
TEST_F(PositionLoggerTest, StartPositionLoggerUsesTheSessionPersonInTheBackgroundMode) {
    startPositionLogger(*logger);  // nobody signed in
    EXPECT_FALSE(logger->isLogging());

    Person person;
    person.setPid("p1");
    person.setIsDriver(true);
    person.setIsAvailableNow(true);
    person.setTimeAvailableFrom(now() + 1h);
    person.setTimeAvailableTo(now() + 2h);
    SessionStorage::setPerson(person);
    startPositionLogger(*logger);  // the window has not begun
    EXPECT_FALSE(logger->isLogging());
    EXPECT_FALSE(logger->isUsingSignificantLocationChanges());

    person.setTimeAvailableFrom(now() - 1h);
    SessionStorage::setPerson(person);
    startPositionLogger(*logger);
    EXPECT_TRUE(logger->isLogging());
    EXPECT_TRUE(logger->isUsingSignificantLocationChanges());
    EXPECT_EQ(logger->stopAt(), person.timeAvailableTo());
    EXPECT_EQ(location().requests(), (std::vector<std::string>{"startMonitoringSignificantLocationChanges"}));
}

}  // namespace
}  // namespace ridenear::app
