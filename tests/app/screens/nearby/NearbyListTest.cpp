// The nearby list against a loopback server that answers each kind of
// request as the test says (and holds answers back when told): how the list
// is joined, drawn and kept fresh, and what a bad answer does.

#include <gtest/gtest.h>

#include <cmath>

#include "NearbyFixture.h"
#include "app/helpers/ViewHelper.h"
#include "base/Localization.h"

namespace ridenear::app {
namespace {

using namespace testing;
using ridenear::test::ScriptedReply;

// A point `metres` north (south when negative) of (lat, lon), to a
// thousandth of a metre.
platform::Coordinate north(double lat, double lon, double metres) {
    // Moves only the latitude, keeping the longitude, and the sign sends negative metres south.
    // The distance is measured with platform::distanceBetween, the same measure the screen uses,
    // so a threshold of the screen is crossed exactly where the test expects.
    const double sign = metres < 0 ? -1 : 1;
    double low = 0;
    // The upper bound is in degrees. One degree of latitude is more than 100 km, so
    // |metres|/100000 already lies past the target. The extra 0.001 degree keeps a tiny or zero
    // request bracketed too. For 2100 m the search starts between 0 and 0.022 degrees.
    double high = std::abs(metres) / 100000.0 + 0.001;
    // Sixty halvings shrink the 0.022-degree bracket of the 2100 m case to about 2e-20 degrees,
    // far finer than a thousandth of a metre.
    for (int i = 0; i < 60; ++i) {
        // The conditional picks, by reference, which bound takes the midpoint. A midpoint still
        // short of the distance becomes the new low; one at or past it becomes the new high.
        const double mid = (low + high) / 2;
        (platform::distanceBetween({lat, lon}, {lat + sign * mid, lon}) < std::abs(metres) ? low : high) = mid;
    }
    // Returns the upper bound, whose distance is never short of the request. Threshold moves such
    // as 2000.5 m and 500.05 m rely on landing on the line or just past it, never before it.
    return {lat + sign * high, lon};
}

// Rows with no pid, such as adverts, come out as an empty string, so a whole list compares as
// plain strings.
std::string pidOf(const NearbyEntity& item) {
    return item.pid().value_or("");
}

class NearbyListTest : public NearbyFixture {
  protected:
    // The constructor body runs after the members below are built, so the server already has its
    // address. The service must be pointed at it before launch() builds the app.
    NearbyListTest() { useService(server.url("")); }

    // Launches and gives the first position; waits for the first list.
    void launchAndLoad(double lat = kLat, double lon = kLon) {
        launch();
        moveTo(lat, lon);
        waitForRefresh(1);
    }

    // Refreshes started so far (each asks for the drivers). Counted when they
    // start: an answer on loopback may well be in before a check could see
    // the refresh running.
    int fetches() const { return http->counts("drivers").started; }

    // Reads section 0 only, row by row in order, because the joined list uses that single section.
    // An empty list gives an empty vector.
    std::vector<std::string> shownPids() {
        std::vector<std::string> pids;
        for (std::size_t i = 0; i < nearby()->getItemCount(); ++i) {
            // Index paths are {section, row}; the size_t row is narrowed to int to build one.
            pids.push_back(pidOf(nearby()->getItem({0, static_cast<int>(i)})));
        }
        return pids;
    }

    // Declared before gate and answers, which are built from both. Members are built in
    // declaration order, so moving these would hand answers objects that do not exist yet.
    ridenear::test::ScriptedHttpServer server;
    AnswerGate gate;
    RoutedAnswers answers{server, gate};
};

TEST_F(NearbyListTest, DriversShoutoutsAndAdvertsAreJoinedByDistanceWithTheHeaderAbove) {
    // d2 at 0.2 and s1 at 1.0 come first. d1 and s2 both sit at 2.0, which sets up the tie rule
    // checked below.
    answers.set("drivers", ScriptedReply::json(driversAnswer(
                               {personJson("d1", "Kari", 2.0, "Leaving at five", 3, 7, true),
                                personJson("d2", "Ola", 0.2, "", 0, 1)})));
    answers.set("shoutouts", ScriptedReply::json(jsonArray({shoutoutJson("s1", "u9", "Airport tomorrow?", 1.0, 4),
                                                            shoutoutJson("s2", "u8", "Same place", 2.0, 0)})));
    // 1250 users must read "1.3k MEMBERS": thousands with one decimal, rounded.
    answers.set("statistics", ScriptedReply::json(R"({"NumUsers":1250,"NumNewUsers":5,"NumInactiveDrivers":9})"));
    launchAndLoad();

    auto screen = nearby();
    // Nearest first; at equal distances the driver comes first.
    EXPECT_EQ(shownPids(), (std::vector<std::string>{"d2", "s1", "d1", "s2"}));
    EXPECT_EQ(table().numberOfSections(), 1);
    EXPECT_EQ(table().numberOfRowsInSection(0), 4);
    // The top item count is the number of drivers, two here, and labelNum shows it. Shoutouts do
    // not add to it.
    EXPECT_EQ(screen->getTopItemCount(), 2u);
    EXPECT_EQ(screen->labelNum->text(), "2");
    EXPECT_FALSE(screen->labelNum->isHidden());
    EXPECT_TRUE(screen->labelSleeping->isHidden());
    EXPECT_EQ(screen->labelNumMembers->text(), "1.3k MEMBERS");
    EXPECT_EQ(screen->labelNumNewMembers->text(), "+5 new");
    EXPECT_EQ(screen->labelLocationName->text(), "OSLO");
    // A width of 16 shows the icons beside the member count and the place name. The header test
    // below expects 0 when the statistics or the place fail.
    EXPECT_EQ(screen->constraintsImageUsersWidth->constant(), 16);
    EXPECT_EQ(screen->constraintsImageLocationWidth->constant(), 16);
    EXPECT_EQ(table().tableFooterView(), screen->viewTableFooterPaddingBottom);
    EXPECT_EQ(table().tableHeaderView(), screen->viewTableHeader);
    // The header's parts are in the window where they belong.
    for (const ui::View* part : std::initializer_list<const ui::View*>{
             screen->buttonInvite.get(), screen->labelNum.get(), screen->labelNumMembers.get(),
             screen->labelLocationName.get(), screen->imageLogo.get()}) {
        EXPECT_TRUE(driver.isShown(*part));
        EXPECT_EQ(part->superview(), screen->viewTableHeader);
    }
    // Converting the button's bounds into the header gives its own frame only when the header is
    // its direct superview.
    EXPECT_EQ(screen->buttonInvite->convertRectToView(screen->buttonInvite->bounds(), screen->viewTableHeader.get()),
              screen->buttonInvite->frame());

    // Both searches go out for the position with radius 50; signed out, no key.
    const auto drivers = answers.requests("drivers");
    // Exactly one drivers request: the first position starts one refresh, and nothing asks again
    // before these checks.
    ASSERT_EQ(drivers.size(), 1u);
    // The drivers search sends form fields in this order. A signed-in session adds authkey as the
    // last field, as the session-key test shows.
    EXPECT_EQ(drivers[0].formFields(),
              (ridenear::test::Fields{{"lat", "59.9139"}, {"lon", "10.7522"}, {"radius", "50"}}));
    const auto shoutouts = answers.requests("shoutouts");
    ASSERT_EQ(shoutouts.size(), 1u);
    // The shoutout search puts the radius in its query string with six decimals, unlike the
    // drivers' plain "50". Only that fragment is matched, so the other parameters may vary.
    EXPECT_NE(shoutouts[0].query.find("&radius=50.000000"), std::string::npos) << shoutouts[0].query;

    // The rows: travel time, comment counts, favourites.
    auto cells = visibleCells();
    ASSERT_GE(cells.size(), 3u);
    // Visible cells follow row order: 0 is d2, 1 is s1, 2 is d1.
    auto ola = std::dynamic_pointer_cast<PersonCell>(cells[0]);
    ASSERT_TRUE(ola);
    EXPECT_EQ(ola->labelName->text(), "Ola");
    // At 0.2 the driver reads "Close by"; d1 at 2.0 gets a travel time in minutes instead.
    EXPECT_EQ(ola->labelDistance->text(), "Close by");
    EXPECT_EQ(ola->labelNumComments->text(), "0");
    // The image name tells a favourited row ("_yes") from one that is not ("_no").
    EXPECT_EQ(ola->imageViewNumFavourited->image().name(), "FavouritedList_no.png");
    auto airport = std::dynamic_pointer_cast<ShoutoutCell>(cells[1]);
    ASSERT_TRUE(airport);
    EXPECT_EQ(airport->labelName->text(), "u9");
    EXPECT_EQ(airport->textViewDescription->text(), "Airport tomorrow?");
    EXPECT_EQ(airport->labelNumComments->text(), "4");
    EXPECT_TRUE(airport->rightUtilityButtons().empty());  // nobody is signed in
    auto kari = std::dynamic_pointer_cast<PersonCell>(cells[2]);
    ASSERT_TRUE(kari);
    EXPECT_EQ(kari->labelDistance->text(), "3 minutes away");
    EXPECT_EQ(kari->textViewStatusMessage->text(), "Leaving at five");
    EXPECT_EQ(kari->labelNumFavourited->text(), "7");
    EXPECT_EQ(kari->imageViewNumFavourited->image().name(), "FavouritedList_yes.png");
    // Every row is a padded card, padded once, its parts in the window.
    EXPECT_TRUE(driver.isShown(*kari->labelName));
    for (const auto& cell : cells) {
        EXPECT_EQ(cell->tag(), BaseNearbyTableViewController::kPaddedCellTag);
        EXPECT_TRUE(cell->layer().shouldRasterize());
        EXPECT_TRUE(cell->contentView().viewWithTag(ViewHelper::kInsetViewTag));
    }
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(NearbyListTest, RowsAreAsHighAsTheirTextNeeds) {
    // 400 copies of one letter with no spaces, so the row height must come from measured, wrapped
    // text.
    const std::string longText(400, 'x');
    answers.set("drivers", ScriptedReply::json(driversAnswer(
                               {personJson("short", "A", 0.1, "Hi"), personJson("long", "B", 0.2, longText)})));
    launchAndLoad();
    const double shortRow = table().rectForRowAtIndexPath({0, 0}).height();
    const double longRow = table().rectForRowAtIndexPath({0, 1}).height();
    // Loose bounds only: a two-letter status still gets more than 60, and the long text must add
    // more than 40 on top of that.
    EXPECT_GT(shortRow, 60);
    EXPECT_GT(longRow, shortRow + 40);
    // The text view of a shown row has the room the measure gave it.
    auto cells = visibleCells();
    auto longCell = std::dynamic_pointer_cast<PersonCell>(cells.at(1));
    ASSERT_TRUE(longCell);
    const ui::TextView& text = *longCell->textViewStatusMessage;
    // sizeThatFits with height 0 asks for the height the text needs at its current width. The +1
    // absorbs rounding between the measure and the layout.
    EXPECT_GE(text.bounds().height() + 1,
              text.sizeThatFits({text.bounds().width(), 0}).height);
}

TEST_F(NearbyListTest, AnAdvertRowTakesTheHeightOfItsPicture) {
    // A picture twice as wide as high.
    platform::native::NativeImageCodec codec;
    // Every byte is 200, alpha included, so the picture is an even, opaque grey. Only its 2:1
    // shape matters.
    std::vector<std::uint8_t> rgba(400 * 200 * 4, 200);
    const auto jpeg = codec.encodeJpeg({400, 200, rgba}, 0.9, 0);
    ASSERT_TRUE(jpeg);
    // Built by hand because the body is binary JPEG, not JSON.
    ScriptedReply picture;
    picture.contentType = "image/jpeg";
    picture.body = *jpeg;
    answers.set("picture", picture);
    answers.set("shoutouts", ScriptedReply::json(jsonArray(
                                 {advertJson("a1", server.url("/pictures/ad.jpg"), "https://example.com/ad", 0.5)})));
    // Holds back the first picture request, so the row is first laid out while the picture is
    // still missing.
    gate.close("picture#1");
    launchAndLoad();
    // While the height is unknown, the row is only its 7 of padding.
    EXPECT_EQ(table().rectForRowAtIndexPath({0, 0}).height(), 7);  // the padding only, until the picture is in
    gate.open("picture#1");
    const std::string url = server.url("/pictures/ad.jpg");
    // Waits on the height cache, keyed by the picture URL. One entry means the picture arrived and
    // was measured.
    runUntil([&] { return nearby()->adHeights().count(url) == 1; });
    // As wide as the card (320 - 2 x 7), half as high; asked for at that width.
    EXPECT_EQ(nearby()->adHeights().at(url), 153);
    // 153 plus the 7 of padding gives the row its 160.
    EXPECT_EQ(table().rectForRowAtIndexPath({0, 0}).height(), 160);
    const auto pictures = answers.requests("picture");
    ASSERT_FALSE(pictures.empty());
    // 612 is twice the 306-wide card.
    EXPECT_EQ(pictures[0].query, "w=612");

    // Tapping it opens its address.
    ASSERT_TRUE(driver.selectRow(table(), {0, 0}));
    driver.runUntilIdle();
    // Read after the run loop has drained, because opening the address happens on a later turn.
    EXPECT_EQ(ui::Application::shared().openedURLs(), (std::vector<std::string>{"https://example.com/ad"}));
    EXPECT_EQ(lastEvent(), "Advertising|Show shoutout ad|https://example.com/ad");
}

TEST_F(NearbyListTest, ANewerAnswerThatComesFirstDropsTheOlderRequest) {
    // A first list, then two refreshes forced by moves of more than 2 km:
    // A (held back) and B.
    const platform::Coordinate a = north(kLat, kLon, 2100);
    // a lies 2100 m north of the start, past the 2 km rule with room to spare. b lies 4200 m
    // north, so it is 2100 m from a and far enough for another refresh.
    const platform::Coordinate b = north(kLat, kLon, 4200);
    answers.setSequence("drivers", {ScriptedReply::json(driversAnswer({personJson("first", "First", 1)})),
                                    ScriptedReply::json(driversAnswer({personJson("old", "Old", 1)})),
                                    ScriptedReply::json(driversAnswer({personJson("new", "New", 1)}))});
    // The #n suffix names the nth request of a kind. #1 is the first list, #2 the refresh at a, #3
    // the refresh at b. Of b's requests, only the drivers one is held.
    gate.close("drivers#2");
    gate.close("shoutouts#2");
    gate.close("statistics#2");
    gate.close("drivers#3");
    launchAndLoad();
    moveTo(a.latitude, a.longitude);
    // The refresh at a is still running, because the gate holds its answers.
    ASSERT_TRUE(nearby()->isRetrievingItems());
    // A's requests reach the service before B's, so the answers go where
    // they are meant to however the exchanges are scheduled.
    ASSERT_TRUE(answers.waitForCount("drivers", 2));
    ASSERT_TRUE(answers.waitForCount("shoutouts", 2));
    ASSERT_TRUE(answers.waitForCount("statistics", 2));
    moveTo(b.latitude, b.longitude);  // although A runs
    // After the move to b, the screen tracks two pending data requests.
    EXPECT_EQ(nearby()->pendingDataRequests().getItems().size(), 2u);
    // The area statistics of A are not wanted any more once B asks: dropped at once.
    EXPECT_EQ(http->counts("statistics").cancelled, 1);
    // Letting a's statistics through now shows that a cancelled exchange has no effect when its
    // answer lands. drivers#3 lets b's list finish.
    gate.open("statistics#2");
    gate.open("drivers#3");
    runUntil([&] { return !nearby()->isRetrievingItems(); });
    // Only b's drivers show, because a's drivers answer is still held.
    EXPECT_EQ(shownPids(), (std::vector<std::string>{"new"}));
    // A left with B's answer: both its exchanges were cancelled, so its
    // answers, let go now, reach nobody.
    EXPECT_EQ(http->counts("drivers").cancelled, 1);
    // At this point each of a's two list exchanges is counted as cancelled exactly once.
    EXPECT_EQ(http->counts("shoutouts").cancelled, 1);
    // (B's own area statistics may still be on their way.)
    runUntil([&] { return http->inFlight() == 0; });
    // a's held answers are let go only once nothing is in flight, so b's own statistics cannot be
    // counted among them.
    gate.open("drivers#2");
    gate.open("shoutouts#2");
    driver.runUntilIdle();
    // Two completions of each kind: the first list and b. a's late answers count as cancelled, not
    // completed.
    EXPECT_EQ(http->counts("shoutouts").completed, 2);
    EXPECT_EQ(http->counts("drivers").completed, 2);
    EXPECT_EQ(shownPids(), (std::vector<std::string>{"new"}));
    // The stored fetch position is b's, within 1e-4 degrees, so the late answers moved nothing.
    EXPECT_NEAR(nearby()->locationLastRetrievedDataFor()->coordinate.latitude, b.latitude, 1e-4);
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(NearbyListTest, AnOlderAnswerThatComesFirstIsShownThenReplaced) {
    const platform::Coordinate a = north(kLat, kLon, 2100);
    const platform::Coordinate b = north(kLat, kLon, 4200);
    answers.setSequence("drivers", {ScriptedReply::json(driversAnswer({personJson("first", "First", 1)})),
                                    ScriptedReply::json(driversAnswer({personJson("old", "Old", 1)})),
                                    ScriptedReply::json(driversAnswer({personJson("new", "New", 1)}))});
    // Only b's drivers answer is held, so a's whole refresh finishes first.
    gate.close("drivers#3");
    launchAndLoad();
    moveTo(a.latitude, a.longitude);
    ASSERT_TRUE(answers.waitForCount("drivers", 2));
    moveTo(b.latitude, b.longitude);
    // a's list appears while b is still running: an overtaken refresh that answers first is still
    // shown.
    runUntil([&] { return shownPids() == std::vector<std::string>{"old"}; });
    EXPECT_TRUE(nearby()->isRetrievingItems());
    gate.open("drivers#3");
    runUntil([&] { return !nearby()->isRetrievingItems(); });
    EXPECT_EQ(shownPids(), (std::vector<std::string>{"new"}));
    // When the older refresh finishes before the newer one, nothing is cancelled.
    EXPECT_EQ(http->counts("drivers").cancelled, 0);
}

TEST_F(NearbyListTest, OneFailedHalfFailsTheWholeRefreshOnceAndKeepsTheShownList) {
    // Each case breaks one kind of answer, on a pull after a good first list.
    struct Case {
        const char* name;
        const char* kind;
        ScriptedReply answer;
        const char* alert;  // "title|message" of the one alert
    };
    // A null alert means only the number of alerts is checked, not the text, as in the not-JSON
    // drivers case.
    const Case cases[] = {
        {"drivers: result of the wrong shape", "drivers",
         ScriptedReply::json(R"({"errorCode":0,"errorMessage":null,"alert":null,"result":{"Pid":"x"}})"),
         "Something went wrong|The answer to getdriversbyradius holds no list of drivers"},
        {"drivers: a driver of the wrong shape", "drivers",
         ScriptedReply::json(R"({"errorCode":0,"result":[{"Pid":"x","NumComments":"many"}]})"),
         "Something went wrong|The answer to getdriversbyradius holds no list of drivers"},
        {"drivers: not JSON", "drivers", ScriptedReply::json("<html>oops</html>"), nullptr},
        {"drivers: envelope error", "drivers",
         ScriptedReply::json(R"({"errorCode":20001,"errorMessage":"Broken","result":null})"),
         "Something went wrong|Broken"},
        {"shoutouts: no list of shoutouts", "shoutouts", ScriptedReply::json(R"("no records here")"),
         "|The answer could not be mapped: the answer is neither a JSON object nor an array"},
        {"shoutouts: server error", "shoutouts",
         ScriptedReply::json(R"({"Message":"Database down","ExceptionMessage":"x","ExceptionType":"y"})", 500),
         "Something went wrong|Database down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both answers are set afresh on every turn, because the previous case ended with d2 and
        // an empty shoutout list.
        answers.set("drivers", ScriptedReply::json(driversAnswer({personJson("d1", "Kari", 1)})));
        answers.set("shoutouts", ScriptedReply::json(jsonArray({shoutoutJson("s1", "u1", "Hi", 2)})));
        launchAndLoad();
        ASSERT_EQ(shownPids(), (std::vector<std::string>{"d1", "s1"}));
        // Kept so the check below can show that a failed refresh leaves the update time alone.
        const auto before = nearby()->lastUpdatedListAt();

        answers.set(c.kind, c.answer);
        // One second passes first, so an update time that did change could not equal before by
        // chance.
        driver.advance(1);
        ASSERT_TRUE(driver.pullToRefresh(table()));
        EXPECT_TRUE(nearby()->refreshControl()->isRefreshing());
        runUntil([&] { return !nearby()->isRetrievingItems(); });
        // One alert, the list as it was, the pull ended.
        const auto titles = alertTitles();
        ASSERT_EQ(titles.size(), 1u) << ::testing::PrintToString(titles);
        if (c.alert != nullptr) {
            EXPECT_EQ(titles[0], c.alert);
        }
        EXPECT_EQ(shownPids(), (std::vector<std::string>{"d1", "s1"}));
        EXPECT_EQ(nearby()->lastUpdatedListAt(), before);
        // One, for d1 alone, as before the pull.
        EXPECT_EQ(nearby()->getTopItemCount(), 1u);
        EXPECT_FALSE(nearby()->refreshControl()->isRefreshing());
        // Alerts are dismissed with their cancel button, so the retry below starts with none open.
        for (auto& alert : ui::openAlerts()) {
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        }
        // The next pull tries again and succeeds.
        answers.set("drivers", ScriptedReply::json(driversAnswer({personJson("d2", "Ola", 1)})));
        // An empty JSON array is a valid shoutout list, which leaves d2 alone.
        answers.set("shoutouts", ScriptedReply::json("[]"));
        ASSERT_TRUE(driver.pullToRefresh(table()));
        runUntil([&] { return !nearby()->isRetrievingItems(); });
        EXPECT_EQ(shownPids(), (std::vector<std::string>{"d2"}));
        EXPECT_TRUE(alertTitles().empty());
        // Each case launches from scratch; closing here keeps one case's screen out of the next.
        closeApp();
    }
}

TEST_F(NearbyListTest, ASessionKeyTheServiceRefusesIsDroppedAndTheBarShowsSignedOut) {
    // The person and the key are stored before launch, so the app starts signed in.
    Person self;
    self.setPid("me");
    self.setUsername("me");
    SessionStorage::setPerson(self);
    SessionStorage::setAuthKey(std::string("stale-key"));
    // The drivers search is refused with an error envelope, while the person fetch succeeds.
    answers.set("drivers", ScriptedReply::json(R"({"errorCode":30102,"errorMessage":"Invalid key","result":null})"));
    answers.set("userself", ScriptedReply::json(R"({"errorCode":0,"result":{"Pid":"me","Username":"me","NumComments":0}})"));
    launch();
    // Signed in, the bar has two left items; the refusal must bring it down to the sign-in button
    // alone.
    ASSERT_EQ(root()->navigationItem().leftBarButtonItems().size(), 2u);
    moveTo(kLat, kLon);
    // Waits for both the list and the person fetch, since both start after launch and either may
    // finish last.
    runUntil([&] { return !nearby()->isRetrievingItems() && http->counts("userself").completed == 1; });
    // The stored key is sent as the last form field of the search.
    EXPECT_EQ(answers.requests("drivers").at(0).formFields().back(),
              (std::pair<std::string, std::string>{"authkey", "stale-key"}));
    EXPECT_FALSE(SessionStorage::getAuthKey());
    EXPECT_EQ(root()->navigationItem().leftBarButtonItems(),
              (std::vector<std::shared_ptr<ui::BarButtonItem>>{root()->barButtonLogIn}));
    // The refused search does not count as a request that has run.
    EXPECT_FALSE(nearby()->hasRunItemRequest());
    // The shared presentation signed the user out by its own rule; the
    // session was already gone, so it had nothing to announce.
    EXPECT_FALSE(SessionStorage::getPerson());
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(NearbyListTest, NoDriversShowsTheSleepingTextAndTheRestingDrivers) {
    answers.set("shoutouts", ScriptedReply::json(jsonArray({shoutoutJson("s1", "u1", "A", 1),
                                                            shoutoutJson("s2", "u2", "B", 2),
                                                            shoutoutJson("s3", "u3", "C", 3)})));
    // With one inactive driver, the label reads the singular "1 DRIVER RESTING" and takes the
    // resting-driver icon instead of the member count.
    answers.set("statistics", ScriptedReply::json(R"({"NumUsers":40,"NumNewUsers":2,"NumInactiveDrivers":1})"));
    launchAndLoad();
    auto screen = nearby();
    EXPECT_EQ(screen->getItemCount(), 3u);
    // No drivers: both the count and the logo are hidden, and the sleeping text shows in their
    // place.
    EXPECT_EQ(screen->getTopItemCount(), 0u);
    EXPECT_TRUE(screen->labelNum->isHidden());
    EXPECT_TRUE(screen->imageLogo->isHidden());
    EXPECT_FALSE(screen->labelSleeping->isHidden());
    EXPECT_EQ(screen->labelSleeping->text(), "No drivers are out right now");
    EXPECT_EQ(screen->labelNumMembers->text(), "1 DRIVER RESTING");
    // New members stay hidden in this state, even though the statistics report 2.
    EXPECT_EQ(screen->labelNumNewMembers->text(), "");
    EXPECT_EQ(screen->imageUsers->image().name(), "NumInactiveDrivers.png");
}

TEST_F(NearbyListTest, TheHeaderFollowsTheStatisticsThePlaceAndTheDriverCount) {
    struct Case {
        const char* name;
        int drivers;
        const char* statistics;  // none: the statistics fail
        bool place;
        const char* num;
        const char* members;
        const char* newMembers;
        const char* location;
    };
    // 150 drivers are capped at 99 in labelNum; 12345 users read as 12.3k; one user takes the
    // singular MEMBER. A failed statistics answer empties both member labels and folds the icon to
    // width 0.
    const Case cases[] = {
        {"150 drivers show 99", 150, R"({"NumUsers":999,"NumNewUsers":0,"NumInactiveDrivers":3})", true, "99",
         "999 MEMBERS", "", "OSLO"},
        {"one member", 1, R"({"NumUsers":1,"NumNewUsers":1,"NumInactiveDrivers":0})", true, "1", "1 MEMBER",
         "+1 new", "OSLO"},
        {"statistics missing", 2, nullptr, true, "2", "", "", "OSLO"},
        {"place missing", 2, R"({"NumUsers":12345,"NumNewUsers":0,"NumInactiveDrivers":3})", false, "2",
         "12.3k MEMBERS", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> people;
        for (int i = 0; i < c.drivers; ++i) {
            // Distances step by 0.1, so the drivers come in a set order.
            people.push_back(personJson("d" + std::to_string(i), "D", 0.1 * i));
        }
        answers.set("drivers", ScriptedReply::json(driversAnswer(people)));
        // A null statistics entry stands for a 500 answer, not for a request that is skipped.
        answers.set("statistics", c.statistics ? ScriptedReply::json(c.statistics)
                                               : ScriptedReply::json(R"({"Message":"down"})", 500));
        // A geocoder failure empties the place label, folds its icon to width 0 and logs the
        // error's message.
        geocoder->setFailure(c.place ? std::nullopt
                                     : std::optional<platform::LocationError>(
                                           platform::LocationError{platform::kLocationErrorDomain, 2, "offline"}));
        launchAndLoad();
        auto screen = nearby();
        EXPECT_EQ(screen->labelNum->text(), c.num);
        EXPECT_EQ(screen->labelNumMembers->text(), c.members);
        EXPECT_EQ(screen->labelNumNewMembers->text(), c.newMembers);
        EXPECT_EQ(screen->labelLocationName->text(), c.location);
        EXPECT_EQ(screen->constraintsImageUsersWidth->constant(), c.statistics ? 16 : 0);
        EXPECT_EQ(screen->constraintsImageLocationWidth->constant(), c.place ? 16 : 0);
        if (!c.place) {
            EXPECT_TRUE(logs.contains("Error in reverse geocoder: offline"));
        }
        for (auto& alert : ui::openAlerts()) {
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        }
        // Closing after each case lets the next launch pick up its own answers and geocoder state.
        closeApp();
    }
}

TEST_F(NearbyListTest, APlaceNameTooLongForItsRoomLeavesTheMembersOnlyTheirNumber) {
    // Only this long name is known, so the lookup at the test position returns it.
    geocoder->clearPlaces();
    geocoder->addPlace(place("Sankt Petersburg-Vasileostrovsky rayon ved elva", kLat, kLon));
    answers.set("drivers", ScriptedReply::json(driversAnswer({personJson("d1", "Kari", 1)})));
    answers.set("statistics", ScriptedReply::json(R"({"NumUsers":12345,"NumNewUsers":7,"NumInactiveDrivers":0})"));
    launchAndLoad();
    // With a place name this long, the members label drops its word and shows only the number,
    // with a capital K.
    EXPECT_EQ(nearby()->labelNumMembers->text(), "12.3K");
    EXPECT_EQ(nearby()->labelLocationName->text(), "SANKT PETERSBURG-VASILEOSTROVSKY RAYON VED ELVA");
}

// Fixes reach the screen only 500 m or more apart (the distance filter of its
// location manager), so the moves below go back and forth.
TEST_F(NearbyListTest, MovingTwoKilometresFetchesAgainAndHalfAKilometreLooksThePlaceUpAgain) {
    launchAndLoad();
    // answers.count counts the requests the server answered; fetches() counts those the app
    // started. Both are one after the first list.
    ASSERT_EQ(answers.count("drivers"), 1);
    ASSERT_EQ(geocoder->reverseLookups(), 1);

    // 1,999 m from where the list was fetched: not far enough.
    const platform::Coordinate notFar = north(kLat, kLon, 1999);
    moveTo(notFar.latitude, notFar.longitude);
    EXPECT_EQ(fetches(), 1);
    // 2,000 m the other way: fetched again, the place looked up again. (The
    // list's position is the one searched for, in single precision: less
    // than half a metre off.)
    const platform::Coordinate far = north(kLat, kLon, -2000.5);
    moveTo(far.latitude, far.longitude);
    EXPECT_EQ(fetches(), 2);
    waitForRefresh(2);
    EXPECT_EQ(answers.count("drivers"), 2);
    EXPECT_EQ(geocoder->reverseLookups(), 2);

    // 499 m from where the place was looked up: the place is reused...
    const platform::Coordinate aside = north(far.latitude, far.longitude, 600);
    // Going straight from far to a point 499 m away would be dropped by the 500 m filter. So the
    // move goes 600 m north first; from there, close is 1099 m off and gets through.
    moveTo(aside.latitude, aside.longitude);
    const platform::Coordinate close = north(far.latitude, far.longitude, -499);
    moveTo(close.latitude, close.longitude);
    // A pull forces a fetch, and the fetch is what asks for the place. At 499 m from the looked-up
    // place, the cached name is kept.
    ASSERT_TRUE(driver.pullToRefresh(table()));
    waitForRefresh(3);
    EXPECT_EQ(geocoder->reverseLookups(), 2);
    EXPECT_EQ(nearby()->labelLocationName->text(), "OSLO");
    // ...500 m from it, it is looked up again.
    const platform::Coordinate away = north(far.latitude, far.longitude, 500.05);
    moveTo(away.latitude, away.longitude);
    ASSERT_TRUE(driver.pullToRefresh(table()));
    waitForRefresh(4);
    EXPECT_EQ(geocoder->reverseLookups(), 3);
}

// A fresh list is not fetched on a move; an old one only when it is also dirty.
TEST_F(NearbyListTest, AnOldListIsFetchedOnAMoveOnlyWhenItIsDirty) {
    launchAndLoad();
    // 600 m passes the position filter but not the 2 km rule, and the list is still fresh.
    const platform::Coordinate step1 = north(kLat, kLon, 600);
    moveTo(step1.latitude, step1.longitude);
    EXPECT_EQ(fetches(), 1);
    // After 121 s the list is older than two minutes.
    driver.advance(121);
    const platform::Coordinate step2 = north(kLat, kLon, 1200);
    // step2 is 600 m from step1, so the position arrives. An old list that is not dirty is still
    // not fetched.
    moveTo(step2.latitude, step2.longitude);
    EXPECT_EQ(fetches(), 1);
    root()->refreshListWhenWeReturn();  // dirty (and no age)
    // Back at step1, 600 m away again, and now dirty: fetched.
    moveTo(step1.latitude, step1.longitude);
    EXPECT_EQ(fetches(), 2);
    waitForRefresh(2);
    EXPECT_FALSE(nearby()->listIsDirty());
}

TEST_F(NearbyListTest, ADirtyListIsFetchedOnAppearingOnlyOnceItIsOlderThanTwoMinutes) {
    launchAndLoad();
    struct Step {
        double waitSeconds;
        bool fetched;
    };
    // The waits add up. After 119 s the list is one second short of two minutes; the further 2 s
    // take it to 121 s.
    for (const Step& step : {Step{119, false}, Step{2, true}}) {
        driver.advance(step.waitSeconds);
        // Disappearing and appearing again is what runs the age check.
        nearby()->viewWillDisappear(false);
        nearby()->viewWillAppear(false);
        EXPECT_EQ(nearby()->isRetrievingItems(), step.fetched) << step.waitSeconds;
    }
    waitForRefresh(2);
    // Returning after the profile was changed refreshes at once.
    root()->refreshListWhenWeReturn();
    nearby()->viewWillDisappear(false);
    nearby()->viewWillAppear(false);
    // The mark ignores age: a list fetched moments ago is fetched again.
    EXPECT_TRUE(nearby()->isRetrievingItems());
    waitForRefresh(3);
}

TEST_F(NearbyListTest, WithoutAPositionTheListWaitsAndSaysSoAfterTwoSeconds) {
    launch();
    auto screen = nearby();
    // With no position, nothing has been requested, and the table has no sections at all rather
    // than an empty one.
    EXPECT_FALSE(screen->hasRunItemRequest());
    EXPECT_EQ(table().numberOfSections(), 0);
    EXPECT_EQ(screen->labelErrorMessage->text(), "");
    EXPECT_TRUE(screen->viewActivityIndicator->isHidden());
    // Pulling without a position fetches nothing and ends the pull.
    ASSERT_TRUE(driver.pullToRefresh(table()));
    // The pull ends at once, and the event records "-" as its value.
    EXPECT_FALSE(screen->isRetrievingItems());
    EXPECT_FALSE(screen->refreshControl()->isRefreshing());
    EXPECT_EQ(lastEvent(), "Other|Refresh|-");

    // The wait began when the screen appeared, a second ago.
    driver.advance(0.9);
    EXPECT_FALSE(screen->hasTimedOut());
    // 0.9 s and then 0.2 s more cross the two-second mark.
    driver.advance(0.2);
    EXPECT_TRUE(screen->hasTimedOut());
    EXPECT_EQ(screen->labelErrorMessage->text(), "Finding your position…");
    EXPECT_EQ(table().tableFooterView(), screen->viewTableFooterErrorMessage);
    EXPECT_FALSE(screen->viewActivityIndicator->isHidden());

    // Refused: the no-position message and no spinner.
    services.location().setAuthorizationStatus(platform::AuthorizationStatus::Denied);
    driver.runUntilIdle();
    // Denied: the waiting text turns into the no-GPS message, and the spinner hides.
    EXPECT_TRUE(screen->doNotAllowGPS());
    EXPECT_EQ(screen->labelErrorMessage->text(), base::localized("nearby_drivers_label_no_gps"));
    EXPECT_TRUE(screen->viewActivityIndicator->isHidden());

    // Allowed again and a position: the list comes.
    services.location().setAuthorizationStatus(platform::AuthorizationStatus::AuthorizedAlways);
    driver.runUntilIdle();
    EXPECT_FALSE(screen->doNotAllowGPS());
    moveTo(kLat, kLon);
    waitForRefresh(1);
    // With no drivers or shoutouts returned, the table still has its one section and shows the
    // empty-list footer.
    EXPECT_EQ(table().numberOfSections(), 1);
    EXPECT_EQ(screen->labelErrorMessage->text(), "");
    EXPECT_EQ(screen->labelEmptyListMessage->text(), base::localized("nearby_drivers_label_empty_list"));
    EXPECT_EQ(table().tableFooterView(), screen->viewTableFooterEmptyList);
    EXPECT_TRUE(screen->viewActivityIndicator->isHidden());
}

TEST_F(NearbyListTest, AShoutoutPushFetchesTheListAgain) {
    launchAndLoad();
    // The posted notification starts a refresh at once; fetches() sees it before the run loop
    // turns.
    platform::notifications().post(kDidReceiveShoutoutNotification);
    EXPECT_EQ(fetches(), 2);
    waitForRefresh(2);
    EXPECT_EQ(answers.count("drivers"), 2);
}

TEST_F(NearbyListTest, FavouritesAndCommentCountsMadeElsewhereShowInTheRows) {
    // p1 is both a driver and the author of s1, so one favourite update must reach two rows. As
    // the first test shows, the fifth and sixth numbers are the comment and favourite counts: 2
    // and 4.
    answers.set("drivers", ScriptedReply::json(driversAnswer({personJson("p1", "Kari", 1, "", 2, 4, false)})));
    answers.set("shoutouts", ScriptedReply::json(jsonArray({shoutoutJson("s1", "p1", "Lift?", 2, 1)})));
    launchAndLoad();
    auto screen = nearby();

    Person kari;
    kari.setPid("p1");
    kari.setIsFavourited(true);
    kari.setNumFavourited(5);
    // Every row with pid p1 takes the favourited flag and the new count of 5.
    root()->didFavouriteUser(kari);
    for (int row : {0, 1}) {
        const Person* shown = screen->getItem({0, row}).getPerson();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isFavourited());
        EXPECT_EQ(shown->numFavourited(), 5);
    }
    auto cells = visibleCells();
    // The shoutout row of p1 shows p1's favourite count.
    EXPECT_EQ(std::dynamic_pointer_cast<ShoutoutCell>(cells.at(1))->labelNumFavourited->text(), "5");

    // s1's comments go from 1 to 3: one added, one received.
    screen->didAddComment("s1");
    screen->didReceiveComment("s1");
    EXPECT_EQ(screen->getItem({0, 1}).numComments(), 3);
    // The driver p1 starts with 2 comments; three deletions stop at 0 instead of reaching -1.
    screen->didDeleteComment("p1");
    screen->didDeleteComment("p1");
    screen->didDeleteComment("p1");
    EXPECT_EQ(screen->getItem({0, 0}).numComments(), 0);
    // An id that matches no row changes nothing.
    screen->didAddComment("nobody");
    EXPECT_EQ(std::dynamic_pointer_cast<PersonCell>(visibleCells().at(0))->labelNumComments->text(), "0");
}

}  // namespace
}  // namespace ridenear::app
