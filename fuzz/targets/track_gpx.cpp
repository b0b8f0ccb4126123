// GPX track files for the replayed location.
#include "platform/linux/TrackFile.h"
#include "support/FuzzTarget.h"

RIDENEAR_FUZZ_TARGET(track_gpx) {
    const auto track = ridenear::platform::native::parseGpx(ridenear::fuzz::textOf(data, size));
    if (track.ok()) {
        // Starting from 0, this also requires the first offset to be non-negative; after that,
        // offsets may repeat but never decrease.
        double last = 0;
        for (const auto& point : track.points) {
            FUZZ_CHECK(point.offset >= last);
            FUZZ_CHECK(ridenear::platform::isValidCoordinate(point.fix.coordinate));
            last = point.offset;
        }
    }
    return 0;
}
