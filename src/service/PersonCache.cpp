#include "service/PersonCache.h"

namespace ridenear::service {

namespace {
// What an entry costs besides its record's text: the list node, the index
// slot and the pid, roughly.
constexpr std::size_t kEntryOverhead = 160;
}  // namespace

std::size_t PersonCache::KeyHash::operator()(const Key& k) const noexcept {
    auto mix = static_cast<std::uint64_t>(k.userId) * 0x9E3779B97F4A7C15ULL;
    mix ^= static_cast<std::uint64_t>(k.viewerId) + 0x632BE59BD9B4E019ULL + (mix << 6) + (mix >> 2);
    return static_cast<std::size_t>(mix);
}

PersonRecord PersonRecord::cut(std::string_view written) {
    // Inside JSON strings every quote is escaped, so these key texts can
    // only be the record's own keys.
    static constexpr std::string_view kDistance = ",\"Distance\":";
    static constexpr std::string_view kVehicle = ",\"Vehicle\":";
    PersonRecord r;
    std::size_t key = written.find(kDistance);
    std::size_t next = key == std::string_view::npos ? key : written.find(kVehicle, key + kDistance.size());
    if (next == std::string_view::npos) {
        r.json = written;
        return r;
    }
    r.distanceAt = key + kDistance.size();
    r.json.reserve(written.size() - (next - r.distanceAt));
    r.json.append(written, 0, r.distanceAt);
    r.json.append(written, next);
    return r;
}

void PersonRecord::appendTo(std::string& out, std::string_view distance) const {
    if (distanceAt == std::string::npos) {
        out += json;
        return;
    }
    out.append(json, 0, distanceAt);
    out += distance;
    out.append(json, distanceAt);
}

PersonCache::PersonCache(std::size_t maxBytes) : maxBytes_(maxBytes) {}

std::shared_ptr<const PersonRecord> PersonCache::find(std::int64_t userId, std::int64_t viewerId,
                                                      std::string_view pid, std::int64_t version,
                                                      std::int64_t now) {
    std::lock_guard lock(mutex_);
    return findLocked(Key{userId, viewerId}, pid, version, now);
}

void PersonCache::findAll(std::int64_t viewerId, std::int64_t now, std::span<const Lookup> lookups,
                          std::vector<std::shared_ptr<const PersonRecord>>& found) {
    found.assign(lookups.size(), nullptr);
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < lookups.size(); ++i)
        found[i] = findLocked(Key{lookups[i].userId, viewerId}, lookups[i].pid, lookups[i].version, now);
}

std::shared_ptr<const PersonRecord> PersonCache::findLocked(const Key& key, std::string_view pid,
                                                            std::int64_t version, std::int64_t now) {
    auto it = index_.find(key);
    if (it == index_.end())
        return nullptr;
    const Entry& e = *it->second;
    if (e.version != version || e.pid != pid || now < e.validFrom || now >= e.validUntil)
        return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return e.record;
}

void PersonCache::put(std::int64_t userId, std::int64_t viewerId, std::string_view pid, std::int64_t version,
                      std::int64_t validFrom, std::int64_t validUntil,
                      std::shared_ptr<const PersonRecord> record) {
    if (!record)
        return;
    std::size_t cost = record->json.size() + pid.size() + kEntryOverhead;
    if (cost > maxBytes_ || validFrom >= validUntil)
        return;
    std::lock_guard lock(mutex_);
    Key key{userId, viewerId};
    if (auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it->second->cost;
        entries_.erase(it->second);
        index_.erase(it);
    }
    entries_.push_front(
        Entry{key, std::string(pid), version, validFrom, validUntil, std::move(record), cost});
    index_.emplace(key, entries_.begin());
    bytes_ += cost;
    while (bytes_ > maxBytes_)
        dropOldest();
}

void PersonCache::dropOldest() {
    const Entry& last = entries_.back();
    bytes_ -= last.cost;
    index_.erase(last.key);
    entries_.pop_back();
}

void PersonCache::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    bytes_ = 0;
}

std::size_t PersonCache::size() const {
    std::lock_guard lock(mutex_);
    return index_.size();
}

std::size_t PersonCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace ridenear::service
