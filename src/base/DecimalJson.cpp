/*
 * Converts decimal members to and from JSON: strings go through Decimal::fromString, whole numbers
 * map exactly, fractional numbers go through fromDouble, and every failure reports the same
 * reason.
 */
#include "base/DecimalJson.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace ridenear::base {

bool DecimalConverter::read(const boost::json::value& v, Decimal& out, std::string* why) const {
    std::optional<Decimal> d;
    switch (v.kind()) {
        case boost::json::kind::string:
            d = Decimal::fromString(std::string_view(v.get_string().data(), v.get_string().size()));
            break;
        case boost::json::kind::int64:
            d = Decimal(v.get_int64());
            break;
        case boost::json::kind::uint64:
            // A uint64 above the int64 maximum leaves d empty and is refused rather than wrapped.
            if (v.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                d = Decimal(static_cast<std::int64_t>(v.get_uint64()));
            }
            break;
        case boost::json::kind::double_:
            d = Decimal::fromDouble(v.get_double());
            break;
        default:
            break;
    }
    if (!d) {
        json_detail::setReason(why, "expected a decimal number");
        return false;
    }
    out = *d;
    return true;
}

void DecimalConverter::write(const Decimal& in, boost::json::value& out) const {
    // Written as a string so the scale survives: 50.00 goes out as "50.00", not 50.
    out = in.toString();
}

}  // namespace ridenear::base
