#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/models/BaseModel.h"

namespace ridenear::app {

// User numbers around a position.
class Statistics : public MappedModel<Statistics> {
  public:
    static const base::JsonMapping<Statistics>& jsonMapping();

    std::int32_t numUsers() const { return numUsers_; }
    void setNumUsers(std::int32_t v) { numUsers_ = v; }
    std::int32_t numNewUsers() const { return numNewUsers_; }
    void setNumNewUsers(std::int32_t v) { numNewUsers_ = v; }
    // Drivers around the position who are not available now.
    std::int32_t numInactiveDrivers() const { return numInactiveDrivers_; }
    void setNumInactiveDrivers(std::int32_t v) { numInactiveDrivers_ = v; }

  private:
    std::int32_t numUsers_ = 0;
    std::int32_t numNewUsers_ = 0;
    std::int32_t numInactiveDrivers_ = 0;
};

// A push registration, sent and answered: the device token in hex.
class PushRegistration : public MappedModel<PushRegistration> {
  public:
    static const base::JsonMapping<PushRegistration>& jsonMapping();

    const std::optional<std::string>& deviceToken() const { return deviceToken_; }
    void setDeviceToken(std::optional<std::string> v) { deviceToken_ = std::move(v); }

  private:
    std::optional<std::string> deviceToken_;
};

}  // namespace ridenear::app
