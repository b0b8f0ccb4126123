// Start-up, the lifecycle hand-off and the background test.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "ShellFixture.h"
#include "app/shell/BackgroundHelper.h"
#include "platform/Preferences.h"
#include "platform/SecureStore.h"
#include "platform/linux/DeviceSocialLogin.h"

namespace ridenear::app {
namespace {

using platform::SocialSessionState;
using testing::RecordingScreen;
using testing::ShellFixture;

class AppDelegateStartupTest : public ShellFixture {};

// The delegate checks compare raw pointers after casting the test delegate to each interface,
// because each client holds a weak reference typed by that interface. lock() gives null once the
// delegate is gone, so a dead delegate would also fail these checks.
TEST_F(AppDelegateStartupTest, LaunchMakesBothClientsWithTheDelegateBehindThem) {
    launch();
    ASSERT_TRUE(app->api());
    ASSERT_TRUE(app->apiV2());
    EXPECT_EQ(app->api()->delegate().lock().get(), static_cast<ApiServiceDelegate*>(app.get()));
    EXPECT_EQ(app->api()->errorDelegate().lock().get(), static_cast<ApiServiceErrorDelegate*>(app.get()));
    EXPECT_EQ(app->apiV2()->delegate().lock().get(), static_cast<ApiV2ServiceErrorDelegate*>(app.get()));
    EXPECT_EQ(ScreenHost::current(), static_cast<ScreenHost*>(app.get()));
    EXPECT_EQ(AppDelegate::current(), app.get());
    // Signed out: the version 2 client sends no key.
    EXPECT_EQ(app->apiV2()->authorizationHeader(), std::nullopt);
}

// Both stored keys, the credential-store key and the preferences copy, go on the first launch. A
// second launch must then leave this installation's own session alone, so the clean-up happens
// only once.
TEST_F(AppDelegateStartupTest, AFirstLaunchDeletesAKeyLeftByAnEarlierInstallationOnce) {
    // What a removed installation left: the key survives in the credential
    // store, and an old copy in the preferences.
    SessionStorage::setAuthKey(kAuthKey);
    SessionStorage::setPerson(person());
    services.preferences().set("AuthKey", boost::json::value("old-v1-key"));
    launch();
    // The first launch removes the key, the session and the preferences copy, and sets the checked
    // flag that stops the next launch from doing this again.
    EXPECT_FALSE(SessionStorage::getAuthKey());
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_FALSE(services.preferences().getString("AuthKey"));
    EXPECT_TRUE(SessionStorage::hasCheckedForLingeringAuthKeyFromPreviousInstall());
    EXPECT_EQ(app->apiV2()->authorizationHeader(), std::nullopt);

    // The second launch keeps what this installation stored and hands the
    // key to the version 2 client.
    signIn(false);
    // The first delegate is detached from the shared application before the second launch creates
    // a fresh one.
    ui::Application::shared().setDelegate(nullptr);
    launch();
    EXPECT_EQ(SessionStorage::getAuthKey(), kAuthKey);
    EXPECT_TRUE(SessionStorage::hasSession());
    // The version 2 client gets its header from the stored key, wrapped as Token token="…" with
    // the key between the double quotes.
    EXPECT_EQ(app->apiV2()->authorizationHeader(), std::string("Token token=\"") + kAuthKey + "\"");
}

// Uses the real device client rather than the scripted fake, so the token really is read from the
// secure store when the client is constructed.
TEST_F(AppDelegateStartupTest, AFirstLaunchForgetsASocialTokenLeftByAnEarlierInstallation) {
    // The real social-login client finds the token that a removed
    // installation left in the secure store, next to its auth key.
    services.secureStore().set("SocialAccessToken", kSocialToken);
    SessionStorage::setAuthKey(kAuthKey);
    platform::native::DeviceSocialLogin::Options options;
    // The endpoint is set to the loopback server, so any request the client made would show up in
    // server.requests().
    options.endpoint = server.url("/social");
    auto device = std::make_shared<platform::native::DeviceSocialLogin>(
        services.services().mainLoop, services.services().httpClient, services.services().secureStore,
        options, [](const auto&) {});
    // Construction alone loaded the token, so the client is already in CreatedTokenLoaded before
    // the launch.
    ASSERT_EQ(device->state(), SocialSessionState::CreatedTokenLoaded);
    services.services().socialLogin = device;
    // reinstall follows the change to the social-login entry, as it does in
    // StartsWithoutSocialLoginOrAnalytics, so the launch sees the device client.
    services.reinstall();

    launch();
    EXPECT_FALSE(services.secureStore().get("SocialAccessToken"));
    EXPECT_FALSE(SessionStorage::getAuthKey());
    // The state only has to leave CreatedTokenLoaded; the test does not fix which state it moves
    // to.
    EXPECT_NE(device->state(), SocialSessionState::CreatedTokenLoaded);
    EXPECT_TRUE(device->accessToken().empty());
    // Nothing was opened with it, nor asked of the social network.
    EXPECT_TRUE(server.requests().empty());
    // Scans every captured log line for both kAuthKey and kSocialToken.
    expectNoSecretsLogged();
}

TEST_F(AppDelegateStartupTest, ACachedSocialTokenReopensTheSessionWithoutAnyLoginScreen) {
    // A later launch of the same installation keeps the token.
    SessionStorage::setHasCheckedForLingeringAuthKeyFromPreviousInstall(true);
    social->setState(SocialSessionState::CreatedTokenLoaded);
    launch();
    EXPECT_EQ(social->closeCount(), 0);
    ASSERT_EQ(social->opens().size(), 1u);
    // The reopen must happen with no login screen. The permission list must match exactly, in this
    // order.
    EXPECT_FALSE(social->opens()[0].allowLoginUI);
    EXPECT_EQ(social->opens()[0].readPermissions,
              (std::vector<std::string>{"public_profile", "email", "user_friends"}));
}

TEST_F(AppDelegateStartupTest, NoCachedSocialTokenOpensNothing) {
    // The same scripted client serves both launches and its opens() is never cleared, so the
    // second check also covers the first launch. The delegate is detached after each pass.
    for (auto state : {SocialSessionState::Created, SocialSessionState::Closed}) {
        social->setState(state);
        launch();
        EXPECT_TRUE(social->opens().empty()) << platform::toString(state);
        ui::Application::shared().setDelegate(nullptr);
    }
}

// With both optional services removed, launching, opening URLs, moving between background and
// foreground and logging out must still work.
TEST_F(AppDelegateStartupTest, StartsWithoutSocialLoginOrAnalytics) {
    services.services().socialLogin.reset();
    services.services().analytics.reset();
    services.reinstall();
    launch();
    EXPECT_TRUE(app->api());
    EXPECT_TRUE(logs.contains("no tracking id"));
    // With no social client, no URL from outside is claimed.
    EXPECT_FALSE(ui::Application::shared().openURLFromOutside("fb123://authorize", "browser"));
    driver.sendToBackground();
    driver.bringToForeground();
    app->handleLogOut();  // nothing to close
    // The fixture's observer counts posts of kDidLogOutNotification, so a logout with nothing to
    // close still posts it exactly once.
    EXPECT_EQ(didLogOutCount, 1);
}

// The launch payload is not handed over while launching but at the first activation, with state
// Inactive and isResuming already true.
TEST_F(AppDelegateStartupTest, ALaunchNotificationIsHandedOverOnceAtTheFirstActivation) {
    ui::LaunchOptions options;
    options.remoteNotification = R"({"type":"message","ref":"user/u-9"})";
    launch(options);
    ASSERT_EQ(app->handled.size(), 1u);
    EXPECT_EQ(app->handled[0].payload, *options.remoteNotification);
    EXPECT_EQ(app->handled[0].state, ui::ApplicationState::Inactive);
    // Handed over when active, not while launching.
    EXPECT_TRUE(app->handled[0].resuming);

    driver.sendToBackground();
    driver.bringToForeground();
    // Going back to the foreground does not hand the launch notification over a second time.
    EXPECT_EQ(app->handled.size(), 1u);
}

TEST_F(AppDelegateStartupTest, NoNotificationNoHandOver) {
    launch();
    driver.sendToBackground();
    driver.bringToForeground();
    EXPECT_TRUE(app->handled.empty());
}

// Launch and every return to the foreground clear the badge, but going to the background leaves it
// alone, as the value 2 shows.
TEST_F(AppDelegateStartupTest, EveryActivationClearsTheBadge) {
    ui::Application::shared().setApplicationIconBadgeNumber(4);
    launch();
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    ui::Application::shared().setApplicationIconBadgeNumber(2);
    driver.sendToBackground();
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 2);
    driver.bringToForeground();
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
}

// Each URL from outside goes to the social client, and its handlesOpenURL answer is the return
// value. Both URLs are recorded in order, whether or not the client claims them.
TEST_F(AppDelegateStartupTest, AddressesGoToTheSocialLoginClient) {
    launch();
    social->setHandlesOpenURL(true);
    EXPECT_TRUE(ui::Application::shared().openURLFromOutside("fb123://authorize#token", "browser"));
    social->setHandlesOpenURL(false);
    EXPECT_FALSE(ui::Application::shared().openURLFromOutside("https://example.org/", "browser"));
    EXPECT_EQ(social->openedURLs(),
              (std::vector<std::string>{"fb123://authorize#token", "https://example.org/"}));
}

// Launches once and installs two recording screens that write to one shared call log: R as the
// root screen and A as the screen in front.
class AppDelegateLifecycleTest : public ShellFixture {
  protected:
    void SetUp() override {
        launch();
        root = std::make_shared<RecordingScreen>("R", calls);
        front = std::make_shared<RecordingScreen>("A", calls);
        app->setRootViewController(root);
        app->setActiveViewController(front);
    }
    // Entries such as "A:willAppear:1" hold the screen name, the call, and isResuming at the
    // moment of the call.
    std::vector<std::string> calls;
    std::shared_ptr<RecordingScreen> root;
    // Only the fixture owns these screens. ScreensThatWentAwayAreNotCalled resets them to show
    // that the delegate does not keep them alive.
    std::shared_ptr<RecordingScreen> front;
};

TEST_F(AppDelegateLifecycleTest, TheScreenInFrontSeesTheAppLeaveAndReturn) {
    // isResuming is true after launch. It is false by the time the disappear calls run, which log
    // :0, and true again before the appear calls, which log :1.
    EXPECT_TRUE(app->isResuming());
    const int activations = social->didBecomeActiveCount();

    driver.sendToBackground();
    EXPECT_EQ(calls, (std::vector<std::string>{"A:willDisappear:0", "A:didDisappear:0"}));
    EXPECT_FALSE(app->isResuming());

    calls.clear();
    driver.bringToForeground();
    // The root screen hears of the return even with another screen in front.
    EXPECT_EQ(calls, (std::vector<std::string>{"A:willAppear:1", "R:willAppear:1", "A:didAppear:1"}));
    EXPECT_TRUE(app->isResuming());
    // Each return to the foreground forwards exactly one didBecomeActive to the social client.
    EXPECT_EQ(social->didBecomeActiveCount(), activations + 1);
}

TEST_F(AppDelegateLifecycleTest, WithNoScreenInFrontOnlyTheRootHearsTheReturn) {
    app->setActiveViewController(nullptr);
    driver.sendToBackground();
    driver.bringToForeground();
    EXPECT_EQ(calls, (std::vector<std::string>{"R:willAppear:1"}));
}

TEST_F(AppDelegateLifecycleTest, ScreensThatWentAwayAreNotCalled) {
    // Destroying the fixture's screens makes the delegate's getters report null, so it holds no
    // owning references and no lifecycle event reaches them.
    front.reset();
    root.reset();
    EXPECT_EQ(app->activeViewController(), nullptr);
    EXPECT_EQ(app->rootViewController(), nullptr);
    driver.sendToBackground();
    driver.bringToForeground();
    EXPECT_TRUE(calls.empty());
}

TEST_F(AppDelegateLifecycleTest, ResigningWithoutLeavingTheForeground) {
    // Resigning and becoming active again without going to the background gives the front screen
    // only willDisappear and didAppear. The root hears nothing.
    ui::Application::shared().resignActive();
    EXPECT_FALSE(app->isResuming());
    EXPECT_FALSE(BackgroundHelper::isInBackground());  // inactive is not background
    ui::Application::shared().becomeActive();
    EXPECT_EQ(calls, (std::vector<std::string>{"A:willDisappear:0", "A:didAppear:1"}));
}

TEST_F(AppDelegateLifecycleTest, BackgroundHelperFollowsTheApplication) {
    EXPECT_FALSE(BackgroundHelper::isInBackground());
    driver.sendToBackground();
    EXPECT_TRUE(BackgroundHelper::isInBackground());
    driver.bringToForeground();
    EXPECT_FALSE(BackgroundHelper::isInBackground());
}

}  // namespace
}  // namespace ridenear::app
