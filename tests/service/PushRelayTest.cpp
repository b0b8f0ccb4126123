// Push across service instances: each instance has its own hub, and the
// relays share deliveries through a broadcast that every instance hears.
// Here the instances live in one process and the broadcast hands each
// message to every listener in publishing order.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "service/Push.h"
#include "service/PushRelay.h"

namespace ridenear::service {
namespace {

class InProcessBroadcast : public storage::Broadcast {
  public:
    struct Room {
        std::mutex mutex;
        std::vector<InProcessBroadcast*> members;
        std::vector<std::string> log;
    };
    explicit InProcessBroadcast(Room& room) : room_(room) {
        std::lock_guard lock(room_.mutex);
        room_.members.push_back(this);
    }
    ~InProcessBroadcast() override {
        std::lock_guard lock(room_.mutex);
        std::erase(room_.members, this);
    }
    void publish(const std::string& message) override {
        std::vector<InProcessBroadcast*> members;
        {
            std::lock_guard lock(room_.mutex);
            room_.log.push_back(message);
            members = room_.members;
        }
        for (auto* m : members) {
            if (m->heard_)
                m->heard_(message);
        }
    }
    void listen(std::function<void(const std::string&)> heard) override { heard_ = std::move(heard); }

  private:
    Room& room_;
    std::function<void(const std::string&)> heard_;
};

class Sink : public EventSink {
  public:
    bool send(std::string bytes) override {
        if (!open_)
            return false;
        text += bytes;
        return true;
    }
    bool isOpen() const override { return open_; }
    void close() override { open_ = false; }
    std::string text;

  private:
    bool open_ = true;
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct Instance {
    explicit Instance(InProcessBroadcast::Room& room)
        : broadcast(std::make_shared<InProcessBroadcast>(room)), relay(hub, broadcast) {}
    PushHub hub;
    std::shared_ptr<InProcessBroadcast> broadcast;
    SharedPushRelay relay;
};

TEST(SharedPushRelay, ADeliveryThroughOneInstanceReachesTheStreamOnAnother) {
    InProcessBroadcast::Room room;
    Instance a(room), b(room);
    auto stream = std::make_shared<Sink>();
    b.relay.attach("d1", 7, "key", stream, 100, std::nullopt);
    a.relay.deliver("d1", 7, R"({"type":"Message"})", 101);
    EXPECT_EQ(count(stream->text, "data: {\"type\":\"Message\"}"), 1) << stream->text;
    // Instance a keeps it too, but knows it went out: a stream opening
    // there later (without an id) does not get it again.
    EXPECT_EQ(a.hub.waiting("d1"), 0u);
    auto later = std::make_shared<Sink>();
    a.relay.attach("d1", 7, "key", later, 102, std::nullopt);
    EXPECT_EQ(count(later->text, "data:"), 0) << later->text;
}

TEST(SharedPushRelay, WhatWaitedIsSentOnceWhereverTheDeviceConnectsAndResentAfterItsLastId) {
    InProcessBroadcast::Room room;
    Instance a(room), b(room);
    a.relay.deliver("d1", 7, R"({"n":1})", 100);
    b.relay.deliver("d1", 7, R"({"n":2})", 101);
    EXPECT_EQ(a.hub.waiting("d1"), 2u);
    EXPECT_EQ(b.hub.waiting("d1"), 2u);
    // The device connects to b: it gets both, in order, and a hears of it.
    auto first = std::make_shared<Sink>();
    b.relay.attach("d1", 7, "key", first, 102, std::nullopt);
    ASSERT_EQ(count(first->text, "data:"), 2) << first->text;
    EXPECT_LT(first->text.find("{\"n\":1}"), first->text.find("{\"n\":2}"));
    EXPECT_EQ(a.hub.waiting("d1"), 0u);
    // It reconnects to a with the id of the first event: it gets the second again.
    const auto idAt = first->text.find("id: ") + 4;
    const std::uint64_t firstId = std::stoull(first->text.substr(idAt, first->text.find('\n', idAt) - idAt));
    auto second = std::make_shared<Sink>();
    a.relay.attach("d1", 7, "key", second, 103, firstId);
    EXPECT_EQ(count(second->text, "data:"), 1) << second->text;
    EXPECT_NE(second->text.find("{\"n\":2}"), std::string::npos);
}

TEST(SharedPushRelay, AForgottenDeviceIsForgottenEverywhereAndStrangeMessagesAreIgnored) {
    InProcessBroadcast::Room room;
    Instance a(room), b(room);
    b.relay.deliver("d1", 7, R"({"n":1})", 100);
    auto stream = std::make_shared<Sink>();
    a.relay.attach("d2", 8, "key", stream, 100, std::nullopt);
    b.relay.forget("d1");
    b.relay.forget("d2");
    EXPECT_EQ(a.hub.waiting("d1"), 0u);
    EXPECT_FALSE(stream->isOpen()) << "its stream on the other instance ends";
    // Other writers on the same channel, or garbage, change nothing.
    for (const char* noise : {"", "not json", "[1,2]", R"({"push":"deliver","token":"d3"})",
                              R"({"push":"deliver","token":"d3","user":7,"payload":"{}","at":1,"id":-5})",
                              R"({"push":"sent","token":"d3","id":"x"})", R"({"push":"unknown","token":"d3"})"})
        a.broadcast->publish(noise);
    EXPECT_EQ(a.hub.waiting("d3"), 0u);
    EXPECT_EQ(b.hub.waiting("d3"), 0u);
}

}  // namespace
}  // namespace ridenear::service
