#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/HttpServer.h"

namespace ridenear::service {

// Delivers push payloads to devices over server-sent event streams, one
// stream per device token. Every payload is kept (in memory) for a limited
// time and number: one for a device without a live stream is sent when it
// connects, and a device that reconnects with the id of the last event it
// got (Last-Event-ID) gets everything after it again, so a payload written
// to a connection that was dying is not lost.
class PushHub {
  public:
    explicit PushHub(std::int64_t keepSeconds = 24 * 3600, std::size_t maxWaiting = 100);

    // `payload` is the JSON text of one notification.
    void deliver(const std::string& deviceToken, const std::string& payload, std::int64_t now);
    // A device connected: what it has not had is sent first, in order. A
    // second stream for the same device replaces the first.
    void attach(const std::string& deviceToken, std::shared_ptr<EventSink> sink, std::int64_t now,
                std::optional<std::uint64_t> lastEventId = std::nullopt);
    // The device was unregistered: nothing more reaches it.
    void forget(const std::string& deviceToken);

    // Payloads kept for a device that no stream has taken yet.
    std::size_t waiting(const std::string& deviceToken);

  private:
    struct Event {
        std::uint64_t id;
        std::int64_t at;
        std::string text;
        bool sent;
    };
    struct Device {
        std::shared_ptr<EventSink> sink;
        std::deque<Event> events;
    };
    void drop(Device& d, std::int64_t now);

    std::int64_t keepSeconds_;
    std::size_t maxWaiting_;
    std::mutex mutex_;
    std::map<std::string, Device> devices_;
    std::uint64_t nextId_ = 1;
};

}  // namespace ridenear::service
