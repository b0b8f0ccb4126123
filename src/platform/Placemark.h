#pragma once

#include <optional>
#include <string>

namespace ridenear::platform {

// One result of geocoding (forward or reverse): the parts of an address as
// far as they are known, and the place's position.
struct Placemark {
    std::optional<std::string> name;                   // the place's own name
    std::optional<std::string> thoroughfare;           // street
    std::optional<std::string> subThoroughfare;        // house number
    std::optional<std::string> subLocality;            // district
    std::optional<std::string> locality;               // city
    std::optional<std::string> subAdministrativeArea;  // county
    std::optional<std::string> administrativeArea;     // state
    std::optional<std::string> postalCode;
    std::optional<std::string> country;
    std::optional<std::string> isoCountryCode;  // "NO", "US", ...
    double latitude = 0;
    double longitude = 0;
    // The radius in metres of the area the place covers, when known.
    std::optional<double> regionRadius;
};

}  // namespace ridenear::platform
