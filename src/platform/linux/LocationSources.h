#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/RunLoop.h"
#include "base/Settings.h"
#include "platform/Location.h"
#include "platform/linux/TrackFile.h"

namespace ridenear::platform::native {

// The position sources of a Linux run, chosen by settings (environment
// overrides RIDENEAR_LOCATION_...):
//
//   "location.source"            "fixed" (default), "replay" or "gpsd"
//   "location.servicesEnabled"   location services switched on, default true
//   "location.authorization"     the app's permission at start: "notDetermined"
//                                (default; a request for "always" is granted),
//                                "always", "whenInUse", "denied", "restricted"
//   fixed:
//   "location.latitude", "location.longitude"   the position in degrees; without
//                                them the position stays unknown
//   "location.altitude"          metres, default 0
//   "location.accuracy"          metres, default 10
//   replay:
//   "location.trackFile"         a GPX or NMEA file
//   "location.speedFactor"       how much faster than recorded, default 1
//   "location.loopTrack"         start over after the last point, default false
//   gpsd:
//   "location.gpsdHost"          default "127.0.0.1"
//   "location.gpsdPort"          default 2947
//   "location.gpsdReconnectSeconds"  wait before connecting again, default 5
//
// Throws base::SettingsError for a value that makes no sense (an unknown
// source or permission, a speed factor that is not positive, a port out of
// range, a position out of range).
std::shared_ptr<LocationServices> makeLocationServices(const base::Settings& settings,
                                                       std::shared_ptr<base::RunLoop> loop);

// What every Linux source shares: the switch and the permission come from
// the settings; there is no user to ask, so a request for "always" made
// while the permission is not determined is granted.
class ConfiguredLocationServices : public LocationServices {
  public:
    struct Permission {
        bool servicesEnabled = true;
        AuthorizationStatus status = AuthorizationStatus::NotDetermined;
    };
    static Permission permissionFromSettings(const base::Settings& settings);

    ConfiguredLocationServices(std::shared_ptr<base::RunLoop> loop, Permission permission);

  protected:
    void answerAlwaysAuthorizationRequest() override;
};

// One position that never changes; unknown when none is given (managers
// then hear kLocationUnknown when they start).
class FixedLocationServices final : public ConfiguredLocationServices {
  public:
    FixedLocationServices(std::shared_ptr<base::RunLoop> loop, Permission permission,
                          std::optional<Location> position);

  private:
    void startReceiving() override;
    std::optional<Location> position_;
};

// A recorded track played back on the main run loop, `speedFactor` times as
// fast as recorded. The track's clock starts when fixes are first wanted and
// runs on while nobody listens (as the world does): listening again picks up
// at the point due by then. After the last point the position stays there,
// or the track starts over when looping. The file is read when fixes are
// first wanted; a file that cannot be used is reported to the listening
// managers as kLocationUnknown with the reason, and read again next time.
class TrackReplayLocationServices final : public ConfiguredLocationServices {
  public:
    struct Options {
        std::filesystem::path file;
        double speedFactor = 1;
        bool loop = false;
    };
    TrackReplayLocationServices(std::shared_ptr<base::RunLoop> loop, Permission permission, Options options);

  private:
    void startReceiving() override;
    void stopReceiving() override;
    // Publishes the point due now and schedules the next one.
    void step();
    double trackSeconds() const;

    Options options_;
    std::optional<Track> track_;
    std::optional<base::MonoTime> startedAt_;
    std::size_t lastPublished_ = static_cast<std::size_t>(-1);
    long long lastRound_ = -1;
    base::ScopedTimer timer_;
};

}  // namespace ridenear::platform::native
