/*
 * Builds short, human-readable address text from a platform placemark. The full form joins a
 * street line and a city line whose order and separators depend on the ISO country code, skipping
 * empty parts; the short forms pick the most specific place name present and fall back to the full
 * form, then the placemark's name.
 */
#include "app/helpers/PlacemarkShortAddress.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace ridenear::app {

namespace {

bool present(const std::optional<std::string>& s) {
    return s && !s->empty();
}

// Empty parts are skipped and add no separator, so {"", "Oslo"} joined by " " gives "Oslo".
std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += separator;
        }
        out += part;
    }
    return out;
}

// Countries whose street line puts the house number first ("10 Downing
// Street", "12 rue de la Paix"); elsewhere it follows the street
// ("Storgata 1", "Hauptstraße 5").
bool numberBeforeStreet(const std::string& countryCode) {
    for (const std::string_view country : {"US", "CA", "AU", "GB", "IE", "NZ", "FR"}) {
        if (countryCode == country) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string addressWithoutCountry(const platform::Placemark& p) {
    const std::string code = p.isoCountryCode.value_or("");
    const std::string street = numberBeforeStreet(code)
                                   ? join({p.subThoroughfare.value_or(""), p.thoroughfare.value_or("")}, " ")
                                   : join({p.thoroughfare.value_or(""), p.subThoroughfare.value_or("")}, " ");
    std::string cityLine;
    if (code == "US" || code == "CA" || code == "AU") {
        // For a US placemark with locality "Austin", area "TX" and postal code "78701" this gives
        // "Austin, TX 78701".
        cityLine = join({join({p.locality.value_or(""), p.administrativeArea.value_or("")}, ", "),
                         p.postalCode.value_or("")},
                        " ");
    } else if (code == "GB" || code == "IE") {
        // GB and IE put the postal code on its own line below the town.
        cityLine = join({p.locality.value_or(""), p.postalCode.value_or("")}, "\n");
    } else if (code == "NZ") {
        cityLine = join({p.locality.value_or(""), p.postalCode.value_or("")}, " ");
    } else {
        // Elsewhere the postal code leads: "0150 Oslo".
        cityLine = join({p.postalCode.value_or(""), p.locality.value_or("")}, " ");
    }
    return join({street, cityLine}, "\n");
}

std::string shortAddressAtLocality(const platform::Placemark& p) {
    // The first present of locality, subadministrative area and administrative area wins; an empty
    // string counts as absent.
    for (const auto* part : {&p.locality, &p.subAdministrativeArea, &p.administrativeArea}) {
        if (present(*part)) {
            return **part;
        }
    }
    std::string address = addressWithoutCountry(p);
    if (!address.empty()) {
        return address;
    }
    // With nothing else, the placemark's name or an empty string.
    return p.name.value_or("");
}

std::string shortAddress(const platform::Placemark& p) {
    // A sublocality, when present, is more specific than anything shortAddressAtLocality picks.
    if (present(p.subLocality)) {
        return *p.subLocality;
    }
    return shortAddressAtLocality(p);
}

}  // namespace ridenear::app
