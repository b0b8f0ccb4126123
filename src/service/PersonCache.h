#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ridenear::service {

// A person record written as JSON text, with the number of its "Distance"
// cut out: the same person reads the same from everywhere but for how far
// he is, which each answer puts back.
//
// The text is kept packed: the keys every record repeats (half of a
// record) are one byte each, so that about twice as many records fit in
// the cache. Plain JSON text without such bytes is its own packed form.
struct PersonRecord {
    std::string json;  // packed
    // Where the distance's number goes in the packed text; npos when the
    // record has none (a person shown by name only).
    std::size_t distanceAt = std::string::npos;

    // The record of a person as written, the number after its "Distance"
    // key taken out.
    static PersonRecord cut(std::string_view written);
    // Appends the record as written with `distance` (a JSON number) in its
    // place.
    void appendTo(std::string& out, std::string_view distance) const;
    // The size of what appendTo appends.
    std::size_t size(std::string_view distance) const;
};

// Person records already written as JSON text, each as one viewer saw it.
//
// A record is good for as long as the user's record version (which the
// database moves with every change to what the record shows) and his pid
// are those it was written from, and the clock stays inside the span in
// which his availability reads the same. The cache holds the most recently
// used records up to a number of bytes; it is safe to use from any thread.
class PersonCache {
  public:
    // Viewer id for someone not signed in.
    static constexpr std::int64_t kAnonymous = -1;

    // 0 bytes: nothing is kept.
    explicit PersonCache(std::size_t maxBytes);

    // The record, or null when there is none good for this version and time.
    std::shared_ptr<const PersonRecord> find(std::int64_t userId, std::int64_t viewerId, std::string_view pid,
                                             std::int64_t version, std::int64_t now);
    struct Lookup {
        std::int64_t userId;
        std::string_view pid;
        std::int64_t version;
    };
    // find() for several users as one viewer sees them, under one lock:
    // found[i] is the record of lookups[i] or null.
    void findAll(std::int64_t viewerId, std::int64_t now, std::span<const Lookup> lookups,
                 std::vector<std::shared_ptr<const PersonRecord>>& found);
    // Keeps a record written from `version` that reads the same for any
    // clock in [validFrom, validUntil).
    void put(std::int64_t userId, std::int64_t viewerId, std::string_view pid, std::int64_t version,
             std::int64_t validFrom, std::int64_t validUntil, std::shared_ptr<const PersonRecord> record);
    void clear();

    std::size_t size() const;
    std::size_t bytes() const;

  private:
    struct Key {
        std::int64_t userId;
        std::int64_t viewerId;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };
    struct Entry {
        Key key;
        std::string pid;
        std::int64_t version;
        std::int64_t validFrom;
        std::int64_t validUntil;
        std::shared_ptr<const PersonRecord> record;
        std::size_t cost;
    };

    void dropOldest();
    std::shared_ptr<const PersonRecord> findLocked(const Key& key, std::string_view pid, std::int64_t version,
                                                   std::int64_t now);

    const std::size_t maxBytes_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
    std::size_t bytes_ = 0;
};

}  // namespace ridenear::service
