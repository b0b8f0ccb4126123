// NMEA 0183 track files for the replayed location.
#include "platform/linux/TrackFile.h"
#include "support/FuzzTarget.h"

RIDENEAR_FUZZ_TARGET(track_nmea) {
    const std::string_view text = ridenear::fuzz::textOf(data, size);
    // Only the coordinates of a parsed track are checked; other points' fields are not.
    const auto track = ridenear::platform::native::parseNmea(text);
    if (track.ok()) {
        for (const auto& point : track.points) {
            FUZZ_CHECK(ridenear::platform::isValidCoordinate(point.fix.coordinate));
        }
    }
    // The same text also goes to parseIsoTime, whose result and output are ignored.
    double seconds = 0;
    (void)ridenear::platform::native::parseIsoTime(text, seconds);
    return 0;
}
