/*
 * Typed readers and a date writer built over the abstract get and set. Each reader fetches the
 * JSON value once and returns it only when its JSON kind matches, and returns nothing otherwise.
 * Dates travel as signed 64-bit nanosecond counts.
 */
#include "platform/Preferences.h"

#include <boost/json.hpp>

namespace ridenear::platform {

std::optional<bool> Preferences::getBool(const std::string& key) const {
    auto value = get(key);
    if (value && value->is_bool()) {
        return value->as_bool();
    }
    return std::nullopt;
}

std::optional<long long> Preferences::getInt(const std::string& key) const {
    auto value = get(key);
    if (value && value->is_int64()) {
        return value->as_int64();
    }
    // An unsigned value is accepted only up to INT64_MAX, so 2^63 or more reads as absent rather
    // than wrapping to a negative number.
    if (value && value->is_uint64() && value->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
        return static_cast<long long>(value->as_uint64());
    }
    return std::nullopt;
}

std::optional<std::string> Preferences::getString(const std::string& key) const {
    auto value = get(key);
    if (value && value->is_string()) {
        return std::string(value->as_string());
    }
    return std::nullopt;
}

std::optional<base::WallTime> Preferences::getDate(const std::string& key) const {
    auto value = get(key);
    if (value && value->is_int64()) {
        // Only int64 values count as dates; duration_cast truncates toward zero when the WallTime
        // tick is coarser than a nanosecond.
        return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(
            std::chrono::nanoseconds(value->as_int64())));
    }
    return std::nullopt;
}

void Preferences::setDate(const std::string& key, base::WallTime date) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch());
    set(key, boost::json::value(static_cast<std::int64_t>(nanoseconds.count())));
}

}  // namespace ridenear::platform
