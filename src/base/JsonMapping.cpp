/*
 * Holds the converters for plain member types and the helpers that build a failure reason as a
 * path. Each read checks the JSON kind, stores into `out` only on success, and otherwise returns
 * false with a reason in `why` when `why` is not null; prefixReason and prefixIndex let callers
 * put keys and indexes in front of that reason. Writes store the value directly, except that float
 * and double turn non-finite values into null.
 */
#include "base/JsonMapping.h"

#include <cmath>
#include <limits>

#include "base/Log.h"

namespace ridenear::base {

namespace json_detail {

void setReason(std::string* why, std::string_view reason) {
    if (why != nullptr) {
        why->assign(reason);
    }
}

// Joins a key onto a reason: "NumSeats: expected a number" with "Vehicle" gives "Vehicle.NumSeats:
// ..."; a bare "expected a number" gives "Vehicle: expected a number"; a reason starting "[3]"
// with "Items" gets no separator, giving "Items[3]...". An empty reason gives "Vehicle: ".
void prefixReason(std::string* why, std::string_view key) {
    if (why == nullptr) {
        return;
    }
    std::string prefixed(key);
    // "Vehicle" + "NumSeats: ..." -> "Vehicle.NumSeats: ...", "[3]" + "Pid: ..." -> "[3].Pid: ..."
    if (!why->empty() && why->front() != '[' && why->find(": ") != std::string::npos) {
        prefixed += '.';
    } else if (why->empty() || why->front() != '[') {
        prefixed += ": ";
    }
    *why = prefixed + *why;
}

// The index becomes a key, so a failure in element 3 reads "[3]: expected a string", or "[3].Pid:
// ..." once the element's own key is on it.
void prefixIndex(std::string* why, std::size_t index) {
    if (why == nullptr) {
        return;
    }
    std::string key = "[";
    key += std::to_string(index);
    key += ']';
    prefixReason(why, key);
}

void logDroppedNested(std::string_view reason) {
    logf("*** A nested record was left out: {}", reason);
}

}  // namespace json_detail

namespace {

// Returns false so a read can set the reason and fail in one return.
bool mismatch(std::string* why, std::string_view expected) {
    json_detail::setReason(why, std::string("expected ") + std::string(expected));
    return false;
}

// A JSON number as a double; false for anything else.
bool asDouble(const boost::json::value& v, double& out) {
    switch (v.kind()) {
        case boost::json::kind::int64:
            out = static_cast<double>(v.get_int64());
            return true;
        case boost::json::kind::uint64:
            out = static_cast<double>(v.get_uint64());
            return true;
        case boost::json::kind::double_:
            out = v.get_double();
            return true;
        default:
            return false;
    }
}

// JSON has no NaN or infinity, so those become null; reading null back with these converters fails
// with "expected a number".
void writeFinite(double in, boost::json::value& out) {
    if (std::isfinite(in)) {
        out = in;
    } else {
        out = nullptr;
    }
}

}  // namespace

bool StringConverter::read(const boost::json::value& v, std::string& out, std::string* why) const {
    // if_string gives null for every other kind, so numbers and true or false are not turned into
    // text.
    const boost::json::string* s = v.if_string();
    if (s == nullptr) {
        return mismatch(why, "a string");
    }
    out.assign(s->data(), s->size());
    return true;
}

void StringConverter::write(const std::string& in, boost::json::value& out) const {
    out = in;
}

bool BoolConverter::read(const boost::json::value& v, bool& out, std::string* why) const {
    const bool* b = v.if_bool();
    if (b == nullptr) {
        return mismatch(why, "true or false");
    }
    out = *b;
    return true;
}

void BoolConverter::write(bool in, boost::json::value& out) const {
    out = in;
}

bool Int32Converter::read(const boost::json::value& v, std::int32_t& out, std::string* why) const {
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    switch (v.kind()) {
        case boost::json::kind::int64: {
            const std::int64_t i = v.get_int64();
            if (i < lo || i > hi) {
                return mismatch(why, "a 32-bit whole number");
            }
            out = static_cast<std::int32_t>(i);
            return true;
        }
        case boost::json::kind::uint64: {
            // Only the upper bound matters for an unsigned value.
            if (v.get_uint64() > static_cast<std::uint64_t>(hi)) {
                return mismatch(why, "a 32-bit whole number");
            }
            out = static_cast<std::int32_t>(v.get_uint64());
            return true;
        }
        case boost::json::kind::double_: {
            // 3.0 or 1e3 is a whole number written another way; 2.5 is not.
            const double d = v.get_double();
            // The negated range test also turns away NaN; both bounds are exact doubles, so the
            // cast that follows stays in range.
            if (!(d >= lo && d <= hi) || std::trunc(d) != d) {
                return mismatch(why, "a 32-bit whole number");
            }
            out = static_cast<std::int32_t>(d);
            return true;
        }
        default:
            return mismatch(why, "a number");
    }
}

void Int32Converter::write(std::int32_t in, boost::json::value& out) const {
    // Stored as a JSON int64, which holds every int32.
    out = static_cast<std::int64_t>(in);
}

bool Int64Converter::read(const boost::json::value& v, std::int64_t& out, std::string* why) const {
    switch (v.kind()) {
        case boost::json::kind::int64:
            out = v.get_int64();
            return true;
        case boost::json::kind::uint64:
            if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return mismatch(why, "a 64-bit whole number");
            }
            out = static_cast<std::int64_t>(v.get_uint64());
            return true;
        case boost::json::kind::double_: {
            // 2^63 is the first double past the range.
            const double d = v.get_double();
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) {
                return mismatch(why, "a 64-bit whole number");
            }
            out = static_cast<std::int64_t>(d);
            return true;
        }
        default:
            return mismatch(why, "a number");
    }
}

void Int64Converter::write(std::int64_t in, boost::json::value& out) const {
    out = in;
}

bool FloatConverter::read(const boost::json::value& v, float& out, std::string* why) const {
    double d = 0;
    if (!asDouble(v, d)) {
        return mismatch(why, "a number");
    }
    // Values past the largest finite float are refused rather than cast; values inside it only
    // lose precision, so 0.1 becomes the nearest float.
    constexpr double hi = std::numeric_limits<float>::max();
    if (!(d >= -hi && d <= hi)) {
        return mismatch(why, "a number within the range of a float");
    }
    out = static_cast<float>(d);
    return true;
}

void FloatConverter::write(float in, boost::json::value& out) const {
    writeFinite(in, out);
}

bool DoubleConverter::read(const boost::json::value& v, double& out, std::string* why) const {
    // int64 and uint64 values are taken too; beyond 2^53 they may round to the nearest double.
    if (!asDouble(v, out)) {
        return mismatch(why, "a number");
    }
    return true;
}

void DoubleConverter::write(double in, boost::json::value& out) const {
    writeFinite(in, out);
}

}  // namespace ridenear::base
