/*
 * Implements the screen, device and application objects that the runtime owns, each reached
 * through Runtime::get(). Screen takes its size and scale from settings and falls back to 320 x
 * 568 at scale 2 on bad input. Device counts requests for orientation notifications and posts one
 * when the orientation changes while the count is positive. Application opens addresses, keeps
 * background tasks by id and moves through lifecycle states. Lifecycle steps chain into each
 * other: enterBackground first resigns active, and becomeActive from the background first enters
 * the foreground. Each step sets the new state before calling the delegate and posting its
 * notification.
 */
#include "ui/Application.h"

#include <algorithm>

#include "base/Log.h"
#include "ui/Runtime.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ridenear::ui {

// ---------------------------------------------------------------------------
// Screen

Screen::Screen(const base::Settings* settings) {
    if (settings != nullptr) {
        // getDouble may throw on a malformed value; the catch then resets size and scale together,
        // so a half-read configuration is never kept. With null settings the member defaults stay.
        try {
            size_.width = settings->getDouble("ui.screen.width", size_.width);
            size_.height = settings->getDouble("ui.screen.height", size_.height);
            scale_ = settings->getDouble("ui.screen.scale", scale_);
        } catch (const std::exception& e) {
            base::logf("ui: screen settings ignored: {}", e.what());
            size_ = {320, 568};
            scale_ = 2;
        }
        // Checked after reading, whether or not the read threw. For example, a scale of 1.5 or a
        // width of 0 resets both size and scale, not just the bad value.
        if (size_.width <= 0 || size_.height <= 0 || (scale_ != 1 && scale_ != 2 && scale_ != 3)) {
            base::log("ui: screen settings out of range; using 320 x 568 at scale 2");
            size_ = {320, 568};
            scale_ = 2;
        }
    }
}

Screen& Screen::mainScreen() {
    return Runtime::get().screen();
}

void Screen::setBrightness(double value) {
    brightness_ = std::clamp(value, 0.0, 1.0);
}

void Screen::configure(Size size, double scale) {
    // Each part is checked on its own, so configure({0, 0}, 3) keeps the current size but sets the
    // scale to 3. An invalid scale leaves the old one.
    if (size.width > 0 && size.height > 0) {
        size_ = size;
    }
    if (scale == 1 || scale == 2 || scale == 3) {
        scale_ = scale;
    }
}

// ---------------------------------------------------------------------------
// Device

Device& Device::currentDevice() {
    return Runtime::get().device();
}

void Device::endGeneratingDeviceOrientationNotifications() {
    // An extra end call does not drive the count below zero, so the next begin turns notifications
    // back on.
    if (generating_ > 0) {
        --generating_;
    }
}

void Device::setOrientation(DeviceOrientation orientation) {
    // Setting the same orientation again posts nothing, even while notifications are being
    // generated.
    if (orientation == orientation_) {
        return;
    }
    orientation_ = orientation;
    if (generating_ > 0) {
        base::NotificationCenter::Notification n{kDeviceOrientationDidChangeNotification, {}};
        // The value is the enum's position as a double, for example 3 for LandscapeLeft.
        n.values["orientation"] = static_cast<double>(orientation);
        Runtime::get().notifications().post(n);
    }
}

void Device::setCapabilities(bool camera, bool frontCamera, bool mail) {
    hasCamera_ = camera;
    hasFrontCamera_ = frontCamera;
    canSendMail_ = mail;
}

// ---------------------------------------------------------------------------
// Application

Application& Application::shared() {
    return Runtime::get().application();
}

std::shared_ptr<Window> Application::keyWindow() const {
    return delegate_ ? delegate_->window() : nullptr;
}

namespace {
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) {
        return {};
    }
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool valid = std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
    return valid ? scheme : std::string();
}
}  // namespace

bool Application::canOpenURL(const std::string& url) const {
    // An installed handler replaces the built-in scheme list completely.
    if (canOpenHandler_) {
        return canOpenHandler_(url);
    }
    const std::string scheme = schemeOf(url);
    // The settings page is matched against the whole address, not by its scheme.
    return scheme == "http" || scheme == "https" || scheme == "tel" || scheme == "mailto" ||
           url == kOpenSettingsURLString;
}

bool Application::openURL(const std::string& url) {
    if (!canOpenURL(url)) {
        return false;
    }
    // The address is recorded before the open handler runs, so it stays in openedURLs even when
    // the handler returns false.
    openedURLs_.push_back(url);
    if (openHandler_) {
        return openHandler_(url);
    }
    return true;
}

void Application::setURLHandlers(std::function<bool(const std::string&)> canOpen,
                                 std::function<bool(const std::string&)> open) {
    canOpenHandler_ = std::move(canOpen);
    openHandler_ = std::move(open);
}

Application::BackgroundTaskId Application::beginBackgroundTask(const std::string&,
                                                               std::function<void()> expiration) {
    // Ids count up from 1 and are never reused, so 0 (kInvalidBackgroundTask) is never handed out.
    const BackgroundTaskId id = nextTask_++;
    backgroundTasks_[id] = std::move(expiration);
    return id;
}

void Application::endBackgroundTask(BackgroundTaskId id) {
    backgroundTasks_.erase(id);
}

std::vector<Application::BackgroundTaskId> Application::backgroundTasks() const {
    std::vector<BackgroundTaskId> ids;
    for (const auto& [id, fn] : backgroundTasks_) {
        ids.push_back(id);
    }
    return ids;
}

void Application::expireBackgroundTasks() {
    // Iterates over a copy so a handler may end tasks while the loop runs. The count check skips
    // any task that an earlier handler in the same pass has already ended. Expiry itself does not
    // remove tasks.
    auto tasks = backgroundTasks_;
    for (auto& [id, fn] : tasks) {
        if (fn && backgroundTasks_.count(id) != 0) {
            fn();
        }
    }
}

Rect Application::statusBarFrame() const {
    if (statusBarHidden_) {
        return {};
    }
    // A bar 20 points tall across the screen's full width. When hidden, the frame is empty.
    return {0, 0, Runtime::get().screen().bounds().width(), 20};
}

void Application::updateStatusBarAppearance() {
    auto window = keyWindow();
    if (!window) {
        return;
    }
    if (auto top = window->topViewController()) {
        // Without a top view controller, the previous hidden flag is kept.
        statusBarHidden_ = top->prefersStatusBarHidden();
    }
}

void Application::registerUserNotificationSettings(unsigned types) {
    requestedTypes_ = types;
    // The delegate is held weakly: a task still waiting when the app goes
    // must not keep its delegate (and what the delegate holds) alive.
    std::weak_ptr<ApplicationDelegate> weakDelegate = delegate_;
    // The task runs later on the loop. It does nothing if the application has gone, and it tells
    // the delegate only when that delegate is still the one installed. The reported types are
    // allowed & requested, read when the task runs.
    Runtime::get().loop().post([weakDelegate, weak = std::weak_ptr<Application*>(self_)] {
        auto self = weak.lock();
        auto delegate = weakDelegate.lock();
        if (!self) {
            return;
        }
        Application& app = **self;
        if (delegate && app.delegate_ == delegate) {
            delegate->applicationDidRegisterUserNotificationSettings(app,
                                                                     app.currentUserNotificationSettings());
        }
    });
}

void Application::registerForRemoteNotifications() {
    registeredRemote_ = true;
}

void Application::unregisterForRemoteNotifications() {
    registeredRemote_ = false;
}

namespace {
void post(const char* name) {
    Runtime::get().notifications().post(name);
}
}  // namespace

bool Application::finishLaunching(const LaunchOptions& options) {
    // A background launch starts in Background and stays there. Any other launch starts Inactive
    // and is then activated below.
    const bool intoBackground = options.launchesIntoBackground();
    state_ = intoBackground ? ApplicationState::Background : ApplicationState::Inactive;
    bool result = true;
    if (delegate_) {
        result = delegate_->applicationDidFinishLaunchingWithOptions(*this, options);
        // Makes the delegate's window key when the launch callback did not do so itself.
        if (auto window = delegate_->window(); window && !window->isKeyWindow()) {
            window->makeKeyAndVisible();
        }
    }
    // In the background the app waits, unseen, until it is brought to the
    // foreground (which then activates it).
    if (!intoBackground) {
        becomeActive();
    }
    return result;
}

void Application::resignActive() {
    // Only an active app resigns, so repeated calls send the delegate one callback and post one
    // notification.
    if (state_ != ApplicationState::Active) {
        return;
    }
    state_ = ApplicationState::Inactive;
    if (delegate_) {
        delegate_->applicationWillResignActive(*this);
    }
    post(kApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
    // From Active this passes through Inactive first, giving two delegate calls and two
    // notifications. From Inactive it goes straight to Background.
    resignActive();
    if (state_ == ApplicationState::Background) {
        return;
    }
    state_ = ApplicationState::Background;
    if (delegate_) {
        delegate_->applicationDidEnterBackground(*this);
    }
    post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background) {
        return;
    }
    state_ = ApplicationState::Inactive;
    if (delegate_) {
        delegate_->applicationWillEnterForeground(*this);
    }
    post(kApplicationWillEnterForegroundNotification);
}

void Application::becomeActive() {
    if (state_ == ApplicationState::Active) {
        return;
    }
    if (state_ == ApplicationState::Background) {
        // Entering the foreground first makes the state Inactive, so the delegate sees
        // will-enter-foreground before did-become-active.
        enterForeground();
    }
    state_ = ApplicationState::Active;
    if (delegate_) {
        delegate_->applicationDidBecomeActive(*this);
    }
    post(kApplicationDidBecomeActiveNotification);
}

void Application::terminate() {
    // Only the delegate is told; the state and any background tasks are left as they are.
    if (delegate_) {
        delegate_->applicationWillTerminate(*this);
    }
}

void Application::takeScreenshot() {
    post(kApplicationUserDidTakeScreenshotNotification);
}

void Application::receiveRemoteNotification(const std::string& payload) {
    if (delegate_) {
        delegate_->applicationDidReceiveRemoteNotification(*this, payload);
    }
}

void Application::deliverDeviceToken(const std::vector<std::uint8_t>& token) {
    // A token that arrives when remote notifications are not registered is dropped.
    if (delegate_ && registeredRemote_) {
        delegate_->applicationDidRegisterForRemoteNotificationsWithDeviceToken(*this, token);
    }
}

void Application::failRemoteRegistration(const std::string& error) {
    if (delegate_) {
        delegate_->applicationDidFailToRegisterForRemoteNotificationsWithError(*this, error);
    }
}

bool Application::openURLFromOutside(const std::string& url, const std::string& sourceApplication) {
    return delegate_ ? delegate_->applicationOpenURL(*this, url, sourceApplication) : false;
}

}  // namespace ridenear::ui
