// The nearby list and the root screen against the reference service seeded
// with a neighbourhood around Oslo: a real program with a real SQLite file,
// over HTTP on loopback.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>

#include "NearbyFixture.h"
#include "app/helpers/FormatHelper.h"
#include "platform/linux/GazetteerBuilder.h"
#include "platform/linux/OfflineGeocoder.h"
#include "service/ServiceHarness.h"

namespace ridenear::app {
namespace {

using namespace testing;
namespace json = boost::json;

// Returns the JSON value as a string, or "" when it is not a string (for example null or absent
// data), so comparisons never throw.
std::string text(const json::value& v) {
    return v.is_string() ? std::string(v.as_string()) : std::string();
}

// Runs the app against the real service binary, which is seeded before each test around the Oslo
// coordinate 59.9139,10.7522. Place names come from a gazetteer file built for the test. The
// fixture helpers also read the service directly, to compare the list with what the service holds.
class NearbyEndToEndTest : public NearbyFixture {
  protected:
    // `service` is already running when the constructor body starts, because members are built
    // first. It is therefore stopped so the seed command can write its data directory, and
    // restarted afterwards.
    NearbyEndToEndTest() {
        // Seeded before it serves; its answers are not cached, so that a
        // change shows in the next answer.
        service.process().terminate();
        std::string out;
        // The fixed random seed makes every run produce the same neighbourhood. The minimum
        // password cost keeps seeding and sign-up fast. The seed command must exit with 0, or its
        // output is shown.
        EXPECT_EQ(service::test::runBinary({"seed", "--data", service.dataDir().string(), "--near",
                                            "59.9139,10.7522", "--random-seed", "7", "--password-cost", "minimum"},
                                           "", &out),
                  0)
            << out;
        // The app is pointed at the service only after the restart, when the process and its port
        // are live again.
        service.restart();
        useService(baseUrl());
        // Place names from the offline geocoder, on the gazetteer built from
        // its small fixture of GeoNames places.
        const std::filesystem::path fixture = std::filesystem::path(RIDENEAR_TESTS_DIR) / "platform" / "linux" / "gazetteer";
        const std::filesystem::path file = temp / "places.gaz";
        // An empty result from buildGazetteerFile means the file was built.
        EXPECT_EQ(platform::native::buildGazetteerFile(
                      {fixture / "places.tsv", fixture / "regions.json", fixture / "current.json"}, file),
                  "");
        // The geocoder is opened on the test's main loop. reinstall then puts the changed set of
        // services into use.
        services.services().geocoder = platform::native::OfflineGeocoder::open(file, services.services().mainLoop);
        EXPECT_TRUE(services.services().geocoder);
        services.reinstall();
        // The service keeps the real time.
        services.loop().setWallTime(std::chrono::system_clock::now());
    }

    std::string baseUrl() { return "http://127.0.0.1:" + std::to_string(service.process().port()); }

    // What the service itself answers around the centre.
    json::array driversAround() {
        // Asks the service itself for the drivers within radius 50 of the centre, as the reference
        // for the list. at() fails loudly if "result" is missing.
        auto envelope = service.call("getdriversbyradius", {{"lat", "59.9139"}, {"lon", "10.7522"}, {"radius", "50"}});
        return envelope.at("result").as_array();
    }
    // Fetches the shoutouts around the centre over the v2 API, with a token only when a key is
    // given. An answer other than 200 fails the test.
    json::array shoutoutsAround(const std::string& key = "") {
        service::test::Fields headers;
        if (!key.empty()) {
            headers.emplace_back("Authorization", "Token token=\"" + key + "\"");
        }
        auto r = service::test::httpRequest(service.process().port(), "GET",
                                            "/v2/shoutouts/search/geocircle?lat=59.913898&lon=10.752200&radius=50.000000",
                                            "", "", headers);
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body).as_array();
    }
    // Posts a shoutout as the key's user at the given point, by default the fixture's kLat/kLon.
    // The service must answer 201.
    void shout(const std::string& key, const std::string& description, double lat = kLat, double lon = kLon) {
        auto r = service::test::httpRequest(service.process().port(), "POST", "/v2/shoutouts",
                                            "application/x-www-form-urlencoded",
                                            service::test::formEncode({{"Description", description},
                                                                       {"LocationName", "Oslo S"},
                                                                       {"LocationLat", std::to_string(lat)},
                                                                       {"LocationLon", std::to_string(lon)}}),
                                            {{"Authorization", "Token token=\"" + key + "\""}});
        ASSERT_EQ(r.status, 201) << r.body;
    }
    void launchAndLoad() {
        launch();
        moveTo(kLat, kLon);
        waitForRefresh(1);
    }
    // Counts the "drivers" requests the app has started, so a test can tell whether a move caused
    // a fetch.
    int fetches() const { return http->counts("drivers").started; }
    std::vector<std::string> shownTexts() {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < nearby()->getItemCount(); ++i) {
            texts.push_back(nearby()->getItem({0, static_cast<int>(i)}).getText().value_or(""));
        }
        return texts;
    }

    // "--nearby-cache-ms 0" turns off the service's cache of nearby answers, which the
    // constructor's comment relies on.
    service::test::ServiceFixture service{{"--nearby-cache-ms", "0", "--password-cost", "minimum"}};
};

TEST_F(NearbyEndToEndTest, SignedOutTheListShowsTheSeededNeighbourhoodNearestFirst) {
    const json::array drivers = driversAround();
    const json::array shoutouts = shoutoutsAround();
    ASSERT_FALSE(drivers.empty());
    ASSERT_FALSE(shoutouts.empty());
    // Adverts are the shoutouts whose JSON carries "Details". The seed is expected to yield
    // exactly three.
    const std::size_t adverts = static_cast<std::size_t>(std::count_if(
        shoutouts.begin(), shoutouts.end(), [](const json::value& s) { return s.as_object().contains("Details"); }));
    ASSERT_EQ(adverts, 3u);

    launchAndLoad();
    auto screen = nearby();
    // The list shows every driver and every shoutout the service holds. getTopItemCount equals the
    // number of drivers.
    ASSERT_EQ(screen->getItemCount(), drivers.size() + shoutouts.size());
    EXPECT_EQ(screen->getTopItemCount(), drivers.size());
    std::size_t shownDrivers = 0;
    std::size_t shownAdverts = 0;
    // Distances must never decrease down the list. Starting at -1 lets the first item pass
    // whatever its distance.
    float last = -1;
    for (std::size_t i = 0; i < screen->getItemCount(); ++i) {
        const NearbyEntity& item = screen->getItem({0, static_cast<int>(i)});
        EXPECT_GE(item.getDistance(), last) << i;
        last = item.getDistance();
        if (dynamic_cast<const Person*>(&item) != nullptr) {
            ++shownDrivers;
        } else if (dynamic_cast<const Shoutout&>(item).isAd()) {
            ++shownAdverts;
        }
    }
    EXPECT_EQ(shownDrivers, drivers.size());
    EXPECT_EQ(shownAdverts, 3u);

    // The header: drivers, members and the place.
    EXPECT_EQ(screen->labelNum->text(), std::to_string(std::min<std::size_t>(drivers.size(), 99)));
    EXPECT_NE(screen->labelNumMembers->text().find("MEMBERS"), std::string::npos) << screen->labelNumMembers->text();
    // The place name comes from the offline geocoder and is shown in capitals.
    EXPECT_EQ(screen->labelLocationName->text(), "OSLO");

    // The rows: travel times, comment counts, pictures. The nearest driver's
    // row is brought into sight first (advert rows above it grow as their
    // pictures come, however fast they come: it is brought back until it
    // stays).
    for (std::size_t i = 0; i < screen->getItemCount(); ++i) {
        if (dynamic_cast<const Person*>(&screen->getItem({0, static_cast<int>(i)})) != nullptr) {
            auto personShown = [&] {
                for (const auto& cell : visibleCells()) {
                    if (std::dynamic_pointer_cast<PersonCell>(cell)) {
                        return true;
                    }
                }
                return false;
            };
            // Scrolls to the nearest driver's row and lets layout settle, up to 50 times. Advert
            // rows above it can grow and push it down, so the loop stops once a PersonCell is
            // visible.
            for (int attempt = 0; attempt < 50; ++attempt) {
                table().scrollToRowAtIndexPath({0, static_cast<int>(i)}, ui::TableViewScrollPosition::Top, false);
                driver.settle();
                if (personShown()) {
                    break;
                }
            }
            break;
        }
    }
    bool sawPerson = false;
    for (const auto& cell : visibleCells()) {
        auto path = table().indexPathForCell(*cell);
        ASSERT_TRUE(path);
        const NearbyEntity& item = screen->getItem(*path);
        if (auto person = std::dynamic_pointer_cast<PersonCell>(cell)) {
            sawPerson = true;
            // Each visible row must show what its item holds. A driver's distance is shown as a
            // travel time formatted by FormatHelper.
            EXPECT_EQ(person->labelDistance->text(), FormatHelper::formatDistanceInTime(item.getDistance()));
            EXPECT_EQ(person->labelNumComments->text(), std::to_string(item.numComments()));
            EXPECT_EQ(person->labelName->text(), item.getPerson()->realNameOrUsername().value_or(""));
        } else if (auto shout = std::dynamic_pointer_cast<ShoutoutCell>(cell)) {
            EXPECT_EQ(shout->labelNumComments->text(), std::to_string(item.numComments()));
            EXPECT_EQ(shout->textViewDescription->text(), item.getText().value_or(""));
        }
    }
    EXPECT_TRUE(sawPerson);
    // The pictures come in: scrolled into sight, each advert row takes the
    // height of its picture.
    std::size_t measured = 0;
    for (std::size_t i = 0; i < screen->getItemCount(); ++i) {
        const auto& item = screen->getItemPointer({0, static_cast<int>(i)});
        auto shoutout = std::dynamic_pointer_cast<Shoutout>(item);
        if (!shoutout || !shoutout->isAd()) {
            continue;
        }
        const std::string url = *shoutout->ad()->pictureUrl();
        table().scrollToRowAtIndexPath({0, static_cast<int>(i)}, ui::TableViewScrollPosition::Top, false);
        table().layoutIfNeeded();
        SCOPED_TRACE(url);
        // The screen records an advert's height by its picture URL once the picture has loaded.
        // The test waits for that entry before checking the row.
        runUntil([&] { return screen->adHeights().count(url) == 1; });
        const int height = screen->adHeights().at(url);
        EXPECT_GT(height, 50);
        // An advert row is its picture's height plus 7: a 200-high picture gives a 207-high row.
        EXPECT_EQ(table().rectForRowAtIndexPath({0, static_cast<int>(i)}).height(), 7 + height);
        ++measured;
    }
    EXPECT_EQ(measured, 3u);
    // A driver's profile picture shows in his row.
    for (std::size_t i = 0; i < screen->getItemCount(); ++i) {
        const ui::IndexPath path{0, static_cast<int>(i)};
        const auto* person = dynamic_cast<const Person*>(&screen->getItem(path));
        if (person == nullptr || !person->profilePictureUrl()) {
            continue;
        }
        table().scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Top, false);
        table().layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<PersonCell>(table().cellForRowAtIndexPath(path));
        ASSERT_TRUE(cell);
        // Waits until the image view actually holds a loaded bitmap.
        runUntil([&] { return cell->imageViewProfile->image().bitmap() != nullptr; });
        EXPECT_TRUE(cell->imageViewProfile->clipsToBounds());  // round corners
        break;
    }
    EXPECT_TRUE(alertTitles().empty());
}

// The new shoutout is posted only after the first load, so it can appear only through the pull.
TEST_F(NearbyEndToEndTest, PullingFetchesWhatIsNewAndSoDoesAMoveOfTwoKilometres) {
    const std::string key = service.signUp("kari");
    launchAndLoad();
    const auto before = shownTexts();
    ASSERT_EQ(std::count(before.begin(), before.end(), "Fresh shoutout from Kari"), 0);

    shout(key, "Fresh shoutout from Kari");
    ASSERT_TRUE(driver.pullToRefresh(table()));
    // Waits for both the fetch and the refresh control's spinner to end before reading the list.
    runUntil([&] { return !nearby()->isRetrievingItems() && !nearby()->refreshControl()->isRefreshing(); });
    const auto after = shownTexts();
    EXPECT_EQ(std::count(after.begin(), after.end(), "Fresh shoutout from Kari"), 1);
    EXPECT_EQ(after.size(), before.size() + 1);

    // 1,000 m: the list stays; 2,000 m from where it was fetched: fetched again.
    const int pulled = fetches();
    // 0.009° of latitude is about 1,000 m, too little to fetch again.
    moveTo(kLat + 0.009, kLon);
    EXPECT_EQ(fetches(), pulled);
    // The distance is measured from where the list was last fetched (kLat), not from the previous
    // position. So this point is about 2,015 m away, even though it is about 3,000 m from the
    // 1,000 m point.
    moveTo(kLat - 0.0181, kLon);  // about 2,015 m south of the centre
    EXPECT_EQ(fetches(), pulled + 1);
    // The third refresh after the first load and the pull is the one caused by the move.
    waitForRefresh(3);
    // After that fetch, the stored fetch point is the new position.
    EXPECT_NEAR(nearby()->locationLastRetrievedDataFor()->coordinate.latitude, kLat - 0.0181, 1e-4);
    EXPECT_TRUE(alertTitles().empty());
}

// Ola's shoutout is placed 0.0005° (about 55 m) north of the centre, so it lands among the first,
// visible rows.
TEST_F(NearbyEndToEndTest, SignedInTheBarChangesAndTheOwnShoutoutCanBeDeletedBySwiping) {
    const std::string key = service.signUp("ola");
    auto self = Person::fromJson(service.call("getuserself", {{"authkey", key}}).at("result"));
    ASSERT_TRUE(self);
    shout(key, "Ola needs a lift to Bergen", kLat + 0.0005, kLon);
    launchAndLoad();
    // Signed out, the left side of the bar holds only the log-in button.
    EXPECT_EQ(root()->navigationItem().leftBarButtonItems(),
              (std::vector<std::shared_ptr<ui::BarButtonItem>>{root()->barButtonLogIn}));

    // Signing in (as the sign-in screen does) changes the bar and fetches the list.
    app->handleLogin(*self, key, false);
    SessionStorage::setNumUnreadInbox(1);  // a message push came
    root()->didLogin();
    // Signing in causes a second fetch, which is waited for before the cells are inspected.
    waitForRefresh(2);
    EXPECT_EQ(root()->navigationItem().leftBarButtonItems(),
              (std::vector<std::shared_ptr<ui::BarButtonItem>>{root()->barButtonSetStatus,
                                                               root()->barButtonShowProfile}));
    EXPECT_EQ(root()->navigationItem().rightBarButtonItems(),
              (std::vector<std::shared_ptr<ui::BarButtonItem>>{root()->barButtonInfo, root()->barButtonGotoInbox}));
    EXPECT_EQ(root()->barButtonGotoInbox->image().name(), "BarIcon_Inbox_Unread");
    // The inbox read elsewhere: the bar shows it when the root appears again.
    SessionStorage::setNumUnreadInbox(0);
    // viewWillAppear reads the unread count again, so the icon returns to the plain inbox.
    root()->viewWillAppear(false);
    EXPECT_EQ(root()->barButtonGotoInbox->image().name(), "BarIcon_Inbox");

    std::shared_ptr<ShoutoutCell> own;
    for (const auto& cell : visibleCells()) {
        auto shoutout = std::dynamic_pointer_cast<ShoutoutCell>(cell);
        if (!shoutout) {
            continue;
        }
        if (shoutout->textViewDescription->text() == "Ola needs a lift to Bergen") {
            own = shoutout;
        } else {
            // Every other shoutout belongs to a seeded user and so must offer no delete button.
            EXPECT_TRUE(shoutout->rightUtilityButtons().empty()) << shoutout->textViewDescription->text();
        }
    }
    ASSERT_TRUE(own);
    ASSERT_EQ(own->rightUtilityButtons().size(), 1u);
    const std::size_t rows = nearby()->getItemCount();
    ASSERT_TRUE(driver.swipeCell(*own));
    ASSERT_TRUE(driver.pressCellButton(*own, 0));
    // The row is removed at once, before the service has answered.
    EXPECT_EQ(nearby()->getItemCount(), rows - 1);
    // Waits until no request is in flight, so the DELETE has reached the service before the
    // service is asked.
    runUntil([&] { return http->inFlight() == 0; });
    // Asked directly with Ola's key, the service no longer lists the deleted shoutout.
    for (const auto& s : shoutoutsAround(key)) {
        EXPECT_NE(text(s.as_object().at("Description")), "Ola needs a lift to Bergen");
    }
    // A fresh fetch agrees.
    ASSERT_TRUE(driver.pullToRefresh(table()));
    runUntil([&] { return !nearby()->isRetrievingItems(); });
    // A fresh fetch shows the same count, so the removal was not only on the screen.
    EXPECT_EQ(nearby()->getItemCount(), rows - 1);
    EXPECT_TRUE(alertTitles().empty());
}

}  // namespace
}  // namespace ridenear::app
