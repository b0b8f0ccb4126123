#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Cancellable.h"
#include "platform/Location.h"
#include "platform/Placemark.h"

namespace ridenear::platform {

// Turns positions into place names (reverse geocoding) and place names into
// positions (forward geocoding).
//
// Call it on the main loop. Each operation returns at once with a handle;
// its completion runs later on the main loop (never inside the call), once,
// unless the handle was cancelled or destroyed first (base::Cancellable).
// Destroying the geocoder ends the operations still running without their
// completions.
class Geocoder {
  public:
    // The placemarks found, best first, and no error; or an error (of the
    // location error domain, see Location.h) and no placemarks. Finding
    // nothing is an empty list, not an error.
    using Completion =
        std::function<void(std::vector<Placemark> placemarks, std::optional<LocationError> error)>;

    virtual ~Geocoder() = default;

    // The place at `position`: at most one placemark, empty when no known
    // place lies near enough. A position that is not valid is an error
    // (location_error::kGeocodeFoundNoResult).
    [[nodiscard]] virtual base::Cancellable reverseGeocodeLocation(const Coordinate& position,
                                                                   Completion completion) = 0;
    // The places whose name begins with `address`, in any case and with or
    // without diacritics, the most populous first, at most a few. Each part
    // after a comma narrows the answer to places whose region or country
    // begins with it ("Bergen, Norway"). Blank text finds nothing.
    [[nodiscard]] virtual base::Cancellable geocodeAddressString(const std::string& address,
                                                                 Completion completion) = 0;
};

}  // namespace ridenear::platform
