#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "service/Push.h"
#include "service/storage/Storage.h"

namespace ridenear::service {

// How the service's notifications reach devices: a device streams from one
// service instance, and a notification may be written through any other.
class PushRelay {
  public:
    virtual ~PushRelay() = default;
    virtual void deliver(const std::string& deviceToken, std::int64_t userId, const std::string& payload,
                         std::int64_t now) = 0;
    // The device was unregistered or changed hands.
    virtual void forget(const std::string& deviceToken) = 0;
    // A device opened its stream on this instance.
    virtual void attach(const std::string& deviceToken, std::int64_t userId, std::string keyHash,
                        std::shared_ptr<EventSink> sink, std::int64_t now,
                        std::optional<std::uint64_t> lastEventId) = 0;
};

// One instance alone: straight to its hub.
class LocalPushRelay : public PushRelay {
  public:
    explicit LocalPushRelay(PushHub& hub) : hub_(hub) {}
    void deliver(const std::string& deviceToken, std::int64_t userId, const std::string& payload,
                 std::int64_t now) override;
    void forget(const std::string& deviceToken) override;
    void attach(const std::string& deviceToken, std::int64_t userId, std::string keyHash,
                std::shared_ptr<EventSink> sink, std::int64_t now,
                std::optional<std::uint64_t> lastEventId) override;

  private:
    PushHub& hub_;
};

// Instances that share a storage: every delivery is broadcast and every
// instance's hub keeps it, under one event id chosen by the instance it was
// written through (microseconds of the wall clock, never repeated by one
// instance), so a device gets it live from whichever instance it streams
// from, and a device that reconnects elsewhere with the id of the last event
// it got gets what came after. An instance that sent events to a device
// says so, and the others do not send them again to a stream that opens
// without an id. What is kept stays in memory, as with one instance.
class SharedPushRelay : public PushRelay {
  public:
    // Starts listening to `broadcast`.
    SharedPushRelay(PushHub& hub, std::shared_ptr<storage::Broadcast> broadcast);
    ~SharedPushRelay() override;
    SharedPushRelay(const SharedPushRelay&) = delete;
    SharedPushRelay& operator=(const SharedPushRelay&) = delete;
    void deliver(const std::string& deviceToken, std::int64_t userId, const std::string& payload,
                 std::int64_t now) override;
    void forget(const std::string& deviceToken) override;
    void attach(const std::string& deviceToken, std::int64_t userId, std::string keyHash,
                std::shared_ptr<EventSink> sink, std::int64_t now,
                std::optional<std::uint64_t> lastEventId) override;

  private:
    void heard(const std::string& message);
    void sent(const std::string& deviceToken, std::uint64_t upTo);
    std::uint64_t nextId();

    PushHub& hub_;
    std::shared_ptr<storage::Broadcast> broadcast_;
    std::atomic<std::uint64_t> lastId_{0};
};

}  // namespace ridenear::service
