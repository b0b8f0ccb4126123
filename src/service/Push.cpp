#include "service/Push.h"

namespace ridenear::service {

PushHub::PushHub(std::int64_t keepSeconds, std::size_t maxWaiting)
    : keepSeconds_(keepSeconds), maxWaiting_(maxWaiting) {}

void PushHub::drop(Device& d, std::int64_t now) {
    while (!d.events.empty() && (d.events.front().at + keepSeconds_ < now || d.events.size() > maxWaiting_))
        d.events.pop_front();
}

void PushHub::deliver(const std::string& deviceToken, const std::string& payload, std::int64_t now) {
    std::lock_guard lock(mutex_);
    Device& d = devices_[deviceToken];
    std::uint64_t id = nextId_++;
    // The payload is one line of JSON, so one data line carries it.
    std::string text = "id: " + std::to_string(id) + "\nevent: push\ndata: " + payload + "\n\n";
    bool sent = d.sink && d.sink->send(text);
    if (!sent)
        d.sink.reset();
    d.events.push_back({id, now, std::move(text), sent});
    drop(d, now);
}

void PushHub::attach(const std::string& deviceToken, std::shared_ptr<EventSink> sink, std::int64_t now,
                     std::optional<std::uint64_t> lastEventId) {
    std::lock_guard lock(mutex_);
    Device& d = devices_[deviceToken];
    drop(d, now);
    // A comment line first, so the client knows the stream is open.
    if (!sink->send(": connected\n\n"))
        return;
    for (auto& e : d.events) {
        bool wanted = lastEventId ? e.id > *lastEventId : !e.sent;
        if (!wanted)
            continue;
        if (!sink->send(e.text))
            return;
        e.sent = true;
    }
    d.sink = std::move(sink);
}

void PushHub::forget(const std::string& deviceToken) {
    std::lock_guard lock(mutex_);
    devices_.erase(deviceToken);
}

std::size_t PushHub::waiting(const std::string& deviceToken) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(deviceToken);
    if (it == devices_.end())
        return 0;
    std::size_t n = 0;
    for (const auto& e : it->second.events)
        n += !e.sent;
    return n;
}

}  // namespace ridenear::service
