/*
 * Implements the storage stores over one SQLite connection: accounts and their auth keys, the
 * search for nearby drivers over a grid index, shoutouts with a box index, comments with
 * per-thread counters, and push devices. SqliteUnitOfWork leases a connection from the pool, may
 * open a transaction on it, and hands that same connection to every store. The stores open no
 * transactions of their own, so methods that run several statements (a shoutout and its index
 * entry, a comment and its counter, revoked keys and deleted devices) are atomic only inside a
 * transaction from the unit of work or from transaction().
 */
#include "service/storage/SqliteStorage.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "service/Geo.h"
#include "service/core/PersonRow.h"

namespace ridenear::service::storage {

// ---- Accounts ------------------------------------------------------------------

std::optional<AccountStore::PasswordLogin> SqliteAccounts::passwordLogin(const std::string& username) {
    auto s = c_.prepare("SELECT id, password_hash FROM users WHERE username = ?1");
    s.bind(1, username);
    // A user whose password_hash is NULL cannot sign in with a password and is treated like an
    // unknown name.
    if (!s.step() || s.isNull(1))
        return std::nullopt;
    return PasswordLogin{s.integer(0), s.text(1)};
}

std::optional<std::int64_t> SqliteAccounts::userIdByName(const std::string& username) {
    auto s = c_.prepare("SELECT id FROM users WHERE username = ?1");
    s.bind(1, username);
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

std::int64_t SqliteAccounts::addUser(const std::string& pid, const std::string& username,
                                     const std::string& passwordHash, std::int64_t createdAt) {
    try {
        // Any constraint failure here is reported as UsernameTaken; other database errors are
        // rethrown.
        c_.prepare("INSERT INTO users (pid, username, password_hash, created_at) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, pid)
            .bind(2, username)
            .bind(3, passwordHash)
            .bind(4, createdAt)
            .run();
    } catch (const DatabaseError& e) {
        if (e.isConstraint())
            throw UsernameTaken("The username " + username + " is taken.");
        throw;
    }
    return c_.lastInsertId();
}

void SqliteAccounts::addKey(const std::string& keyHash, std::int64_t userId, std::int64_t createdAt) {
    // The key hash is bound as a blob, as userOfKey and streamValid bind it, because SQLite never
    // matches a blob against text.
    c_.prepare("INSERT INTO auth_keys (key_hash, user_id, created_at) VALUES (?1, ?2, ?3)")
        .bindBlob(1, keyHash.data(), keyHash.size())
        .bind(2, userId)
        .bind(3, createdAt)
        .run();
}

// A revoked key resolves to nullopt, exactly as an unknown key does.
std::optional<core::Caller> SqliteAccounts::userOfKey(const std::string& keyHash) {
    auto s = c_.prepare(
        "SELECT u.id, u.pid FROM auth_keys k JOIN users u ON u.id = k.user_id "
        "WHERE k.key_hash = ?1 AND k.revoked_at IS NULL");
    s.bindBlob(1, keyHash.data(), keyHash.size());
    if (!s.step())
        return std::nullopt;
    return core::Caller{s.integer(0), s.text(1)};
}

int SqliteAccounts::revokeKeys(std::int64_t userId, std::int64_t at) {
    c_.prepare("UPDATE auth_keys SET revoked_at = ?1 WHERE user_id = ?2 AND revoked_at IS NULL")
        .bind(1, at)
        .bind(2, userId)
        .run();
    // changes is read before the DELETE, which would replace it with the number of devices
    // removed.
    int n = c_.changes();
    // His devices hear nothing more; a running service ends their streams
    // at its next check.
    c_.prepare("DELETE FROM push_devices WHERE user_id = ?1").bind(1, userId).run();
    return n;
}

// ---- Drivers -------------------------------------------------------------------

void SqliteDriverLocator::reindex(std::int64_t userId) {
    // Triggers keep the index in step with the user rows already; this
    // writes the entry again from the row, the same way.
    c_.prepare("DELETE FROM driver_index WHERE id = ?1").bind(1, userId).run();
    // Deleting first lets this work whether or not an entry exists; if driver_index_rows has no
    // row for the user, the entry simply stays removed.
    c_.prepare("INSERT INTO driver_index SELECT * FROM driver_index_rows WHERE id = ?1").bind(1, userId).run();
}

namespace {

// The grid of the driver index (see the schema's step 8): cells of 0.02
// degrees, numbered by band of latitude times 20,000 plus column of
// longitude, so that the cells of one band in a range of longitudes are
// one range of numbers.
constexpr double kCellDegrees = 0.02;
// Columns never exceed kLastColumn, which is below the stride, so each cell number belongs to
// exactly one band and column.
constexpr std::int64_t kBandStride = 20000;
constexpr std::int64_t kLastBand = 9000;     // 180 / 0.02
constexpr std::int64_t kLastColumn = 18000;  // 360 / 0.02

// The band or column of a latitude + 90 or longitude + 180, as the schema
// computes it (the same sum and quotient of doubles, truncated): since
// both only grow with the degrees, every driver inside a box is in a cell
// from the box's first to its last.
std::int64_t gridIndex(double degreesFromStart, std::int64_t last) {
    // floor followed by clamp keeps the edges in range: latitude 90 gives 180 / 0.02 = 9000, the
    // last band, and a box edge below the start clamps to 0. For example, latitude 45.01 gives
    // 135.01 / 0.02, which floors to band 6750.
    auto i = static_cast<std::int64_t>(std::floor(degreesFromStart / kCellDegrees));
    return std::clamp<std::int64_t>(i, 0, last);
}

}  // namespace

// Finds up to limit visible drivers available at now within radius km, nearest first. It searches
// a circle starting at min(radius, 3) km: each round reads candidates from the index cell range by
// cell range, ranks them by sphericalDistanceKm, and takes the exact distanceKm only for those
// that pass availability and visibility. The circle widens until it covers radius or holds limit
// drivers. Then pid and record version are loaded for the drivers kept.
std::vector<NearbyDriver> SqliteDriverLocator::nearest(double lat, double lon, double radius,
                                                       std::size_t limit,
                                                       const std::optional<core::Caller>& viewer,
                                                       std::int64_t now) {
    using namespace core;
    // The margin by which an approximate distance may exceed the bound being tested before a
    // driver is dropped without an exact check: with reach 3 km that bound is 3 × 1.006 + 0.05 =
    // 3.068 km.
    constexpr double kApprox = 1.006;
    constexpr double kSlackKm = 0.05;
    // Others covers every visibility value other than 'everyone' and 'friends'.
    enum class Seen { Everyone, Friends, Others };
    // A driver in the circle, as the index has him.
    struct Candidate {
        std::int64_t id;
        double approx;
        double lat;
        double lon;
        std::int64_t from;
        std::int64_t to;
        Seen seen;
    };
    struct Found {
        double distance;
        // Points into candidates, so candidates must not change while found is in use; both are
        // rebuilt together each round, and the loop leaves only after the last round has filled
        // them.
        const Candidate* driver;
    };
    // -1 means no viewer; isFriendOf, which binds this id, is reached only when viewer is set.
    const std::int64_t viewerId = viewer ? viewer->id : -1;
    // The drivers of a range of cells inside the box, leaving out at once
    // those not available now and those an anonymous viewer may not see
    // (all of it is checked again below).
    auto query = c_.prepare(
        "SELECT id, lat, lon, available_from, available_to, visibility "
        "FROM driver_index WHERE cell BETWEEN ?1 AND ?2 AND lat BETWEEN ?3 AND ?4 AND lon BETWEEN ?5 AND ?6 "
        "AND available_from <= ?7 AND ?7 < available_to AND (?8 OR visibility = 'everyone')");
    // Only ?1 to ?6 are bound again for each band below, so reset must keep these two bindings;
    // with a viewer, ?8 is 1 and the visibility filter lets every row through.
    query.bind(7, now).bind(8, static_cast<std::int64_t>(viewer.has_value()));
    // Whether a driver who shows himself to friends only has the viewer
    // among his favourites; asked once per driver.
    std::unordered_map<std::int64_t, bool> friendOf;
    auto isFriendOf = [&](std::int64_t id) {
        // The entry is set to false first so the favourites query runs only the first time a
        // driver is asked about.
        auto [it, added] = friendOf.try_emplace(id, false);
        if (added) {
            auto f = c_.prepare("SELECT 1 FROM favourites WHERE user_id = ?1 AND favourite_id = ?2");
            f.bind(1, id).bind(2, viewerId);
            // True when the driver (user_id) has the viewer among his favourites, which is the
            // direction of the relation that matters.
            it->second = f.step();
        }
        return it->second;
    };
    std::vector<Candidate> candidates;
    std::vector<Found> found;
    for (double reach = std::min(radius, 3.0);;) {
        candidates.clear();
        for (const auto& box : boxesAround(lat, lon, reach)) {
            const std::int64_t firstBand = gridIndex(box.minLat + 90, kLastBand);
            const std::int64_t lastBand = gridIndex(box.maxLat + 90, kLastBand);
            const std::int64_t firstColumn = gridIndex(box.minLon + 180, kLastColumn);
            const std::int64_t lastColumn = gridIndex(box.maxLon + 180, kLastColumn);
            for (std::int64_t band = firstBand; band <= lastBand; ++band) {
                query.reset();
                // The cells of one band between the first and last column form a single range of
                // numbers: band 6750 with columns 9500 to 9510 is 135,009,500 to 135,009,510.
                query.bind(1, band * kBandStride + firstColumn).bind(2, band * kBandStride + lastColumn);
                // Cells are coarse, so the latitude and longitude bounds narrow the rows to the
                // box itself.
                query.bind(3, box.minLat).bind(4, box.maxLat).bind(5, box.minLon).bind(6, box.maxLon);
                while (query.step()) {
                    std::int64_t id = query.integer(0);
                    // The viewer is never listed as a driver near himself.
                    if (id == viewerId)
                        continue;
                    double dLat = query.real(1);
                    double dLon = query.real(2);
                    if (dLat < box.minLat || dLat > box.maxLat || dLon < box.minLon || dLon > box.maxLon)
                        continue;
                    double approx = sphericalDistanceKm(lat, lon, dLat, dLon);
                    // A cheap filter before the exact distance; the margin keeps drivers who lie
                    // on the edge of reach.
                    if (approx > reach * kApprox + kSlackKm)
                        continue;
                    std::string_view visibility = query.textView(5);
                    candidates.push_back({id, approx, dLat, dLon, query.integer(3), query.integer(4),
                                          visibility == "everyone" ? Seen::Everyone
                                          : visibility == "friends" ? Seen::Friends
                                                                    : Seen::Others});
                }
            }
        }
        // Ties are broken by id so the order, and with it where the list is cut, does not change
        // from run to run.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.approx < b.approx || (a.approx == b.approx && a.id < b.id);
        });
        found.clear();
        // The largest exact distance among the first limit drivers found, which bounds how far the
        // rest need to be checked.
        double farthest = 0;
        for (const Candidate& d : candidates) {
            // Nobody further down the list can be nearer than what we have.
            if (found.size() >= limit && d.approx > farthest * kApprox + kSlackKm)
                break;
            // Availability is checked again against now, as are visibility and the exact distance
            // below.
            if (!(d.from <= now && now < d.to))
                continue;
            // Who may see whom (People::visibleTo): everyone sees those
            // who show themselves to everyone; signed-in callers see the
            // others too, but for those who show themselves to friends
            // only, whom only their favourites see.
            bool visible = d.seen == Seen::Everyone ||
                           (viewer && (d.seen == Seen::Others || isFriendOf(d.id)));
            if (!visible)
                continue;
            // The exact distance decides both inclusion and the final order.
            double distance = distanceKm(lat, lon, d.lat, d.lon);
            if (distance > reach)
                continue;
            found.push_back({distance, &d});
            // Only the first limit entries move farthest, since only they can be part of the
            // answer before the final sort.
            if (found.size() <= limit)
                farthest = std::max(farthest, distance);
        }
        // Every driver within `reach` has been seen; done when that covers
        // the whole radius or already holds enough of the nearest.
        if (reach >= radius || found.size() >= limit)
            break;
        // Otherwise widen the circle to where about enough drivers should be
        // at the density seen so far (the answer does not depend on how the
        // circle grows, only the work does).
        double grow = std::sqrt(static_cast<double>(limit) /
                                static_cast<double>(std::max<std::size_t>(found.size(), 1)));
        // With limit 20 and 5 found, grow is sqrt(4) = 2, so reach is multiplied by 2.4; with none
        // found, sqrt(20) × 1.2 ≈ 5.37 is clamped to 4, and reach never passes radius.
        reach = std::min(radius, reach * std::clamp(grow * 1.2, 1.5, 4.0));
    }
    // Ends the index statement before the pid lookup prepares another statement on the connection.
    query.reset();
    // A stable sort keeps the approximate-distance and id order among drivers at equal exact
    // distance.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.distance < b.distance; });
    found.resize(std::min(found.size(), limit));
    // The pid and record version of those listed, in one statement (the ids
    // are numbers this function wrote, bound as a JSON array).
    std::unordered_map<std::int64_t, std::pair<std::string, std::int64_t>> records;
    if (!found.empty()) {
        std::string list = "[";
        for (const auto& f : found) {
            list += std::to_string(f.driver->id);
            list += ',';
        }
        // The trailing comma becomes the closing bracket: ids 7 and 12 give "[7,12]"; found is not
        // empty here, so back() exists.
        list.back() = ']';
        auto s = c_.prepare(
            "SELECT u.id, u.pid, u.record_version FROM json_each(?1) AS j CROSS JOIN users u ON u.id = j.value");
        s.bind(1, list);
        while (s.step())
            records.try_emplace(s.integer(0), s.text(1), s.integer(2));
    }
    std::vector<NearbyDriver> result;
    result.reserve(found.size());
    for (const auto& f : found) {
        auto it = records.find(f.driver->id);
        // A driver whose user row was not found is left out, so the result can be shorter than
        // found.
        if (it != records.end())
            result.push_back({f.driver->id, it->second.first, it->second.second, f.distance});
    }
    return result;
}

// ---- Shoutouts -----------------------------------------------------------------

namespace {

// The trailing space lets a WHERE clause be appended directly.
constexpr const char* kShoutoutColumns =
    "SELECT id, pid, user_id, description, location_name, lat, lon, created_at, kind, picture_url, "
    "navigation_url, num_comments, deleted_at FROM shoutouts ";

// Column positions must match kShoutoutColumns; user_id, location_name, picture_url,
// navigation_url and deleted_at may be NULL.
Shoutout shoutoutOf(const Statement& s) {
    Shoutout o;
    o.id = s.integer(0);
    o.pid = s.text(1);
    o.userId = s.optInteger(2);
    o.description = s.text(3);
    o.locationName = s.optText(4);
    o.lat = s.real(5);
    o.lon = s.real(6);
    o.createdAt = s.integer(7);
    o.kind = s.text(8);
    o.picture = s.optText(9);
    o.navigationUrl = s.optText(10);
    o.numComments = s.integer(11);
    o.deletedAt = s.optInteger(12);
    return o;
}

}  // namespace

// Soft-deleted shoutouts are returned as well, with deletedAt set.
std::optional<Shoutout> SqliteShoutouts::byPid(const std::string& pid) {
    auto s = c_.prepare(std::string(kShoutoutColumns) + "WHERE pid = ?1");
    s.bind(1, pid);
    if (!s.step())
        return std::nullopt;
    return shoutoutOf(s);
}

std::optional<Shoutout> SqliteShoutouts::byId(std::int64_t id) {
    auto s = c_.prepare(std::string(kShoutoutColumns) + "WHERE id = ?1");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return shoutoutOf(s);
}

std::int64_t SqliteShoutouts::add(const std::string& pid, std::int64_t userId, const std::string& description,
                                  const std::optional<std::string>& locationName, double lat, double lon,
                                  std::int64_t createdAt) {
    c_.prepare(
          "INSERT INTO shoutouts (pid, user_id, description, location_name, lat, lon, created_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, pid)
        .bind(2, userId)
        .bind(3, description)
        .bind(4, locationName)
        .bind(5, lat)
        .bind(6, lon)
        .bind(7, createdAt)
        .run();
    std::int64_t id = c_.lastInsertId();
    // Stores the point as a box with equal min and max, matching the form search queries for.
    c_.prepare("INSERT INTO shoutout_index VALUES (?1, ?2, ?2, ?3, ?3)")
        .bind(1, id)
        .bind(2, lat)
        .bind(3, lon)
        .run();
    return id;
}

// The row stays readable through byId and byPid with deleted_at set, while removing the index
// entry keeps search from finding it.
void SqliteShoutouts::remove(std::int64_t id, std::int64_t at) {
    c_.prepare("UPDATE shoutouts SET deleted_at = ?1 WHERE id = ?2").bind(1, at).bind(2, id).run();
    c_.prepare("DELETE FROM shoutout_index WHERE id = ?1").bind(1, id).run();
}

// Finds shoutouts whose indexed point lies in a box around the centre, keeps those within radius
// km by distanceKm, and returns up to limit, newest first.
std::vector<ShoutoutHit> SqliteShoutouts::search(double lat, double lon, double radius, std::size_t limit) {
    struct Hit {
        std::int64_t id;
        double distance;
        std::int64_t createdAt;
    };
    std::vector<Hit> hits;
    auto q = c_.prepare(
        "SELECT s.id, s.lat, s.lon, s.created_at FROM shoutout_index i JOIN shoutouts s ON s.id = i.id "
        "WHERE i.max_lat >= ?1 AND i.min_lat <= ?2 AND i.max_lon >= ?3 AND i.min_lon <= ?4");
    for (const auto& box : boxesAround(lat, lon, radius)) {
        q.reset();
        q.bind(1, box.minLat).bind(2, box.maxLat).bind(3, box.minLon).bind(4, box.maxLon);
        while (q.step()) {
            double d = distanceKm(lat, lon, q.real(1), q.real(2));
            if (d <= radius)
                hits.push_back({q.integer(0), d, q.integer(3)});
        }
    }
    // Ends the statement before the caller runs anything else on the connection.
    q.reset();
    // Newest first; the same instant nearest first.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        if (a.distance != b.distance)
            return a.distance < b.distance;
        // The final tie-break is by id, highest first, which makes the order complete.
        return a.id > b.id;
    });
    if (hits.size() > limit)
        hits.resize(limit);
    std::vector<ShoutoutHit> out;
    out.reserve(hits.size());
    for (const auto& h : hits)
        out.push_back({h.id, h.distance});
    return out;
}

// ---- Comments ------------------------------------------------------------------

namespace {

constexpr const char* kCommentColumns =
    "SELECT id, pid, thread_pid, user_id, message, created_at FROM comments ";

// Column positions must match kCommentColumns.
Comment commentOf(const Statement& s) {
    return Comment{s.integer(0), s.text(1), s.text(2), s.integer(3), s.text(4), s.integer(5)};
}

}  // namespace

// A shoutout thread takes precedence over a user thread, and a thread with neither id changes no
// counter; MAX(0, …) keeps the counter from dropping below zero.
void SqliteComments::count(const CommentThread& thread, int delta) {
    if (thread.shoutoutId) {
        c_.prepare("UPDATE shoutouts SET num_comments = MAX(0, num_comments + ?1) WHERE id = ?2")
            .bind(1, delta)
            .bind(2, *thread.shoutoutId)
            .run();
    } else if (thread.userId) {
        c_.prepare("UPDATE users SET num_comments = MAX(0, num_comments + ?1) WHERE id = ?2")
            .bind(1, delta)
            .bind(2, *thread.userId)
            .run();
    }
}

std::int64_t SqliteComments::add(const std::string& pid, const CommentThread& thread,
                                 const std::string& threadPid, std::int64_t userId,
                                 const std::string& message, std::int64_t createdAt) {
    c_.prepare(
          "INSERT INTO comments (pid, thread_pid, user_id, message, created_at) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, pid)
        .bind(2, threadPid)
        .bind(3, userId)
        .bind(4, message)
        .bind(5, createdAt)
        .run();
    std::int64_t id = c_.lastInsertId();
    // The counter is updated only after the insert has succeeded, since a failed insert throws
    // before this line.
    count(thread, +1);
    return id;
}

std::optional<Comment> SqliteComments::byPid(const std::string& pid) {
    auto s = c_.prepare(std::string(kCommentColumns) + "WHERE pid = ?1");
    s.bind(1, pid);
    if (!s.step())
        return std::nullopt;
    return commentOf(s);
}

std::vector<Comment> SqliteComments::forThread(const std::string& threadPid, std::size_t limit) {
    // Highest id first, at most limit rows.
    auto s = c_.prepare(std::string(kCommentColumns) + "WHERE thread_pid = ?1 ORDER BY id DESC LIMIT ?2");
    s.bind(1, threadPid).bind(2, static_cast<std::int64_t>(limit));
    std::vector<Comment> out;
    while (s.step())
        out.push_back(commentOf(s));
    return out;
}

// Each writer appears once, however many comments he left.
std::vector<std::int64_t> SqliteComments::writers(const std::string& threadPid) {
    auto s = c_.prepare("SELECT DISTINCT user_id FROM comments WHERE thread_pid = ?1");
    s.bind(1, threadPid);
    std::vector<std::int64_t> out;
    while (s.step())
        out.push_back(s.integer(0));
    return out;
}

void SqliteComments::remove(const Comment& comment, const CommentThread& thread) {
    c_.prepare("DELETE FROM comments WHERE id = ?1").bind(1, comment.id).run();
    count(thread, -1);
}

// ---- Push devices ---------------------------------------------------------------

PushDeviceStore::Added SqlitePushDevices::add(const std::string& token, std::int64_t userId, std::int64_t at,
                                              std::size_t maxPerUser) {
    // The owner is read before the insert replaces the row, so it reports who held the token
    // before this call.
    Added added;
    added.previousOwner = owner(token);
    // OR REPLACE moves an existing token to this user with a fresh created_at.
    c_.prepare("INSERT OR REPLACE INTO push_devices (token, user_id, created_at) VALUES (?1, ?2, ?3)")
        .bind(1, token)
        .bind(2, userId)
        .bind(3, at)
        .run();
    {
        // Orders the user's tokens with the one just added first, then newest first, then by
        // token, and skips the first maxPerUser; LIMIT -1 means no limit. With maxPerUser 3 and 5
        // tokens, the new token and the two newest others stay and the two oldest are dropped;
        // with 0, even the new token is dropped.
        auto extra = c_.prepare(
            "SELECT token FROM push_devices WHERE user_id = ?1 "
            "ORDER BY token = ?2 DESC, created_at DESC, token LIMIT -1 OFFSET ?3");
        extra.bind(1, userId).bind(2, token).bind(3, static_cast<std::int64_t>(maxPerUser));
        while (extra.step())
            added.dropped.push_back(extra.text(0));
    }
    // The select has ended by the time its block closes, before these deletes run.
    for (const auto& t : added.dropped)
        c_.prepare("DELETE FROM push_devices WHERE token = ?1").bind(1, t).run();
    return added;
}

bool SqlitePushDevices::remove(const std::string& token, std::int64_t userId) {
    // The user id in the WHERE lets only the owner remove a token; the result tells whether
    // anything was deleted.
    c_.prepare("DELETE FROM push_devices WHERE token = ?1 AND user_id = ?2")
        .bind(1, token)
        .bind(2, userId)
        .run();
    return c_.changes() > 0;
}

std::optional<std::int64_t> SqlitePushDevices::owner(const std::string& token) {
    auto s = c_.prepare("SELECT user_id FROM push_devices WHERE token = ?1");
    s.bind(1, token);
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

std::vector<std::string> SqlitePushDevices::tokensOf(std::int64_t userId) {
    auto s = c_.prepare("SELECT token FROM push_devices WHERE user_id = ?1");
    s.bind(1, userId);
    std::vector<std::string> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

bool SqlitePushDevices::streamValid(const std::string& keyHash, const std::string& token,
                                    std::int64_t userId) {
    // True only while the key is unrevoked and the token still belongs to this user, so revoking
    // keys or deleting the device makes it false.
    auto s = c_.prepare(
        "SELECT 1 FROM auth_keys k JOIN push_devices d ON d.user_id = k.user_id "
        "WHERE k.key_hash = ?1 AND k.revoked_at IS NULL AND d.token = ?2 AND d.user_id = ?3");
    s.bindBlob(1, keyHash.data(), keyHash.size()).bind(2, token).bind(3, userId);
    return s.step();
}

// ---- Unit of work ---------------------------------------------------------------

SqliteUnitOfWork::SqliteUnitOfWork(Database& db, std::optional<Access> access)
    : lease_(std::make_unique<Database::Lease>(db.acquire())),
      c_(**lease_),
      tx_(access ? std::make_unique<Transaction>(c_, *access == Access::Read ? Transaction::Read : Transaction::Write)
                 : nullptr),
      accounts_(c_),
      people_(c_),
      drivers_(c_),
      shoutouts_(c_),
      comments_(c_),
      pushDevices_(c_),
      messages_(c_),
      payments_(c_),
      social_(c_),
      seeding_(c_) {}

// Opens a transaction with the given access for the whole unit.
SqliteUnitOfWork::SqliteUnitOfWork(Database& db, Access access)
    : SqliteUnitOfWork(db, std::optional<Access>(access)) {}

// Opens no transaction; statements run on the leased connection without one unless transaction()
// is used.
SqliteUnitOfWork::SqliteUnitOfWork(Database& db) : SqliteUnitOfWork(db, std::nullopt) {}

SqliteUnitOfWork::~SqliteUnitOfWork() {
    // An uncommitted transaction rolls back before the connection goes back
    // to the pool.
    tx_.reset();
}

// Does nothing when the unit was built without a transaction.
void SqliteUnitOfWork::commit() {
    if (tx_)
        tx_->commit();
}

namespace {

// Wraps a Transaction on the unit's connection behind the TransactionScope interface.
class SqliteTransactionScope : public TransactionScope {
  public:
    SqliteTransactionScope(Connection& c, Access access)
        : tx_(c, access == Access::Read ? Transaction::Read : Transaction::Write) {}
    void commit() override { tx_.commit(); }

  private:
    Transaction tx_;
};

}  // namespace

// Opens the transaction on the connection the stores of this unit use, so their statements run
// inside it.
std::unique_ptr<TransactionScope> SqliteUnitOfWork::transaction(Access access) {
    return std::make_unique<SqliteTransactionScope>(c_, access);
}

}  // namespace ridenear::service::storage
