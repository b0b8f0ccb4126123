// Start-up and the application lifecycle.

#include "app/shell/AppDelegate.h"

#include "app/api/v1/ApiService.h"
#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/StyleHelper.h"
#include "app/location/PositionLoggerControl.h"
#include "app/session/SessionStorage.h"
#include "base/Log.h"
#include "platform/Services.h"
#include "ui/ViewController.h"

namespace ridenear::app {

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

AppDelegate* AppDelegate::current() {
    return dynamic_cast<AppDelegate*>(ui::Application::shared().delegate());
}

platform::SocialLogin* AppDelegate::socialLogin() {
    return platform::services().socialLogin.get();
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(ui::Application&,
                                                           const ui::LaunchOptions& options) {
    setupGoogleAnalytics();

    // The clients hold the delegate weakly; it owns them for the whole run.
    const std::weak_ptr<AppDelegate> self = weak_from_this();
    api_ = std::make_shared<ApiService>();
    api_->setDelegate(self);
    api_->setErrorDelegate(self);
    apiV2_ = std::make_shared<ApiV2Service>();
    apiV2_->setDelegate(self);

    SessionStorage::clearDeprecatedAuthKeyForAPIv1();
    // The credential store outlives an installation: the first start of a
    // new one must not resume a session that an earlier one left behind.
    SessionStorage::clearLingeringSessionOnFirstStart();
    if (auto authKey = SessionStorage::getAuthKey()) {
        apiV2_->setAuthorizationToken(*authKey);
    }

    if (platform::services().location) {
        positionLogger_ = PositionLogger::create(api_);
        // Relaunched for a location event: go on reporting in the background mode.
        if (options.location) {
            startPositionLogger(*positionLogger_);
        }
    } else {
        base::log("Location: no location services are installed; positions are not reported");
    }

    if (options.remoteNotification) {
        notificationAtStartup_ = options.remoteNotification;
    }
    registerForPush();

    StyleHelper::applyDefaultStyling();
    listenToScreenshots();

    if (auto* social = socialLogin();
        social && social->state() == platform::SocialSessionState::CreatedTokenLoaded) {
        openFacebookSession(false);
    }
    return true;
}

void AppDelegate::setupGoogleAnalytics() {
    // The tracker (with its tracking id and the 30-second dispatch) is made
    // by the composition root; without an id there is none and reports are
    // dropped.
    if (!platform::services().analytics) {
        base::log("Analytics: no tracking id is configured; screen views and events are not sent");
    }
}

bool AppDelegate::applicationOpenURL(ui::Application&, const std::string& url, const std::string&) {
    auto* social = socialLogin();
    return social ? social->handleOpenURL(url) : false;
}

void AppDelegate::applicationWillResignActive(ui::Application&) {
    isResuming_ = false;
    if (auto active = activeViewController()) {
        active->viewWillDisappear(false);
    }
}

void AppDelegate::applicationDidEnterBackground(ui::Application&) {
    isResuming_ = false;
    if (auto active = activeViewController()) {
        active->viewDidDisappear(false);
    }
    if (positionLogger_) {
        positionLogger_->useSignificantLocationChanges();
    }
}

void AppDelegate::applicationWillEnterForeground(ui::Application&) {
    isResuming_ = true;
    if (auto active = activeViewController()) {
        active->viewWillAppear(false);
    }
    // The root screen refreshes on return even when another screen is in front.
    if (auto root = rootViewController()) {
        root->viewWillAppear(false);
    }
}

void AppDelegate::applicationDidBecomeActive(ui::Application& application) {
    if (auto* social = socialLogin()) {
        social->handleDidBecomeActive();
    }
    isResuming_ = true;
    if (positionLogger_) {
        positionLogger_->useAccurateLocationChanges();
    }
    if (auto active = activeViewController()) {
        active->viewDidAppear(false);
    }
    // A push that launched the app is routed once, now that the app is
    // active and its first screen exists.
    if (notificationAtStartup_) {
        const std::string payload = std::move(*notificationAtStartup_);
        notificationAtStartup_.reset();
        handleRemoteNotification(payload, ui::ApplicationState::Inactive);
    }
    application.setApplicationIconBadgeNumber(0);
}

void AppDelegate::applicationWillTerminate(ui::Application&) {
    // Nothing to save: persisted state is written as it changes.
}

}  // namespace ridenear::app
