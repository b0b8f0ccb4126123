// The login, welcome and about screens against the reference service: a
// real program with a real SQLite file, over HTTP on loopback. The social
// sign-in is the device login of the Linux client against the service's
// social-login stand-in, approved or denied with its command line.

#include <gtest/gtest.h>

#include <algorithm>

#include "../nearby/NearbyFixture.h"
#include "app/screens/onboarding/InfoViewController.h"
#include "app/screens/onboarding/LoginViewController.h"
#include "app/screens/onboarding/WelcomeViewController.h"
#include "base/Localization.h"
#include "platform/linux/DeviceSocialLogin.h"
#include "service/ServiceHarness.h"

namespace ridenear::app {
namespace {

using namespace testing;

constexpr const char* kUsername = "rider";
constexpr const char* kPassword = "Right-Horse-Battery";
// The service locks a username after this many failed sign-ins in a row.
constexpr int kMaxFailures = 3;

class OnboardingEndToEndTest : public NearbyFixture {
  protected:
    OnboardingEndToEndTest() {
        useService(baseUrl());
        auto& s = services.services();
        platform::native::DeviceSocialLogin::Options options;
        options.endpoint = baseUrl() + "/social";
        social = std::make_shared<platform::native::DeviceSocialLogin>(s.mainLoop, s.httpClient,
                                                                       s.secureStore, options, nullptr);
        s.socialLogin = social;
        services.reinstall();
        // The service keeps the real time.
        services.loop().setWallTime(std::chrono::system_clock::now());
        EXPECT_TRUE(service.addUser(kUsername, kPassword));
    }
    ~OnboardingEndToEndTest() override { ui::Application::shared().setURLHandlers(nullptr, nullptr); }

    std::string baseUrl() { return "http://127.0.0.1:" + std::to_string(service.process().port()); }

    // The first screen of what is presented on top (none when nothing is).
    std::shared_ptr<ui::ViewController> presentedTop() {
        auto stack = driver.presentedStack();
        if (stack.empty()) {
            return nullptr;
        }
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(stack.back());
        return nav ? nav->topViewController() : stack.back();
    }
    template <typename Screen>
    std::shared_ptr<Screen> presented() {
        return std::dynamic_pointer_cast<Screen>(presentedTop());
    }

    // Opens the login screen with the root's sign-in button.
    std::shared_ptr<LoginViewController> openLogin() {
        EXPECT_TRUE(driver.tap(*root()->barButtonLogIn));
        driver.settle();
        auto login = presented<LoginViewController>();
        EXPECT_TRUE(login);
        return login;
    }
    void typeCredentials(LoginViewController& login, const std::string& username,
                         const std::string& password) {
        driver.clearText(*login.textFieldUsername);
        driver.clearText(*login.textFieldPassword);
        EXPECT_TRUE(driver.typeText(*login.textFieldUsername, username));
        EXPECT_TRUE(driver.typeText(*login.textFieldPassword, password));
    }
    // Taps the log-in button and waits for the service's answer to be shown.
    void signInAndWait(LoginViewController& login) {
        ASSERT_TRUE(driver.tap(*login.buttonLogIn));
        runUntil([&] { return http->inFlight() == 0 && (!ui::openAlerts().empty() || !presentedTop()); });
        driver.settle();
    }
    // Starts the social sign-in and waits until its prompt shows.
    void startSocialSignIn(LoginViewController& login) {
        ASSERT_TRUE(driver.tap(*login.buttonLogInFacebook));
        runUntil([&] { return login.socialLoginPrompt().has_value(); });
    }
    int runSocial(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"social"};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--data", service.dataDir().string()});
        std::string out;
        const int status = service::test::runBinary(all, "", &out);
        EXPECT_EQ(status, 0) << out;
        return status;
    }
    // Lets the client ask again (its interval is 5 seconds) and waits until
    // the sign-in has gone as far as it can.
    void pollOnce() {
        driver.advance(5.5);
        runUntil([&] { return http->inFlight() == 0 && !social->accessToken().empty(); });
        runUntil([&] { return http->inFlight() == 0; });
        driver.settle();
        runUntil([&] { return http->inFlight() == 0; });
        driver.settle();
    }

    service::test::ServiceFixture service{
        {"--password-cost", "minimum", "--login-max-failures", std::to_string(kMaxFailures)}};
    std::shared_ptr<platform::native::DeviceSocialLogin> social;
};

TEST_F(OnboardingEndToEndTest, TheRightPasswordSignsInAndSigningOutEndsTheSession) {
    launch();
    auto login = openLogin();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->title(), "Sign in");
    EXPECT_EQ(login->buttonLogIn->currentTitle(), "SIGN IN");
    EXPECT_EQ(login->buttonLogInFacebook->currentTitle(), "SIGN IN WITH FACEBOOK");
    EXPECT_EQ(login->textFieldUsername->placeholder(), "Username");
    EXPECT_TRUE(login->textFieldPassword->isSecureTextEntry());

    // The return key goes from the username to the password, and from
    // there it signs in.
    ASSERT_TRUE(driver.typeText(*login->textFieldUsername, kUsername));
    ASSERT_TRUE(driver.pressReturn(*login->textFieldUsername));
    EXPECT_TRUE(login->textFieldPassword->isFirstResponder());
    ASSERT_TRUE(driver.typeText(*login->textFieldPassword, kPassword));
    ASSERT_TRUE(driver.pressReturn(*login->textFieldPassword));
    runUntil([&] { return SessionStorage::hasSession() && http->inFlight() == 0; });
    driver.settle();

    EXPECT_FALSE(presentedTop()) << "the login screen closes";
    EXPECT_TRUE(ui::openAlerts().empty()) << alertTitles().front();
    ASSERT_TRUE(SessionStorage::getPerson());
    EXPECT_EQ(SessionStorage::getPerson()->username(), kUsername);
    EXPECT_FALSE(SessionStorage::hasLoggedInUsingFacebook());
    EXPECT_FALSE(login->progressOverlay()) << "a password sign-in shows no progress overlay";
    const auto events = this->events();
    EXPECT_NE(std::find(events.begin(), events.end(), "Login|Log in username/password|-"), events.end());
    // The root heard of it: its bar is the signed-in one.
    const auto& left = root()->navigationItem().leftBarButtonItems();
    EXPECT_NE(std::find(left.begin(), left.end(), root()->barButtonShowProfile), left.end());
    // The key works at the service.
    EXPECT_EQ(
        service::test::errorCode(service.call("getuserself", {{"authkey", *SessionStorage::getAuthKey()}})),
        0);

    // Signing out: the session is gone and the bar offers to sign in again.
    app->handleLogOut();
    driver.settle();
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_EQ(root()->navigationItem().leftBarButtonItems(),
              std::vector<std::shared_ptr<ui::BarButtonItem>>{root()->barButtonLogIn});
}

TEST_F(OnboardingEndToEndTest, AWrongPasswordAndALockedAccountShowTheServicesTexts) {
    launch();
    auto login = openLogin();
    ASSERT_TRUE(login);

    // Empty fields block the sign-in; nothing goes to the service.
    typeCredentials(*login, "", kPassword);
    ASSERT_TRUE(driver.pressReturn(*login->textFieldPassword));
    typeCredentials(*login, kUsername, "");
    ASSERT_TRUE(driver.tap(*login->buttonLogIn));
    driver.runUntilIdle();
    EXPECT_EQ(http->counts("other").started, 0);

    for (int attempt = 1; attempt <= kMaxFailures; ++attempt) {
        typeCredentials(*login, kUsername, "wrong password");
        signInAndWait(*login);
        EXPECT_EQ(alertTitles(), std::vector<std::string>{"Wrong username or password.|"}) << attempt;
        ASSERT_TRUE(driver.pressAlertButton(0));
        driver.settle();
        EXPECT_EQ(presentedTop(), login) << "the screen stays with its texts to try again";
        EXPECT_EQ(login->textFieldUsername->text(), kUsername);
    }
    // Locked now: even the right password gets the service's text.
    typeCredentials(*login, kUsername, kPassword);
    signInAndWait(*login);
    const auto titles = alertTitles();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].rfind("Too many failed sign-in attempts.", 0), 0u) << titles[0];
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_EQ(presentedTop(), login);
}

TEST_F(OnboardingEndToEndTest, SocialSignInShowsTheCodeInTheScreenAndAnApprovalSignsIn) {
    launch();
    auto login = openLogin();
    ASSERT_TRUE(login);
    startSocialSignIn(*login);

    // The address and the code show inside the screen, above the overlay
    // that dims and blocks the fields.
    const platform::SocialLoginPrompt prompt = *login->socialLoginPrompt();
    EXPECT_EQ(prompt.verificationUri, baseUrl() + "/social/device");
    EXPECT_EQ(login->labelSocialLoginCode->text(), prompt.userCode);
    EXPECT_EQ(login->labelSocialLoginAddress->text(), prompt.verificationUri);
    EXPECT_TRUE(driver.isShown(*login->viewSocialLoginPrompt));
    ASSERT_TRUE(login->progressOverlay());
    EXPECT_TRUE(login->progressOverlay()->dimsBackground());
    EXPECT_EQ(login->progressOverlay()->ringThickness(), 8);
    EXPECT_FALSE(driver.canTouch(*login->buttonLogIn));
    EXPECT_TRUE(driver.canTouch(*login->buttonSocialLoginCancel));
    // Opening the address takes the one with the code filled in.
    ASSERT_TRUE(driver.tap(*login->buttonSocialLoginOpen));
    ASSERT_FALSE(ui::Application::shared().openedURLs().empty());
    EXPECT_EQ(ui::Application::shared().openedURLs().back().rfind(baseUrl() + "/social/device?", 0), 0u);

    // Nothing happens while the user has not approved.
    driver.advance(5.5);
    runUntil([&] { return http->inFlight() == 0; });
    EXPECT_TRUE(login->socialLoginPrompt());

    runSocial({"approve", prompt.userCode, "--email", "ann@example.com", "--name", "Ann Smith"});
    pollOnce();
    runUntil([&] { return SessionStorage::hasSession() && http->inFlight() == 0; });
    driver.settle();

    EXPECT_TRUE(SessionStorage::hasLoggedInUsingFacebook());
    ASSERT_TRUE(SessionStorage::getPerson());
    EXPECT_EQ(SessionStorage::getPerson()->username(), "ann.smith");
    const auto events = this->events();
    EXPECT_NE(std::find(events.begin(), events.end(), "Login|Log in Facebook|-"), events.end());
    EXPECT_TRUE(ui::openAlerts().empty());

    // A new account: the invitation to complete the profile follows in the
    // login's own navigation, without a way back.
    auto welcome = presented<WelcomeNewUserViewController>();
    ASSERT_TRUE(welcome);
    EXPECT_FALSE(login->progressOverlay());
    EXPECT_TRUE(welcome->navigationItem().hidesBackButton());
    EXPECT_EQ(welcome->buttonEditProfile->currentTitle(), "Complete my profile");
    EXPECT_EQ(welcome->buttonSkip->currentTitle(), "SKIP FOR NOW");

    // Completing the profile closes the sign-in, then the root opens the
    // profile editor.
    ScopedScreen<PlainStub> editor(kEditProfileScreen);
    ASSERT_TRUE(driver.tap(*welcome->buttonEditProfile));
    driver.settle();
    driver.settle();
    ASSERT_EQ(editor.made.size(), 1u);
    EXPECT_EQ(presentedTop(), editor.last());

    // Signed out and in again with the same account: no invitation now.
    driver.presentedStack().front()->dismissViewControllerAnimated(false);
    driver.settle();
    app->handleLogOut();
    driver.settle();
    login = openLogin();
    ASSERT_TRUE(login);
    startSocialSignIn(*login);
    runSocial({"approve", login->socialLoginPrompt()->userCode, "--email", "ann@example.com"});
    pollOnce();
    runUntil([&] { return SessionStorage::hasSession() && http->inFlight() == 0; });
    driver.settle();
    EXPECT_EQ(SessionStorage::getPerson()->username(), "ann.smith");
    EXPECT_FALSE(presentedTop()) << "a known account closes the login screen";
}

TEST_F(OnboardingEndToEndTest, SocialSignInThatIsDeniedExpiresOrIsCancelledSaysSoInTheScreen) {
    struct Case {
        const char* name;
        std::function<void(LoginViewController&)> end;
        const char* text;
    };
    const Case cases[] = {
        {"denied",
         [this](LoginViewController& login) {
             runSocial({"deny", login.socialLoginPrompt()->userCode});
             driver.advance(5.5);
         },
         "The sign-in was refused on Facebook. You can try again."},
        {"expired",
         [this](LoginViewController&) {
             // The code lasts 600 seconds; the client asks once more after that.
             driver.advance(601);
             runUntil([&] { return http->inFlight() == 0; });
             driver.advance(5.5);
         },
         "The code expired before it was approved. Please try again."},
        {"cancelled",
         [this](LoginViewController& login) { ASSERT_TRUE(driver.tap(*login.buttonSocialLoginCancel)); },
         "You stopped the sign-in with Facebook."},
    };
    launch();
    auto login = openLogin();
    ASSERT_TRUE(login);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startSocialSignIn(*login);
        c.end(*login);
        runUntil([&] { return http->inFlight() == 0 && !login->socialLoginPrompt(); });
        driver.settle();
        EXPECT_EQ(login->labelSocialLoginStatus->text(), c.text);
        EXPECT_TRUE(driver.isShown(*login->labelSocialLoginStatus));
        EXPECT_TRUE(login->viewSocialLoginPrompt->isEffectivelyHidden());
        EXPECT_FALSE(login->progressOverlay());
        EXPECT_TRUE(ui::openAlerts().empty()) << "the screen says it, no alert";
        EXPECT_FALSE(SessionStorage::hasSession());
        EXPECT_EQ(social->state(), platform::SocialSessionState::Closed);
        EXPECT_EQ(presentedTop(), login);
        EXPECT_TRUE(driver.canTouch(*login->buttonLogInFacebook)) << "the user can try again";
    }
    // Another try that the user approves signs in after all, and the text goes.
    startSocialSignIn(*login);
    EXPECT_EQ(login->labelSocialLoginStatus->text(), "");
    runSocial({"approve", login->socialLoginPrompt()->userCode, "--email", "bo@example.com", "--name", "Bo"});
    pollOnce();
    runUntil([&] { return SessionStorage::hasSession() && http->inFlight() == 0; });
    EXPECT_TRUE(SessionStorage::hasLoggedInUsingFacebook());
}

TEST_F(OnboardingEndToEndTest, ClosingTheScreenWhileTheSocialSignInWaitsStopsIt) {
    launch();
    auto login = openLogin();
    ASSERT_TRUE(login);
    startSocialSignIn(*login);
    const std::string code = login->socialLoginPrompt()->userCode;
    ASSERT_TRUE(driver.tap(*login->barButtonCancel));
    driver.settle();
    EXPECT_FALSE(presentedTop());
    EXPECT_EQ(social->state(), platform::SocialSessionState::Closed);
    EXPECT_TRUE(ui::openAlerts().empty());

    // An approval that comes later signs nobody in and opens nothing.
    runSocial({"approve", code, "--email", "cy@example.com", "--name", "Cy"});
    const int asked = http->counts("other").started;
    driver.advance(30);
    runUntil([&] { return http->inFlight() == 0; });
    driver.settle();
    EXPECT_EQ(http->counts("other").started, asked);
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_FALSE(app->pendingFacebookLoginAccessToken());
    EXPECT_FALSE(presentedTop());
}

TEST_F(OnboardingEndToEndTest, ASocialTokenTheServiceRefusesEndsTheSocialSession) {
    // A token from an earlier run that the service no longer knows: the
    // session opens at once without a prompt, and the sign-in fails.
    services.secureStore().set("SocialAccessToken", std::string(64, 'a'));
    auto& s = services.services();
    platform::native::DeviceSocialLogin::Options options;
    options.endpoint = baseUrl() + "/social";
    social = std::make_shared<platform::native::DeviceSocialLogin>(s.mainLoop, s.httpClient, s.secureStore,
                                                                   options, nullptr);
    s.socialLogin = social;
    services.reinstall();
    ASSERT_EQ(social->state(), platform::SocialSessionState::CreatedTokenLoaded);
    // At start the cached session opens by itself; its token waits for the
    // root screen, which opens the login screen with it.
    launch();
    runUntil([&] { return http->inFlight() == 0 && !ui::openAlerts().empty(); });
    driver.settle();
    auto login = presented<LoginViewController>();
    ASSERT_TRUE(login);

    EXPECT_EQ(alertTitles().size(), 1u);
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_FALSE(login->progressOverlay());
    // The social session is closed and its token forgotten: the next try asks
    // the user to approve again.
    EXPECT_EQ(social->state(), platform::SocialSessionState::Closed);
    EXPECT_FALSE(services.secureStore().get("SocialAccessToken"));
    ASSERT_TRUE(driver.pressAlertButton(0));
    startSocialSignIn(*login);
    EXPECT_TRUE(login->socialLoginPrompt());
}

TEST_F(OnboardingEndToEndTest, OtherSocialLoginFailuresKeepTheSharedAlert) {
    // Without a social-login endpoint the opening fails at once, with a
    // text for the user that the shared alert shows.
    auto& s = services.services();
    social = std::make_shared<platform::native::DeviceSocialLogin>(
        s.mainLoop, s.httpClient, s.secureStore, platform::native::DeviceSocialLogin::Options{}, nullptr);
    s.socialLogin = social;
    services.reinstall();
    launch();
    auto login = openLogin();
    ASSERT_TRUE(login);
    ASSERT_TRUE(driver.tap(*login->buttonLogInFacebook));
    driver.runUntilIdle();
    const auto titles = alertTitles();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].rfind("Facebook|Signing in with a social network is not set up", 0), 0u) << titles[0];
    EXPECT_EQ(login->labelSocialLoginStatus->text(), "");
    EXPECT_FALSE(login->progressOverlay());
    EXPECT_FALSE(login->socialLoginPrompt());
}

TEST_F(OnboardingEndToEndTest, ThePasswordFieldSwitchesToTheSystemFontWhileItHoldsText) {
    launch();
    auto login = openLogin();
    ASSERT_TRUE(login);
    const ui::Font custom = login->textFieldPassword->font();
    EXPECT_FALSE(custom.isSystemFont());
    ASSERT_TRUE(driver.typeText(*login->textFieldPassword, "p"));
    EXPECT_EQ(login->textFieldPassword->font(), ui::Font::systemFont(custom.pointSize));
    ASSERT_TRUE(driver.typeText(*login->textFieldPassword, "w"));
    ASSERT_TRUE(driver.deleteBackward(*login->textFieldPassword));
    EXPECT_TRUE(login->textFieldPassword->font().isSystemFont());
    ASSERT_TRUE(driver.deleteBackward(*login->textFieldPassword));
    EXPECT_EQ(login->textFieldPassword->font(), custom);

    // Cancel closes the screen; nothing is signed in.
    ASSERT_TRUE(driver.tap(*login->barButtonCancel));
    driver.settle();
    EXPECT_FALSE(presentedTop());
    EXPECT_FALSE(SessionStorage::hasSession());
}

TEST_F(OnboardingEndToEndTest, TheWelcomeShowsOnAFreshProfileOnceAndLeadsToTheLogin) {
    SessionStorage::setHasRunPreviously(false);
    launch();
    auto welcome = presented<WelcomeViewController>();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(welcome->buttonLogin->currentTitle(), "SIGN IN OR REGISTER");
    EXPECT_EQ(welcome->buttonSkip->currentTitle(), "SKIP");
    EXPECT_TRUE(SessionStorage::hasRunPreviously());

    // Skipping closes it; the next start shows the list straight away.
    ASSERT_TRUE(driver.tap(*welcome->buttonSkip));
    driver.settle();
    EXPECT_FALSE(presentedTop());
    EXPECT_EQ(lastEvent(), "Login|Skip login|-");
    closeApp();
    launch();
    EXPECT_FALSE(presentedTop());

    // Sign in from the welcome: the login screen opens once the welcome has closed.
    SessionStorage::setHasRunPreviously(false);
    closeApp();
    launch();
    welcome = presented<WelcomeViewController>();
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(driver.tap(*welcome->buttonLogin));
    EXPECT_EQ(lastEvent(), "Login|Goto login|-");
    driver.settle();
    driver.settle();
    EXPECT_TRUE(presented<LoginViewController>());
    EXPECT_FALSE(app->showLoginAtStartup());
}

TEST_F(OnboardingEndToEndTest, TheAboutScreenSharesOpensTheStoreAndWritesMail) {
    launch();
    ASSERT_TRUE(driver.tap(*root()->barButtonInfo));
    driver.settle();
    auto info = presented<InfoViewController>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title(), "About");
    EXPECT_EQ(info->buttonContactUs->currentTitle(), "contact@ridenear.example");
    EXPECT_NE(info->labelCredits->text().find("GeoNames"), std::string::npos);
    EXPECT_NE(info->labelCredits->text().find("CC BY 4.0"), std::string::npos);

    ASSERT_TRUE(driver.tap(*info->buttonStore));
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), "https://ridenear.example/app");
    EXPECT_EQ(lastEvent(), "Advertising|Goto store|https://ridenear.example/app");

    ASSERT_TRUE(driver.tap(*info->barButtonShare));
    driver.settle();
    auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(driver.presentedStack().back());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->activityItems(), std::vector<std::string>{base::localized("info_text_share")});
    EXPECT_EQ(lastEvent(), "Social|Share|About");
    sheet->finishByUser("copy", true);
    driver.settle();

    // Contact: the mail program, addressed to us.
    ASSERT_TRUE(driver.tap(*info->buttonContactUs));
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), "mailto:contact@ridenear.example");
    EXPECT_EQ(lastEvent(), "Other|Contact us|-");
    EXPECT_TRUE(ui::openAlerts().empty());
    // Without a mail program: an alert, no mail.
    ui::Application::shared().setURLHandlers(
        [](const std::string& url) { return url.rfind("mailto:", 0) != 0; },
        [](const std::string&) { return true; });
    const std::size_t opened = ui::Application::shared().openedURLs().size();
    ASSERT_TRUE(driver.tap(*info->buttonContactUs));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"There is no mail program set up on this computer|"});
    EXPECT_EQ(ui::Application::shared().openedURLs().size(), opened);
    ASSERT_TRUE(driver.pressAlertButton(0));

    ASSERT_TRUE(driver.tap(*info->barButtonClose));
    driver.settle();
    EXPECT_FALSE(presentedTop());
}

}  // namespace
}  // namespace ridenear::app
