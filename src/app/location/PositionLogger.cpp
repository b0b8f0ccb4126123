/*
 * Drives the location manager for position reporting and sends each fix to the service. create
 * wires the logger in as its own manager's delegate. The start and stop methods switch between
 * standard updates and significant-change monitoring, and each location update ends in
 * sendLocation, which posts the newest fix with the stored auth key. _isUpdating records that
 * logging is wanted even while location services are off, so a later authorization change can
 * restart it. _stopAt is checked on every update and ends logging once passed.
 */
#include "app/location/PositionLogger.h"

#include "app/session/SessionStorage.h"
#include "base/Log.h"
#include "platform/Services.h"
#include "ui/Application.h"

namespace ridenear::app {

namespace {

// Minimum movement between location updates, in metres, handed to the manager's distance filter.
constexpr double kDistanceFilterMetres = 500;

bool ignoreResult(const ApiRequestStatus&) {
    // A failed report is neither shown nor retried: the next update sends again.
    return true;
}

}  // namespace

std::shared_ptr<PositionLogger> PositionLogger::create(std::shared_ptr<ApiService> api) {
    auto logger = std::make_shared<PositionLogger>(Passkey{}, std::move(api));
    // The delegate is set here and not in the constructor, because the logger must already be
    // owned by a shared_ptr before it can be handed over as one.
    logger->_locationManager->setDelegate(logger);
    return logger;
}

PositionLogger::PositionLogger(Passkey, std::shared_ptr<ApiService> api)
    : _locationManager(platform::location().makeLocationManager()), api_(std::move(api)) {
    _locationManager->setDesiredAccuracy(platform::location_accuracy::kHundredMetres);
    _locationManager->setDistanceFilter(kDistanceFilterMetres);
    _locationManager->setActivityType(platform::ActivityType::AutomotiveNavigation);
}

void PositionLogger::startLogging(std::optional<base::WallTime> stopAt) {
    // A nullopt here clears an end set by an earlier call, so logging then runs without end.
    _stopAt = stopAt;
    startLogging();
}

void PositionLogger::startLogging() {
    // On first, so that a permission given later can start the updates.
    _isUpdating = true;
    auto& services = _locationManager->services();
    // With services off nothing starts, but _isUpdating stays true, so an authorization callback
    // can start the updates later.
    if (!services->locationServicesEnabled()) {
        return;
    }
    if (!_useSignificantLocationChanges) {
        _locationManager->startUpdatingLocation();
    } else if (services->significantLocationChangeMonitoringAvailable()) {
        _locationManager->startMonitoringSignificantLocationChanges();
    }
}

void PositionLogger::stopLogging() {
    _isUpdating = false;
    // Both kinds of update are stopped, whichever one was running, so a mode switch never leaves
    // the other running.
    _locationManager->stopUpdatingLocation();
    _locationManager->stopMonitoringSignificantLocationChanges();
}

void PositionLogger::useSignificantLocationChanges() {
    _useSignificantLocationChanges = true;
    // When not logging, only the flag changes, and it takes effect at the next startLogging.
    if (_isUpdating) {
        stopLogging();
        startLogging();
    }
}

void PositionLogger::useAccurateLocationChanges() {
    _useSignificantLocationChanges = false;
    if (_isUpdating) {
        stopLogging();
        startLogging();
    }
}

void PositionLogger::locationManagerDidUpdateLocations(platform::LocationManager&,
                                                       const std::vector<platform::Location>& locations) {
    // The end of the window is checked before anything else, so the first update after stopAt
    // sends nothing and stops logging. For example, with stopAt 18:00, an update at 18:01 calls
    // stopLogging.
    if (_stopAt && *_stopAt < platform::mainLoop().now()) {
        stopLogging();
        return;
    }
    if (locations.empty()) {
        return;
    }
    // Only the newest fix in a batch is reported; the earlier ones are dropped.
    const platform::Location& location = locations.back();
    auto& application = ui::Application::shared();
    // In the foreground or inactive states the report goes out asynchronously, without a
    // background task.
    if (application.applicationState() != ui::ApplicationState::Background) {
        sendLocation(location, false);
        return;
    }
    // The task keeps the app running until the report is through; if the
    // system's time runs out first, the expiry handler ends it.
    auto task = std::make_shared<ui::Application::BackgroundTaskId>(ui::Application::kInvalidBackgroundTask);
    *task = application.beginBackgroundTask("PositionLogger", [task] {
        ui::Application::shared().endBackgroundTask(*task);
        *task = ui::Application::kInvalidBackgroundTask;
    });
    sendLocation(location, true);
    // If the expiry handler has already run, task is invalid here, so the task is not ended twice.
    if (*task != ui::Application::kInvalidBackgroundTask) {
        application.endBackgroundTask(*task);
        *task = ui::Application::kInvalidBackgroundTask;
    }
}

void PositionLogger::locationManagerDidChangeAuthorizationStatus(platform::LocationManager&,
                                                                 platform::AuthorizationStatus status) {
    // Only "always" authorization restarts the updates, and only while logging is wanted;
    // startLogging checks again that services are on.
    if (status == platform::AuthorizationStatus::AuthorizedAlways && _isUpdating) {
        startLogging();
    }
}

void PositionLogger::locationManagerDidFailWithError(platform::LocationManager&,
                                                     const platform::LocationError&) {
    // The location service keeps trying; nothing to do.
}

void PositionLogger::sendLocation(const platform::Location& location, bool blocking) {
    const std::optional<std::string> authKey = SessionStorage::getAuthKey();
    // Without an auth key there is no session to report for, so logging stops outright instead of
    // waiting for a sign-in.
    if (!authKey) {
        base::log("AuthKey is nil in PositionLogger");
        stopLogging();
        return;
    }
    if (!api_) {
        return;
    }
    // The coordinates are narrowed to float, the type the API calls take.
    const auto lat = static_cast<float>(location.coordinate.latitude);
    const auto lon = static_cast<float>(location.coordinate.longitude);
    // Reports are fire and forget: each runs to its end, nothing waits for it.
    if (blocking) {
        api_->setRealtimePositionSynchronously(*authKey, lat, lon, ignoreResult).detach();
    } else {
        api_->setRealtimePosition(*authKey, lat, lon, ignoreResult).detach();
    }
}

}  // namespace ridenear::app
