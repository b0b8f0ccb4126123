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
    if (value && value->is_number()) {
        return base::fromSecondsSince1970(value->to_number<double>());
    }
    return std::nullopt;
}

void Preferences::setDate(const std::string& key, base::WallTime date) {
    set(key, boost::json::value(base::toSecondsSince1970(date)));
}

}  // namespace ridenear::platform
