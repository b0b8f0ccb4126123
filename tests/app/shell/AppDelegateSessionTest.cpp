// Signing in and out, and the social-login session kept in step.

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "platform/SecureStore.h"

namespace ridenear::app {
namespace {

using platform::SocialErrorCategory;
using platform::SocialLoginError;
using platform::SocialSessionState;
using testing::ShellFixture;
using testing::TokenScreen;

class AppDelegateSessionTest : public ShellFixture {
  protected:
    // An installation that has started before: the first start's clean-up
    // (which closes the social-login session too) is behind it.
    void SetUp() override {
        // With the flag set before launch, the first-start clean-up is skipped. That clean-up
        // would close the social session and throw off the close counts the tests check.
        SessionStorage::setHasCheckedForLingeringAuthKeyFromPreviousInstall(true);
        launch();
    }

    // The exact header the version 2 client must send: the key inside quotes after "Token token=".
    std::string authorization() const { return std::string("Token token=\"") + kAuthKey + "\""; }
    std::shared_ptr<ui::AlertView> onlyAlert() const {
        auto open = alerts();
        EXPECT_EQ(open.size(), 1u);
        return open.empty() ? nullptr : open.back();
    }
    // Opens the social-login session as the login screen's button does and
    // lets the client report `state`.
    void openAndReport(SocialSessionState state, std::optional<SocialLoginError> error = std::nullopt) {
        // The social client is asked to open with its login UI allowed. The fake then reports
        // `state` with the token, and runUntilIdle delivers the resulting handlers before any
        // assertion.
        app->openFacebookSession(true);
        social->changeState(state, std::move(error), std::string(kSocialToken));
        driver.runUntilIdle();
    }
    static SocialLoginError error(SocialErrorCategory category, bool notify = false,
                                  std::string userMessage = {}, std::string parsed = {}) {
        SocialLoginError e;
        e.category = category;
        e.shouldNotifyUser = notify;
        e.userMessage = std::move(userMessage);
        e.description = "social login failed";
        // The app reads the text for Server and Retry errors from this raw JSON, at
        // body.error.message.
        e.parsedJsonResponse = std::move(parsed);
        return e;
    }
    // Sends a version 1 call that is sure to reach the server and waits for
    // it: everything sent before it has arrived by then.
    void flushRequests() {
        bool done = false;
        // Requests reach the server in order, so once this call has answered, every earlier
        // request has been received.
        auto languages = app->api()->getLanguages([&](const ApiRequestStatus&, auto) {
            done = true;
            return true;
        });
        runUntil([&] { return done; });
    }
    // The query of each received request, in order: the version 1 action names.
    std::vector<std::string> actions() const {
        std::vector<std::string> names;
        for (const auto& r : server.requests()) {
            names.push_back(r.query);
        }
        return names;
    }
};

TEST_F(AppDelegateSessionTest, SignInStoresTheSessionAndHandsTheKeyToVersionTwo) {
    // The true argument marks the session as opened through social login, as
    // hasLoggedInUsingFacebook then shows.
    app->handleLogin(person("p-7", "kari"), kAuthKey, true);
    EXPECT_TRUE(SessionStorage::hasSession());
    EXPECT_EQ(services.secureStore().get(SessionStorage::authKeyItemName()), kAuthKey);
    EXPECT_EQ(SessionStorage::getPerson()->username(), "kari");
    EXPECT_TRUE(SessionStorage::hasLoggedInUsingFacebook());
    EXPECT_EQ(app->apiV2()->authorizationHeader(), authorization());
    expectNoSecretsLogged();
}

TEST_F(AppDelegateSessionTest, SignOutUndoesItAllAndIsHarmlessTwice) {
    signIn(true);
    SessionStorage::setStrobeOn(true);
    SessionStorage::setFacebookSessionStatusCheckedAt(services.loop().now());
    // Sign-out closes the social session and clears the stored session, key, person, social-login
    // flag and version 2 header.
    app->handleLogOut();
    EXPECT_EQ(social->closeCount(), 1);
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_FALSE(services.secureStore().get(SessionStorage::authKeyItemName()));
    EXPECT_FALSE(SessionStorage::getPerson());
    EXPECT_FALSE(SessionStorage::hasLoggedInUsingFacebook());
    EXPECT_EQ(app->apiV2()->authorizationHeader(), std::nullopt);
    EXPECT_EQ(didLogOutCount, 1);
    // Kept across sign-outs.
    EXPECT_TRUE(SessionStorage::isStrobeOn());
    EXPECT_TRUE(SessionStorage::getFacebookSessionStatusCheckedAt());

    // A second sign-out runs the whole routine again, closing and counting once more, and shows no
    // alert.
    app->handleLogOut();
    EXPECT_EQ(didLogOutCount, 2);
    EXPECT_EQ(social->closeCount(), 2);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(AppDelegateSessionTest, ForcedSignOutTellsTheUserWhenThereWasSomethingToEnd) {
    struct Case {
        bool signedIn;
        bool always;
        bool alert;
    };
    // An alert appears unless there was no session and `always` is false. Each of the four rounds
    // runs the sign-out, which gives the total of 4.
    for (const Case c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true},
                         Case{true, true, true}}) {
        if (c.signedIn) {
            signIn(false);
        }
        app->logOutAndNotify(c.always);
        EXPECT_FALSE(SessionStorage::hasSession());
        if (c.alert) {
            auto alert = onlyAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), base::localized("generic_alert_title_logged_out"));
            EXPECT_EQ(alert->message(), std::nullopt);
        } else {
            EXPECT_TRUE(alerts().empty()) << c.signedIn << c.always;
        }
        closeAlerts();
    }
    EXPECT_EQ(didLogOutCount, 4);
}

TEST_F(AppDelegateSessionTest, OpeningAsksForTheReadPermissionsInOrder) {
    app->openFacebookSession(true);
    ASSERT_EQ(social->opens().size(), 1u);
    EXPECT_TRUE(social->opens()[0].allowLoginUI);
    EXPECT_EQ(social->opens()[0].readPermissions,
              (std::vector<std::string>{"public_profile", "email", "user_friends"}));
}

TEST_F(AppDelegateSessionTest, EverySocialErrorSignsOutAPasswordSessionWithItsOwnAlert) {
    const std::string graph = R"({"body":{"error":{"message":"Token revoked","code":190}}})";
    struct Case {
        const char* name;
        SocialLoginError error;
        std::optional<std::string> title;  // none: no alert
        std::optional<std::string> message;
    };
    const std::string fbTitle = base::localized("facebook_alert_title_error");
    const Case cases[] = {
        {"told", error(SocialErrorCategory::Permissions, true, "Allow the app in your settings"), fbTitle,
         "Allow the app in your settings"},
        {"cancelled", error(SocialErrorCategory::UserCancelled), std::nullopt, std::nullopt},
        {"reopen", error(SocialErrorCategory::AuthenticationReopenSession),
         base::localized("generic_alert_title_logged_out"), std::nullopt},
        {"graph", error(SocialErrorCategory::Server, false, "", graph), fbTitle,
         base::fillPlaceholders(base::localized("facebook_alert_message_error"), {"Token revoked"})},
        {"graph unreadable", error(SocialErrorCategory::Server, false, "", "{not json"), fbTitle,
         base::fillPlaceholders(base::localized("facebook_alert_message_error"), {})},
        {"graph without text",
         error(SocialErrorCategory::Retry, false, "", R"({"body":{"error":{"message":5}}})"), fbTitle,
         base::fillPlaceholders(base::localized("facebook_alert_message_error"), {})},
    };
    // The message must hold a placeholder. Otherwise the filled and the empty versions would be
    // equal, and those cases could not be told apart.
    ASSERT_NE(base::localized("facebook_alert_message_error").find("%@"), std::string::npos);
    for (const auto& c : cases) {
        signIn(false);
        // Reset each round, so exactly one sign-out is expected per case.
        didLogOutCount = 0;
        // Every category signs out a password session, including a user cancel. The category only
        // chooses the alert: the user message when the user is to be told, none for a cancel, the
        // logged-out title for reopen, and the parsed text in the placeholder for Server and
        // Retry.
        openAndReport(SocialSessionState::ClosedLoginFailed, c.error);
        EXPECT_FALSE(SessionStorage::hasSession()) << c.name;
        EXPECT_EQ(didLogOutCount, 1) << c.name;
        if (c.title) {
            auto alert = onlyAlert();
            ASSERT_TRUE(alert) << c.name;
            EXPECT_EQ(alert->title(), c.title) << c.name;
            EXPECT_EQ(alert->message(), c.message) << c.name;
        } else {
            EXPECT_TRUE(alerts().empty()) << c.name;
        }
        closeAlerts();
    }
    EXPECT_FALSE(base::localized("facebook_alert_message_error").empty());
}

TEST_F(AppDelegateSessionTest, AClosedSessionSignsOutBeforeTheAlertAnOpenOneAfter) {
    // Closed with an error: out at once, then the alert.
    signIn(true);
    openAndReport(SocialSessionState::Closed, error(SocialErrorCategory::AuthenticationReopenSession));
    // Counts the alerts open at each sign-out: 0 when the session is closed, so the sign-out comes
    // first; 1 when it stays open, so the alert comes first.
    EXPECT_EQ(alertsOpenAtLogOut, (std::vector<std::size_t>{0}));
    EXPECT_EQ(alerts().size(), 1u);
    closeAlerts();

    // An error while the session stays open: the alert first, then out.
    signIn(true);
    alertsOpenAtLogOut.clear();
    openAndReport(SocialSessionState::Open, error(SocialErrorCategory::AuthenticationReopenSession));
    EXPECT_EQ(alertsOpenAtLogOut, (std::vector<std::size_t>{1}));
    EXPECT_FALSE(SessionStorage::hasSession());
    // Each sign-out closes the social session once, two in all.
    EXPECT_EQ(social->closeCount(), 2);
}

TEST_F(AppDelegateSessionTest, ARefreshedTokenOfASocialSessionGoesToTheService) {
    signIn(true);
    openAndReport(SocialSessionState::OpenTokenExtended);
    // The first wait catches the connect request; flushRequests then proves nothing else follows.
    // That makes exactly two requests, connect and then getlanguages.
    ASSERT_TRUE(server.waitForRequests(1));
    flushRequests();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "connectfacebook");
    EXPECT_EQ(requests[0].formFields(), (test::Fields{{"authkey", kAuthKey}, {"accesstoken", kSocialToken}}));
    EXPECT_TRUE(alerts().empty());
    expectNoSecretsLogged();
}

TEST_F(AppDelegateSessionTest, ARefreshedTokenOfAPasswordSessionSendsNothing) {
    signIn(false);
    // A password session sends no connect when its token is extended, and neither does a
    // signed-out state.
    openAndReport(SocialSessionState::OpenTokenExtended);
    // Signed out, too: nothing to connect.
    app->handleLogOut();
    social->changeState(SocialSessionState::OpenTokenExtended, std::nullopt, std::string(kSocialToken));
    driver.runUntilIdle();
    flushRequests();
    // Only flushRequests's own call arrived, and no token was left pending.
    EXPECT_EQ(actions(), (std::vector<std::string>{"getlanguages"}));
    EXPECT_FALSE(app->pendingFacebookLoginAccessToken());
}

TEST_F(AppDelegateSessionTest, AFailedConnectIsShownAndTheSessionStays) {
    signIn(true);
    server.enqueue(
        test::ScriptedReply::json(R"({"errorCode":30500,"errorMessage":"That Facebook account is taken"})"));
    openAndReport(SocialSessionState::OpenTokenExtended);
    runUntil([&] { return !alerts().empty(); });
    EXPECT_EQ(onlyAlert()->title(), "That Facebook account is taken");
    EXPECT_TRUE(SessionStorage::hasSession());
    EXPECT_EQ(social->closeCount(), 0);
}

TEST_F(AppDelegateSessionTest, AnOpenedSessionWithoutAServiceSessionGoesToTheLoginScreen) {
    auto login = std::make_shared<TokenScreen>();
    app->setActiveViewController(login);
    openAndReport(SocialSessionState::Open);
    // With no service session, the opened token goes straight to the login screen in front and
    // nothing is left pending.
    EXPECT_EQ(login->tokens, (std::vector<std::string>{kSocialToken}));
    EXPECT_FALSE(app->pendingFacebookLoginAccessToken());
    expectNoSecretsLogged();
}

TEST_F(AppDelegateSessionTest, WithAnotherScreenInFrontTheTokenWaitsForTheRootScreen) {
    auto other = std::make_shared<ui::ViewController>();
    app->setActiveViewController(other);
    openAndReport(SocialSessionState::Open);
    // Any screen other than the login screen makes the token wait as pending.
    EXPECT_EQ(app->pendingFacebookLoginAccessToken(), kSocialToken);

    // No screen at all: it waits too.
    app->setPendingFacebookLoginAccessToken(std::nullopt);
    app->setActiveViewController(nullptr);
    openAndReport(SocialSessionState::Open);
    EXPECT_EQ(app->pendingFacebookLoginAccessToken(), kSocialToken);
    expectNoSecretsLogged();
}

TEST_F(AppDelegateSessionTest, AnOpenedSessionWhileSignedInChangesNothing) {
    signIn(true);
    auto login = std::make_shared<TokenScreen>();
    app->setActiveViewController(login);
    // While signed in, none of these states hands on a token or sends a request. Only
    // flushRequests's call reaches the server.
    for (auto state :
         {SocialSessionState::Open, SocialSessionState::CreatedOpening, SocialSessionState::Closed}) {
        openAndReport(state);
    }
    flushRequests();
    EXPECT_TRUE(login->tokens.empty());
    EXPECT_FALSE(app->pendingFacebookLoginAccessToken());
    EXPECT_TRUE(SessionStorage::hasSession());
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(actions(), (std::vector<std::string>{"getlanguages"}));
}

TEST_F(AppDelegateSessionTest, ThePingAsksTheSocialNetworkOrSignsOut) {
    signIn(true);
    // Only Open and OpenTokenExtended send a request to the social network; the four states after
    // them do nothing and keep the session.
    for (auto state : {SocialSessionState::Open, SocialSessionState::OpenTokenExtended}) {
        social->setState(state);
        app->pingFacebookSessionStatus();
    }
    EXPECT_EQ(social->meRequestCount(), 2);
    EXPECT_TRUE(SessionStorage::hasSession());

    for (auto state : {SocialSessionState::CreatedOpening, SocialSessionState::Closed,
                       SocialSessionState::CreatedTokenLoaded, SocialSessionState::ClosedLoginFailed}) {
        social->setState(state);
        app->pingFacebookSessionStatus();
        EXPECT_TRUE(SessionStorage::hasSession()) << platform::toString(state);
    }
    EXPECT_TRUE(alerts().empty());

    // Facebook has no session at all: out, and the user is told.
    social->setState(SocialSessionState::Created);
    app->pingFacebookSessionStatus();
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_EQ(onlyAlert()->title(), base::localized("generic_alert_title_logged_out"));
    EXPECT_EQ(social->meRequestCount(), 2);
}

TEST_F(AppDelegateSessionTest, ThePingNeedsASocialSession) {
    social->setState(SocialSessionState::Created);
    // Signed out, or signed in with a password, the ping does nothing, even in Created.
    app->pingFacebookSessionStatus();
    signIn(false);
    app->pingFacebookSessionStatus();
    EXPECT_TRUE(SessionStorage::hasSession());
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(didLogOutCount, 0);
}

TEST_F(AppDelegateSessionTest, TheDailyCheckRunsAtMostOnceADay) {
    social->setState(SocialSessionState::Open);
    // Without a session opened with Facebook nothing is checked or stored.
    app->checkFacebookSessionIfDue();
    signIn(false);
    app->checkFacebookSessionIfDue();
    EXPECT_EQ(social->meRequestCount(), 0);
    EXPECT_FALSE(SessionStorage::getFacebookSessionStatusCheckedAt());

    signIn(true);
    app->checkFacebookSessionIfDue();
    EXPECT_EQ(social->meRequestCount(), 1);
    EXPECT_EQ(SessionStorage::getFacebookSessionStatusCheckedAt(), services.loop().now());

    // Exactly 86400 s is not due; the check needs strictly more than a day.
    driver.advance(86400.0);
    app->checkFacebookSessionIfDue();
    EXPECT_EQ(social->meRequestCount(), 1);  // a day exactly is not more than a day

    // The stored time survives a sign-out.
    app->handleLogOut();
    social->setState(SocialSessionState::Open);
    signIn(true);
    app->checkFacebookSessionIfDue();
    EXPECT_EQ(social->meRequestCount(), 1);

    // 86400.5 s after the stored time: due.
    driver.advance(0.5);
    app->checkFacebookSessionIfDue();
    EXPECT_EQ(social->meRequestCount(), 2);

    // Removing the stored time allows the next check at once.
    SessionStorage::setFacebookSessionStatusCheckedAt(std::nullopt);
    // With no stored time the check is due at once.
    app->checkFacebookSessionIfDue();
    EXPECT_EQ(social->meRequestCount(), 3);
}

TEST_F(AppDelegateSessionTest, ATokenThatNoLongerHoldsEndsTheSessionThroughTheDailyCheck) {
    social->setState(SocialSessionState::CreatedTokenLoaded);
    ui::Application::shared().setDelegate(nullptr);
    signIn(true);
    launch();  // reopens the cached session silently
    // Reported Open while signed in, which leaves the session in place, as in
    // AnOpenedSessionWhileSignedInChangesNothing.
    social->changeState(SocialSessionState::Open, std::nullopt, std::string(kSocialToken));
    driver.runUntilIdle();
    ASSERT_TRUE(SessionStorage::hasSession());

    app->checkFacebookSessionIfDue();
    ASSERT_EQ(social->meRequestCount(), 1);
    // The social network refuses the token; its client reports it.
    social->changeState(SocialSessionState::Closed, error(SocialErrorCategory::AuthenticationReopenSession));
    driver.runUntilIdle();
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_EQ(onlyAlert()->title(), base::localized("generic_alert_title_logged_out"));
    EXPECT_EQ(didLogOutCount, 1);
}

}  // namespace
}  // namespace ridenear::app
