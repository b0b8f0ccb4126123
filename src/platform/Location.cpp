/*
 * Geodesic helpers plus a simulated location system. LocationServices is the shared hub: it holds
 * the newest fix, the authorization and the on/off switch of services, and a weak list of
 * managers. It starts or stops its source (startReceiving/stopReceiving) whenever the set of
 * active, permitted managers changes. makeLocationManager creates a LocationManager that keeps the
 * hub alive. publishLocation hands each fix to every live manager; a manager filters it by
 * distance, or by the significant-change rules, and posts it to the run loop. Every delegate call
 * goes through the loop and a weak pointer, so a manager destroyed before the call receives
 * nothing.
 */
#include "platform/Location.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ridenear::platform {

// NaN and infinities fail std::isfinite. The poles (±90) and ±180 are valid.
bool isValidCoordinate(const Coordinate& c) {
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && std::abs(c.latitude) <= 90.0 &&
           std::abs(c.longitude) <= 180.0;
}

double distanceBetween(const Coordinate& a, const Coordinate& b) {
    // Invalid input gives NaN. Every comparison with NaN is false, so `>= distanceFilter_` in
    // LocationManager::offer never passes it.
    if (!isValidCoordinate(a) || !isValidCoordinate(b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    double metres = 0;
    // Solves the inverse geodesic problem on the WGS84 ellipsoid; the output argument receives the
    // distance along the surface in metres.
    GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, metres);
    return metres;
}

double Location::distanceTo(const Location& other) const {
    return distanceBetween(coordinate, other.coordinate);
}

const char* toString(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::NotDetermined:
            return "notDetermined";
        case AuthorizationStatus::Restricted:
            return "restricted";
        case AuthorizationStatus::Denied:
            return "denied";
        case AuthorizationStatus::AuthorizedAlways:
            return "always";
        case AuthorizationStatus::AuthorizedWhenInUse:
            return "whenInUse";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "unknown";
}

bool isAuthorized(AuthorizationStatus status) {
    return status == AuthorizationStatus::AuthorizedAlways ||
           status == AuthorizationStatus::AuthorizedWhenInUse;
}

const char* toString(LocationRequest request) {
    switch (request) {
        case LocationRequest::StartUpdatingLocation:
            return "startUpdatingLocation";
        case LocationRequest::StopUpdatingLocation:
            return "stopUpdatingLocation";
        case LocationRequest::StartMonitoringSignificantLocationChanges:
            return "startMonitoringSignificantLocationChanges";
        case LocationRequest::StopMonitoringSignificantLocationChanges:
            return "stopMonitoringSignificantLocationChanges";
        case LocationRequest::RequestAlwaysAuthorization:
            return "requestAlwaysAuthorization";
    }
    return "unknown";
}

// --- LocationManager ---

LocationManager::LocationManager(std::shared_ptr<LocationServices> services)
    : services_(std::move(services)) {}

// Cancelling the timer drops a delayed significant delivery. Its callback holds only a weak
// pointer and would do nothing anyway.
LocationManager::~LocationManager() {
    pendingTimer_.cancel();
    // This manager no longer counts (its weak entry has expired already).
    services_->updateDemand();
}

std::optional<Location> LocationManager::location() const {
    // A manager that has delivered keeps returning its last delivered fix, even after permission
    // is withdrawn.
    if (lastDelivered_) {
        return lastDelivered_;
    }
    if (services_->mayDeliver()) {
        return services_->current_;
    }
    return std::nullopt;
}

void LocationManager::startUpdatingLocation() {
    // The request is recorded even when it repeats one already in force.
    services_->managerDidRequest(this, LocationRequest::StartUpdatingLocation);
    if (updating_) {
        return;
    }
    updating_ = true;
    // Clearing the reference point lets the first fix after a start pass the distance filter.
    lastStandard_.reset();
    // The hub may offer its newest fix at once and start the source.
    services_->managerStarted(*this, false);
}

void LocationManager::stopUpdatingLocation() {
    services_->managerDidRequest(this, LocationRequest::StopUpdatingLocation);
    if (!updating_) {
        return;
    }
    updating_ = false;
    lastStandard_.reset();
    // Fixes already posted are dropped when they run, because deliver's lambda checks `updating_`
    // again.
    services_->updateDemand();
}

void LocationManager::startMonitoringSignificantLocationChanges() {
    services_->managerDidRequest(this, LocationRequest::StartMonitoringSignificantLocationChanges);
    if (monitoring_) {
        return;
    }
    monitoring_ = true;
    lastSignificant_.reset();
    pendingSignificant_.reset();
    pendingTimer_.cancel();
    // Calls offerSignificant when a fix is already at hand; otherwise the first fix to arrive is
    // delivered at once, because lastSignificant_ is empty.
    services_->managerStarted(*this, true);
}

void LocationManager::stopMonitoringSignificantLocationChanges() {
    services_->managerDidRequest(this, LocationRequest::StopMonitoringSignificantLocationChanges);
    if (!monitoring_) {
        return;
    }
    monitoring_ = false;
    lastSignificant_.reset();
    pendingSignificant_.reset();
    pendingTimer_.cancel();
    services_->updateDemand();
}

void LocationManager::requestAlwaysAuthorization() {
    services_->managerDidRequest(this, LocationRequest::RequestAlwaysAuthorization);
    services_->askForAlways();
}

void LocationManager::offer(const Location& fix) {
    // Standard updates take precedence: while updating, significant monitoring gets no fixes.
    if (updating_) {
        // Example with a filter of 50: last delivered at A, a fix 30 m away is dropped and
        // lastStandard_ stays at A, so the next fix is measured from A and not from the dropped
        // one. A filter of 0 or less lets every fix through.
        if (!lastStandard_ || distanceFilter_ <= 0 || fix.distanceTo(*lastStandard_) >= distanceFilter_) {
            lastStandard_ = fix;
            deliver(fix, false);
        }
        return;
    }
    if (monitoring_) {
        offerSignificant(fix);
    }
}

void LocationManager::offerSignificant(const Location& fix) {
    if (!lastSignificant_) {
        deliverSignificant(fix);
        return;
    }
    // A fix back inside kSignificantChangeDistance also cancels a pending one, so a short
    // excursion that has already returned is never reported.
    if (fix.distanceTo(*lastSignificant_) < kSignificantChangeDistance) {
        // Back within reach of the last report: nothing to tell.
        pendingSignificant_.reset();
        pendingTimer_.cancel();
        return;
    }
    const base::MonoTime now = services_->loop().monotonicNow();
    const base::MonoTime due =
        lastSignificantAt_ + std::chrono::duration_cast<base::MonoTime::duration>(kSignificantChangeInterval);
    // At most one significant report per kSignificantChangeInterval. Example: the last report was
    // at t0; a distant fix at t0 + I/3 is held and a timer is set for the remaining 2I/3.
    if (now >= due) {
        deliverSignificant(fix);
        return;
    }
    // A newer distant fix replaces the held one. The timer keeps its first due time, so the newest
    // fix goes out at that time.
    pendingSignificant_ = fix;
    if (!pendingTimer_.isPending()) {
        pendingTimer_ = services_->loop().postDelayed(due - now, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->deliverPendingSignificant();
            }
        });
    }
}

void LocationManager::deliverSignificant(const Location& fix) {
    lastSignificant_ = fix;
    // This time starts the next interval of the rate limit.
    lastSignificantAt_ = services_->loop().monotonicNow();
    pendingSignificant_.reset();
    pendingTimer_.cancel();
    deliver(fix, true);
}

void LocationManager::deliverPendingSignificant() {
    // A moved-from optional still holds a (moved-from) value, so it must be reset explicitly.
    std::optional<Location> fix = std::move(pendingSignificant_);
    pendingSignificant_.reset();
    // State may have changed while the timer waited: monitoring stopped, standard updates started,
    // or permission withdrawn.
    if (fix && monitoring_ && !updating_ && services_->mayDeliver()) {
        deliverSignificant(*fix);
    }
}

void LocationManager::deliver(const Location& fix, bool significant) {
    // The fix is copied into the task. Whether it is still wanted is judged when the task runs,
    // not when it is posted.
    services_->loop().post([weak = weak_from_this(), fix, significant] {
        auto self = weak.lock();
        // Fixes queued before permission was withdrawn are dropped here.
        if (!self || !self->services_->mayDeliver()) {
            return;
        }
        // Updates of a kind that was stopped meanwhile are dropped.
        const bool stillWanted = significant ? self->monitoring_ && !self->updating_ : self->updating_;
        if (!stillWanted) {
            return;
        }
        // Recorded even when there is no delegate, so location() reflects it.
        self->lastDelivered_ = fix;
        if (auto delegate = self->delegate()) {
            delegate->locationManagerDidUpdateLocations(*self, {fix});
        }
    });
}

// Runs `call` later on the loop, only if the manager still exists and has a delegate at that time.
void LocationManager::post(std::function<void(LocationManager&, LocationManagerDelegate&)> call) {
    services_->loop().post([weak = weak_from_this(), call = std::move(call)] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (auto delegate = self->delegate()) {
            call(*self, *delegate);
        }
    });
}

void LocationManager::postError(LocationError error) {
    post([error = std::move(error)](LocationManager& m, LocationManagerDelegate& d) {
        d.locationManagerDidFailWithError(m, error);
    });
}

void LocationManager::postAuthorizationChange(AuthorizationStatus status) {
    post([status](LocationManager& m, LocationManagerDelegate& d) {
        d.locationManagerDidChangeAuthorizationStatus(m, status);
    });
}

// --- LocationServices ---

LocationServices::LocationServices(std::shared_ptr<base::RunLoop> loop) : loop_(std::move(loop)) {}

LocationServices::~LocationServices() = default;

// Switched-off services report Denied, whatever status_ holds.
AuthorizationStatus LocationServices::authorizationStatus() const {
    return enabled_ ? status_ : AuthorizationStatus::Denied;
}

void LocationServices::requestAlwaysAuthorization() {
    // A null manager marks a request made to the hub itself rather than through a manager.
    managerDidRequest(nullptr, LocationRequest::RequestAlwaysAuthorization);
    askForAlways();
}

void LocationServices::askForAlways() {
    // Only an undecided status can be asked about; a decided one stays as it is.
    if (status_ == AuthorizationStatus::NotDetermined && canRequestAlwaysAuthorization()) {
        answerAlwaysAuthorizationRequest();
    }
}

std::shared_ptr<LocationManager> LocationServices::makeLocationManager() {
    // shared_from_this needs the hub itself to be owned by a std::shared_ptr.
    std::shared_ptr<LocationManager> manager(new LocationManager(shared_from_this()));
    // Expired entries are pruned on each creation, so the list does not grow with managers that
    // are already gone.
    std::erase_if(managers_, [](const auto& weak) { return weak.expired(); });
    managers_.push_back(manager);
    return manager;
}

// Strong references keep each manager alive while the caller loops over them.
std::vector<std::shared_ptr<LocationManager>> LocationServices::liveManagers() const {
    std::vector<std::shared_ptr<LocationManager>> live;
    for (const auto& weak : managers_) {
        if (auto manager = weak.lock()) {
            live.push_back(std::move(manager));
        }
    }
    return live;
}

void LocationServices::publishLocation(const Location& fix) {
    // An invalid fix is ignored completely and does not replace current_.
    if (!isValidCoordinate(fix.coordinate)) {
        return;
    }
    // Stored before the permission check, so the newest fix is ready the moment delivery is
    // allowed.
    current_ = fix;
    if (!mayDeliver()) {
        return;
    }
    for (const auto& manager : liveManagers()) {
        manager->offer(fix);
    }
}

void LocationServices::publishError(const LocationError& error) {
    for (const auto& manager : liveManagers()) {
        // Only managers that are updating or monitoring hear of source errors.
        if (manager->isActive()) {
            manager->postError(error);
        }
    }
}

void LocationServices::setServicesEnabled(bool enabled) {
    // The effective status is compared before and after, so a change hidden by the switch produces
    // no notice. Example: services off and status_ going from AuthorizedAlways to Denied leaves
    // the effective status Denied.
    const AuthorizationStatus before = authorizationStatus();
    enabled_ = enabled;
    notifyAuthorizationChange(before);
}

void LocationServices::setAuthorization(AuthorizationStatus status) {
    const AuthorizationStatus before = authorizationStatus();
    status_ = status;
    notifyAuthorizationChange(before);
}

void LocationServices::notifyAuthorizationChange(AuthorizationStatus before) {
    const AuthorizationStatus after = authorizationStatus();
    if (after != before) {
        // Each live manager gets the new status; active ones also get a kDenied error whose text
        // says which of the two refused.
        const bool refused = after == AuthorizationStatus::Denied || after == AuthorizationStatus::Restricted;
        for (const auto& manager : liveManagers()) {
            manager->postAuthorizationChange(after);
            if (refused && manager->isActive()) {
                manager->postError({kLocationErrorDomain, location_error::kDenied,
                                    enabled_ ? "location use is not allowed" : "location services are off"});
            }
        }
    }
    // Runs even when nothing changed.
    updateDemand();
}

void LocationServices::managerStarted(LocationManager& manager, bool significant) {
    // With an undecided status there is no error and no demand; updateDemand would find nothing
    // wanted without permission anyway.
    if (!mayDeliver()) {
        const AuthorizationStatus status = authorizationStatus();
        if (status == AuthorizationStatus::Denied || status == AuthorizationStatus::Restricted) {
            manager.postError({kLocationErrorDomain, location_error::kDenied,
                               enabled_ ? "location use is not allowed" : "location services are off"});
        }
        // Not asked yet: the manager waits for a permission.
        return;
    }
    // While the source is stopped, current_ may be old, so it is not offered.
    if (receiving_ && current_) {
        // The source runs already: the newcomer gets the newest fix at once.
        if (significant && !manager.isUpdatingLocation()) {
            manager.offerSignificant(*current_);
        } else if (!significant) {
            manager.offer(*current_);
        }
    }
    updateDemand();
}

void LocationServices::updateDemand() {
    // The source should run only with permission and at least one live manager updating or
    // monitoring.
    bool wanted = false;
    if (mayDeliver()) {
        for (const auto& manager : liveManagers()) {
            wanted = wanted || manager->isActive();
        }
    }
    // receiving_ changes before the start or stop call, so a call back into updateDemand from
    // there sees the new state and does not repeat the call.
    if (wanted && !receiving_) {
        receiving_ = true;
        startReceiving();
    } else if (!wanted && receiving_) {
        receiving_ = false;
        stopReceiving();
    }
}

}  // namespace ridenear::platform
