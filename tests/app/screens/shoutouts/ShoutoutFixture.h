/*
 * Stands up the seeded reference service and a geocoder built from a small fixture gazetteer for
 * the shoutout screen tests, and adds two kinds of helpers. One kind calls the service's HTTP
 * interface directly, as another user's client would, to create users, shoutouts and comments and
 * read them back. The other kind drives the app: it stores a session, launches and waits for the
 * nearby list, and finds, opens and reads the create and comments screens. All setup runs in the
 * constructor, which replaces the base fixture's service data and geocoder before any test body
 * runs.
 */
#pragma once

// The app against the reference service seeded with a neighbourhood around
// Oslo (a real program with a real SQLite file, over HTTP on loopback), place
// names from the offline geocoder, and helpers to reach the shoutout screens.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/nearby/NearbyFixture.h"
#include "app/screens/shoutouts/CommentsViewController.h"
#include "app/screens/shoutouts/CreateShoutoutViewController.h"
#include "platform/linux/GazetteerBuilder.h"
#include "platform/linux/OfflineGeocoder.h"
#include "service/ServiceHarness.h"

namespace ridenear::app::testing {

class ShoutoutFixture : public NearbyFixture {
  protected:
    // The service member is already running when this body starts. It is stopped so the seed tool
    // can write into its data directory, then started again to serve that data, and the seed's
    // output is printed only when it fails.
    ShoutoutFixture() {
        service.process().terminate();
        std::string out;
        EXPECT_EQ(
            service::test::runBinary({"seed", "--data", service.dataDir().string(), "--near",
                                      "59.9139,10.7522", "--random-seed", "7", "--password-cost", "minimum"},
                                     "", &out),
            0)
            << out;
        service.restart();
        // The app is pointed at the port read after the restart.
        useService("http://127.0.0.1:" + std::to_string(service.process().port()));
        const std::filesystem::path fixture =
            std::filesystem::path(RIDENEAR_TESTS_DIR) / "platform" / "linux" / "gazetteer";
        const std::filesystem::path file = temp / "places.gaz";
        // The builder is expected to return an empty string, so any other text it returns becomes
        // the failure message.
        EXPECT_EQ(platform::native::buildGazetteerFile(
                      {fixture / "places.tsv", fixture / "regions.json", fixture / "current.json"}, file),
                  "");
        // The gazetteer geocoder replaces the base fixture's one and is opened on the main loop;
        // reinstall() follows, as the tests also do after swapping a service.
        services.services().geocoder =
            platform::native::OfflineGeocoder::open(file, services.services().mainLoop);
        services.reinstall();
        services.loop().setWallTime(std::chrono::system_clock::now());
    }

    // --- The service, as other users see it ---
    std::string signUp(const std::string& name) { return service.signUp(name); }
    std::string pidOf(const std::string& key) {
        return std::string(
            service.call("getuserself", {{"authkey", key}}).at("result").as_object().at("Pid").as_string());
    }
    // Sends the request to /v2/<target>. The Authorization header is added only for a non-empty
    // key, and the form content type only when there are fields, so an empty form sends an empty
    // body with no type.
    service::test::HttpResult v2(const std::string& method, const std::string& target,
                                 const std::string& key = "", const service::test::Fields& form = {}) {
        service::test::Fields headers;
        if (!key.empty()) {
            headers.emplace_back("Authorization", "Token token=\"" + key + "\"");
        }
        return service::test::httpRequest(service.process().port(), method, "/v2/" + target,
                                          form.empty() ? "" : "application/x-www-form-urlencoded",
                                          service::test::formEncode(form), headers);
    }
    // Posts a shoutout as `key` near the centre; its pid.
    std::string shout(const std::string& key, const std::string& description, double lat = kLat,
                      double lon = kLon) {
        // Coordinates go out through std::to_string with six decimals, so 59.9139 is sent as
        // "59.913900". The place name is always Oslo S, whatever the coordinates.
        auto r = v2("POST", "shoutouts", key,
                    {{"Description", description},
                     {"LocationName", "Oslo S"},
                     {"LocationLat", std::to_string(lat)},
                     {"LocationLon", std::to_string(lon)}});
        EXPECT_EQ(r.status, 201) << r.body;
        return std::string(boost::json::parse(r.body).as_object().at("Pid").as_string());
    }
    std::string comment(const std::string& key, const std::string& threadPid, const std::string& message) {
        auto r = v2("POST", "comments", key, {{"ThreadPid", threadPid}, {"Message", message}});
        EXPECT_EQ(r.status, 201) << r.body;
        return std::string(boost::json::parse(r.body).as_object().at("Pid").as_string());
    }
    // The messages of a thread as the service has them, newest first.
    std::vector<std::string> threadMessages(const std::string& threadPid) {
        std::vector<std::string> out;
        auto r = v2("GET", "comments/forthread/" + threadPid);
        EXPECT_EQ(r.status, 200) << r.body;
        const boost::json::value answer = boost::json::parse(r.body);
        for (const auto& c : answer.as_array()) {
            out.emplace_back(c.as_object().at("Message").as_string());
        }
        return out;
    }

    // --- The app ---
    // The session of `key`, stored as the sign-in screen stores it.
    void signInAs(const std::string& key) {
        // The person comes from the service's getuserself call and is stored before the key. An
        // ASSERT failing here ends only this helper, not the test that called it.
        auto self = Person::fromJson(service.call("getuserself", {{"authkey", key}}).at("result"));
        ASSERT_TRUE(self);
        SessionStorage::setPerson(*self);
        SessionStorage::setAuthKey(key);
    }
    void launchAndLoad() {
        // The position is reported only after launch, and the call returns once the list has
        // refreshed once.
        launch();
        moveTo(kLat, kLon);
        waitForRefresh(1);
    }
    std::shared_ptr<CreateShoutoutViewController> createScreen() {
        return std::dynamic_pointer_cast<CreateShoutoutViewController>(driver.topViewController());
    }
    std::shared_ptr<CommentsViewController> commentsScreen() {
        return std::dynamic_pointer_cast<CommentsViewController>(driver.topViewController());
    }
    // The row of the list whose item has this pid.
    std::optional<ui::IndexPath> rowOf(const std::string& pid) {
        // Scans section 0 only, row by row, and gives nullopt when no item has the pid.
        for (std::size_t i = 0; i < nearby()->getItemCount(); ++i) {
            const ui::IndexPath path{0, static_cast<int>(i)};
            if (nearby()->getItem(path).pid() == pid) {
                return path;
            }
        }
        return std::nullopt;
    }
    const NearbyEntity* itemWithPid(const std::string& pid) {
        auto row = rowOf(pid);
        return row ? &nearby()->getItem(*row) : nullptr;
    }
    // Opens the thread of the list's item with this pid and waits until it shows.
    std::shared_ptr<CommentsViewController> openThread(const std::string& pid) {
        auto row = rowOf(pid);
        EXPECT_TRUE(row) << pid;
        if (!row) {
            return nullptr;
        }
        // The row is scrolled to the top without animation and laid out before it is selected, so
        // a cell exists to be tapped.
        table().scrollToRowAtIndexPath(*row, ui::TableViewScrollPosition::Top, false);
        table().layoutIfNeeded();
        EXPECT_TRUE(driver.selectRow(table(), *row));
        driver.settle();
        auto screen = commentsScreen();
        EXPECT_TRUE(screen);
        if (screen) {
            // Waits for at least the subject row or for the thread-gone alert, so a deleted thread
            // also ends the wait.
            runUntil([&] { return screen->getNumComments() > 0 || screen->hasAlertedAboutThreadGone(); });
        }
        return screen;
    }
    // The comment rows' texts, top first (the subject left out).
    std::vector<std::string> shownComments(CommentsViewController& screen) {
        std::vector<std::string> out;
        // Row 0 holds the subject, so rows start at 1, and a row without a message reads as an
        // empty string.
        for (int row = 1; row < screen.getNumComments(); ++row) {
            out.push_back(screen.getComment(row).message().value_or(""));
        }
        return out;
    }
    std::shared_ptr<CommentCell> cellAt(CommentsViewController& screen, int row) {
        auto& table = *screen.tableView;
        // Scrolling and layout come first so that cellForRowAtIndexPath finds a cell; the cast
        // gives null if that cell is not a CommentCell.
        table.scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Top, false);
        table.layoutIfNeeded();
        return std::dynamic_pointer_cast<CommentCell>(table.cellForRowAtIndexPath({0, row}));
    }

    // As a member it is constructed before the constructor body runs, which is why that body can
    // stop, seed and restart it.
    service::test::ServiceFixture service{{"--nearby-cache-ms", "0", "--password-cost", "minimum"}};
};

}  // namespace ridenear::app::testing
