/*
 * Holds, per device token, a queue of server-sent-event frames and at most one open stream. All of
 * it is guarded by mutex_. deliver formats a frame, sends it if a stream is open, and keeps it in
 * id order. attach replaces the device's stream, replays the frames the client lacks, and caps one
 * user's open streams. sweep expires frames, ends streams that are stale or no longer valid, and
 * drops devices whose owner changed or vanished. It releases the lock while its callbacks run.
 */
#include "service/Push.h"

#include <algorithm>

namespace ridenear::service {

PushHub::PushHub() : PushHub(Options{}) {}

PushHub::PushHub(Options options) : options_(options) {}

// Events are in id order, so the front has the lowest id. It is removed while it is older than
// keepSeconds or the queue is over maxWaiting. With keepSeconds 60 and now 1000, a front at 930
// goes, since 990 < 1000. Removal stops at the first front that is fresh enough once the size
// fits.
void PushHub::drop(Device& d, std::int64_t now) {
    while (!d.events.empty() &&
           (d.events.front().at + options_.keepSeconds < now || d.events.size() > options_.maxWaiting))
        d.events.pop_front();
}

// sinkUser is left as is. Every reader checks that sink is set first.
void PushHub::endStream(Device& d) {
    if (d.sink)
        d.sink->close();
    d.sink.reset();
    d.sinkKeyHash.clear();
}

bool PushHub::deliver(const std::string& deviceToken, std::int64_t userId, const std::string& payload,
                      std::int64_t now, std::optional<std::uint64_t> givenId) {
    std::lock_guard lock(mutex_);
    // The first delivery to a token creates its device entry.
    Device& d = devices_[deviceToken];
    // A stream opened by someone the device no longer belongs to hears
    // nothing more.
    if (d.sink && d.sinkUser != userId)
        endStream(d);
    // nextId_ stays above every id seen, so later local ids do not repeat a given one. With
    // nextId_ 5 and given 9, the next local id is 10.
    std::uint64_t id = givenId ? *givenId : nextId_;
    nextId_ = std::max(nextId_, id + 1);
    // The payload is one line of JSON, so one data line carries it.
    std::string text = "id: " + std::to_string(id) + "\nevent: push\ndata: " + payload + "\n\n";
    // When the send fails, the sink is dropped without being closed. The event is still kept,
    // unsent, for replay on the next attach.
    bool sent = d.sink && d.sink->send(text);
    if (!sent)
        d.sink.reset();
    // Ids given by other instances may come a little out of order.
    auto at = std::upper_bound(d.events.begin(), d.events.end(), id,
                               [](std::uint64_t value, const Event& e) { return value < e.id; });
    d.events.insert(at, {id, now, userId, std::move(text), sent});
    drop(d, now);
    return sent;
}

void PushHub::markSent(const std::string& deviceToken, std::uint64_t upTo) {
    std::lock_guard lock(mutex_);
    // An unknown token is ignored. Otherwise, every kept event with id up to upTo is marked sent.
    auto it = devices_.find(deviceToken);
    if (it == devices_.end())
        return;
    for (auto& e : it->second.events) {
        if (e.id <= upTo)
            e.sent = true;
    }
}

// Returns the id of the last frame replayed. It is absent when nothing was replayed or the first
// line could not be sent.
std::optional<std::uint64_t> PushHub::attach(const std::string& deviceToken, std::int64_t userId,
                                             std::string keyHash, std::shared_ptr<EventSink> sink,
                                             std::int64_t now, std::optional<std::uint64_t> lastEventId) {
    std::lock_guard lock(mutex_);
    std::optional<std::uint64_t> lastSent;
    Device& d = devices_[deviceToken];
    drop(d, now);
    // Any earlier stream on this device is closed before the new one is considered.
    endStream(d);
    // Kept payloads of an earlier owner of the device are not his to read.
    std::erase_if(d.events, [userId](const Event& e) { return e.userId != userId; });
    // A comment line first, so the client knows the stream is open.
    if (!sink->send(": connected\n\n"))
        return lastSent;
    for (auto& e : d.events) {
        // With lastEventId, everything after it is replayed, even frames marked sent. Without it,
        // only unsent frames are. With lastEventId 7 and kept ids 6, 8 and 9, frames 8 and 9 go
        // out.
        bool wanted = lastEventId ? e.id > *lastEventId : !e.sent;
        if (!wanted)
            continue;
        // A failed send stops the replay without installing the sink. Frames already replayed stay
        // marked sent.
        if (!sink->send(e.text))
            return lastSent;
        e.sent = true;
        lastSent = e.id;
    }
    d.sink = std::move(sink);
    d.sinkUser = userId;
    d.sinkKeyHash = std::move(keyHash);
    d.openedAt = now;
    // openedSeq orders streams uniquely, even when several open within the same second of
    // openedAt.
    d.openedSeq = nextSeq_++;
    // One user's streams are capped: the oldest beyond the cap ends.
    for (;;) {
        std::vector<Device*> mine;
        for (auto& [token, other] : devices_) {
            if (other.sink && other.sinkUser == userId && other.sink->isOpen())
                mine.push_back(&other);
        }
        if (mine.size() <= options_.maxStreamsPerUser)
            break;
        auto oldest = std::min_element(mine.begin(), mine.end(), [](const Device* a, const Device* b) {
            return a->openedSeq < b->openedSeq;
        });
        endStream(**oldest);
    }
    return lastSent;
}

void PushHub::forget(const std::string& deviceToken) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(deviceToken);
    if (it == devices_.end())
        return;
    endStream(it->second);
    devices_.erase(it);
}

void PushHub::sweep(
    std::int64_t now, std::int64_t openedBefore, const std::function<bool(const StreamInfo&)>& stillValid,
    const std::function<std::optional<std::int64_t>(const std::string& deviceToken)>& ownerOf) {
    struct Open {
        StreamInfo info;
        std::shared_ptr<EventSink> sink;
        std::int64_t openedAt;
    };
    std::vector<Open> open;
    std::vector<std::string> tokens;
    {
        std::lock_guard lock(mutex_);
        for (auto it = devices_.begin(); it != devices_.end();) {
            Device& d = it->second;
            // Closed sinks are released. A device with neither a sink nor events is removed.
            drop(d, now);
            if (d.sink && !d.sink->isOpen())
                d.sink.reset();
            if (!d.sink && d.events.empty()) {
                it = devices_.erase(it);
                continue;
            }
            if (d.sink)
                open.push_back({{it->first, d.sinkUser, d.sinkKeyHash}, d.sink, d.openedAt});
            tokens.push_back(it->first);
            ++it;
        }
    }
    // The checks read the database; the hub is not held meanwhile.
    std::vector<std::shared_ptr<EventSink>> ending;
    for (const auto& o : open) {
        // A stream ends if it was opened at or before openedBefore or if stillValid rejects it.
        if (o.openedAt <= openedBefore || !stillValid(o.info))
            ending.push_back(o.sink);
    }
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> owners;
    for (const auto& t : tokens)
        owners.emplace_back(t, ownerOf(t));

    std::lock_guard lock(mutex_);
    for (const auto& o : open) {
        auto it = devices_.find(o.info.deviceToken);
        // A stream ends only if the device still holds the same sink. A stream attached while the
        // lock was free is left alone.
        if (it != devices_.end() && it->second.sink == o.sink &&
            std::find(ending.begin(), ending.end(), o.sink) != ending.end())
            endStream(it->second);
    }
    for (const auto& entry : owners) {
        // Not a structured binding: clang 14 (the fuzz build) cannot capture one in the lambda below.
        const auto& owner = entry.second;
        auto it = devices_.find(entry.first);
        if (it == devices_.end())
            continue;
        Device& d = it->second;
        // A token with no owner is forgotten. Otherwise, other users' events are removed and
        // another user's stream is ended. Tokens erased meanwhile are skipped.
        if (!owner) {
            endStream(d);
            devices_.erase(it);
            continue;
        }
        std::erase_if(d.events, [&](const Event& e) { return e.userId != *owner; });
        if (d.sink && d.sinkUser != *owner)
            endStream(d);
    }
}

std::size_t PushHub::waiting(const std::string& deviceToken) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(deviceToken);
    if (it == devices_.end())
        return 0;
    std::size_t n = 0;
    // Only events not yet marked sent are counted.
    for (const auto& e : it->second.events)
        n += !e.sent;
    return n;
}

std::size_t PushHub::openStreams() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [token, d] : devices_)
        n += d.sink && d.sink->isOpen();
    return n;
}

}  // namespace ridenear::service
