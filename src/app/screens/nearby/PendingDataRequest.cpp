/*
 * Runs one refresh of the nearby list. runForLat stores the position and starts a version-1 driver
 * search and a version-2 shoutout search together, keeping both cancellable handles in _exchanges.
 * Each callback reaches the request through a weak pointer, stores either its list or a failure
 * flag, and calls finishIfBothAnswered. Once both halves are in, that method runs
 * combineDataAndRefreshForLat exactly once. Combining merges the two lists into shared items
 * sorted by distance and hands them to the weakly held delegate, or reports failure if either half
 * failed. cancel, which the destructor also runs, stops anything from reaching the delegate
 * afterwards.
 */
#include "app/screens/nearby/PendingDataRequest.h"

#include <algorithm>

#include "app/api/v1/ApiRequest.h"
#include "app/api/v1/ApiService.h"
#include "app/api/v2/ApiV2Service.h"
#include "app/screens/nearby/Precondition.h"
#include "app/session/SessionStorage.h"

namespace ridenear::app {

namespace {
// The envelope code of a session key the service no longer takes.
constexpr std::int32_t kInvalidAuthKeyCode = 30102;
}  // namespace

// Aborts through precondition when a service is null or the delegate has already expired. Passkey
// can only be made inside the class, so every request lives in a shared_ptr, which the
// weak_from_this and shared_from_this calls below require.
std::shared_ptr<PendingDataRequest> PendingDataRequest::create(
    std::shared_ptr<ApiService> api, std::shared_ptr<ApiV2Service> apiV2,
    std::weak_ptr<PendingDataRequestDelegate> delegate) {
    precondition(api != nullptr, "api != nil");
    precondition(apiV2 != nullptr, "apiV2 != nil");
    precondition(!delegate.expired(), "delegate != nil");
    return std::make_shared<PendingDataRequest>(Passkey{}, std::move(api), std::move(apiV2),
                                                std::move(delegate));
}

PendingDataRequest::PendingDataRequest(Passkey, std::shared_ptr<ApiService> api,
                                       std::shared_ptr<ApiV2Service> apiV2,
                                       std::weak_ptr<PendingDataRequestDelegate> delegate)
    : _api(std::move(api)), _apiV2(std::move(apiV2)), _delegate(std::move(delegate)) {}

// Cancelling here means a request that is dropped leaves no exchange running and no callback
// acting on it.
PendingDataRequest::~PendingDataRequest() {
    cancel();
}

void PendingDataRequest::cancel() {
    // Setting the flag first makes a callback that is already queued return early, even while its
    // weak pointer can still lock.
    _cancelled = true;
    _delegate.reset();
    // Destroying the handles cancels the exchanges they hold.
    std::vector<base::Cancellable> exchanges = std::move(_exchanges);
    // A moved-from vector is valid but unspecified; clearing it makes it surely empty, so a later
    // cancel or the destructor finds nothing to end.
    _exchanges.clear();
}

void PendingDataRequest::runForLat(float lat, float lon) {
    // Stored because the position must be reported to the delegate later, from whichever callback
    // answers second.
    _lat = lat;
    _lon = lon;
    getDriversForLat(lat, lon);
    getShoutoutsForLat(lat, lon);
}

void PendingDataRequest::getDriversForLat(float lat, float lon) {
    // The answer reaches the request only while it lives and is not cancelled.
    std::weak_ptr<PendingDataRequest> weak = weak_from_this();
    // The handle is kept so cancel can end this exchange; the order in which the two searches
    // answer is not fixed.
    _exchanges.push_back(_api->getNearbyDrivers(
        SessionStorage::getAuthKey(), lat, lon, kSearchRadius,
        [weak](const ApiRequestStatus& status, std::optional<std::vector<Person>> drivers) {
            auto self = weak.lock();
            if (!self || self->_cancelled) {
                return false;
            }
            if (status.hasError()) {
                self->_pendingDriverListFailed = true;
                // Only kInvalidAuthKeyCode is passed to the delegate as an authentication error;
                // any other error just marks the driver half as failed.
                if (status.errorCode() == kInvalidAuthKeyCode) {
                    if (auto delegate = self->_delegate.lock()) {
                        delegate->didReceiveAuthenticationError(*self);
                    }
                }
            } else if (!drivers) {
                // A well-formed envelope whose result is no list of drivers:
                // a technical failure, reported as one.
                self->_pendingDriverListFailed = true;
                // The made-up status carries the JSON read error code, so the shared error
                // callback presents it like any other unreadable answer.
                ApiRequestStatus malformed;
                malformed.setErrorCode(ApiRequest::kJsonReadErrorCode);
                malformed.setErrorMessage("The answer to getdriversbyradius holds no list of drivers");
                self->_api->fireErrorCallback(malformed);
            } else {
                self->_pendingDriverList = std::move(drivers);
            }
            // Runs on every outcome, so the join completes even when this half fails.
            self->finishIfBothAnswered();
            // Not handled here: the shared error presentation reports failures.
            return false;
        }));
}

void PendingDataRequest::getShoutoutsForLat(float lat, float lon) {
    std::weak_ptr<PendingDataRequest> weak = weak_from_this();
    _exchanges.push_back(_apiV2->searchNearbyShoutoutsByLat(
        lat, lon, static_cast<float>(kSearchRadius),
        [weak](bool success, std::optional<std::vector<Shoutout>> shoutouts) {
            auto self = weak.lock();
            if (!self || self->_cancelled) {
                return;
            }
            // Success without a list counts as failure here too; unlike the driver half, nothing
            // is reported beyond the flag.
            if (success && shoutouts) {
                self->_pendingShoutoutList = std::move(shoutouts);
            } else {
                self->_pendingShoutoutListFailed = true;
            }
            self->finishIfBothAnswered();
        }));
}

bool PendingDataRequest::areRequestsFinished() const {
    return (_pendingDriverList.has_value() || _pendingDriverListFailed) &&
           (_pendingShoutoutList.has_value() || _pendingShoutoutListFailed);
}

void PendingDataRequest::finishIfBothAnswered() {
    // Both callbacks come here. If drivers answer first, the check fails; when shoutouts arrive it
    // passes, and _combined stops a second combination.
    if (!_combined && areRequestsFinished()) {
        _combined = true;
        combineDataAndRefreshForLat(_lat, _lon);
    }
}

void PendingDataRequest::combineDataAndRefreshForLat(double lat, double lon) {
    // The delegate may drop this request while it is told; keep it until done.
    auto self = shared_from_this();
    auto delegate = _delegate.lock();
    if (_cancelled || !delegate) {
        return;
    }
    // A half that failed leaves its optional empty, so two lists mean two successes.
    if (_pendingDriverList && _pendingShoutoutList) {
        std::vector<NearbyItem> items;
        items.reserve(_pendingDriverList->size() + _pendingShoutoutList->size());
        // Counted before the drivers are moved out. For example, 3 drivers and 2 shoutouts give 5
        // items and numDrivers 3.
        const std::uint64_t numDrivers = _pendingDriverList->size();
        for (Person& driver : *_pendingDriverList) {
            items.push_back(std::make_shared<Person>(std::move(driver)));
        }
        for (Shoutout& shoutout : *_pendingShoutoutList) {
            items.push_back(std::make_shared<Shoutout>(std::move(shoutout)));
        }
        // The vectors now hold moved-from objects, so they are dropped.
        _pendingDriverList.reset();
        _pendingShoutoutList.reset();
        // Equal distances compare equal; the stable sort keeps drivers first among them.
        std::stable_sort(items.begin(), items.end(), [](const NearbyItem& a, const NearbyItem& b) {
            return a->getDistance() < b->getDistance();
        });
        delegate->didFinishDataRequest(*this, true, std::move(items), numDrivers, static_cast<float>(lat),
                                       static_cast<float>(lon));
        return;
    }
    // One side failed: the whole refresh fails, the side that came is not shown.
    _pendingDriverList.reset();
    _pendingShoutoutList.reset();
    delegate->didFinishDataRequest(*this, false, std::nullopt, 0, static_cast<float>(lat),
                                   static_cast<float>(lon));
}

}  // namespace ridenear::app
