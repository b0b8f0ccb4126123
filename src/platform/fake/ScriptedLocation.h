#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Location.h"

namespace ridenear::platform::fake {

// A position source that the test drives: it pushes fixes and errors, turns
// location services on and off and changes the permission. Managers made
// from it filter and deliver exactly as with the real sources (on the run
// loop: run it after pushing). It records what managers asked for.
//
// Starts with location services on, the permission "always" and
// significant-change monitoring available.
class ScriptedLocationServices final : public LocationServices {
  public:
    explicit ScriptedLocationServices(std::shared_ptr<base::RunLoop> loop);

    // A fix at the given position, accurate to `accuracy` metres, stamped
    // with the loop's current time.
    void pushLocation(double latitude, double longitude, double accuracy = 10);
    void pushLocation(const Location& fix);
    void failWithError(int code, std::string description = {}, std::string domain = kLocationErrorDomain);

    void setLocationServicesEnabled(bool enabled) { setServicesEnabled(enabled); }
    void setAuthorizationStatus(AuthorizationStatus status) { setAuthorization(status); }
    void setSignificantLocationChangeMonitoringAvailable(bool available) {
        significantAvailable_ = available;
    }
    void setCanRequestAlwaysAuthorization(bool can) { canRequestAlways_ = can; }
    // How the user answers a request for "always" (none: he does not answer).
    void setAnswerToAlwaysRequest(std::optional<AuthorizationStatus> answer) { answer_ = answer; }

    bool significantLocationChangeMonitoringAvailable() const override { return significantAvailable_; }
    bool canRequestAlwaysAuthorization() const override { return canRequestAlways_; }

    // Every request of every manager in order ("startUpdatingLocation",
    // "stopMonitoringSignificantLocationChanges", "requestAlwaysAuthorization", ...).
    const std::vector<std::string>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // The managers that still exist, oldest first.
    std::vector<std::shared_ptr<LocationManager>> managers() const;
    // How often receiving was started (some manager began to want fixes).
    int receivingStarts() const { return receivingStarts_; }

  private:
    void startReceiving() override { ++receivingStarts_; }
    void answerAlwaysAuthorizationRequest() override;
    void managerDidRequest(const LocationManager* manager, LocationRequest request) override;

    bool significantAvailable_ = true;
    bool canRequestAlways_ = true;
    std::optional<AuthorizationStatus> answer_;
    std::vector<std::string> requests_;
    int receivingStarts_ = 0;
};

}  // namespace ridenear::platform::fake
