/*
 * A position source that tests drive by hand. It starts with the permission "always"; pushed fixes
 * and errors go to the base class, which filters them and delivers them to the managers. Requests
 * from managers are recorded as text, and a request for "always" is answered by a call posted to
 * the run loop.
 */
#include "platform/fake/ScriptedLocation.h"

namespace ridenear::platform::fake {

ScriptedLocationServices::ScriptedLocationServices(std::shared_ptr<base::RunLoop> loop)
    : LocationServices(std::move(loop)) {
    setAuthorization(AuthorizationStatus::AuthorizedAlways);
}

void ScriptedLocationServices::pushLocation(double latitude, double longitude, double accuracy) {
    Location fix;
    fix.coordinate = {latitude, longitude};
    fix.horizontalAccuracy = accuracy;
    // Uses the loop's own time, so on a manual loop the stamp follows the virtual clock.
    fix.timestamp = loop().now();
    pushLocation(fix);
}

void ScriptedLocationServices::pushLocation(const Location& fix) {
    publishLocation(fix);
}

void ScriptedLocationServices::failWithError(int code, std::string description, std::string domain) {
    publishError({std::move(domain), code, std::move(description)});
}

std::vector<std::shared_ptr<LocationManager>> ScriptedLocationServices::managers() const {
    return liveManagers();
}

void ScriptedLocationServices::answerAlwaysAuthorizationRequest() {
    // Without a scripted answer nothing is posted, and the permission stays as it is.
    if (answer_) {
        // The user answers the prompt a moment later.
        loop().post([weak = std::weak_ptr<LocationServices>(shared_from_this()), answer = *answer_] {
            if (auto self = std::static_pointer_cast<ScriptedLocationServices>(weak.lock())) {
                self->setAuthorization(answer);
            }
        });
    }
}

void ScriptedLocationServices::managerDidRequest(const LocationManager*, LocationRequest request) {
    // Stored as its text name, so tests can compare it with plain strings.
    requests_.emplace_back(toString(request));
}

}  // namespace ridenear::platform::fake
