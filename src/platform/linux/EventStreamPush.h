#pragma once

#include <memory>
#include <string>

#include "base/RunLoop.h"
#include "platform/Preferences.h"
#include "platform/PushService.h"

namespace ridenear::platform::native {

// Push on Linux: the device keeps the service's server-sent event stream
// open ("<base>/push/stream?token=..." with the session key and the id of
// the last event it got). A stream that ends or fails is opened again after
// a pause that doubles from one second up to a minute (back to one second
// once a stream was accepted), so a service that is down is not hammered;
// an event whose id was delivered already (sent again after a reconnect)
// is dropped. The stream runs on a thread of its own; payloads are posted
// to the main loop.
class EventStreamPush final : public PushService {
  public:
    // The device token is kept in the preferences under this key.
    static constexpr const char* kDeviceTokenKey = "PushDeviceToken";
    static constexpr double kFirstRetrySeconds = 1;
    static constexpr double kMaxRetrySeconds = 60;

    // `serviceBaseUrl` without the trailing "/".
    EventStreamPush(std::shared_ptr<base::RunLoop> mainLoop, std::shared_ptr<Preferences> preferences,
                    std::string serviceBaseUrl);
    // Ends the stream and waits for its thread.
    ~EventStreamPush() override;
    EventStreamPush(const EventStreamPush&) = delete;
    EventStreamPush& operator=(const EventStreamPush&) = delete;

    void registerDevice(Registered done) override;
    void receive(const std::optional<std::string>& sessionKey, Payload payload) override;

    // How many times the stream has been opened (for tests and the log).
    int connections() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace ridenear::platform::native
