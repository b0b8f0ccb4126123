/*
 * Keeps person records as packed JSON text in a cache capped by bytes and ordered by use.
 * PersonRecord::cut drops the number after a record's "Distance" key and replaces each repeated
 * key text with one control byte; appendTo and size undo that packing and put a given distance
 * back. PersonCache keeps its entries in a list, most recently used first, plus an index from
 * (userId, viewerId) to list nodes. A lookup checks the version, the pid and the time span, then
 * moves the hit to the front; put replaces an entry with the same key and drops entries from the
 * back until the total fits. Every read or change of cache state holds one mutex.
 */
#include "service/PersonCache.h"

#include <array>
#include <iterator>

namespace ridenear::service {

namespace {
// What an entry costs besides its record's text: the list node, the index
// slot and the pid, roughly.
constexpr std::size_t kEntryOverhead = 160;
}  // namespace

// Both ids go into the value, and operator== compares the same two fields, so equal keys always
// hash equal.
std::size_t PersonCache::KeyHash::operator()(const Key& k) const noexcept {
    auto mix = static_cast<std::uint64_t>(k.userId) * 0x9E3779B97F4A7C15ULL;
    mix ^= static_cast<std::uint64_t>(k.viewerId) + 0x632BE59BD9B4E019ULL + (mix << 6) + (mix >> 2);
    return static_cast<std::size_t>(mix);
}

namespace {

// The texts that every person record repeats (its keys, and the values that
// never change), each kept as one byte below 0x20 (but for whitespace). No
// such byte stands for itself in JSON text: the writer escapes them inside
// strings and writes no whitespace between tokens, so a text without them
// reads as itself. Each fragment begins with a brace or comma and a quote,
// which inside a string would be an escaped quote: it can only match where
// the record's own key is.
struct Fragments {
    std::array<std::string_view, 32> byCode{};
    Fragments() {
        static constexpr std::string_view kTexts[] = {
            R"({"Pid":)",
            R"(,"Username":)",
            R"(,"FirstName":)",
            R"(,"LastName":)",
            R"(,"PhoneNumber":)",
            R"(,"Description":)",
            R"(,"DateOfBirth":)",
            R"(,"CreatedAt":)",
            R"(,"IsDriver":)",
            R"(,"DriversLicenseReceivedAt":)",
            R"(,"LocationName":)",
            R"(,"LocationLat":)",
            R"(,"LocationLon":)",
            R"(,"RealtimeLocationLat":)",
            R"(,"RealtimeLocationLon":)",
            R"(,"VisibleOnlyToLoggedInUsers":)",
            R"(,"IsAvailableNow":)",
            R"(,"AvailabilityStatusMessage":)",
            R"(,"IsFacebookFriend":false,"IsFavourited":)",
            R"(,"NumFavourited":)",
            R"(,"NumMutualFriends":0,"NumComments":)",
            R"(,"TimeAvailableFrom":)",
            R"(,"TimeAvailableTo":)",
            R"(,"ProfilePictureUrl":)",
            R"(,"Vehicle":{"UserPid":)",
            R"(,"Model":)",
            R"(,"NumSeats":)",
            R"(,"VehiclePictureUrl":)",
        };
        std::size_t next = 0;
        // Codes start at 1 and skip tab, newline and carriage return, which leaves exactly 28
        // codes for the 28 texts. For example, text 1 ({"Pid":) gets code 1, text 9 (IsDriver)
        // gets 8, and text 10 gets 11. Codes 0, 9, 10 and 13 keep an empty view.
        for (unsigned code = 1; code < byCode.size() && next < std::size(kTexts); ++code) {
            if (code == '\t' || code == '\n' || code == '\r')
                continue;
            byCode[code] = kTexts[next++];
        }
    }
};

const Fragments kFragments;

// Appends `text` with the fragments it holds replaced by their codes.
void appendPacked(std::string& out, std::string_view text) {
    const auto& table = kFragments.byCode;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // The check i + 2 < size keeps text[i + 2] in range. Every fragment is at least three
        // bytes long, so comparing f[2] first cheaply rules out most codes before starts_with
        // runs, and the lowest matching code wins.
        if ((c == '{' || c == ',') && i + 2 < text.size() && text[i + 1] == '"') {
            bool matched = false;
            for (unsigned code = 1; code < table.size(); ++code) {
                std::string_view f = table[code];
                if (!f.empty() && f[0] == c && f[2] == text[i + 2] && text.substr(i).starts_with(f)) {
                    out += static_cast<char>(code);
                    i += f.size();
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        out += c;
        ++i;
    }
}

// Appends packed `text` as it was written.
void appendUnpacked(std::string& out, std::string_view text) {
    const auto& table = kFragments.byCode;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* q = p;
        // Runs of bytes at or above 0x20 are copied in one append. Only a byte below 0x20 can be a
        // code.
        while (q < end && static_cast<unsigned char>(*q) >= 0x20)
            ++q;
        out.append(p, q);
        if (q == end)
            break;
        std::string_view f = table[static_cast<unsigned char>(*q)];
        // A byte below 0x20 that has no fragment (0, tab, newline, carriage return) is written as
        // itself.
        if (f.empty())
            out += *q;
        else
            out += f;
        p = q + 1;
    }
}

// Each coded byte grows from 1 byte to its fragment's length. For example, code 1 for {"Pid": (7
// bytes) adds 6.
std::size_t unpackedSize(std::string_view text) {
    std::size_t n = text.size();
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            std::string_view f = kFragments.byCode[static_cast<unsigned char>(c)];
            if (!f.empty())
                n += f.size() - 1;
        }
    }
    return n;
}

}  // namespace

PersonRecord PersonRecord::cut(std::string_view written) {
    // Inside JSON strings every quote is escaped, so these key texts can
    // only be the record's own keys.
    static constexpr std::string_view kDistance = ",\"Distance\":";
    static constexpr std::string_view kVehicle = ",\"Vehicle\":";
    PersonRecord r;
    r.json.reserve(written.size() / 2);
    // The cut needs a "Distance" key followed later by a "Vehicle" key. If either is missing, the
    // whole text is packed and distanceAt stays npos.
    std::size_t key = written.find(kDistance);
    std::size_t next = key == std::string_view::npos ? key : written.find(kVehicle, key + kDistance.size());
    if (next == std::string_view::npos) {
        appendPacked(r.json, written);
        return r;
    }
    // The kept prefix ends with the Distance key's colon. For example,
    // ...,"Distance":3.2,"Vehicle":... keeps everything through the colon, drops 3.2, and packs
    // from ,"Vehicle": onward.
    appendPacked(r.json, written.substr(0, key + kDistance.size()));
    // Packing the two parts separately means distanceAt always falls between whole codes, so the
    // two halves unpack on their own.
    r.distanceAt = r.json.size();
    appendPacked(r.json, written.substr(next));
    r.json.shrink_to_fit();
    return r;
}

void PersonRecord::appendTo(std::string& out, std::string_view distance) const {
    if (distanceAt == std::string::npos) {
        appendUnpacked(out, json);
        return;
    }
    std::string_view text = json;
    appendUnpacked(out, text.substr(0, distanceAt));
    out += distance;
    appendUnpacked(out, text.substr(distanceAt));
}

std::size_t PersonRecord::size(std::string_view distance) const {
    // This matches what appendTo writes: the unpacked length plus the distance, but only when
    // there is a place for it.
    return unpackedSize(json) + (distanceAt == std::string::npos ? 0 : distance.size());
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
    // A mismatch leaves the entry where it is. The span is half-open, so now == validUntil misses.
    if (e.version != version || e.pid != pid || now < e.validFrom || now >= e.validUntil)
        return nullptr;
    // splice moves the node without invalidating the iterator stored in index_.
    entries_.splice(entries_.begin(), entries_, it->second);
    return e.record;
}

void PersonCache::put(std::int64_t userId, std::int64_t viewerId, std::string_view pid, std::int64_t version,
                      std::int64_t validFrom, std::int64_t validUntil,
                      std::shared_ptr<const PersonRecord> record) {
    if (!record)
        return;
    // The cost uses the packed size. With maxBytes 0, every cost (at least 160) is over the cap,
    // so nothing is kept.
    std::size_t cost = record->json.size() + pid.size() + kEntryOverhead;
    if (cost > maxBytes_ || validFrom >= validUntil)
        return;
    std::lock_guard lock(mutex_);
    Key key{userId, viewerId};
    // The old entry goes first. Otherwise bytes_ would count it twice, and emplace would keep the
    // old iterator for the existing key.
    if (auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it->second->cost;
        entries_.erase(it->second);
        index_.erase(it);
    }
    entries_.push_front(
        Entry{key, std::string(pid), version, validFrom, validUntil, std::move(record), cost});
    index_.emplace(key, entries_.begin());
    bytes_ += cost;
    // The new entry is at the front and its cost is at most maxBytes_, so this loop stops before
    // it drops that entry.
    while (bytes_ > maxBytes_)
        dropOldest();
}

// The caller holds mutex_ and the list is not empty.
void PersonCache::dropOldest() {
    const Entry& last = entries_.back();
    bytes_ -= last.cost;
    // The key is erased before pop_back because last refers into the node that pop_back frees.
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
