#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LoopbackHttp.h"
#include "app/api/v1/ApiRequest.h"
#include "app/api/v1/ApiService.h"
#include "app/api/v2/ApiV2Service.h"
#include "app/models/Language.h"
#include "app/models/Person.h"
#include "app/models/UserProfile.h"
#include "app/models/Vehicle.h"
#include "app/session/SessionStorage.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/FacebookLoginReceiver.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/fake/ScriptedSocialLogin.h"
#include "platform/fake/TestServices.h"
#include "support/ScriptedHttpServer.h"
#include "ui/Alerts.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace ridenear::app::testing {

// The app's delegate with the push hand-off made visible.
class TestAppDelegate : public AppDelegate {
  public:
    struct Handled {
        std::string payload;
        ui::ApplicationState state;
        bool resuming;  // isResuming when it was handed over
    };
    void handleRemoteNotification(const std::string& payload, ui::ApplicationState state) override {
        handled.push_back({payload, state, isResuming()});
    }
    std::vector<Handled> handled;
};

// A screen that writes its appearance calls into a shared log, with the
// delegate's isResuming at the time: "A:willAppear:1".
class RecordingScreen : public ui::ViewController {
  public:
    RecordingScreen(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void viewWillAppear(bool) override { record("willAppear"); }
    void viewDidAppear(bool) override { record("didAppear"); }
    void viewWillDisappear(bool) override { record("willDisappear"); }
    void viewDidDisappear(bool) override { record("didDisappear"); }

  private:
    void record(const char* what) {
        const AppDelegate* app = AppDelegate::current();
        log_.push_back(name_ + ":" + what + ":" + (app && app->isResuming() ? "1" : "0"));
    }
    std::string name_;
    std::vector<std::string>& log_;
};

// Stands in for the login screen: takes the social-login token.
class TokenScreen : public ui::ViewController, public FacebookLoginReceiver {
  public:
    void didLoginFacebook(const std::string& accessToken) override { tokens.push_back(accessToken); }
    std::vector<std::string> tokens;
};

// The application delegate launched headless on a manual run loop, with a
// scripted social-login client and a real HTTP client that talks to a
// scripted server on loopback.
class ShellFixture : public ::testing::Test {
  protected:
    static constexpr const char* kAuthKey = "ak-5f3e9c1d-secret";
    static constexpr const char* kSocialToken = "fb-token-77aa-secret";

    ShellFixture() {
        services.services().socialLogin = social;
        useLoopbackServer(services, server);
        ApiRequest::setLastExchangeWasNetworkError(false);
        ui::ImageCatalog::shared().registerImage("Pellor_ThumbsUp.png", {60, 50});
        didLogOutObserver = platform::notifications().addObserver(
            kDidLogOutNotification, [this](const base::NotificationCenter::Notification&) {
                ++didLogOutCount;
                alertsOpenAtLogOut.push_back(ui::openAlerts().size());
            });
    }
    ~ShellFixture() override {
        ui::Application::shared().setDelegate(nullptr);
        app.reset();
        removeHttpClient(services);
    }

    // Makes a fresh delegate with its own window and launches it.
    void launch(const ui::LaunchOptions& options = {}) {
        app = std::make_shared<TestAppDelegate>();
        app->setWindow(ui::Window::make());
        ASSERT_TRUE(driver.launch(app, options));
    }

    static Person person(const std::string& pid = "p-1", const std::string& username = "ola") {
        Person p;
        p.setPid(pid);
        p.setUsername(username);
        return p;
    }
    // A stored session, as a sign-in leaves it.
    void signIn(bool facebook) { app->handleLogin(person(), kAuthKey, facebook); }

    std::vector<std::shared_ptr<ui::AlertView>> alerts() const { return ui::openAlerts(); }
    std::vector<std::shared_ptr<ui::DropdownBanner>> banners() const { return ui::shownBanners(); }
    // Closes every open alert (the user taps Close).
    void closeAlerts() {
        for (auto& alert : ui::openAlerts()) {
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        }
        driver.runUntilIdle();
    }
    // Runs the loop until `done` or a generous bound of real time.
    void runUntil(const std::function<bool()>& done) {
        ASSERT_TRUE(services.loop().runUntil(done, std::chrono::seconds(20)));
        services.loop().runUntilIdle();
    }
    // Nothing said the secrets aloud.
    void expectNoSecretsLogged() const {
        for (const auto& line : logs.lines()) {
            EXPECT_EQ(line.find(kAuthKey), std::string::npos) << line;
            EXPECT_EQ(line.find(kSocialToken), std::string::npos) << line;
        }
    }

    base::ScopedLogCapture logs;
    platform::fake::TestServices services;
    std::shared_ptr<platform::fake::ScriptedSocialLogin> social =
        std::make_shared<platform::fake::ScriptedSocialLogin>();
    test::ScriptedHttpServer server;
    ui::TestDriver driver{services.loop()};
    std::shared_ptr<TestAppDelegate> app;
    base::NotificationCenter::Token didLogOutObserver;
    int didLogOutCount = 0;
    // How many alerts were open each time "didLogOut" was posted.
    std::vector<std::size_t> alertsOpenAtLogOut;
};

}  // namespace ridenear::app::testing
