#pragma once

// The JSON converter of decimal members of mapped records.
//
// `DecimalConverter` reads a JSON string holding a number ("12.50") or a
// JSON number. Boost.JSON keeps a JSON number with a fraction only as a
// double, so such a number is taken through the shortest text that reads
// back as the same double (std::to_chars); that text is the one the sender
// wrote for every number of up to 15 significant digits, which is every
// money amount with two decimals below 10^13. Whole JSON numbers are read
// exactly in the full range. The converter writes a JSON string of the
// decimal text, so nothing is lost on the way out either.

#include <string>

#include "base/Decimal.h"
#include "base/JsonMapping.h"

namespace ridenear::base {

struct DecimalConverter {
    using value_type = Decimal;
    bool read(const boost::json::value& v, Decimal& out, std::string* why) const;
    void write(const Decimal& in, boost::json::value& out) const;
};

template <>
struct DefaultConverter<Decimal> {
    using type = DecimalConverter;
};

}  // namespace ridenear::base
