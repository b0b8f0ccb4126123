#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/Object.h"

namespace ridenear::base {
class Settings;
}

namespace ridenear::ui {

class Application;
class Window;

// The screen: bounds in points, scale (pixels per point) and brightness.
// The size and scale come from the settings "ui.screen.width",
// "ui.screen.height" and "ui.screen.scale" (320 x 568 at scale 2 by default).
class Screen {
  public:
    static Screen& mainScreen();

    Rect bounds() const { return {0, 0, size_.width, size_.height}; }
    double scale() const { return scale_; }
    double brightness() const { return brightness_; }
    // Clamped to 0 ... 1.
    void setBrightness(double value);
    // For the front end and tests: another screen size or scale (1, 2 or 3).
    void configure(Size size, double scale);

  private:
    friend class Runtime;
    explicit Screen(const base::Settings* settings);
    Size size_{320, 568};
    double scale_ = 2;
    double brightness_ = 0.5;
};

enum class DeviceOrientation {
    Unknown,
    Portrait,
    PortraitUpsideDown,
    LandscapeLeft,
    LandscapeRight,
    FaceUp,
    FaceDown
};

inline bool isLandscape(DeviceOrientation o) {
    return o == DeviceOrientation::LandscapeLeft || o == DeviceOrientation::LandscapeRight;
}

// Posted on the default notification centre when the device turns while
// orientation notifications are being generated. Value "orientation".
inline const char* const kDeviceOrientationDidChangeNotification = "ui.deviceOrientationDidChange";

// The device: its orientation and what it can do.
class Device {
  public:
    static Device& currentDevice();

    DeviceOrientation orientation() const { return orientation_; }
    // Notifications are generated while begin has been called more often than end.
    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

    bool hasCamera() const { return hasCamera_; }
    bool hasFrontCamera() const { return hasFrontCamera_; }
    bool canSendMail() const { return canSendMail_; }
    const std::string& systemVersion() const { return systemVersion_; }

    // For the front end and the test driver: the device turns.
    void setOrientation(DeviceOrientation orientation);
    void setCapabilities(bool camera, bool frontCamera, bool mail);

  private:
    friend class Runtime;
    Device() = default;
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
    int generating_ = 0;
    bool hasCamera_ = false;
    bool hasFrontCamera_ = false;
    bool canSendMail_ = false;
    std::string systemVersion_ = "7.0";
};

enum class ApplicationState { Active, Inactive, Background };

// What the application was launched with.
struct LaunchOptions {
    // Relaunched for a location event: such a launch is always into the
    // background.
    bool location = false;
    std::optional<std::string> remoteNotification;  // the push payload (JSON) that launched it
    std::optional<std::string> url;                 // an address it was opened with
    // Launched into the background for an event that needs no user: the
    // app is not shown and becomes active only when it is brought to the
    // foreground.
    bool background = false;

    bool launchesIntoBackground() const { return background || location; }
};

// Kinds of user notifications (bit flags).
namespace NotificationType {
constexpr unsigned None = 0;
constexpr unsigned Badge = 1u << 0;
constexpr unsigned Sound = 1u << 1;
constexpr unsigned Alert = 1u << 2;
}  // namespace NotificationType

// The application's delegate: the entry of the app's own logic. The
// application calls these on the main loop in the platform's order.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;

    virtual bool applicationDidFinishLaunchingWithOptions(Application&, const LaunchOptions&) { return true; }
    virtual bool applicationOpenURL(Application&, const std::string& /*url*/,
                                    const std::string& /*sourceApplication*/) {
        return false;
    }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationDidRegisterUserNotificationSettings(Application&, unsigned /*types*/) {}
    virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
        Application&, const std::vector<std::uint8_t>&) {}
    virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(Application&,
                                                                             const std::string&) {}
    // `payload` is the notification's JSON text.
    virtual void applicationDidReceiveRemoteNotification(Application&, const std::string& /*payload*/) {}

    // The app's one window, set by the platform at launch.
    const std::shared_ptr<Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

  private:
    std::shared_ptr<Window> window_;
};

// Posted on the default notification centre (no values).
inline const char* const kApplicationDidBecomeActiveNotification = "ui.applicationDidBecomeActive";
inline const char* const kApplicationWillResignActiveNotification = "ui.applicationWillResignActive";
inline const char* const kApplicationDidEnterBackgroundNotification = "ui.applicationDidEnterBackground";
inline const char* const kApplicationWillEnterForegroundNotification = "ui.applicationWillEnterForeground";
inline const char* const kApplicationUserDidTakeScreenshotNotification =
    "ui.applicationUserDidTakeScreenshot";

// The address of the app's own page in the system settings.
inline const char* const kOpenSettingsURLString = "app-settings:";

// The one application object.
class Application {
  public:
    static Application& shared();

    ApplicationDelegate* delegate() const { return delegate_.get(); }
    const std::shared_ptr<ApplicationDelegate>& delegatePointer() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    ApplicationState applicationState() const { return state_; }
    std::shared_ptr<Window> keyWindow() const;

    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long n) { badge_ = n; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }

    // Opening addresses outside the app. Without an installed handler, the
    // schemes http, https, tel, mailto and the settings page can be opened;
    // every opened address is recorded.
    bool canOpenURL(const std::string& url) const;
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    void setURLHandlers(std::function<bool(const std::string&)> canOpen,
                        std::function<bool(const std::string&)> open);

    // Background tasks: ids start at 1; 0 is "invalid".
    using BackgroundTaskId = unsigned long;
    static constexpr BackgroundTaskId kInvalidBackgroundTask = 0;
    BackgroundTaskId beginBackgroundTask(const std::string& name, std::function<void()> expirationHandler);
    void endBackgroundTask(BackgroundTaskId id);
    std::vector<BackgroundTaskId> backgroundTasks() const;
    // The system's time is up: every open task's expiry handler runs.
    void expireBackgroundTasks();

    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    Rect statusBarFrame() const;
    // Asks the front screen again whether the status bar shows.
    void updateStatusBarAppearance();

    // Notifications registration.
    void registerUserNotificationSettings(unsigned types);
    unsigned currentUserNotificationSettings() const { return allowedTypes_ & requestedTypes_; }
    void registerForRemoteNotifications();
    void unregisterForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const { return registeredRemote_; }
    unsigned enabledRemoteNotificationTypes() const {
        return registeredRemote_ ? currentUserNotificationSettings() : 0;
    }

    // Lifecycle, driven by the front end or the test driver. Each step calls
    // the delegate and posts the matching notification. A launch ends with
    // the app active, or in the background when the options say so.
    bool finishLaunching(const LaunchOptions& options = {});
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    void terminate();
    // The user took a screenshot.
    void takeScreenshot();
    // A push notification arrives (the delegate is told; JSON payload).
    void receiveRemoteNotification(const std::string& payload);
    // The platform answers a registration.
    void deliverDeviceToken(const std::vector<std::uint8_t>& token);
    void failRemoteRegistration(const std::string& error);
    // The user's choice in the permission prompt (all allowed by default).
    void setAllowedNotificationTypes(unsigned types) { allowedTypes_ = types; }
    bool openURLFromOutside(const std::string& url, const std::string& sourceApplication);

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

  private:
    friend class Runtime;
    Application() = default;

    // Held weakly by the tasks it posts to the loop: a task that runs after
    // the application has gone (the runtime was reset) finds it expired.
    std::shared_ptr<Application*> self_ = std::make_shared<Application*>(this);
    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    long badge_ = 0;
    bool idleTimerDisabled_ = false;
    bool statusBarHidden_ = false;
    std::vector<std::string> openedURLs_;
    std::function<bool(const std::string&)> canOpenHandler_;
    std::function<bool(const std::string&)> openHandler_;
    std::map<BackgroundTaskId, std::function<void()>> backgroundTasks_;
    BackgroundTaskId nextTask_ = 1;
    unsigned requestedTypes_ = 0;
    unsigned allowedTypes_ = NotificationType::Badge | NotificationType::Sound | NotificationType::Alert;
    bool registeredRemote_ = false;
};

}  // namespace ridenear::ui
