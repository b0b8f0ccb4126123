#pragma once

#include <map>
#include <string>

#include "platform/Preferences.h"
#include "platform/SecureStore.h"

namespace ridenear::platform::fake {

// A credential store in memory. `failWrites` makes `set` and `remove` fail,
// as a locked or broken keychain would.
class MemorySecureStore final : public SecureStore {
  public:
    std::optional<std::string> get(const std::string& key) override;
    bool set(const std::string& key, const std::string& value) override;
    bool remove(const std::string& key) override;

    std::map<std::string, std::string> items;
    bool failWrites = false;
};

// Preferences in memory; counts reads and flushes so tests can see them.
class MemoryPreferences final : public Preferences {
  public:
    std::optional<boost::json::value> get(const std::string& key) const override;
    void set(const std::string& key, boost::json::value value) override;
    void remove(const std::string& key) override;
    bool flush() override;

    // The values as they were at the last flush.
    std::map<std::string, boost::json::value> flushed;
    std::map<std::string, boost::json::value> values;
    mutable int reads = 0;
    int flushes = 0;
};

}  // namespace ridenear::platform::fake
