/*
 * Builds the location services the settings ask for and implements the two sources that need no
 * daemon: a fixed position and the replay of a recorded track. Every source derives from
 * ConfiguredLocationServices, which takes its permission from settings and grants an
 * always-authorization request on a later loop turn. makeLocationServices checks the settings
 * before building and throws SettingsError, so a bad value fails at construction rather than as a
 * location error. The replay source keeps time on the monotonic clock and advances with a single
 * timer, publishing each point when its offset comes due.
 */
#include "platform/linux/LocationSources.h"

#include <fmt/format.h>

#include <cmath>

#include "base/Log.h"
#include "platform/linux/GpsdLocation.h"

namespace ridenear::platform::native {

namespace {

// Matching is exact and case-sensitive; unknown text throws instead of falling back to some
// status.
AuthorizationStatus parseStatus(const std::string& text) {
    static const std::pair<const char*, AuthorizationStatus> kNames[] = {
        {"notDetermined", AuthorizationStatus::NotDetermined},
        {"always", AuthorizationStatus::AuthorizedAlways},
        {"whenInUse", AuthorizationStatus::AuthorizedWhenInUse},
        {"denied", AuthorizationStatus::Denied},
        {"restricted", AuthorizationStatus::Restricted},
    };
    for (const auto& [name, status] : kNames) {
        if (text == name) {
            return status;
        }
    }
    throw base::SettingsError(
        fmt::format("setting location.authorization: \"{}\" is none of notDetermined, always, whenInUse, "
                    "denied, restricted",
                    text));
}

}  // namespace

// --- ConfiguredLocationServices ---

ConfiguredLocationServices::Permission ConfiguredLocationServices::permissionFromSettings(
    const base::Settings& settings) {
    Permission permission;
    permission.servicesEnabled = settings.getBool("location.servicesEnabled", true);
    permission.status = parseStatus(settings.getString("location.authorization", "notDetermined"));
    return permission;
}

ConfiguredLocationServices::ConfiguredLocationServices(std::shared_ptr<base::RunLoop> loop,
                                                       Permission permission)
    : LocationServices(std::move(loop)) {
    setServicesEnabled(permission.servicesEnabled);
    setAuthorization(permission.status);
}

void ConfiguredLocationServices::answerAlwaysAuthorizationRequest() {
    // The answer comes a moment later, as a prompt's would.
    loop().post([weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<ConfiguredLocationServices>(weak.lock())) {
            if (self->storedAuthorization() == AuthorizationStatus::NotDetermined) {
                self->setAuthorization(AuthorizationStatus::AuthorizedAlways);
            }
        }
    });
}

// --- FixedLocationServices ---

FixedLocationServices::FixedLocationServices(std::shared_ptr<base::RunLoop> loop, Permission permission,
                                             std::optional<Location> position)
    : ConfiguredLocationServices(std::move(loop), permission), position_(std::move(position)) {}

// Each start publishes the same configured fix again with the current wall time; without a
// position, each start reports kLocationUnknown.
void FixedLocationServices::startReceiving() {
    if (!position_) {
        publishError({kLocationErrorDomain, location_error::kLocationUnknown,
                      "no position is configured (settings location.latitude and location.longitude)"});
        return;
    }
    Location fix = *position_;
    fix.timestamp = loop().now();
    publishLocation(fix);
}

// --- TrackReplayLocationServices ---

TrackReplayLocationServices::TrackReplayLocationServices(std::shared_ptr<base::RunLoop> loop,
                                                         Permission permission, Options options)
    : ConfiguredLocationServices(std::move(loop), permission), options_(std::move(options)) {}

void TrackReplayLocationServices::startReceiving() {
    // The track is loaded on the first start only; a failed load publishes an error and is tried
    // again on the next start.
    if (!track_) {
        Track track = loadTrack(options_.file);
        if (!track.ok()) {
            base::logf("Location replay: {}", track.error);
            publishError({kLocationErrorDomain, location_error::kLocationUnknown, track.error});
            return;
        }
        track_ = std::move(track);
    }
    // startedAt_ is set once, so replay time keeps running while stopped: a restart picks up where
    // the track is by now, not at its beginning.
    if (!startedAt_) {
        startedAt_ = loop().monotonicNow();
    }
    // Whoever starts listening hears the point due now.
    lastPublished_ = static_cast<std::size_t>(-1);
    step();
}

void TrackReplayLocationServices::stopReceiving() {
    timer_.cancel();
}

// Track time runs speedFactor times faster than the monotonic clock: 10 s elapsed at factor 2 is
// 20 s into the track. startedAt_ must be set.
double TrackReplayLocationServices::trackSeconds() const {
    const base::Seconds elapsed = loop().monotonicNow() - *startedAt_;
    return elapsed.count() * options_.speedFactor;
}

void TrackReplayLocationServices::step() {
    const auto& points = track_->points;
    const double elapsed = trackSeconds();
    const double duration = points.back().offset;
    // A looping track repeats every duration plus the spacing, so the last point is held that long
    // before the first returns. With a 100 s track and a 1 s spacing, 250 s elapsed gives round 2
    // and t 48.
    const double period = duration + kUntimedPointSpacingSeconds;
    long long round = 0;
    double t = elapsed;
    if (options_.loop) {
        round = static_cast<long long>(std::floor(elapsed / period));
        t = elapsed - static_cast<double>(round) * period;
    }
    // The last point whose time has come (a small tolerance absorbs the
    // rounding of the timer's delay).
    constexpr double kTolerance = 1e-6;
    std::size_t index = 0;
    while (index + 1 < points.size() && points[index + 1].offset <= t + kTolerance) {
        ++index;
    }
    // Publishing only on a new point or a new round keeps a timer that fires within the tolerance
    // from repeating a fix, while a one-point looping track still publishes once per round.
    if (index != lastPublished_ || round != lastRound_) {
        lastPublished_ = index;
        lastRound_ = round;
        Location fix = points[index].fix;
        fix.timestamp = loop().now();
        // Recorded speed is scaled to the playback rate; every other field is published as
        // recorded.
        if (fix.speed > 0) {
            fix.speed *= options_.speedFactor;
        }
        publishLocation(fix);
    }
    double next = NAN;
    if (index + 1 < points.size()) {
        next = static_cast<double>(round) * period + points[index + 1].offset;
    } else if (options_.loop) {
        next = static_cast<double>(round + 1) * period;
    }
    if (std::isnan(next)) {
        return;  // the track has ended: the position stays at its last point
    }
    // next and elapsed are in track seconds, and dividing by speedFactor gives real seconds: next
    // 30, elapsed 20 and factor 2 give a 5 s wait, and a negative gap becomes 0.
    const base::Seconds wait{std::max(0.0, (next - elapsed) / options_.speedFactor)};
    timer_ = loop().postDelayed(wait, [weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<TrackReplayLocationServices>(weak.lock())) {
            if (self->isReceiving()) {
                self->step();
            }
        }
    });
}

// --- The factory ---

std::shared_ptr<LocationServices> makeLocationServices(const base::Settings& settings,
                                                       std::shared_ptr<base::RunLoop> loop) {
    // Permission is parsed first, so a bad authorization setting throws whichever source is
    // chosen.
    const auto permission = ConfiguredLocationServices::permissionFromSettings(settings);
    const std::string source = settings.getString("location.source", "fixed");
    if (source == "fixed") {
        std::optional<Location> position;
        // Giving only one of the two leaves the other NaN, which fails the coordinate check;
        // giving neither means no position.
        if (settings.has("location.latitude") || settings.has("location.longitude")) {
            Location fix;
            fix.coordinate = {settings.getDouble("location.latitude", NAN),
                              settings.getDouble("location.longitude", NAN)};
            if (!isValidCoordinate(fix.coordinate)) {
                throw base::SettingsError(
                    "settings location.latitude and location.longitude: both must be given, within ±90 and "
                    "±180");
            }
            fix.altitude = settings.getDouble("location.altitude", 0);
            // Vertical accuracy is -1 without an altitude setting and 15 with one.
            fix.verticalAccuracy = settings.has("location.altitude") ? 15 : -1;
            fix.horizontalAccuracy = settings.getDouble("location.accuracy", 10);
            // Negated so that NaN is rejected as well.
            if (!(fix.horizontalAccuracy >= 0)) {
                throw base::SettingsError("setting location.accuracy: must be 0 or more metres");
            }
            position = fix;
        }
        return std::make_shared<FixedLocationServices>(std::move(loop), permission, position);
    }
    if (source == "replay") {
        TrackReplayLocationServices::Options options;
        options.file = settings.getString("location.trackFile");
        if (options.file.empty()) {
            throw base::SettingsError(
                "setting location.trackFile: the replay source needs a GPX or NMEA file");
        }
        options.speedFactor = settings.getDouble("location.speedFactor", 1);
        // Must be finite and above zero, because step divides by it.
        if (!(options.speedFactor > 0) || !std::isfinite(options.speedFactor)) {
            throw base::SettingsError("setting location.speedFactor: must be a number above 0");
        }
        options.loop = settings.getBool("location.loopTrack", false);
        return std::make_shared<TrackReplayLocationServices>(std::move(loop), permission, std::move(options));
    }
    if (source == "gpsd") {
        GpsdLocationServices::Options options;
        options.host = settings.getString("location.gpsdHost", options.host);
        // Read as a wide integer so an out-of-range value is rejected before it is narrowed to 16
        // bits.
        const long long port = settings.getInt("location.gpsdPort", options.port);
        if (port < 1 || port > 65535) {
            throw base::SettingsError("setting location.gpsdPort: must be within 1 ... 65535");
        }
        options.port = static_cast<std::uint16_t>(port);
        options.reconnectDelay = settings.getSeconds("location.gpsdReconnectSeconds", options.reconnectDelay);
        return std::make_shared<GpsdLocationServices>(std::move(loop), permission, std::move(options));
    }
    throw base::SettingsError(
        fmt::format("setting location.source: \"{}\" is none of fixed, replay, gpsd", source));
}

}  // namespace ridenear::platform::native
