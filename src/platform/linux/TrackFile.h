#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Location.h"

namespace ridenear::platform::native {

// One point of a recorded track: the fix as recorded (its timestamp is not
// used) and when it was recorded, in seconds after the first point.
struct TrackPoint {
    Location fix;
    double offset = 0;
};

// A track read from a file, or why it could not be read.
struct Track {
    std::vector<TrackPoint> points;
    // Empty when the file was read; otherwise a readable reason naming the
    // line or point at fault.
    std::string error;
    bool ok() const { return error.empty(); }
};

// Points without recorded times are spaced this far apart.
inline constexpr double kUntimedPointSpacingSeconds = 1.0;

// A GPX document (1.0 or 1.1): the points of all track segments in order
// (route points when there are no tracks), with "ele", "time", "hdop",
// "vdop" and the 1.0 "speed" and "course". Either every point has a time or
// none has; times may not go backwards; coordinates must be in range.
Track parseGpx(std::string_view text);

// NMEA 0183 sentences, one per line: RMC (time, date, position, speed,
// course) and GGA (time, position, altitude, HDOP) of any talker; a GGA with
// the time of the fix before it completes that fix. Other sentences, void
// RMC and GGA without a fix are skipped. Every line must be a sentence
// ("$" or "!") whose checksum, when given, matches.
Track parseNmea(std::string_view text);

// Reads a GPX (an XML document) or NMEA file, told by its content. Missing
// speeds and courses are worked out from the neighbouring points.
Track loadTrack(const std::filesystem::path& file);

// The largest track file read (64 MiB).
inline constexpr std::uintmax_t kMaxTrackFileBytes = 64u * 1024 * 1024;

// Seconds since 1970 of an ISO 8601 time ("2024-05-01T10:00:00Z", with an
// optional fraction and zone offset; none means UTC); false when malformed.
bool parseIsoTime(std::string_view text, double& secondsSince1970);

}  // namespace ridenear::platform::native
