#pragma once

#include <optional>
#include <string>

namespace ridenear::platform {

// The credential store: small secrets by key, readable only by this user,
// kept apart from everything else the app stores.
class SecureStore {
  public:
    virtual ~SecureStore() = default;
    virtual std::optional<std::string> get(const std::string& key) = 0;
    // Replaces an existing item. False when the item could not be written;
    // the old item (if any) may then remain.
    virtual bool set(const std::string& key, const std::string& value) = 0;
    // True when the item is gone afterwards (also when there was none).
    virtual bool remove(const std::string& key) = 0;
};

}  // namespace ridenear::platform
