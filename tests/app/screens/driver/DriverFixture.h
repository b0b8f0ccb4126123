#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "app/location/PositionLogger.h"
#include "app/screens/driver/SetDriverPositionViewController.h"
#include "app/screens/driver/SetDriverStatusViewController.h"
#include "app/screens/nearby/NearbyFixture.h"
#include "platform/linux/GazetteerBuilder.h"
#include "platform/linux/OfflineGeocoder.h"
#include "service/ServiceHarness.h"

namespace ridenear::app::testing {

// The app on a manual run loop against the real reference service (a
// program of its own with its SQLite file, over HTTP on loopback), with the
// offline geocoder on the gazetteer of the geocoder tests' small fixture.
// The service keeps the real time, and so does the app's clock.
class DriverFixture : public NearbyFixture {
  protected:
    DriverFixture() {
        useService("http://127.0.0.1:" + std::to_string(service.process().port()));
        const std::filesystem::path fixture =
            std::filesystem::path(RIDENEAR_TESTS_DIR) / "platform" / "linux" / "gazetteer";
        const std::filesystem::path file = temp / "places.gaz";
        EXPECT_EQ(platform::native::buildGazetteerFile(
                      {fixture / "places.tsv", fixture / "regions.json", fixture / "current.json"}, file),
                  "");
        services.services().geocoder =
            platform::native::OfflineGeocoder::open(file, services.services().mainLoop);
        EXPECT_TRUE(services.services().geocoder);
        services.reinstall();
        services.loop().setWallTime(std::chrono::system_clock::now());
    }

    struct Account {
        std::string key;
        Person person;
    };
    // A new account on the service, signed in there.
    Account signUp(const std::string& name) {
        Account account;
        account.key = service.signUp(name);
        auto self = Person::fromJson(service.call("getuserself", {{"authkey", account.key}}).at("result"));
        EXPECT_TRUE(self);
        if (self) {
            account.person = *self;
        }
        return account;
    }
    // The app's stored session becomes this account's (as after signing in).
    static void storeSession(const Account& account) {
        SessionStorage::setAuthKey(account.key);
        SessionStorage::setPerson(account.person);
    }
    // Launches with the list loaded at the centre.
    void launchAt(double lat = kLat, double lon = kLon) {
        launch();
        moveTo(lat, lon);
        waitForRefresh(1);
    }
    // The first screen of what is presented on top, as `Screen`.
    template <typename Screen>
    std::shared_ptr<Screen> presented() {
        auto stack = driver.presentedStack();
        if (stack.empty()) {
            return nullptr;
        }
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(stack.back());
        return std::dynamic_pointer_cast<Screen>(
            nav && !nav->viewControllers().empty() ? nav->viewControllers().front() : stack.back());
    }
    // Opens the driver status screen from the root's bar.
    std::shared_ptr<SetDriverStatusViewController> openStatus() {
        auto r = root();
        auto& button = SessionStorage::getPerson()->isAvailableNow() ? *r->barButtonSetStatusActive
                                                                     : *r->barButtonSetStatus;
        EXPECT_TRUE(driver.tap(button));
        driver.settle();
        return presented<SetDriverStatusViewController>();
    }
    // Lets the exchanges under way end, then the animations.
    void finishExchanges() {
        services.loop().runUntilIdle();
        runUntil([&] { return http->inFlight() == 0; });
        driver.settle();
        runUntil([&] { return http->inFlight() == 0; });
    }
    // The drivers the service lists around a position for `key`.
    boost::json::array driversAround(double lat, double lon, const std::string& key) {
        auto envelope = service.call(
            "getdriversbyradius",
            {{"lat", std::to_string(lat)}, {"lon", std::to_string(lon)}, {"radius", "50"}, {"authkey", key}});
        return envelope.at("result").as_array();
    }

    service::test::ServiceFixture service{{"--nearby-cache-ms", "0", "--password-cost", "minimum"}};
};

}  // namespace ridenear::app::testing
