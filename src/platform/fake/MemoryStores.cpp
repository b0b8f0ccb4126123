#include "platform/fake/MemoryStores.h"

namespace ridenear::platform::fake {

std::optional<std::string> MemorySecureStore::get(const std::string& key) {
    auto it = items.find(key);
    if (it == items.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool MemorySecureStore::set(const std::string& key, const std::string& value) {
    // A refused write leaves `items` as it was, so a test can check that nothing changed.
    if (failWrites) {
        return false;
    }
    items[key] = value;
    return true;
}

bool MemorySecureStore::remove(const std::string& key) {
    if (failWrites) {
        return false;
    }
    items.erase(key);
    return true;
}

std::optional<boost::json::value> MemoryPreferences::get(const std::string& key) const {
    // Counted even when the key is missing; `reads` is mutable because `get` is const.
    ++reads;
    auto it = values.find(key);
    if (it == values.end()) {
        return std::nullopt;
    }
    return it->second;
}

void MemoryPreferences::set(const std::string& key, boost::json::value value) {
    values[key] = std::move(value);
}

void MemoryPreferences::remove(const std::string& key) {
    values.erase(key);
}

bool MemoryPreferences::flush() {
    ++flushes;
    // A copy, so a later `set` or `remove` shows in `values` but not in `flushed` until the next
    // flush.
    flushed = values;
    return true;
}

}  // namespace ridenear::platform::fake
