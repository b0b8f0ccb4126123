#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ridenear::platform {

// The push service of the host: it names this installation with a device
// token and delivers the notifications the app's service sends to it.
class PushService {
  public:
    // The token's bytes, or none and why registration failed.
    using Registered = std::function<void(std::optional<std::vector<std::uint8_t>> token, std::string error)>;
    // One notification: its JSON payload.
    using Payload = std::function<void(const std::string& payload)>;

    virtual ~PushService() = default;

    // Names this installation (the same token every time). Answers on the
    // main loop.
    virtual void registerDevice(Registered done) = 0;
    // Notifications for the token as the signed-in user (the session key
    // the service knows him by) are delivered to `payload` on the main loop
    // from now on; none stops the delivery.
    virtual void receive(const std::optional<std::string>& sessionKey, Payload payload) = 0;
};

}  // namespace ridenear::platform
