#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/HttpServer.h"

namespace ridenear::service {

// Delivers push payloads to devices over server-sent event streams, one
// stream per device token. Every payload is kept (in memory) for a limited
// time and number, together with the user it was meant for: one for a
// device without a live stream is sent when it connects, and a device that
// reconnects with the id of the last event it got (Last-Event-ID) gets
// everything after it again, so a payload written to a connection that was
// dying is not lost. Only payloads meant for the user who opens the stream
// are ever sent on it.
class PushHub {
  public:
    struct Options {
        std::int64_t keepSeconds = 24 * 3600;
        std::size_t maxWaiting = 100;
        // Open streams of one user; a new one beyond this ends his oldest.
        std::size_t maxStreamsPerUser = 10;
    };
    PushHub();
    explicit PushHub(Options options);

    // `payload` is the JSON text of one notification for `userId`, whom
    // `deviceToken` is registered to. Its event id is the hub's next one,
    // or `id` (ids given by service instances that share their deliveries:
    // they grow with time, and events are kept in their order). True when
    // it went out on an open stream now.
    bool deliver(const std::string& deviceToken, std::int64_t userId, const std::string& payload,
                 std::int64_t now, std::optional<std::uint64_t> id = std::nullopt);
    // A device connected for `userId`, who signed in with the session key of
    // hash `keyHash`: what it has not had of his is sent first, in order. A
    // second stream for the same device ends the first.
    // Returns the id of the last event it sent on the new stream, if any.
    std::optional<std::uint64_t> attach(const std::string& deviceToken, std::int64_t userId, std::string keyHash,
                                        std::shared_ptr<EventSink> sink, std::int64_t now,
                                        std::optional<std::uint64_t> lastEventId = std::nullopt);
    // Another instance sent the device's events up to `upTo`: they are not
    // sent again to a stream that opens without a last event id.
    void markSent(const std::string& deviceToken, std::uint64_t upTo);
    // The device was unregistered or changed hands: its stream ends and
    // nothing kept for it is sent any more.
    void forget(const std::string& deviceToken);

    // An open stream, as `sweep` asks about it.
    struct StreamInfo {
        std::string deviceToken;
        std::int64_t userId;
        std::string keyHash;
    };
    // Ends the streams opened at or before `openedBefore` and those whose key or
    // registration `stillValid` no longer vouches for; drops what is kept
    // for a device that `ownerOf` says belongs to someone else (or nobody).
    // The two are called without the hub's lock held.
    void sweep(std::int64_t now, std::int64_t openedBefore,
               const std::function<bool(const StreamInfo&)>& stillValid,
               const std::function<std::optional<std::int64_t>(const std::string& deviceToken)>& ownerOf);

    // Payloads kept for a device that no stream has taken yet.
    std::size_t waiting(const std::string& deviceToken);
    // Streams open now.
    std::size_t openStreams();

  private:
    struct Event {
        std::uint64_t id;
        std::int64_t at;
        std::int64_t userId;
        std::string text;
        bool sent;
    };
    struct Device {
        std::shared_ptr<EventSink> sink;
        std::int64_t sinkUser = 0;
        std::string sinkKeyHash;
        std::int64_t openedAt = 0;
        std::uint64_t openedSeq = 0;
        std::deque<Event> events;
    };
    void drop(Device& d, std::int64_t now);
    static void endStream(Device& d);

    Options options_;
    std::mutex mutex_;
    std::map<std::string, Device> devices_;
    std::uint64_t nextId_ = 1;
    std::uint64_t nextSeq_ = 1;
};

}  // namespace ridenear::service
