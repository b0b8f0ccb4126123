#include "app/helpers/PlacemarkShortAddress.h"

#include <vector>

namespace ridenear::app {

namespace {

bool present(const std::optional<std::string>& s) {
    return s && !s->empty();
}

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

}  // namespace

std::string addressWithoutCountry(const platform::Placemark& p) {
    const std::string street = join({p.thoroughfare.value_or(""), p.subThoroughfare.value_or("")}, " ");
    const std::string code = p.isoCountryCode.value_or("");
    std::string cityLine;
    if (code == "US" || code == "CA" || code == "AU") {
        cityLine = join({join({p.locality.value_or(""), p.administrativeArea.value_or("")}, ", "),
                         p.postalCode.value_or("")},
                        " ");
    } else if (code == "GB") {
        cityLine = join({p.locality.value_or(""), p.postalCode.value_or("")}, "\n");
    } else {
        cityLine = join({p.postalCode.value_or(""), p.locality.value_or("")}, " ");
    }
    return join({street, cityLine}, "\n");
}

std::string shortAddressAtLocality(const platform::Placemark& p) {
    for (const auto* part : {&p.locality, &p.subAdministrativeArea, &p.administrativeArea}) {
        if (present(*part)) {
            return **part;
        }
    }
    std::string address = addressWithoutCountry(p);
    if (!address.empty()) {
        return address;
    }
    return p.name.value_or("");
}

std::string shortAddress(const platform::Placemark& p) {
    if (present(p.subLocality)) {
        return *p.subLocality;
    }
    return shortAddressAtLocality(p);
}

}  // namespace ridenear::app
