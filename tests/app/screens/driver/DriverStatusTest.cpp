// The driver status screen: going available and unavailable against the
// reference service, with the position logger and the nearby list of
// another user following; the remembered hours; the form's limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "DriverFixture.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/models/DataParser.h"
#include "app/screens/driver/DriverLinkedScreens.h"
#include "base/Localization.h"
#include "base/TextFormat.h"

namespace ridenear::app {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Status = SetDriverStatusViewController;

// Parses an ISO timestamp with the app's parser; a failure fails the test and yields a default
// WallTime so that the comparison still runs.
base::WallTime at(const std::string& iso) {
    auto t = DataParser::parseDateString(iso);
    EXPECT_TRUE(t) << iso;
    return t.value_or(base::WallTime{});
}

// roundDate moves a time up to the next multiple of 15 minutes and keeps a time already on one;
// one second past 14:00 goes to 14:15, and 23:59 rolls over into the next day.
TEST(SetDriverStatusRules, RoundsUpToTheNextQuarterOfAnHour) {
    const struct {
        const char* date;
        const char* rounded;
    } cases[] = {
        {"2026-01-01T14:07:00Z", "2026-01-01T14:15:00Z"},
        {"2026-01-01T14:00:00Z", "2026-01-01T14:00:00Z"},  // on the boundary: kept
        {"2026-01-01T14:00:01Z", "2026-01-01T14:15:00Z"},
        {"2026-01-01T23:59:00Z", "2026-01-02T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Status::roundDate(at(c.date)), at(c.rounded)) << c.date;
    }
    // Saving at 14:07 for two hours ends at 16:15; at 14:00:00 exactly, at 16:00.
    EXPECT_EQ(Status::roundDate(at("2026-01-01T14:07:00Z") + 2h), at("2026-01-01T16:15:00Z"));
    EXPECT_EQ(Status::roundDate(at("2026-01-01T14:00:00Z") + 2h), at("2026-01-01T16:00:00Z"));
}

// hoursOfWindow turns a stored window into the stepper's hours. The length is rounded half away
// from zero (200 min gives 3, 150 min gives 3), raised to at least 1 and cut to 36. Without a
// start it counts from now (5 h minus 1 h gives 4), an ended window still gives its length, and an
// empty window gives nullopt.
TEST(SetDriverStatusRules, AnEarlierWindowGivesTheHoursShown) {
    const base::WallTime ten = at("2026-01-01T10:00:00Z");
    const struct {
        const char* name;
        std::optional<base::WallTime> from;
        base::WallTime to;
        base::WallTime now;
        std::optional<int> hours;
    } cases[] = {
        {"3.33 hours", ten, ten + 200min, ten, 3},
        {"0.33 hours is raised to 1", ten, ten + 20min, ten, 1},
        {"2.5 hours round away from zero", ten, ten + 150min, ten, 3},
        {"50 hours are cut to 36", ten, ten + 50h, ten, 36},
        {"without a start, from now", std::nullopt, ten + 5h, ten + 1h, 4},
        {"an empty window says nothing", ten, ten, ten, std::nullopt},
        {"an ended window still counts", ten, ten + 2h, ten + 30h, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Status::hoursOfWindow(c.from, c.to, c.now), c.hours) << c.name;
    }
}

// Scans every file in the driver screens' source folder for localized("key") calls and requires
// each key to have non-empty text in both the en and nb tables; only keys of lowercase letters and
// underscores match the pattern.
TEST(DriverScreenTexts, EveryKeyTheDriverScreensUseIsWrittenInEnglishAndNorwegian) {
    namespace fs = std::filesystem;
    const fs::path resources(RIDENEAR_RESOURCE_DIR);
    const auto en = base::Localization::load(resources / "strings", "en");
    const auto nb = base::Localization::load(resources / "strings", "nb");
    const std::regex key(R"re(localized\("([a-z_]+)"\))re");
    std::set<std::string> keys;
    for (const auto& entry :
         fs::directory_iterator(resources / ".." / "src" / "app" / "screens" / "driver")) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), key), end; it != end; ++it) {
            keys.insert((*it)[1]);
        }
    }
    // The floor of 13 keys stops the test from passing when the scan finds nothing.
    EXPECT_GE(keys.size(), 13u);
    for (const auto& k : keys) {
        EXPECT_FALSE(en->text(k).empty()) << k;
        EXPECT_FALSE(nb->text(k).empty()) << k;
    }
}

class DriverStatusTest : public DriverFixture {
  protected:
    // What the form shows about the hours and the message.
    static std::string countText(const Status& s) { return s.labelNumCharactersLeft->text(); }
    // The until label as the screen builds it: the time in short style with no date, filled into
    // the localized template.
    std::string untilText(base::WallTime t) {
        auto formatter = base::StyleDateFormatter::create(base::StyleDateFormatter::Style::None,
                                                          base::StyleDateFormatter::Style::Short);
        return base::fillPlaceholders(base::localized("set_driver_status_label_duration_to"),
                                      {formatter->format(t)});
    }
    // The nearby list of the signed-in user of a fresh app at the centre.
    std::vector<std::shared_ptr<Person>> driversListedFor(const Account& viewer) {
        // The viewer's phone is at the centre (the driver's phone no longer
        // reports: its app is closed).
        app->positionLogger()->stopLogging();
        moveTo(kLat, kLon);
        // The driver's app closes, and a fresh one signed in as the viewer loads its list at the
        // centre.
        closeApp();
        storeSession(viewer);
        launchAt();
        // The list must have been fetched within 100 m of the centre for the distance checks to
        // hold.
        EXPECT_LT(
            platform::distanceBetween(nearby()->locationLastRetrievedDataFor()->coordinate, {kLat, kLon}),
            100);
        std::vector<std::shared_ptr<Person>> people;
        // Walks section 0 and keeps the items that are people; items of any other kind are
        // skipped.
        for (std::size_t i = 0; i < nearby()->getItemCount(); ++i) {
            if (auto p =
                    std::dynamic_pointer_cast<Person>(nearby()->getItemPointer({0, static_cast<int>(i)}))) {
                people.push_back(p);
            }
        }
        return people;
    }
    // Matches by pid, since the listed Person objects are parsed anew from the service.
    static std::shared_ptr<Person> find(const std::vector<std::shared_ptr<Person>>& people,
                                        const Person& who) {
        auto it =
            std::find_if(people.begin(), people.end(), [&](const auto& p) { return p->pid() == who.pid(); });
        return it == people.end() ? nullptr : *it;
    }
};

// One account goes available for 10 hours with a message, moves about 3 km north, and is found by
// a second account at the centre; it then reopens the form, goes unavailable, drops off the list
// and keeps its 10 hours for next time.
TEST_F(DriverStatusTest, ADriverGoesAvailableIsListedWhereHeIsReportedAndGoesAgain) {
    const Account ola = signUp("ola");
    const Account kari = signUp("kari");
    storeSession(ola);
    launchAt();
    // No profile advert screen here: the form closes by itself.
    ui::Storyboard::named(kMainStoryboard)->registerViewController(kProfileAdScreen, [] { return nullptr; });

    // Opened from the root: unavailable, the rows hidden, 8 hours by default.
    auto screen = openStatus();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->delegate(), root());
    EXPECT_EQ(screen->title(), base::localized("set_driver_status_title"));
    EXPECT_EQ(screen->labelTitle->text(),
              FormatHelper::capitalizeString(base::localized("set_driver_status_label_title")));
    EXPECT_FALSE(screen->switchIsActive->isOn());
    EXPECT_EQ(screen->tableView()->numberOfSections(), 0);
    // 8 hours is the default when nothing is stored; the until label is now plus 8 h, rounded up
    // to the next quarter hour.
    EXPECT_EQ(screen->stepperDuration->value(), 8);
    EXPECT_EQ(screen->labelDuration->text(), "8");
    EXPECT_EQ(screen->labelAvailableTo->text(), untilText(Status::roundDate(services.loop().now() + 8h)));
    EXPECT_EQ(countText(*screen), "0/160");
    EXPECT_TRUE(screen->barButtonDone->isEnabled());

    // On: the two rows come in from the top; ten hours and a message.
    ASSERT_TRUE(driver.toggle(*screen->switchIsActive));
    driver.settle();
    EXPECT_EQ(screen->tableView()->numberOfSections(), 1);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
    ASSERT_FALSE(screen->tableView()->updates().empty());
    // Turning the switch on inserts the single section from the top; turning it off later deletes
    // it.
    EXPECT_EQ(screen->tableView()->updates().back().kind, ui::TableView::Update::Kind::InsertSections);
    EXPECT_EQ(screen->tableView()->updates().back().animation, ui::TableViewRowAnimation::Top);
    // Two steps up from 8 give 10.
    ASSERT_TRUE(driver.increment(*screen->stepperDuration));
    ASSERT_TRUE(driver.increment(*screen->stepperDuration));
    EXPECT_EQ(screen->labelDuration->text(), "10");
    const base::WallTime until = Status::roundDate(services.loop().now() + 10h);
    EXPECT_EQ(screen->labelAvailableTo->text(), untilText(until));
    ASSERT_TRUE(driver.typeText(*screen->textViewStatusMessage, "Driving to Drammen at five"));
    EXPECT_EQ(countText(*screen), "26/160");

    ASSERT_TRUE(driver.tap(*screen->barButtonDone));
    // Done stays disabled while the request is under way.
    EXPECT_TRUE(screen->isSaving());
    EXPECT_FALSE(screen->barButtonDone->isEnabled());
    EXPECT_EQ(lastEvent(), "Core functionality|Save driver status|Available");
    // The hours are kept as soon as the request goes out.
    EXPECT_EQ(services.preferences().getInt(Status::kStatusDurationKey), 10);
    finishExchanges();

    // Stored, logging until the end of the window, the bar shows it, and
    // without a profile advert to show the form has closed.
    const auto stored = SessionStorage::getPerson();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isAvailableNow());
    EXPECT_EQ(stored->availabilityStatusMessage(), "Driving to Drammen at five");
    ASSERT_TRUE(stored->timeAvailableTo());
    // The stored end is exactly the rounded time the form showed, and the logger is set to stop at
    // that moment.
    EXPECT_EQ(*stored->timeAvailableTo(), until);
    EXPECT_TRUE(app->positionLogger()->isLogging());
    EXPECT_EQ(app->positionLogger()->stopAt(), stored->timeAvailableTo());
    EXPECT_TRUE(driver.presentedStack().empty());
    EXPECT_EQ(root()->navigationItem().leftBarButtonItems().front(), root()->barButtonSetStatusActive);
    EXPECT_TRUE(alertTitles().empty());

    // He drives 3 km north: the logger reports it.
    const double northLat = kLat + 0.027;
    moveTo(northLat, kLon);
    // Lets the logger's report reach the service before the viewer's list is fetched.
    finishExchanges();

    // Kari, at the centre, finds him there with his message.
    {
        const auto listed = find(driversListedFor(kari), ola.person);
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->getText(), "Driving to Drammen at five");
        const double km = platform::distanceBetween({kLat, kLon}, {northLat, kLon}) / 1000;
        // The listed distance is in kilometres and follows the logged position, within 50 m of the
        // roughly 3 km moved.
        EXPECT_NEAR(listed->getDistance(), km, 0.05);
    }

    // Back in Ola's app, reopened: the form shows his window and message.
    closeApp();
    storeSession(ola);
    // The available Person from the save replaces the sign-up copy that storeSession wrote, so the
    // form opens from the stored window.
    SessionStorage::setPerson(stored);
    launchAt();
    screen = openStatus();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->switchIsActive->isOn());
    EXPECT_EQ(screen->tableView()->numberOfSections(), 1);
    EXPECT_EQ(screen->textViewStatusMessage->text(), "Driving to Drammen at five");
    EXPECT_EQ(screen->labelDuration->text(), "10");
    EXPECT_EQ(screen->labelAvailableTo->text(), untilText(until));

    // Off: the rows go, and saving sends no message (the service keeps it).
    ASSERT_TRUE(driver.toggle(*screen->switchIsActive));
    driver.settle();
    EXPECT_EQ(screen->tableView()->numberOfSections(), 0);
    EXPECT_EQ(screen->tableView()->updates().back().kind, ui::TableView::Update::Kind::DeleteSections);
    // Saving while off sends no message, so the service keeps the old text, as the getuserself
    // check below shows.
    ASSERT_TRUE(driver.tap(*screen->barButtonDone));
    EXPECT_EQ(lastEvent(), "Core functionality|Save driver status|Unavailable");
    finishExchanges();
    EXPECT_FALSE(SessionStorage::getPerson()->isAvailableNow());
    EXPECT_FALSE(app->positionLogger()->isLogging());
    EXPECT_TRUE(driver.presentedStack().empty());
    // The bar's left button switches back to the inactive status item.
    EXPECT_EQ(root()->navigationItem().leftBarButtonItems().front(), root()->barButtonSetStatus);
    auto self = service.call("getuserself", {{"authkey", ola.key}}).at("result").as_object();
    EXPECT_EQ(boost::json::value_to<std::string>(self.at("AvailabilityStatusMessage")),
              "Driving to Drammen at five");

    // Kari no longer finds him; the hours are remembered for next time.
    EXPECT_FALSE(find(driversListedFor(kari), ola.person));
    closeApp();
    storeSession(ola);
    // The session person is re-read from the service and is now unavailable, so the form opens off
    // and the stepper can only come from the remembered hours.
    SessionStorage::setPerson(
        Person::fromJson(service.call("getuserself", {{"authkey", ola.key}}).at("result")));
    launchAt();
    screen = openStatus();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->stepperDuration->value(), 10);
}

// The stored preference becomes the stepper value within 1 to 36. A missing key, zero or a
// non-number gives the default 8, -4 is raised to 1 and 99 is cut to 36.
TEST_F(DriverStatusTest, TheStoredHoursAreReadWithinTheirLimits) {
    const Account ola = signUp("ola");
    storeSession(ola);
    launchAt();
    const struct {
        const char* name;
        std::optional<boost::json::value> stored;
        int shown;
    } cases[] = {
        {"nothing stored", std::nullopt, 8},
        {"zero", boost::json::value(0), 8},
        {"twelve", boost::json::value(12), 12},
        {"more than the stepper offers", boost::json::value(99), 36},
        {"below one", boost::json::value(-4), 1},
        {"not a number", boost::json::value("many"), 8},
    };
    for (const auto& c : cases) {
        if (c.stored) {
            services.preferences().set(Status::kStatusDurationKey, *c.stored);
        } else {
            services.preferences().remove(Status::kStatusDurationKey);
        }
        auto screen = openStatus();
        ASSERT_TRUE(screen) << c.name;
        EXPECT_EQ(screen->stepperDuration->value(), c.shown) << c.name;
        EXPECT_EQ(screen->labelDuration->text(), std::to_string(c.shown)) << c.name;
        ASSERT_TRUE(driver.tap(*screen->barButtonCancel));
        driver.settle();
        EXPECT_TRUE(driver.presentedStack().empty()) << c.name;
    }
    // Cancelling the form never logs an analytics event.
    EXPECT_TRUE(events().empty());
}

TEST_F(DriverStatusTest, TheMessageStaysOneLineAndWithinItsLengthAndAFailedSaveKeepsIt) {
    const Account ola = signUp("ola");
    storeSession(ola);
    launchAt();
    auto screen = openStatus();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver.toggle(*screen->switchIsActive));
    driver.settle();
    auto& text = *screen->textViewStatusMessage;

    // Return closes the keyboard and inserts nothing.
    ASSERT_TRUE(driver.typeText(text, "Oslo"));
    EXPECT_TRUE(text.isFirstResponder());
    // A newline ends editing: it resigns the keyboard and is not inserted into the text.
    ASSERT_TRUE(driver.typeText(text, "\n"));
    EXPECT_FALSE(text.isFirstResponder());
    EXPECT_EQ(text.text(), "Oslo");

    // 160 units are allowed, 161 are not: the counter turns red and Done
    // is off, and the text is never cut.
    ASSERT_TRUE(driver.clearText(text));
    // 159 ASCII letters plus one two-byte UTF-8 letter make 160 UTF-16 units, exactly the limit.
    ASSERT_TRUE(driver.typeText(text, std::string(159, 'a') + "\xC3\xA5"));  // "å" is one unit
    EXPECT_EQ(countText(*screen), "160/160");
    EXPECT_EQ(screen->labelNumCharactersLeft->textColor(), StyleHelper::colorBlack());
    EXPECT_TRUE(screen->barButtonDone->isEnabled());
    // A character outside the basic plane counts as two UTF-16 units, so 160 becomes 162.
    ASSERT_TRUE(driver.typeText(text, "\xF0\x9F\x9A\x97"));  // a car: two units
    EXPECT_EQ(countText(*screen), "162/160");
    EXPECT_EQ(screen->labelNumCharactersLeft->textColor(), StyleHelper::colorRed());
    EXPECT_FALSE(screen->barButtonDone->isEnabled());
    // A disabled button refuses the tap, and the driver reports false.
    EXPECT_FALSE(driver.tap(*screen->barButtonDone));
    // The over-long text is kept in full; the limit only blocks saving.
    EXPECT_EQ(ui::utf16Length(text.text()), 162u);
    // One backward delete removes the whole two-unit character, taking the count back to 160.
    ASSERT_TRUE(driver.deleteBackward(text));
    EXPECT_EQ(countText(*screen), "160/160");
    EXPECT_TRUE(screen->barButtonDone->isEnabled());

    // The service cannot be reached: an alert says so, the form stays open
    // with everything typed, and Done can be tried again.
    const std::string typed = text.text();
    // With the service process stopped, the save request cannot connect.
    service.process().terminate();
    ASSERT_TRUE(driver.tap(*screen->barButtonDone));
    finishExchanges();
    EXPECT_FALSE(screen->isSaving());
    EXPECT_TRUE(screen->barButtonDone->isEnabled());
    EXPECT_EQ(presented<Status>(), screen);
    EXPECT_EQ(text.text(), typed);
    EXPECT_TRUE(screen->switchIsActive->isOn());
    // Nothing was stored: the session stays unavailable and the logger stays off.
    EXPECT_FALSE(SessionStorage::getPerson()->isAvailableNow());
    EXPECT_FALSE(app->positionLogger()->isLogging());
}

// With an old message set on the service before launch, the driver saves as available with the
// message emptied and one hour fewer; the stored person has no message and the preference holds 7.
TEST_F(DriverStatusTest, AnEmptyMessageIsSavedAndClearsTheOldOne) {
    const Account ola = signUp("ola");
    // isavailable 0 leaves the driver off, while the service still holds the text.
    service.call("setdriveravailability",
                 {{"authkey", ola.key}, {"isavailable", "0"}, {"message", "Old news"}});
    storeSession(ola);
    launchAt();
    auto screen = openStatus();
    ASSERT_TRUE(screen);
    // The root fetched the signed-in person at start: the form shows his message.
    EXPECT_EQ(screen->textViewStatusMessage->text(), "Old news");
    ASSERT_TRUE(driver.toggle(*screen->switchIsActive));
    driver.settle();
    ASSERT_TRUE(driver.clearText(*screen->textViewStatusMessage));
    EXPECT_EQ(countText(*screen), "0/160");
    // 8 minus one step gives 7, the value kept when the request goes out.
    ASSERT_TRUE(driver.decrement(*screen->stepperDuration));
    driver.settle();
    ASSERT_TRUE(driver.tap(*screen->barButtonDone));
    finishExchanges();
    const auto stored = SessionStorage::getPerson();
    ASSERT_TRUE(stored->isAvailableNow());
    // An empty message may come back empty or absent, and both read as empty here.
    EXPECT_EQ(stored->availabilityStatusMessage().value_or(""), "");
    EXPECT_EQ(services.preferences().getInt(Status::kStatusDurationKey), 7);
    EXPECT_TRUE(alertTitles().empty());
}

// Cancelling during the save closes the form and the test drops its pointer, yet the answer still
// reaches the session and starts the logger.
TEST_F(DriverStatusTest, ASaveGoesOnWhenTheFormIsClosedAndItsAnswerIsKept) {
    const Account ola = signUp("ola");
    storeSession(ola);
    launchAt();
    auto screen = openStatus();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver.toggle(*screen->switchIsActive));
    driver.settle();
    ASSERT_TRUE(driver.tap(*screen->barButtonDone));
    ASSERT_TRUE(driver.tap(*screen->barButtonCancel));
    screen.reset();
    finishExchanges();
    EXPECT_TRUE(driver.presentedStack().empty());
    ASSERT_TRUE(SessionStorage::getPerson()->isAvailableNow());
    EXPECT_TRUE(app->positionLogger()->isLogging());
    EXPECT_EQ(app->positionLogger()->stopAt(), SessionStorage::getPerson()->timeAvailableTo());
}

// The profile advert, which lands later: it takes the pid it is handed.
class ProfileAdStub : public ui::ViewController, public ProfileAdViewControllerInputs {
  public:
    // Keeps the pid handed over by the status screen so the test can compare it with the account's
    // pid.
    void setPersonPid(const std::string& pid) override { personPid = pid; }
    std::optional<std::string> personPid;
};

TEST_F(DriverStatusTest, GoingAvailableShowsTheDriversProfileAdvertWhenThereIsOne) {
    // adverts records every stub the storyboard builds under kProfileAdScreen; last() returns the
    // newest one.
    ScopedScreen<ProfileAdStub> adverts(kProfileAdScreen);
    const Account ola = signUp("ola");
    storeSession(ola);
    launchAt();
    auto screen = openStatus();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver.toggle(*screen->switchIsActive));
    driver.settle();
    ASSERT_TRUE(driver.tap(*screen->barButtonDone));
    finishExchanges();
    // Exactly one advert is built, and it is built for the driver's own pid.
    ASSERT_EQ(adverts.made.size(), 1u);
    EXPECT_EQ(adverts.last()->personPid, ola.person.pid());
    // The advert is pushed over the form, which stays beneath it.
    EXPECT_EQ(screen->navigationController()->topViewController(), adverts.last());
    EXPECT_EQ(presented<Status>(), screen);
    EXPECT_TRUE(app->positionLogger()->isLogging());
}

}  // namespace
}  // namespace ridenear::app
