#pragma once

#include <string>

#include "platform/Placemark.h"

namespace ridenear::app {

// The short place names the app derives from a geocoding result.

// The district if known, else `shortAddressAtLocality`.
std::string shortAddress(const platform::Placemark& placemark);
// The city, else the county, else the state; else the address without the
// country when there is one, else the place's name.
std::string shortAddressAtLocality(const platform::Placemark& placemark);
// Street, postal code and city in the local convention of the placemark's
// country, one line each, without the country.
std::string addressWithoutCountry(const platform::Placemark& placemark);

}  // namespace ridenear::app
