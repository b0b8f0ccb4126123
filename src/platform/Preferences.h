#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "base/RunLoop.h"

namespace ridenear::platform {

// The app's preferences: JSON values by key. Changes are kept in memory until
// `flush` writes them out.
class Preferences {
  public:
    virtual ~Preferences() = default;

    virtual std::optional<boost::json::value> get(const std::string& key) const = 0;
    virtual void set(const std::string& key, boost::json::value value) = 0;
    virtual void remove(const std::string& key) = 0;
    // Writes the preferences to lasting storage now. False (and logged) when
    // that failed; the values stay in memory.
    virtual bool flush() = 0;

    // Typed readers: absent when the key is missing or holds another type.
    std::optional<bool> getBool(const std::string& key) const;
    std::optional<long long> getInt(const std::string& key) const;
    std::optional<std::string> getString(const std::string& key) const;
    // Dates are kept exactly, as whole nanoseconds since 1970.
    std::optional<base::WallTime> getDate(const std::string& key) const;
    void setDate(const std::string& key, base::WallTime date);
};

}  // namespace ridenear::platform
