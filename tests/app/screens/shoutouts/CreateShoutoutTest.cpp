// Posting a shoutout from the root screen against the seeded reference
// service: the text rules, the typed-in auto-fill, the address lookup and
// what others then see in their nearby list.

#include <gtest/gtest.h>

#include <algorithm>

#include "ShoutoutFixture.h"
#include "app/helpers/StyleHelper.h"
#include "base/Localization.h"
#include "ui/Text.h"

namespace ridenear::app {
namespace {

using namespace testing;

class CreateShoutoutTest : public ShoutoutFixture {
  protected:
    // Signed in as a new user, the list loaded and the create screen open.
    std::shared_ptr<CreateShoutoutViewController> openCreateScreen(const std::string& name = "ola") {
        key = signUp(name);
        signInAs(key);
        launchAndLoad();
        return reopenCreateScreen();
    }
    std::shared_ptr<CreateShoutoutViewController> reopenCreateScreen() {
        EXPECT_TRUE(driver.tap(*root()->buttonShoutout));
        driver.settle();
        auto screen = createScreen();
        EXPECT_TRUE(screen);
        // The position source, started again for the screen, reports.
        moveTo(kLat, kLon);
        return screen;
    }
    std::vector<std::string> shownTexts() {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < nearby()->getItemCount(); ++i) {
            texts.push_back(nearby()->getItem({0, static_cast<int>(i)}).getText().value_or(""));
        }
        return texts;
    }
    // The service's record of the newest shoutout near the centre with this text.
    std::optional<boost::json::object> postedShoutout(const std::string& text) {
        auto r = v2("GET", "shoutouts/search/geocircle?lat=59.913898&lon=10.752200&radius=50.000000");
        const boost::json::value answer = boost::json::parse(r.body);
        for (const auto& s : answer.as_array()) {
            if (str(s.as_object().at("Description")) == text) {
                return s.as_object();
            }
        }
        return std::nullopt;
    }
    static std::string str(const boost::json::value& v) {
        return v.is_string() ? std::string(v.as_string()) : std::string();
    }
    bool hasEvent(const std::string& event) {
        auto all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }

    std::string key;
};

TEST_F(CreateShoutoutTest, APostedShoutoutShowsInTheNearbyListOfAnotherUser) {
    const std::string kari = signUp("kari");
    auto screen = openCreateScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), base::localized("create_shoutout_title"));
    EXPECT_EQ(screen->buttonSave->currentTitle(), "POST");
    EXPECT_EQ(screen->navigationItem().leftBarButtonItem(), screen->barButtonCancel);
    // The one fix is taken, and its address looked up ahead of time.
    runUntil([&] { return screen->hasRunReverseGeocoder(); });
    ASSERT_TRUE(screen->currentLocation());
    ASSERT_TRUE(screen->locationName());
    const std::string place = *screen->locationName();
    EXPECT_FALSE(place.empty());
    EXPECT_FALSE(screen->buttonSave->isEnabled());
    EXPECT_FALSE(screen->labelPlaceholder->isHidden());

    ASSERT_TRUE(driver.typeText(*screen->textViewDescription, "Lift to Drammen at five?"));
    EXPECT_TRUE(screen->labelPlaceholder->isHidden());
    EXPECT_EQ(screen->labelNumCharactersLeft->text(), "24/160");
    ASSERT_TRUE(screen->buttonSave->isEnabled());
    ASSERT_TRUE(driver.tap(*screen->buttonSave));
    EXPECT_TRUE(screen->isRunningRequest());
    EXPECT_FALSE(screen->buttonSave->isEnabled());
    EXPECT_TRUE(hasEvent("Core functionality|Post shoutout|User generated"));
    runUntil([&] { return !screen->isRunningRequest(); });
    driver.settle();
    EXPECT_TRUE(driver.presentedStack().empty());
    EXPECT_TRUE(alertTitles().empty());

    // At the service: the place and the position narrowed as sent.
    auto posted = postedShoutout("Lift to Drammen at five?");
    ASSERT_TRUE(posted);
    EXPECT_EQ(str(posted->at("LocationName")), place);
    EXPECT_NEAR(posted->at("LocationLat").to_number<double>(), kLat, 1e-5);
    EXPECT_NEAR(posted->at("LocationLon").to_number<double>(), kLon, 1e-5);
    // The root fetched the list again for its author.
    runUntil([&] {
        auto texts = shownTexts();
        return !nearby()->isRetrievingItems() &&
               std::count(texts.begin(), texts.end(), "Lift to Drammen at five?") == 1;
    });

    // Someone else near by sees it too, as a shoutout of its author.
    closeApp();
    signInAs(kari);
    launchAndLoad();
    const auto texts = shownTexts();
    ASSERT_EQ(std::count(texts.begin(), texts.end(), "Lift to Drammen at five?"), 1);
    for (std::size_t i = 0; i < nearby()->getItemCount(); ++i) {
        const NearbyEntity& item = nearby()->getItem({0, static_cast<int>(i)});
        if (item.getText() == "Lift to Drammen at five?") {
            ASSERT_TRUE(item.getPerson());
            EXPECT_EQ(item.getPerson()->username(), "ola");
        }
    }
}

TEST_F(CreateShoutoutTest, BlankAndOverlongTextsCannotBePostedAndNothingTypedIsLost) {
    auto screen = openCreateScreen();
    ASSERT_TRUE(screen);
    runUntil([&] { return screen->hasRunReverseGeocoder(); });
    const ui::Color red = StyleHelper::colorRed();
    const ui::Color dimmed = StyleHelper::colorDimmedGray();
    struct Case {
        const char* name;
        std::string text;
        bool canPost;
        std::string counter;
        bool counterRed;
    };
    const std::vector<Case> cases = {
        {"empty", "", false, "0/160", false},
        {"only blanks", "  \t  ", false, "5/160", false},
        {"one visible letter", "  x ", true, "4/160", false},
        {"160 letters", std::string(160, 'a'), true, "160/160", false},
        {"161 letters", std::string(161, 'a'), false, "161/160", true},
        // An emoji counts two, as the service counts.
        {"159 letters and an emoji", std::string(159, 'a') + "\xF0\x9F\x9A\x97", false, "161/160", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(driver.clearText(*screen->textViewDescription));
        if (!c.text.empty()) {
            ASSERT_TRUE(driver.pasteText(*screen->textViewDescription, c.text));
        }
        EXPECT_EQ(screen->textViewDescription->text(), c.text);
        EXPECT_EQ(screen->canSave(), c.canPost);
        EXPECT_EQ(screen->buttonSave->isEnabled(), c.canPost);
        EXPECT_EQ(screen->labelNumCharactersLeft->text(), c.counter);
        EXPECT_TRUE(screen->labelNumCharactersLeft->textColor() == (c.counterRed ? red : dimmed));
        EXPECT_EQ(screen->labelPlaceholder->isHidden(), !c.text.empty());
    }
    // The line-break key of an over-long text posts nothing and keeps the text.
    const int posts = http->counts("other").started;
    ASSERT_TRUE(driver.typeText(*screen->textViewDescription, "\n"));
    EXPECT_EQ(screen->textViewDescription->text(), std::string(159, 'a') + "\xF0\x9F\x9A\x97");
    EXPECT_FALSE(screen->isRunningRequest());
    EXPECT_EQ(http->counts("other").started, posts);
    EXPECT_FALSE(screen->textViewDescription->isFirstResponder());

    // A post the service refuses (the session was revoked meanwhile) keeps
    // the text and lets the user try again.
    ASSERT_TRUE(driver.clearText(*screen->textViewDescription));
    ASSERT_TRUE(driver.typeText(*screen->textViewDescription, "Ride to the airport"));
    ASSERT_EQ(service.runRevoke("ola"), 0);
    ASSERT_TRUE(driver.typeText(*screen->textViewDescription, "\n"));
    EXPECT_TRUE(screen->isRunningRequest());
    runUntil([&] { return !screen->isRunningRequest(); });
    EXPECT_EQ(screen->textViewDescription->text(), "Ride to the airport");
    EXPECT_TRUE(screen->buttonSave->isEnabled());
    EXPECT_EQ(createScreen(), screen);
    EXPECT_FALSE(postedShoutout("Ride to the airport"));

    // Cancel closes the screen without posting.
    for (const auto& alert : ui::openAlerts()) {
        driver.pressAlertButton(*alert, 0);
    }
    ASSERT_TRUE(driver.tap(*screen->barButtonCancel));
    driver.settle();
    EXPECT_TRUE(driver.presentedStack().empty());
}

TEST_F(CreateShoutoutTest, AutoFillIsTypedInLetterByLetterAndANetworkFailureOfTheLookupStopsThePost) {
    // Place names from the small fixture gazetteer, which fails for now as
    // without a network.
    services.services().geocoder = geocoder;
    services.reinstall();
    geocoder->setFailure(platform::LocationError{platform::kLocationErrorDomain,
                                                 platform::location_error::kNetwork, "offline"});
    auto screen = openCreateScreen();
    ASSERT_TRUE(screen);
    runUntil([&] { return screen->currentLocation().has_value(); });
    EXPECT_FALSE(screen->hasRunReverseGeocoder());
    EXPECT_FALSE(screen->locationName());

    // Without an address: the text without a place.
    const std::string text = base::localized("create_shoutout_text_autofill_without_location");
    ASSERT_TRUE(driver.tap(*screen->buttonAutofill));
    EXPECT_TRUE(hasEvent("Other|Auto fill shoutout text|-"));
    EXPECT_TRUE(screen->isAutoFillAnimationRunning());
    EXPECT_TRUE(screen->isAutoFilled());
    EXPECT_EQ(screen->textViewDescription->text(), text);
    EXPECT_TRUE(screen->textViewDescription->isHidden());
    EXPECT_FALSE(screen->textViewAnimationDummy->isHidden());
    EXPECT_TRUE(screen->buttonAutofill->isHidden());
    EXPECT_FALSE(screen->buttonClear->isHidden());
    EXPECT_FALSE(screen->buttonClear->isEnabled());
    EXPECT_EQ(screen->labelNumCharactersLeft->text(), "0/160");
    // Each letter comes to the main loop on its own: the shown text only grows.
    std::size_t shown = 0;
    bool grewStepwise = false;
    runUntil([&] {
        const std::size_t now = screen->textViewAnimationDummy->text().size();
        EXPECT_GE(now, shown);
        EXPECT_EQ(screen->textViewAnimationDummy->text(), text.substr(0, now));
        grewStepwise = grewStepwise || (now > 0 && now < text.size());
        shown = now;
        return !screen->isAutoFillAnimationRunning();
    });
    EXPECT_TRUE(grewStepwise);
    EXPECT_EQ(screen->textViewAnimationDummy->text(), text);
    EXPECT_TRUE(screen->textViewAnimationDummy->isHidden());
    EXPECT_FALSE(screen->textViewDescription->isHidden());
    EXPECT_TRUE(screen->buttonClear->isEnabled());
    EXPECT_EQ(screen->labelNumCharactersLeft->text(), std::to_string(ui::utf16Length(text)) + "/160");

    // Posting looks the address up first; without a network the post stops
    // and can be made again.
    const int before = http->counts("other").started;
    const int lookups = geocoder->reverseLookups();
    ASSERT_TRUE(driver.tap(*screen->buttonSave));
    EXPECT_TRUE(hasEvent("Core functionality|Post shoutout|Auto filled"));
    services.loop().runUntilIdle();
    EXPECT_EQ(geocoder->reverseLookups(), lookups + 1);
    EXPECT_FALSE(screen->isRunningRequest());
    EXPECT_TRUE(screen->buttonSave->isEnabled());
    EXPECT_EQ(http->counts("other").started, before);

    // With the network back the address is found and the post goes out with it.
    geocoder->setFailure(std::nullopt);
    ASSERT_TRUE(driver.tap(*screen->buttonSave));
    runUntil([&] { return !screen->isRunningRequest(); });
    EXPECT_EQ(screen->locationName(), "Sentrum");
    driver.settle();
    EXPECT_TRUE(driver.presentedStack().empty());
    auto posted = postedShoutout(text);
    ASSERT_TRUE(posted);
    EXPECT_EQ(str(posted->at("LocationName")), "Sentrum");
}

TEST_F(CreateShoutoutTest, AutoFillNamesTheKnownPlaceClearEmptiesAndEditingMakesTheTextTheUsers) {
    services.services().geocoder = geocoder;
    services.reinstall();
    auto screen = openCreateScreen();
    ASSERT_TRUE(screen);
    runUntil([&] { return screen->hasRunReverseGeocoder(); });
    EXPECT_EQ(screen->locationName(), "Sentrum");

    const std::string text =
        base::fillPlaceholders(base::localized("create_shoutout_text_autofill_with_location"), {"Sentrum"});
    ASSERT_TRUE(driver.tap(*screen->buttonAutofill));
    EXPECT_FALSE(driver.tap(*screen->buttonAutofill));  // hidden while it types
    runUntil([&] { return !screen->isAutoFillAnimationRunning(); });
    EXPECT_EQ(screen->textViewDescription->text(), text);

    ASSERT_TRUE(driver.tap(*screen->buttonClear));
    EXPECT_TRUE(hasEvent("Other|Clear shoutout text|-"));
    EXPECT_EQ(screen->textViewDescription->text(), "");
    EXPECT_FALSE(screen->isAutoFilled());
    EXPECT_TRUE(screen->buttonClear->isHidden());
    EXPECT_FALSE(screen->buttonAutofill->isHidden());
    EXPECT_FALSE(screen->buttonSave->isEnabled());

    // Auto-filled, then edited: the user's own text.
    ASSERT_TRUE(driver.tap(*screen->buttonAutofill));
    runUntil([&] { return !screen->isAutoFillAnimationRunning(); });
    ASSERT_TRUE(driver.typeText(*screen->textViewDescription, " Two of us."));
    EXPECT_FALSE(screen->isAutoFilled());
    EXPECT_TRUE(screen->buttonClear->isHidden());
    ASSERT_TRUE(driver.tap(*screen->buttonSave));
    EXPECT_EQ(lastEvent(), "Core functionality|Post shoutout|User generated");
    runUntil([&] { return !screen->isRunningRequest(); });
    driver.settle();
    EXPECT_TRUE(driver.presentedStack().empty());
    EXPECT_TRUE(postedShoutout(text + " Two of us."));
}

TEST_F(CreateShoutoutTest, LeavingWhileTheTextIsTypedStopsTheTyping) {
    auto screen = openCreateScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver.tap(*screen->buttonAutofill));
    ASSERT_TRUE(screen->isAutoFillAnimationRunning());
    std::weak_ptr<CreateShoutoutViewController> weak = screen;
    ASSERT_TRUE(driver.tap(*screen->barButtonCancel));
    driver.settle();
    screen.reset();
    // The screen is gone and the steps still on their way do nothing.
    EXPECT_FALSE(weak.lock());
    services.loop().runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(driver.presentedStack().empty());
}

}  // namespace
}  // namespace ridenear::app
