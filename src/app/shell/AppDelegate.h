#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/v1/ApiServiceDelegate.h"
#include "app/api/v2/ApiV2ServiceErrorDelegate.h"
#include "app/location/PositionLogger.h"
#include "app/models/Person.h"
#include "app/screens/base/ScreenHost.h"
#include "base/Cancellable.h"
#include "base/NotificationCenter.h"
#include "base/RunLoop.h"
#include "platform/PushService.h"
#include "platform/SocialLogin.h"
#include "ui/Alerts.h"
#include "ui/Application.h"

namespace ridenear::app {

// Posted on the default notification centre at every sign-out (no values).
inline constexpr const char* kDidLogOutNotification = "didLogOut";

// The entry of the app's own logic. The application creates it at launch
// and keeps it for the life of the process; it starts the app in a fixed
// order, owns the service clients, turns the application's lifecycle into
// appear/disappear calls on the screens, holds the sign-in state in step
// with the social-login session, and is the one place where service
// failures become alerts and banners.
//
// Make it with std::make_shared: the clients and the social-login session
// hold it weakly.
class AppDelegate : public ui::ApplicationDelegate,
                    public ScreenHost,
                    public ApiServiceDelegate,
                    public ApiServiceErrorDelegate,
                    public ApiV2ServiceErrorDelegate,
                    public ui::AlertViewDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
  public:
    // The read permissions asked of the social network, in this order.
    static constexpr const char* kReadPermissions[] = {"public_profile", "email", "user_friends"};
    // Service alert texts longer than this become the alert's message.
    static constexpr std::size_t kMaxAlertTitleLength = 74;
    // The network banner shows at most once in this many seconds.
    static constexpr double kNetworkBannerInterval = 3.0;
    // How long a banner stays.
    static constexpr double kBannerDisplaySeconds = 2.0;
    // The social-login session is checked at most once in this many seconds.
    static constexpr double kFacebookCheckInterval = 86400.0;

    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The shared application's delegate, when it is an AppDelegate.
    static AppDelegate* current();

    // --- Start-up and lifecycle ---
    bool applicationDidFinishLaunchingWithOptions(ui::Application& application,
                                                  const ui::LaunchOptions& options) override;
    // What the social-login client's handling of the address answers.
    bool applicationOpenURL(ui::Application& application, const std::string& url,
                            const std::string& sourceApplication) override;
    void applicationWillResignActive(ui::Application& application) override;
    void applicationDidEnterBackground(ui::Application& application) override;
    void applicationWillEnterForeground(ui::Application& application) override;
    void applicationDidBecomeActive(ui::Application& application) override;
    void applicationWillTerminate(ui::Application& application) override;

    // The analytics tracker is the registry's analytics service, which the
    // composition root installs when a tracking id is configured.
    void setupGoogleAnalytics();
    // Reacts to every screenshot with an analytics event and the peek.
    void listenToScreenshots();
    // Shows the thumbs-up peek from the bottom of the window, once at a time.
    void showPeekAnimation();
    bool isShowingPeekAnimation() const { return isShowingPeekAnimation_; }

    // --- Push notifications ---
    // The user allows alert-style notifications.
    bool isPushEnabled() const;
    // Asks the platform for badge, sound and alert notifications.
    void registerForPush();
    // The same, unless this run already has a device token.
    void registerForPushIfNecessary();
    // This run's device token in hex; none until the platform delivers one.
    const std::optional<std::string>& pushDeviceToken() const { return _pushDeviceToken; }
    // Upload attempts left for the token.
    std::int32_t sendDeviceTokenTriesLeft() const { return _sendDeviceTokenTriesLeft; }
    // The host's push service; none where there is none (set by the front end).
    void setPushService(std::shared_ptr<platform::PushService> service) { pushService_ = std::move(service); }
    // Shows a notification outside the app (the desktop's, while the window
    // is not in front) and answers true; false leaves it to the routing.
    using PushPresenter =
        std::function<bool(const std::string& payload, const std::optional<std::string>& text)>;
    void setPushPresenter(PushPresenter presenter) { pushPresenter_ = std::move(presenter); }
    // Uploads the token when the service may not have it (never sent, changed,
    // or sent more than 7 days ago).
    void registerDeviceToken();
    void sendToken();
    // Part of sign-out: the service forgets the token (with the key still set).
    void unregisterDeviceToken();
    void applicationDidRegisterUserNotificationSettings(ui::Application& application,
                                                        unsigned types) override;
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
        ui::Application& application, const std::vector<std::uint8_t>& token) override;
    void applicationDidFailToRegisterForRemoteNotificationsWithError(ui::Application& application,
                                                                     const std::string& error) override;
    void applicationDidReceiveRemoteNotification(ui::Application& application,
                                                 const std::string& payload) override;
    void showAlertAboutReceivingNewMessage(const std::string& userPid,
                                           const std::optional<std::string>& text);
    void showAlertAboutReceivingNewComment(const std::string& threadReference);
    void showAlertAboutReceivingUserPush(const std::string& userPid, const std::optional<std::string>& title);
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;
    void gotoCommentsThread(const std::string& threadReference, bool animated);
    void gotoChat(const std::string& userPid, bool animated);
    void gotoUser(const std::string& userPid, bool animated);
    // The screen on top of everything shown from `root`.
    static std::shared_ptr<ui::ViewController> topViewControllerWithRootViewController(
        const std::shared_ptr<ui::ViewController>& root);
    // Dismisses what the first presenting screen of the chain presents and
    // returns it; none when `screen` is not presented.
    static std::shared_ptr<ui::ViewController> dismissAllModalViewsInStack(
        const std::shared_ptr<ui::ViewController>& screen);
    // Alert tags.
    static constexpr int kAlertTagNewComment = 1337;
    static constexpr int kAlertTagNewMessage = 1338;
    static constexpr int kAlertTagUser = 3141;
    static constexpr std::int32_t kSendDeviceTokenTries = 5;

    // A push notification (JSON payload) that is to be routed with the
    // application state it arrived in. The one that launched the app is
    // handed over here at the first activation, as if tapped while inactive.
    virtual void handleRemoteNotification(const std::string& payload, ui::ApplicationState state);

    // --- Fields ---
    std::shared_ptr<ApiService> api() const override { return api_; }
    std::shared_ptr<ApiV2Service> apiV2() const override { return apiV2_; }
    // Made at start; none in a run without location services.
    const std::shared_ptr<PositionLogger>& positionLogger() const { return positionLogger_; }
    std::shared_ptr<ui::ViewController> rootViewController() const { return rootViewController_.lock(); }
    void setRootViewController(const std::shared_ptr<ui::ViewController>& controller) {
        rootViewController_ = controller;
    }
    std::shared_ptr<ui::ViewController> activeViewController() const override {
        return activeViewController_.lock();
    }
    void setActiveViewController(const std::shared_ptr<ui::ViewController>& controller) override {
        activeViewController_ = controller;
    }
    // The app is in the foreground: false until the first activation, after
    // resigning and in the background.
    bool isResuming() const { return isResuming_; }
    bool showLoginAtStartup() const { return showLoginAtStartup_; }
    void setShowLoginAtStartup(bool value) { showLoginAtStartup_ = value; }
    // A social-login access token that arrived while no login screen was in
    // front; the root screen takes it. A secret: never logged or shown.
    const std::optional<std::string>& pendingFacebookLoginAccessToken() const {
        return pendingFacebookLoginAccessToken_;
    }
    void setPendingFacebookLoginAccessToken(std::optional<std::string> token) {
        pendingFacebookLoginAccessToken_ = std::move(token);
    }

    // --- Sign-in, sign-out and the social-login session ---
    // Stores the session (person, key, how it was opened) and gives the key
    // to the version 2 client.
    void handleLogin(const Person& person, const std::string& authKey, bool facebook);
    // Ends the session: stops the position logger, closes the social-login session, clears the session
    // store and the version 2 key, posts "didLogOut". Harmless when signed out.
    void handleLogOut();
    // Signs out and shows the logged-out alert when a session existed or
    // when `alwaysNotify` is set.
    void logOutAndNotify(bool alwaysNotify);
    // Opens the social-login session with the app's read permissions; the
    // login screen of the network shows only when allowed.
    void openFacebookSession(bool allowLoginUI);
    // While a screen shows the login flow's prompt itself (the address and
    // code to approve), it gets them here; none gives the prompt back to
    // the host.
    void setFacebookLoginPromptHandler(platform::SocialPromptHandler handler);
    // Stops a social login that waits for the user's approval; it ends as a
    // login the user cancelled.
    void cancelFacebookLogin();
    // Every state change of the session opened here.
    void sessionStateChanged(platform::SocialSessionState state,
                             const std::optional<platform::SocialLoginError>& error);
    // Asks the social network whether the session still holds; requires a
    // service session opened with it.
    void pingFacebookSessionStatus();
    // The daily check the root screen runs when it appears: pings the
    // social network when a session opened with it exists and the last
    // check is absent or more than a day old, then stores the time.
    void checkFacebookSessionIfDue();
    // Whether the last check is absent or more than a day old.
    static bool isFacebookSessionStatusCheckOld();

    // --- Error and alert presentation ---
    void didAlert(const std::string& alert) override;
    void didFailNetwork(bool isNetworkErrorNew) override;
    void didFailRequest(std::int32_t errorCode, const std::optional<std::string>& message) override;
    void didFailWithClientError(const ClientError& error, std::int32_t httpStatusCode) override;
    void didFailWithServerError(const ServerError& error, std::int32_t httpStatusCode) override;
    void didFailWithError(const ApiV2Error& error) override;
    // True for 401 and 403.
    static bool shouldLogOut(std::int32_t httpStatusCode);
    // The network banner, at most once in three seconds.
    void alertNetworkError();
    // One more modal alert with a single close button.
    void alert(const std::optional<std::string>& title, const std::optional<std::string>& message);
    // A drop-down banner that hides itself after two seconds.
    void toast(const std::string& text);

  private:
    // The installed social-login client; none in a run without one.
    static platform::SocialLogin* socialLogin();
    void handOffFacebookLogin(const std::string& accessToken);

    std::optional<std::string> notificationAtStartup_;
    std::optional<std::string> _pushDeviceToken;
    std::int32_t _sendDeviceTokenTriesLeft = kSendDeviceTokenTries;
    base::ScopedTimer _sendTokenTimer;
    std::optional<std::string> _userPidReferenceForMessageAlertView;
    std::optional<std::string> _threadReferenceForAlertViewAboutNewComment;
    std::optional<std::string> _threadReferenceForAlertViewAboutPersonPush;
    std::shared_ptr<platform::PushService> pushService_;
    PushPresenter pushPresenter_;
    void startReceivingPushes();
    std::optional<base::WallTime> notifiedAboutNetworkErrorAt_;
    bool isShowingPeekAnimation_ = false;
    bool isResuming_ = false;
    bool showLoginAtStartup_ = false;
    std::shared_ptr<ApiService> api_;
    std::shared_ptr<ApiV2Service> apiV2_;
    std::shared_ptr<PositionLogger> positionLogger_;
    std::weak_ptr<ui::ViewController> rootViewController_;
    std::weak_ptr<ui::ViewController> activeViewController_;
    std::optional<std::string> pendingFacebookLoginAccessToken_;
    base::NotificationCenter::Token screenshotObserver_;
};

}  // namespace ridenear::app
