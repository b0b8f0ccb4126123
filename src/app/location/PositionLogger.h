#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/api/v1/ApiService.h"
#include "base/RunLoop.h"
#include "platform/Location.h"

namespace ridenear::app {

// Reports an available driver's position to the service ("setrealtimelocation")
// until the end of his availability window or until stopped. Accurate mode
// (the app in front) uses standard updates; significant-change mode (the app
// in the background) uses significant-change monitoring and sends each
// report synchronously inside a background task, so that it is complete
// before the app is suspended again. One logger per process, owned by the
// application delegate; main run loop only.
class PositionLogger : public platform::LocationManagerDelegate,
                       public std::enable_shared_from_this<PositionLogger> {
  public:
    // Keeps the client and makes the location manager (100 m accuracy,
    // 500 m distance filter, automotive navigation, the logger as delegate)
    // from the installed location services.
    static std::shared_ptr<PositionLogger> create(std::shared_ptr<ApiService> api);

    const std::shared_ptr<ApiService>& api() const { return api_; }
    void setApi(std::shared_ptr<ApiService> api) { api_ = std::move(api); }

    bool isLogging() const { return _isUpdating; }
    // Logs until `stopAt` (none: without end).
    void startLogging(std::optional<base::WallTime> stopAt);
    void startLogging();
    void stopLogging();
    void useSignificantLocationChanges();
    void useAccurateLocationChanges();

    void locationManagerDidUpdateLocations(platform::LocationManager& manager,
                                           const std::vector<platform::Location>& locations) override;
    void locationManagerDidChangeAuthorizationStatus(platform::LocationManager& manager,
                                                     platform::AuthorizationStatus status) override;
    void locationManagerDidFailWithError(platform::LocationManager& manager,
                                         const platform::LocationError& error) override;

    void sendLocation(const platform::Location& location, bool blocking);

    // For inspection.
    const std::optional<base::WallTime>& stopAt() const { return _stopAt; }
    bool isUsingSignificantLocationChanges() const { return _useSignificantLocationChanges; }
    platform::LocationManager& locationManager() const { return *_locationManager; }

    struct Passkey {
      private:
        friend class PositionLogger;
        Passkey() = default;
    };
    PositionLogger(Passkey, std::shared_ptr<ApiService> api);

  private:
    std::optional<base::WallTime> _stopAt;
    bool _isUpdating = false;
    bool _useSignificantLocationChanges = false;
    std::shared_ptr<platform::LocationManager> _locationManager;
    std::shared_ptr<ApiService> api_;
};

}  // namespace ridenear::app
