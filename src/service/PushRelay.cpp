/*
 * Implements the two relays. The local one passes each call straight to its PushHub. The shared
 * one turns deliveries and forgets into JSON messages on a storage broadcast and applies every
 * message it hears, from any instance, to its own hub. So a shared delivery reaches hubs only
 * through heard(), under the id nextId() stamped on the instance it was written through. Whenever
 * a hub reports having written events to a live stream, the shared relay publishes a "sent"
 * message that the other hubs apply with markSent.
 */
#include "service/PushRelay.h"

#include <boost/json.hpp>
#include <chrono>
#include <iostream>

namespace ridenear::service {

namespace json = boost::json;

// The hub's answer is dropped, because with no other instance there is nobody to tell that the
// payload went out.
void LocalPushRelay::deliver(const std::string& deviceToken, std::int64_t userId, const std::string& payload,
                             std::int64_t now) {
    hub_.deliver(deviceToken, userId, payload, now);
}

void LocalPushRelay::forget(const std::string& deviceToken) {
    hub_.forget(deviceToken);
}

// As with deliver, the id of the last event sent is not needed when no other instance keeps
// copies.
void LocalPushRelay::attach(const std::string& deviceToken, std::int64_t userId, std::string keyHash,
                            std::shared_ptr<EventSink> sink, std::int64_t now,
                            std::optional<std::uint64_t> lastEventId) {
    hub_.attach(deviceToken, userId, std::move(keyHash), std::move(sink), now, lastEventId);
}

SharedPushRelay::SharedPushRelay(PushHub& hub, std::shared_ptr<storage::Broadcast> broadcast)
    : hub_(hub), broadcast_(std::move(broadcast)) {
    // The listener captures this, so the destructor replaces it with nullptr.
    broadcast_->listen([this](const std::string& message) { heard(message); });
}

SharedPushRelay::~SharedPushRelay() {
    broadcast_->listen(nullptr);
}

// Yields an id that is at least the wall clock in microseconds and above every id this relay gave
// out before, even with concurrent callers. A failed compare_exchange_weak reloads last, and the
// max is taken again. Example: clock 5000 with lastId_ 5000 gives 5001, and clock 7000 with
// lastId_ 5001 gives 7000.
std::uint64_t SharedPushRelay::nextId() {
    const auto micros = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::uint64_t last = lastId_.load();
    std::uint64_t id = 0;
    do {
        id = std::max(micros, last + 1);
    } while (!lastId_.compare_exchange_weak(last, id));
    return id;
}

void SharedPushRelay::deliver(const std::string& deviceToken, std::int64_t userId, const std::string& payload,
                              std::int64_t now) {
    // hub_ is not called here: this instance's hub, like every other, gets the payload when
    // heard() handles the published message, under the id chosen here.
    broadcast_->publish(json::serialize(json::object{{"push", "deliver"},
                                                     {"token", deviceToken},
                                                     {"user", userId},
                                                     {"payload", payload},
                                                     {"at", now},
                                                     {"id", nextId()}}));
}

void SharedPushRelay::forget(const std::string& deviceToken) {
    broadcast_->publish(json::serialize(json::object{{"push", "forget"}, {"token", deviceToken}}));
}

void SharedPushRelay::sent(const std::string& deviceToken, std::uint64_t upTo) {
    try {
        broadcast_->publish(json::serialize(json::object{{"push", "sent"}, {"token", deviceToken}, {"id", upTo}}));
    } catch (const std::exception& e) {
        // Only a repeat may come of it: another instance may send these again.
        std::cerr << "push: could not tell the other instances what was sent: " << e.what() << std::endl;
    }
}

void SharedPushRelay::attach(const std::string& deviceToken, std::int64_t userId, std::string keyHash,
                             std::shared_ptr<EventSink> sink, std::int64_t now,
                             std::optional<std::uint64_t> lastEventId) {
    // Tells the others what this stream has already received, so they do not replay it to a stream
    // that later opens without a last event id.
    if (auto last = hub_.attach(deviceToken, userId, std::move(keyHash), std::move(sink), now, lastEventId))
        sent(deviceToken, *last);
}

void SharedPushRelay::heard(const std::string& message) {
    // Every instance that shares the storage writes here; a message that
    // does not read as one of ours is left alone.
    boost::system::error_code ec;
    const json::value value = json::parse(message, ec);
    const auto* o = ec ? nullptr : value.if_object();
    if (!o)
        return;
    auto text = [o](const char* key) -> const json::string* {
        const auto* v = o->if_contains(key);
        return v ? v->if_string() : nullptr;
    };
    // An integer may arrive as int64 or uint64. A uint64 above INT64_MAX, or any value that is not
    // an integer, counts as missing.
    auto number = [o](const char* key) -> std::optional<std::int64_t> {
        const auto* v = o->if_contains(key);
        if (v && v->is_int64())
            return v->as_int64();
        if (v && v->is_uint64() && v->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<std::int64_t>(v->as_uint64());
        return std::nullopt;
    };
    const auto* kind = text("push");
    const auto* token = text("token");
    if (!kind || !token)
        return;
    const std::string device(*token);
    if (*kind == "deliver") {
        const auto* payload = text("payload");
        auto user = number("user");
        auto at = number("at");
        auto id = number("id");
        // Ids of zero or below are rejected, so the casts to uint64 below keep the value.
        if (!payload || !user || !at || !id || *id <= 0)
            return;
        // True means this instance holds the device's open stream and wrote the payload now, so it
        // announces that id as sent.
        if (hub_.deliver(device, *user, std::string(*payload), *at, static_cast<std::uint64_t>(*id)))
            sent(device, static_cast<std::uint64_t>(*id));
    } else if (*kind == "forget") {
        hub_.forget(device);
    } else if (*kind == "sent") {
        if (auto id = number("id"); id && *id > 0)
            hub_.markSent(device, static_cast<std::uint64_t>(*id));
    }
}

}  // namespace ridenear::service
