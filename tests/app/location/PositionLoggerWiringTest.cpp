// The position logger as the application delegate runs it: made at start,
// started on a relaunch for a location event, switched by the lifecycle and
// stopped first thing at sign-out.

#include <gtest/gtest.h>

#include "app/location/PositionLogger.h"
#include "app/shell/BackgroundHelper.h"
#include "app/shell/ShellFixture.h"

namespace ridenear::app::testing {
namespace {

using namespace std::chrono_literals;

class PositionLoggerWiringTest : public ShellFixture {
  protected:
    // A driver who is available for the next hour, signed in on an earlier run.
    void storeAvailableDriver() {
        SessionStorage::setHasCheckedForLingeringAuthKeyFromPreviousInstall(true);
        Person available = person();
        available.setIsDriver(true);
        available.setIsAvailableNow(true);
        available.setTimeAvailableTo(services.loop().now() + 1h);
        SessionStorage::setPerson(available);
        SessionStorage::setAuthKey(std::string(kAuthKey));
    }
    platform::LocationManager& manager() { return app->positionLogger()->locationManager(); }
};

TEST_F(PositionLoggerWiringTest, MadeAtStartWithTheVersionOneClientAndOffUnlessRelaunchedForALocation) {
    storeAvailableDriver();
    launch();
    ASSERT_TRUE(app->positionLogger());
    EXPECT_EQ(app->positionLogger()->api(), app->api());
    EXPECT_FALSE(app->positionLogger()->isLogging());
    EXPECT_TRUE(services.location().requests().empty());
}

TEST_F(PositionLoggerWiringTest, ARelaunchForALocationStartsItInTheBackgroundMode) {
    storeAvailableDriver();
    ui::LaunchOptions options;
    options.location = true;
    launch(options);
    ASSERT_TRUE(app->positionLogger()->isLogging());
    EXPECT_EQ(app->positionLogger()->stopAt(), SessionStorage::getPerson()->timeAvailableTo());
    // Such a launch is into the background, and the background mode holds
    // while the app stays there.
    EXPECT_TRUE(BackgroundHelper::isInBackground());
    EXPECT_EQ(services.location().requests(),
              (std::vector<std::string>{"startMonitoringSignificantLocationChanges"}));
    EXPECT_TRUE(manager().isMonitoringSignificantLocationChanges());
    EXPECT_FALSE(manager().isUpdatingLocation());

    // Only when the user brings the app to the front does it switch to
    // accurate updates.
    driver.bringToForeground();
    EXPECT_FALSE(BackgroundHelper::isInBackground());
    EXPECT_EQ(
        services.location().requests(),
        (std::vector<std::string>{"startMonitoringSignificantLocationChanges", "stopUpdatingLocation",
                                  "stopMonitoringSignificantLocationChanges", "startUpdatingLocation"}));
    EXPECT_TRUE(manager().isUpdatingLocation());
}

TEST_F(PositionLoggerWiringTest, TheLifecycleSwitchesModesAndSignOutStopsIt) {
    launch();
    driver.bringToForeground();
    signIn(false);
    app->positionLogger()->startLogging(services.loop().now() + 1h);
    EXPECT_TRUE(manager().isUpdatingLocation());

    driver.sendToBackground();
    EXPECT_TRUE(manager().isMonitoringSignificantLocationChanges());
    EXPECT_FALSE(manager().isUpdatingLocation());
    driver.bringToForeground();
    EXPECT_TRUE(manager().isUpdatingLocation());
    EXPECT_FALSE(manager().isMonitoringSignificantLocationChanges());

    app->handleLogOut();
    EXPECT_FALSE(app->positionLogger()->isLogging());
    EXPECT_FALSE(manager().isUpdatingLocation());
    EXPECT_EQ(didLogOutCount, 1);
}

TEST_F(PositionLoggerWiringTest, WithoutLocationServicesTheAppStartsWithoutALogger) {
    services.services().location.reset();
    services.reinstall();
    launch();
    EXPECT_FALSE(app->positionLogger());
    driver.bringToForeground();
    driver.sendToBackground();
    app->handleLogOut();
    EXPECT_TRUE(logs.contains("no location services are installed"));
}

}  // namespace
}  // namespace ridenear::app::testing
