#pragma once

// The profile screens against the reference service seeded with a
// neighbourhood around Oslo: a real program with a real SQLite file, over
// HTTP on loopback.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <string>

#include "../nearby/NearbyFixture.h"
#include "app/models/Person.h"
#include "app/screens/profiles/PersonViewController.h"
#include "app/session/SessionStorage.h"
#include "platform/linux/PictureCodec.h"
#include "platform/linux/PicturesFolderAlbum.h"
#include "service/ServiceHarness.h"
#include "support/TempDir.h"
#include "ui/Containers.h"

namespace ridenear::app::testing {

namespace json = boost::json;

inline std::string jsonText(const json::value& v) {
    return v.is_string() ? std::string(v.as_string()) : std::string();
}

class ProfileFixture : public NearbyFixture {
  protected:
    ProfileFixture() {
        service.process().terminate();
        std::string out;
        EXPECT_EQ(
            service::test::runBinary({"seed", "--data", service.dataDir().string(), "--near",
                                      "59.9139,10.7522", "--random-seed", "7", "--password-cost", "minimum"},
                                     "", &out),
            0)
            << out;
        service.restart();
        useService(baseUrl());
        auto& s = services.services();
        s.photoAlbum = std::make_shared<platform::native::PicturesFolderAlbum>(
            s.mainLoop, platform::native::PicturesFolderAlbum::Options::inDirectory(temp / "Pictures"));
        services.reinstall();
        services.loop().setWallTime(std::chrono::system_clock::now());
        // Payment is not offered here unless a test says so.
        PersonViewController::setPayAvailableOverride(false);
    }
    ~ProfileFixture() override { PersonViewController::setPayAvailableOverride(std::nullopt); }

    std::string baseUrl() { return "http://127.0.0.1:" + std::to_string(service.process().port()); }

    // A new account, stored as the signed-in session before the app starts.
    std::string signInAs(const std::string& name, const std::string& password = "correct horse") {
        const std::string key = service.signUp(name, password);
        const json::object self = service.call("getuserself", {{"authkey", key}}).at("result").as_object();
        Person me;
        me.setPid(jsonText(self.at("Pid")));
        me.setUsername(jsonText(self.at("Username")));
        SessionStorage::setPerson(me);
        SessionStorage::setAuthKey(key);
        return key;
    }

    // The drivers around the centre as the service shows them (to the key's
    // owner, or to anyone).
    json::array driversAround(const std::string& key = "") {
        service::test::Fields fields{{"lat", "59.9139"}, {"lon", "10.7522"}, {"radius", "50"}};
        if (!key.empty()) {
            fields.emplace_back("authkey", key);
        }
        return service.call("getdriversbyradius", fields).at("result").as_array();
    }

    void launchAndLoad() {
        launch();
        moveTo(kLat, kLon);
        waitForRefresh(1);
    }

    // Opens the profile of the list's person `pid` with the picture of his
    // row, as a user does, and waits until it has loaded.
    std::shared_ptr<PersonViewController> openFromList(const std::string& pid) {
        auto screen = nearby();
        for (std::size_t i = 0; i < screen->getItemCount(); ++i) {
            const ui::IndexPath path{0, static_cast<int>(i)};
            const auto* person = dynamic_cast<const Person*>(&screen->getItem(path));
            if (person == nullptr || person->pid() != pid) {
                continue;
            }
            table().scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
            table().layoutIfNeeded();
            auto cell = std::dynamic_pointer_cast<PersonCell>(table().cellForRowAtIndexPath(path));
            EXPECT_TRUE(cell);
            if (!cell) {
                return nullptr;
            }
            EXPECT_TRUE(driver.tap(*cell->buttonProfile));
            driver.settle();
            auto profile = std::dynamic_pointer_cast<PersonViewController>(navigation()->topViewController());
            EXPECT_TRUE(profile);
            if (profile) {
                waitUntilIdle();
            }
            return profile;
        }
        ADD_FAILURE() << "no row of " << pid;
        return nullptr;
    }

    // Until every exchange has answered and its answer is shown.
    void waitUntilIdle() {
        runUntil([&] { return http->inFlight() == 0; });
        driver.settle();
        runUntil([&] { return http->inFlight() == 0; });
    }

    // The screen presented on top, first screen of its navigation.
    template <typename Screen>
    std::shared_ptr<Screen> presented() {
        auto stack = driver.presentedStack();
        if (stack.empty()) {
            return nullptr;
        }
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(stack.back());
        return std::dynamic_pointer_cast<Screen>(nav ? nav->topViewController() : stack.back());
    }

    // The texts of the detail rows shown.
    std::vector<std::string> detailTexts(PersonViewController& screen) {
        std::vector<std::string> texts;
        auto& t = *screen.tableView;
        if (t.numberOfSections() < 2) {
            return texts;
        }
        for (int row = 0; row < t.numberOfRowsInSection(1); ++row) {
            auto cell = std::dynamic_pointer_cast<PersonDetailCellTableViewCell>(
                screen.tableViewCellForRowAtIndexPath(t, {1, row}));
            texts.push_back(cell ? cell->labelRight->text() : std::string("?"));
        }
        return texts;
    }

    service::test::ServiceFixture service{{"--nearby-cache-ms", "0", "--password-cost", "minimum"}};
};

}  // namespace ridenear::app::testing
