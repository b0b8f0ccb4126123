// The root screen: its bar by session, the signed-in person kept fresh with
// the position logger in step, the screens it opens and hears back from,
// the first-run welcome and the tilt logo.

#include <gtest/gtest.h>

#include <numbers>

#include "NearbyFixture.h"
#include "app/helpers/StyleHelper.h"
#include "app/screens/driver/SetDriverStatusViewController.h"

namespace ridenear::app {
namespace {

using namespace testing;
using ridenear::test::ScriptedReply;

// Builds the person-fetch answer with IsAvailableNow as asked; the availability window is the same
// either way.
std::string selfAnswer(bool availableNow) {
    // Available from an hour ago for two hours, on the fixed test clock
    // (2026-01-01T12:00:00Z).
    return std::string(R"({"errorCode":0,"result":{"Pid":"me","Username":"me","NumComments":0,"IsDriver":true,)") +
           R"("IsAvailableNow":)" + (availableNow ? "true" : "false") +
           R"(,"TimeAvailableFrom":"2026-01-01T11:00:00Z","TimeAvailableTo":"2026-01-01T14:00:00Z"}})";
}

class RootScreenTest : public NearbyFixture {
  protected:
    RootScreenTest() { useService(server.url("")); }

    // Stores the session before launch and routes the person fetch to an answer that agrees with
    // the stored availability.
    void signIn(bool availableNow = false, int unread = 0) {
        Person self;
        self.setPid("me");
        self.setUsername("me");
        self.setIsAvailableNow(availableNow);
        SessionStorage::setPerson(self);
        SessionStorage::setAuthKey(std::string("key-of-me"));
        // The unread count decides which inbox icon the bar shows.
        SessionStorage::setNumUnreadInbox(unread);
        answers.set("userself", ScriptedReply::json(selfAnswer(availableNow)));
    }
    using Items = std::vector<std::shared_ptr<ui::BarButtonItem>>;
    const Items& left() { return root()->navigationItem().leftBarButtonItems(); }
    const Items& right() { return root()->navigationItem().rightBarButtonItems(); }
    // Returns the top presented screen, or the first screen of its stack when it is a navigation
    // controller. Gives nullptr when nothing is presented.
    std::shared_ptr<ui::ViewController> presentedFirstScreen() {
        auto stack = driver.presentedStack();
        if (stack.empty()) {
            return nullptr;
        }
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(stack.back());
        return nav ? nav->viewControllers().front() : stack.back();
    }

    // Declared before gate and answers, which are built from both in declaration order.
    ridenear::test::ScriptedHttpServer server;
    AnswerGate gate;
    RoutedAnswers answers{server, gate};
};

TEST_F(RootScreenTest, TheBarFollowsTheSessionTheDriversAvailabilityAndTheInbox) {
    struct Case {
        const char* name;
        bool signedIn;
        bool available;
        int unread;
    };
    const Case cases[] = {
        {"signed out", false, false, 0},
        {"signed in, read", true, false, 0},
        {"available driver, unread", true, true, 1},
    };
    // Each case starts from the session it stores. The clear at the end keeps one case's sign-in
    // out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn) {
            signIn(c.available, c.unread);
        }
        launch();
        // When signed in, the bar is checked only after the person fetch has gone out, because the
        // fetched availability can change the left button.
        runUntil([&] { return !c.signedIn || answers.count("userself") > 0; });
        auto r = root();
        EXPECT_EQ(r->title(), "Nearby");
        if (!c.signedIn) {
            EXPECT_EQ(left(), (Items{r->barButtonLogIn}));
            EXPECT_EQ(right(), (Items{r->barButtonInfo}));
            EXPECT_EQ(r->barButtonLogIn->title(), "SIGN IN");
        } else {
            // An available driver gets the active status button, then the profile button.
            EXPECT_EQ(left(), (Items{c.available ? r->barButtonSetStatusActive : r->barButtonSetStatus,
                                     r->barButtonShowProfile}));
            EXPECT_EQ(right(), (Items{r->barButtonInfo, r->barButtonGotoInbox}));
            // Unread mail picks the unread icon and draws it in its own colours instead of the bar
            // tint.
            EXPECT_EQ(r->barButtonGotoInbox->image().name(), c.unread > 0 ? "BarIcon_Inbox_Unread" : "BarIcon_Inbox");
            EXPECT_EQ(r->barButtonGotoInbox->drawsImageInOwnColours(), c.unread > 0);
        }
        // The active status button draws its own colours in every case, even when it is not on the
        // bar.
        EXPECT_TRUE(r->barButtonSetStatusActive->drawsImageInOwnColours());
        // The bar is the brand's blue.
        EXPECT_EQ(navigation()->navigationBar().barTintColor(), StyleHelper::colorVomo());
        closeApp();
        SessionStorage::clear();
    }
}

TEST_F(RootScreenTest, TheSignedInPersonIsFetchedAtMostOnceInFiveMinutesAndTheLoggerFollowsHim) {
    // The stored person is unavailable but the fetched one is available, so any change must come
    // from the fetch.
    signIn(false);
    answers.set("userself", ScriptedReply::json(selfAnswer(true)));
    launch();
    runUntil([&] { return answers.count("userself") == 1 && app->positionLogger()->isLogging(); });
    EXPECT_EQ(answers.requests("userself")[0].formFields(),
              (ridenear::test::Fields{{"authkey", "key-of-me"}}));
    EXPECT_TRUE(SessionStorage::getPerson()->isAvailableNow());
    EXPECT_EQ(left().front(), root()->barButtonSetStatusActive);
    // The logger runs with a stop time set.
    EXPECT_TRUE(app->positionLogger()->stopAt().has_value());

    answers.set("userself", ScriptedReply::json(selfAnswer(false)));
    // 299 s is one second short of five minutes, so appearing again asks for nothing.
    driver.advance(299);
    root()->viewWillAppear(false);
    driver.runUntilIdle();
    EXPECT_EQ(http->counts("userself").started, 1);
    // 2 s more makes 301 s. The fetch runs, the person is now unavailable, and the logger stops.
    driver.advance(2);
    root()->viewWillAppear(false);
    runUntil([&] { return !app->positionLogger()->isLogging(); });
    EXPECT_EQ(answers.count("userself"), 2);
    EXPECT_EQ(left().front(), root()->barButtonSetStatus);

    // A failed fetch changes nothing and is tried again on the next appearance.
    answers.set("userself", ScriptedReply::json(R"({"errorCode":20001,"errorMessage":"Oops","result":null})"));
    // Another 301 s clears the five-minute interval again.
    driver.advance(301);
    root()->viewWillAppear(false);
    runUntil([&] { return http->counts("userself").completed == 3; });
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Something went wrong|Oops"}));
    // The failed fetch did not restart the interval: the very next appearance asks again, the
    // fourth start.
    root()->viewWillAppear(false);
    driver.runUntilIdle();
    EXPECT_EQ(http->counts("userself").started, 4);
}

TEST_F(RootScreenTest, CreatingAShoutoutSignedOutOffersToSignInFirst) {
    // Each ScopedScreen puts its stub in place for that screen and records every one made, for the
    // length of the test.
    ScopedScreen<LoginStub> login(kLoginScreen);
    ScopedScreen<CreateShoutoutStub> create(kCreateShoutoutScreen);
    launch();
    ASSERT_TRUE(driver.tap(*root()->buttonShoutout));
    // The alert comes up on a later turn, so it is absent right after the tap.
    EXPECT_TRUE(ui::openAlerts().empty());  // on the next turn of the loop
    driver.runUntilIdle();
    EXPECT_TRUE(create.made.empty());
    ASSERT_EQ(alertTitles(), (std::vector<std::string>{"Sign in to post a shoutout|"}));
    EXPECT_EQ(ui::openAlerts()[0]->buttonTitles(), (std::vector<std::string>{"Not now", "Sign in now"}));
    // "Not now" closes it; "Sign in now" opens the sign-in.
    ASSERT_TRUE(driver.pressAlertButton(0));
    driver.settle();
    // Button 0, "Not now", made no sign-in screen.
    EXPECT_TRUE(login.made.empty());
    ASSERT_TRUE(driver.tap(*root()->buttonShoutout));
    driver.runUntilIdle();
    ASSERT_TRUE(driver.pressAlertButton(1));
    driver.settle();
    auto screen = std::dynamic_pointer_cast<LoginStub>(presentedFirstScreen());
    ASSERT_TRUE(screen);
    // The sign-in screen reports back to the root.
    EXPECT_EQ(screen->delegate.lock(), root());

    // Signed in, the button opens the create screen, which reports to the root.
    screen->dismissViewControllerAnimated(false);
    driver.settle();
    signIn();
    // After didLogin, the next tap goes straight to the create screen, with no alert.
    root()->didLogin();
    ASSERT_TRUE(driver.tap(*root()->buttonShoutout));
    driver.settle();
    auto created = std::dynamic_pointer_cast<CreateShoutoutStub>(presentedFirstScreen());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->delegate.lock(), root());
    EXPECT_TRUE(ui::openAlerts().empty());
}

TEST_F(RootScreenTest, TheBarButtonsOpenTheirScreensWithWhatTheyNeed) {
    ScopedScreen<LoginStub> login(kLoginScreen);
    ScopedScreen<PersonStub> people(kPersonScreen);
    ScopedScreen<PlainStub> about(kAboutScreen);
    ScopedScreen<PlainStub> inbox(kInboxScreen);
    launch();
    ASSERT_TRUE(driver.tap(*root()->barButtonLogIn));
    driver.settle();
    ASSERT_EQ(login.made.size(), 1u);
    EXPECT_EQ(login.last()->delegate.lock(), root());
    login.last()->dismissViewControllerAnimated(false);
    driver.settle();
    ASSERT_TRUE(driver.tap(*root()->barButtonInfo));
    driver.settle();
    EXPECT_EQ(presentedFirstScreen(), about.last());
    about.last()->dismissViewControllerAnimated(false);
    driver.settle();

    closeApp();
    signIn();
    launch();
    // The list is marked to be fetched again on return before any screen is opened.
    root()->refreshListWhenWeReturn();
    ASSERT_TRUE(driver.tap(*root()->barButtonSetStatus));
    driver.settle();
    auto status = std::dynamic_pointer_cast<SetDriverStatusViewController>(presentedFirstScreen());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->delegate(), root());
    status->dismissViewControllerAnimated(false);
    driver.settle();
    ASSERT_TRUE(driver.tap(*root()->barButtonShowProfile));
    driver.settle();
    auto profile = people.last();
    ASSERT_TRUE(profile);
    // The own profile opens with the pid "myself", not the stored "me", and is titled with the
    // username.
    EXPECT_EQ(profile->pid, "myself");
    EXPECT_EQ(profile->title(), "me");
    EXPECT_EQ(profile->delegate.lock(), root());
    // Coming back from the own profile fetches the list afresh.
    EXPECT_TRUE(nearby()->listIsDirty());
    EXPECT_FALSE(nearby()->lastUpdatedListAt());
    profile->dismissViewControllerAnimated(false);
    driver.settle();
    ASSERT_TRUE(driver.tap(*root()->barButtonGotoInbox));
    driver.settle();
    // The inbox is pushed onto the root's navigation stack, not presented.
    EXPECT_EQ(navigation()->topViewController(), inbox.last());
}

TEST_F(RootScreenTest, APendingFacebookLoginOrTheStartupFlagOpenTheSignInOnAppearing) {
    ScopedScreen<LoginStub> login(kLoginScreen);
    struct Case {
        const char* name;
        std::optional<std::string> token;
        bool atStartup;
        std::vector<std::string> handed;
    };
    const Case cases[] = {
        {"token waiting", "fb-token", false, {"fb-token"}},
        {"sign in at start-up", std::nullopt, true, {}},
        {"both: the screen opens once, with the token", "fb-token", true, {"fb-token"}},
    };
    // Each case launches fresh. With both a token and the flag, the sign-in opens once and gets
    // the token.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        app->setPendingFacebookLoginAccessToken(c.token);
        app->setShowLoginAtStartup(c.atStartup);
        // Called by hand after the flags are set, because launch had already made the root appear.
        root()->viewDidAppear(false);
        driver.settle();
        // Exactly one presented screen, so the two triggers never open two sign-ins.
        ASSERT_EQ(driver.presentedStack().size(), 1u);
        auto screen = std::dynamic_pointer_cast<LoginStub>(presentedFirstScreen());
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->tokens, c.handed);
        EXPECT_EQ(screen->delegate.lock(), root());
        // Both triggers are used up once the sign-in opens, so the next appearance opens nothing.
        EXPECT_FALSE(app->pendingFacebookLoginAccessToken());
        EXPECT_FALSE(app->showLoginAtStartup());
        closeApp();
    }
}

TEST_F(RootScreenTest, TheWelcomeScreenShowsOnTheFirstRunOnly) {
    ScopedScreen<PlainStub> welcome(kWelcomeScreen);
    // The first-run mark is cleared before launch.
    SessionStorage::setHasRunPreviously(false);
    launch();
    ASSERT_EQ(welcome.made.size(), 1u);
    EXPECT_EQ(driver.presentedStack().back(), welcome.last());
    EXPECT_TRUE(SessionStorage::hasRunPreviously());
    closeApp();
    // The second launch finds the mark set by the first, so no new welcome is made.
    launch();
    EXPECT_EQ(welcome.made.size(), 1u);
}

TEST_F(RootScreenTest, TheRootIsTheDelegatesRootScreenWhileItShowsAndAnswersSignOutAndEditProfile) {
    ScopedScreen<PlainStub> inbox(kInboxScreen);
    ScopedScreen<PlainStub> editor(kEditProfileScreen);
    signIn();
    launch();
    EXPECT_EQ(app->rootViewController(), root());
    moveTo(kLat, kLon);
    waitForRefresh(1);
    // Kept so the refetch after sign-out is measured from here.
    const int fetched = answers.count("drivers");

    // Signing out anywhere: the bar and the list follow.
    app->handleLogOut();
    // The bar changes at once on sign-out, before the list refetch ends.
    EXPECT_EQ(left(), (Items{root()->barButtonLogIn}));
    runUntil([&] { return answers.count("drivers") == fetched + 1 && !nearby()->isRetrievingItems(); });
    // The refetch after sign-out sends no authkey field.
    for (const auto& [key, value] : answers.requests("drivers").back().formFields()) {
        EXPECT_NE(key, "authkey");
    }

    // The profile editor asked for from elsewhere.
    platform::notifications().post(kShowEditProfileNotification);
    driver.settle();
    EXPECT_EQ(presentedFirstScreen(), editor.last());
    // Opening the editor marks the list dirty.
    EXPECT_TRUE(nearby()->listIsDirty());
    editor.last()->dismissViewControllerAnimated(false);
    driver.settle();

    // Covered by a pushed screen, the root is no longer the delegate's root
    // screen and the bar loses its blue.
    root()->performSegueWithIdentifier(RootViewController::kShowInbox, nullptr);
    driver.settle();
    // While a pushed screen covers the root, the app delegate reports no root screen.
    EXPECT_EQ(app->rootViewController(), nullptr);
    EXPECT_NE(navigation()->navigationBar().barTintColor(), StyleHelper::colorVomo());
    ASSERT_TRUE(driver.tapBack());
    driver.settle();
    EXPECT_EQ(app->rootViewController(), root());
    EXPECT_EQ(navigation()->navigationBar().barTintColor(), StyleHelper::colorVomo());
}

TEST_F(RootScreenTest, ReportsOfOtherScreensReachTheList) {
    launch();
    moveTo(kLat, kLon);
    waitForRefresh(1);
    struct Case {
        const char* name;
        std::function<void(RootViewController&)> report;
        bool fetches;
    };
    // A default Shoutout is enough; only the report itself matters.
    Shoutout created;
    const Case cases[] = {
        {"signed in", [](RootViewController& r) { r.didLogin(); }, true},
        {"status set", [](RootViewController& r) { r.didSetStatus(true); }, true},
        {"shoutout created", [&](RootViewController& r) { r.didCreateChoutout(created); }, true},
        {"signed out on a profile", [](RootViewController& r) { r.didLogOut(); }, true},
        {"profile picture changed", [](RootViewController& r) { r.didChangeProfileImage(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = answers.count("drivers");
        c.report(*root());
        // A report that fetches starts the refresh at once, before the run loop turns.
        EXPECT_EQ(nearby()->isRetrievingItems(), c.fetches);
        runUntil([&] { return !nearby()->isRetrievingItems(); });
        EXPECT_EQ(answers.count("drivers"), before + (c.fetches ? 1 : 0));
    }
    // The picture change only marks the list to be fetched when the root shows again.
    EXPECT_TRUE(nearby()->listIsDirty());
    // The picture change also clears the update time, so the list has no age.
    EXPECT_FALSE(nearby()->lastUpdatedListAt());
}

TEST_F(RootScreenTest, TurningThePhoneSidewaysShowsTheLogoAtFullBrightnessUntilItIsTurnedBack) {
    launch();
    ui::Screen& screen = ui::Screen::mainScreen();
    ui::Application& application = ui::Application::shared();
    // 0.4 is the brightness that must come back later.
    screen.setBrightness(0.4);
    auto r = root();

    driver.rotate(ui::DeviceOrientation::LandscapeLeft);
    driver.runUntilIdle();
    EXPECT_TRUE(r->isTiltLogoShowing());
    // The logo goes onto the window itself, above the navigation bar.
    EXPECT_EQ(r->viewLogoTilt->superview().get(), window.get());
    EXPECT_TRUE(r->prefersStatusBarHidden());
    EXPECT_TRUE(application.isStatusBarHidden());
    EXPECT_TRUE(application.isIdleTimerDisabled());
    EXPECT_EQ(lastEvent(), "Other|Show tilt logo|Constant");
    // The brightness stays at 0.4 until the 0.4 s fade-in ends.
    EXPECT_FLOAT_EQ(static_cast<float>(screen.brightness()), 0.4f);  // raised once the fade-in ends
    driver.advance(0.4);
    EXPECT_DOUBLE_EQ(screen.brightness(), 1.0);
    // oldBrightness keeps 0.4 as the value to restore.
    EXPECT_FLOAT_EQ(r->oldBrightness(), 0.4f);
    EXPECT_NEAR(r->viewLogoTiltText->transform().rotationAngle(), std::numbers::pi / 2, 1e-9);
    // The picture turns about z once every 30 s, forever, each turn adding to the last.
    auto turning = r->viewLogoTiltImage->layer().animationForKey(RootViewController::kRotationAnimationKey);
    ASSERT_TRUE(turning);
    EXPECT_EQ(turning->keyPath, "transform.rotation.z");
    EXPECT_DOUBLE_EQ(turning->duration, 30);
    EXPECT_TRUE(turning->repeatsForever());
    EXPECT_TRUE(turning->cumulative);

    // The other side: only the lettering turns. Upside down: nothing.
    const auto shown = events().size();
    driver.rotate(ui::DeviceOrientation::LandscapeRight);
    driver.runUntilIdle();
    EXPECT_NEAR(r->viewLogoTiltText->transform().rotationAngle(), -std::numbers::pi / 2, 1e-9);
    driver.rotate(ui::DeviceOrientation::PortraitUpsideDown);
    driver.runUntilIdle();
    EXPECT_TRUE(r->isTiltLogoShowing());
    EXPECT_EQ(events().size(), shown);

    // The strobe, toggled on the logo, is remembered.
    ASSERT_TRUE(driver.tapView(*r->viewLogoTilt));
    driver.runUntilIdle();
    EXPECT_TRUE(SessionStorage::isStrobeOn());
    EXPECT_EQ(lastEvent(), "Other|Toggle pulsate tilt logo|On");
    // With the strobe on, the container carries animations.
    EXPECT_TRUE(r->viewLogoTiltContainer->layer().hasAnimations());

    // Upright again: the brightness comes back at once, the logo fades out.
    driver.rotate(ui::DeviceOrientation::Portrait);
    driver.runUntilIdle();
    EXPECT_FALSE(r->isTiltLogoShowing());
    // Upright again, the brightness returns to 0.4 without waiting for the fade.
    EXPECT_FLOAT_EQ(static_cast<float>(screen.brightness()), 0.4f);
    EXPECT_FALSE(application.isIdleTimerDisabled());
    EXPECT_FALSE(application.isStatusBarHidden());
    EXPECT_EQ(lastEvent(), "Other|Hide tilt logo|-");
    EXPECT_TRUE(r->viewLogoTilt->superview());
    // After 0.4 s the fade-out ends and the logo leaves the window.
    driver.advance(0.4);
    EXPECT_FALSE(r->viewLogoTilt->superview());

    // Sideways again with the strobe on; then the root leaves the screen:
    // the logo goes at once and the first brightness is restored.
    screen.setBrightness(0.7);
    // The brightness was set to 0.7 while upright, but the saved value stays 0.4 from the first
    // tilt, so leaving restores 0.4, not 0.7.
    driver.rotate(ui::DeviceOrientation::LandscapeRight);
    driver.settle();
    EXPECT_EQ(lastEvent(), "Other|Show tilt logo|Pulsating");
    EXPECT_DOUBLE_EQ(screen.brightness(), 1.0);
    // viewDidDisappear removes the logo and its animations at once, with no fade.
    r->viewDidDisappear(false);
    EXPECT_FALSE(r->isTiltLogoShowing());
    EXPECT_FALSE(r->viewLogoTilt->superview());
    EXPECT_FLOAT_EQ(static_cast<float>(screen.brightness()), 0.4f);
    EXPECT_FALSE(r->viewLogoTiltContainer->layer().hasAnimations());
    // The device is still sideways; the logo went because the root left the screen.
    ASSERT_TRUE(ui::Device::currentDevice().orientation() == ui::DeviceOrientation::LandscapeRight);
}

}  // namespace
}  // namespace ridenear::app
