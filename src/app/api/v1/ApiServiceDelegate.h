#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ridenear::app {

// Told about the alert texts that the service sends with its answers.
class ApiServiceDelegate {
  public:
    virtual ~ApiServiceDelegate() = default;
    // Optional: the default does nothing.
    virtual void didAlert(const std::string& alert) { (void)alert; }
};

// Told about failures that the caller of an action did not handle.
class ApiServiceErrorDelegate {
  public:
    virtual ~ApiServiceErrorDelegate() = default;
    virtual void didFailNetwork(bool isNetworkErrorNew) = 0;
    virtual void didFailRequest(std::int32_t errorCode, const std::optional<std::string>& message) = 0;
};

}  // namespace ridenear::app
