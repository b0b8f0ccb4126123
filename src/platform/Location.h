#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/RunLoop.h"

namespace ridenear::platform {

// --- Positions ---

// Latitude and longitude in degrees (WGS84).
struct Coordinate {
    double latitude = 0;
    double longitude = 0;

    bool operator==(const Coordinate&) const = default;
};

// Finite, latitude within ±90 and longitude within ±180.
bool isValidCoordinate(const Coordinate& coordinate);

// The geodesic distance in metres between two positions on the WGS84
// ellipsoid; NaN when either coordinate is not valid.
double distanceBetween(const Coordinate& a, const Coordinate& b);

// One position fix as a location source reports it.
struct Location {
    Coordinate coordinate;
    // Metres above mean sea level.
    double altitude = 0;
    // Radius in metres of the area the true position lies in; negative when
    // the coordinate is not valid.
    double horizontalAccuracy = -1;
    // Metres; negative when the altitude is not valid.
    double verticalAccuracy = -1;
    // Degrees clockwise from true north (0 ... 360); negative when unknown.
    double course = -1;
    // Metres per second; negative when unknown.
    double speed = -1;
    // When the fix was taken, on the main run loop's clock.
    base::WallTime timestamp{};

    // Metres to another location (see distanceBetween).
    double distanceTo(const Location& other) const;
};

// Desired accuracy classes in metres. The two "best" classes are negative,
// as the host platform has them.
namespace location_accuracy {
inline constexpr double kBestForNavigation = -2;
inline constexpr double kBest = -1;
inline constexpr double kNearestTenMetres = 10;
inline constexpr double kHundredMetres = 100;
inline constexpr double kKilometre = 1000;
inline constexpr double kThreeKilometres = 3000;
}  // namespace location_accuracy

// A distance filter that lets every fix through.
inline constexpr double kDistanceFilterNone = -1;

// What the device is used for while it reports positions.
enum class ActivityType { Other, AutomotiveNavigation, Fitness, OtherNavigation };

// Significant-change monitoring reports a fix only after a move of at least
// this many metres from the last one it reported, and at most once per
// interval. A move that comes sooner is held back and reported when the
// interval has passed (the newest such fix wins), so a device that moves and
// then rests is still reported at its resting place.
inline constexpr double kSignificantChangeDistance = 500;
inline constexpr base::Seconds kSignificantChangeInterval{300};

// --- Permission ---

enum class AuthorizationStatus {
    NotDetermined,  // the user has not been asked yet
    Restricted,     // the device's owner does not allow location use
    Denied,         // refused by the user, or location services are switched off
    AuthorizedAlways,
    AuthorizedWhenInUse,
};

const char* toString(AuthorizationStatus status);
bool isAuthorized(AuthorizationStatus status);

// --- Errors ---

// The error domain of the location services (and of the geocoder). Codes
// follow the host platform's location errors so that rules written against
// them ("1 is access denied", "2 is the network") hold.
inline constexpr const char* kLocationErrorDomain = "ridenear.location";

namespace location_error {
inline constexpr int kLocationUnknown = 0;  // no fix at the moment; the source keeps trying
inline constexpr int kDenied = 1;           // the user or the system refused location use
inline constexpr int kNetwork = 2;          // the network needed to answer was not reachable
inline constexpr int kHeadingFailure = 3;
inline constexpr int kGeocodeFoundNoResult = 8;
inline constexpr int kGeocodeFoundPartialResult = 9;
inline constexpr int kGeocodeCanceled = 10;
}  // namespace location_error

struct LocationError {
    std::string domain = kLocationErrorDomain;
    int code = location_error::kLocationUnknown;
    // A readable description for the log.
    std::string description;

    bool isLocationError(int wantedCode) const {
        return domain == kLocationErrorDomain && code == wantedCode;
    }
};

// --- Managers ---

class LocationManager;
class LocationServices;

// What a location manager tells its owner. Every call arrives on the main
// run loop, never from inside a call made on the manager.
class LocationManagerDelegate {
  public:
    virtual ~LocationManagerDelegate() = default;
    // New fixes, oldest first.
    virtual void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>&) {}
    virtual void locationManagerDidChangeAuthorizationStatus(LocationManager&, AuthorizationStatus) {}
    virtual void locationManagerDidFailWithError(LocationManager&, const LocationError&) {}
};

// One client's view of the position source: its own accuracy, distance
// filter and activity, its own updates, its own delegate. Made by
// LocationServices::makeLocationManager; used on the main run loop only.
//
// Standard updates deliver the first fix after starting and then every fix
// at least `distanceFilter` metres from the last one delivered (all fixes
// without a filter). Significant-change monitoring follows the rule given at
// kSignificantChangeDistance. While both run, standard updates rule.
// Fixes flow only while location services are on and the app is authorised;
// starting either kind of updates while refused reports kDenied.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
  public:
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    double desiredAccuracy() const { return desiredAccuracy_; }
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
    double distanceFilter() const { return distanceFilter_; }
    void setDistanceFilter(double metres) { distanceFilter_ = metres; }
    ActivityType activityType() const { return activityType_; }
    void setActivityType(ActivityType type) { activityType_ = type; }

    std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The newest fix this manager delivered, or else the newest the source
    // knows while location use is allowed; none before the first fix.
    std::optional<Location> location() const;

    // Starting what already runs, or stopping what does not, does nothing.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    void startMonitoringSignificantLocationChanges();
    void stopMonitoringSignificantLocationChanges();
    bool isUpdatingLocation() const { return updating_; }
    bool isMonitoringSignificantLocationChanges() const { return monitoring_; }

    // Asks the user for permission to use the position also in the
    // background (LocationServices::requestAlwaysAuthorization).
    void requestAlwaysAuthorization();

    const std::shared_ptr<LocationServices>& services() const { return services_; }

  private:
    friend class LocationServices;
    explicit LocationManager(std::shared_ptr<LocationServices> services);

    // The services decide whether this manager takes `fix`.
    void offer(const Location& fix);
    void offerSignificant(const Location& fix);
    void deliver(const Location& fix, bool significant);
    void deliverSignificant(const Location& fix);
    void deliverPendingSignificant();
    void postError(LocationError error);
    void postAuthorizationChange(AuthorizationStatus status);
    void post(std::function<void(LocationManager&, LocationManagerDelegate&)> call);
    bool isActive() const { return updating_ || monitoring_; }

    std::shared_ptr<LocationServices> services_;
    double desiredAccuracy_ = location_accuracy::kBest;
    double distanceFilter_ = kDistanceFilterNone;
    ActivityType activityType_ = ActivityType::Other;
    std::weak_ptr<LocationManagerDelegate> delegate_;
    bool updating_ = false;
    bool monitoring_ = false;
    std::optional<Location> lastDelivered_;
    std::optional<Location> lastStandard_;
    std::optional<Location> lastSignificant_;
    base::MonoTime lastSignificantAt_{};
    std::optional<Location> pendingSignificant_;
    base::ScopedTimer pendingTimer_;
};

// What managers asked for, as told to the source (for recording fakes).
enum class LocationRequest {
    StartUpdatingLocation,
    StopUpdatingLocation,
    StartMonitoringSignificantLocationChanges,
    StopMonitoringSignificantLocationChanges,
    RequestAlwaysAuthorization,
};
const char* toString(LocationRequest request);

// The position source of the process: whether location services are on,
// what the user allowed, and a factory for managers. Sources (a fixed
// position, a replayed track, a receiver, the test script) derive from it
// and publish fixes, errors and permission changes; the filtering and the
// delivery to each manager live here, so every source honours them alike.
// Used on the main run loop only; made with std::make_shared.
class LocationServices : public std::enable_shared_from_this<LocationServices> {
  public:
    explicit LocationServices(std::shared_ptr<base::RunLoop> loop);
    virtual ~LocationServices();
    LocationServices(const LocationServices&) = delete;
    LocationServices& operator=(const LocationServices&) = delete;

    // Location services switched on for the whole device.
    bool locationServicesEnabled() const { return enabled_; }
    // Whether this source offers significant-change monitoring at all.
    virtual bool significantLocationChangeMonitoringAvailable() const { return true; }
    // The app's permission; Denied while location services are off.
    AuthorizationStatus authorizationStatus() const;
    // Whether the app can ask for the "always" permission on this system.
    virtual bool canRequestAlwaysAuthorization() const { return true; }
    // Asks for the "always" permission. Only a status that is not determined
    // yet is asked about; the answer arrives as a permission change.
    void requestAlwaysAuthorization();

    std::shared_ptr<LocationManager> makeLocationManager();

    // The newest fix published, whether or not anyone was listening.
    const std::optional<Location>& lastPublishedLocation() const { return current_; }
    // True while some manager wants fixes and may have them.
    bool isReceiving() const { return receiving_; }

    base::RunLoop& loop() const { return *loop_; }
    const std::shared_ptr<base::RunLoop>& sharedLoop() const { return loop_; }

  protected:
    // For the sources (main run loop only).
    void publishLocation(const Location& fix);
    // Told to every manager whose updates run.
    void publishError(const LocationError& error);
    void setServicesEnabled(bool enabled);
    void setAuthorization(AuthorizationStatus status);
    AuthorizationStatus storedAuthorization() const { return status_; }
    // The managers that still exist, oldest first.
    std::vector<std::shared_ptr<LocationManager>> liveManagers() const;

    // The first manager wants fixes (and may have them): start producing.
    virtual void startReceiving() {}
    // No manager wants fixes any more: stop producing.
    virtual void stopReceiving() {}
    // A status that was not determined was asked about: answer it (or not)
    // with setAuthorization.
    virtual void answerAlwaysAuthorizationRequest() {}
    // Every request made, for sources that record them; `manager` is null
    // for a request made on the services themselves.
    virtual void managerDidRequest(const LocationManager* /*manager*/, LocationRequest) {}

  private:
    friend class LocationManager;
    bool mayDeliver() const { return enabled_ && isAuthorized(status_); }
    // Recomputes whether fixes are wanted and starts or stops the source.
    void updateDemand();
    void managerStarted(LocationManager& manager, bool significant);
    void notifyAuthorizationChange(AuthorizationStatus before);
    void askForAlways();

    std::shared_ptr<base::RunLoop> loop_;
    std::vector<std::weak_ptr<LocationManager>> managers_;
    std::optional<Location> current_;
    bool enabled_ = true;
    AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
    bool receiving_ = false;
};

}  // namespace ridenear::platform
