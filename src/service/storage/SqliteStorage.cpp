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
    c_.prepare("INSERT INTO auth_keys (key_hash, user_id, created_at) VALUES (?1, ?2, ?3)")
        .bindBlob(1, keyHash.data(), keyHash.size())
        .bind(2, userId)
        .bind(3, createdAt)
        .run();
}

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
    int n = c_.changes();
    // His devices hear nothing more; a running service ends their streams
    // at its next check.
    c_.prepare("DELETE FROM push_devices WHERE user_id = ?1").bind(1, userId).run();
    return n;
}

// ---- Drivers -------------------------------------------------------------------

void SqliteDriverLocator::reindex(std::int64_t userId) {
    c_.prepare("DELETE FROM driver_index WHERE id = ?1").bind(1, userId).run();
    auto s = c_.prepare(
        "SELECT is_driver, available_from, available_to, "
        "CASE WHEN realtime_lat IS NOT NULL THEN realtime_lat ELSE location_lat END, "
        "CASE WHEN realtime_lat IS NOT NULL THEN realtime_lon ELSE location_lon END "
        "FROM users WHERE id = ?1");
    s.bind(1, userId);
    if (!s.step())
        return;
    if (!s.integer(0) || s.isNull(1) || s.isNull(2) || s.isNull(3) || s.isNull(4))
        return;
    // Only drivers with a window can ever be available; the window itself
    // is checked on the user row.
    if (s.integer(2) <= s.integer(1))
        return;
    double lat = s.real(3);
    double lon = s.real(4);
    c_.prepare("INSERT INTO driver_index VALUES (?1, ?2, ?2, ?3, ?3)")
        .bind(1, userId)
        .bind(2, lat)
        .bind(3, lon)
        .run();
}

std::vector<NearbyDriver> SqliteDriverLocator::nearest(double lat, double lon, double radius,
                                                       std::size_t limit,
                                                       const std::optional<core::Caller>& viewer,
                                                       std::int64_t now) {
    using namespace core;
    constexpr double kApprox = 1.006;
    constexpr double kSlackKm = 0.05;
    struct Candidate {
        std::int64_t id;
        double approx;
    };
    // A driver read so far: his exact distance, or none when he is not to
    // be listed.
    struct Checked {
        std::optional<double> distance;
        std::string pid;
        std::int64_t version = 0;
    };
    struct Found {
        double distance;
        std::int64_t id;
        const Checked* driver;
    };
    const std::int64_t viewerId = viewer ? viewer->id : -1;
    auto query = c_.prepare(
        "SELECT id, min_lat, min_lon FROM driver_index "
        "WHERE max_lat >= ?1 AND min_lat <= ?2 AND max_lon >= ?3 AND min_lon <= ?4");
    auto checks = c_.prepare(kDriverChecksByIds);
    checks.bind(1, viewerId).bind(3, now);
    std::unordered_map<std::int64_t, Checked> checked;
    // Checks the given drivers in one statement (the ids are numbers this
    // function wrote, bound as a JSON array).
    auto read = [&](const std::vector<std::int64_t>& ids) {
        std::string list = "[";
        for (std::int64_t id : ids) {
            checked.try_emplace(id);
            list += std::to_string(id);
            list += ',';
        }
        list.back() = ']';
        checks.reset();
        checks.bind(2, list);
        while (checks.step()) {
            std::int64_t id = checks.integer(dId);
            if (!checks.integer(dIsDriver) || checks.isNull(dFrom) || checks.isNull(dTo))
                continue;
            if (!(checks.integer(dFrom) <= now && now < checks.integer(dTo)))
                continue;
            bool realtime = !checks.isNull(dRealtimeLat) && !checks.isNull(dRealtimeLon);
            int latCol = realtime ? dRealtimeLat : dLocationLat;
            int lonCol = realtime ? dRealtimeLon : dLocationLon;
            if (checks.isNull(latCol) || checks.isNull(lonCol) ||
                !People::visibleTo(id, checks.textView(dVisibility), checks.integer(dFavouritesViewer) != 0,
                                   viewer))
                continue;
            Checked& entry = checked[id];
            entry.distance = distanceKm(lat, lon, checks.real(latCol), checks.real(lonCol));
            entry.pid = std::string(checks.textView(dPid));
            entry.version = checks.integer(dRecordVersion);
        }
        checks.reset();
    };
    std::vector<Found> found;
    std::vector<Candidate> candidates;
    std::vector<std::int64_t> batch;
    for (double reach = std::min(radius, 4.0);;) {
        candidates.clear();
        for (const auto& box : boxesAround(lat, lon, reach)) {
            query.reset();
            query.bind(1, box.minLat).bind(2, box.maxLat).bind(3, box.minLon).bind(4, box.maxLon);
            while (query.step()) {
                std::int64_t id = query.integer(0);
                if (id == viewerId)
                    continue;
                double approx = sphericalDistanceKm(lat, lon, query.real(1), query.real(2));
                if (approx <= reach * kApprox + kSlackKm)
                    candidates.push_back({id, approx});
            }
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.approx < b.approx; });
        found.clear();
        double farthest = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            // Nobody further down the list can be nearer than what we have.
            if (found.size() >= limit && candidates[i].approx > farthest * kApprox + kSlackKm)
                break;
            if (!checked.contains(candidates[i].id)) {
                // This one and the next unread ones, about as many as are
                // still missing: few are read in vain.
                std::size_t want = std::max<std::size_t>(limit > found.size() ? limit - found.size() : 0, 8);
                batch.clear();
                for (std::size_t j = i; j < candidates.size() && batch.size() < want; ++j) {
                    if (!checked.contains(candidates[j].id))
                        batch.push_back(candidates[j].id);
                }
                read(batch);
            }
            const Checked& seen = checked.at(candidates[i].id);
            if (!seen.distance || *seen.distance > reach)
                continue;
            found.push_back({*seen.distance, candidates[i].id, &seen});
            if (found.size() <= limit)
                farthest = std::max(farthest, *seen.distance);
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
        reach = std::min(radius, reach * std::clamp(grow * 1.2, 1.5, 4.0));
    }
    query.reset();
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.distance < b.distance; });
    std::vector<NearbyDriver> result;
    for (std::size_t i = 0; i < found.size() && i < limit; ++i)
        result.push_back({found[i].id, found[i].driver->pid, found[i].driver->version, found[i].distance});
    return result;
}

// ---- Shoutouts -----------------------------------------------------------------

namespace {

constexpr const char* kShoutoutColumns =
    "SELECT id, pid, user_id, description, location_name, lat, lon, created_at, kind, picture_url, "
    "navigation_url, num_comments, deleted_at FROM shoutouts ";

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
    c_.prepare("INSERT INTO shoutout_index VALUES (?1, ?2, ?2, ?3, ?3)")
        .bind(1, id)
        .bind(2, lat)
        .bind(3, lon)
        .run();
    return id;
}

void SqliteShoutouts::remove(std::int64_t id, std::int64_t at) {
    c_.prepare("UPDATE shoutouts SET deleted_at = ?1 WHERE id = ?2").bind(1, at).bind(2, id).run();
    c_.prepare("DELETE FROM shoutout_index WHERE id = ?1").bind(1, id).run();
}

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
    q.reset();
    // Newest first; the same instant nearest first.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        if (a.distance != b.distance)
            return a.distance < b.distance;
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

Comment commentOf(const Statement& s) {
    return Comment{s.integer(0), s.text(1), s.text(2), s.integer(3), s.text(4), s.integer(5)};
}

}  // namespace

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
    auto s = c_.prepare(std::string(kCommentColumns) + "WHERE thread_pid = ?1 ORDER BY id DESC LIMIT ?2");
    s.bind(1, threadPid).bind(2, static_cast<std::int64_t>(limit));
    std::vector<Comment> out;
    while (s.step())
        out.push_back(commentOf(s));
    return out;
}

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
    Added added;
    added.previousOwner = owner(token);
    c_.prepare("INSERT OR REPLACE INTO push_devices (token, user_id, created_at) VALUES (?1, ?2, ?3)")
        .bind(1, token)
        .bind(2, userId)
        .bind(3, at)
        .run();
    {
        auto extra = c_.prepare(
            "SELECT token FROM push_devices WHERE user_id = ?1 "
            "ORDER BY token = ?2 DESC, created_at DESC, token LIMIT -1 OFFSET ?3");
        extra.bind(1, userId).bind(2, token).bind(3, static_cast<std::int64_t>(maxPerUser));
        while (extra.step())
            added.dropped.push_back(extra.text(0));
    }
    for (const auto& t : added.dropped)
        c_.prepare("DELETE FROM push_devices WHERE token = ?1").bind(1, t).run();
    return added;
}

bool SqlitePushDevices::remove(const std::string& token, std::int64_t userId) {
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
    auto s = c_.prepare(
        "SELECT 1 FROM auth_keys k JOIN push_devices d ON d.user_id = k.user_id "
        "WHERE k.key_hash = ?1 AND k.revoked_at IS NULL AND d.token = ?2 AND d.user_id = ?3");
    s.bindBlob(1, keyHash.data(), keyHash.size()).bind(2, token).bind(3, userId);
    return s.step();
}

// ---- Unit of work ---------------------------------------------------------------

SqliteUnitOfWork::SqliteUnitOfWork(Database& db, Access access)
    : lease_(std::make_unique<Database::Lease>(db.acquire())),
      c_(**lease_),
      tx_(std::make_unique<Transaction>(c_, access == Access::Read ? Transaction::Read : Transaction::Write)),
      accounts_(c_),
      people_(c_),
      drivers_(c_),
      shoutouts_(c_),
      comments_(c_),
      pushDevices_(c_),
      messages_(c_),
      payments_(c_),
      social_(c_) {}

SqliteUnitOfWork::SqliteUnitOfWork(Connection& borrowed, Access access, Kind kind)
    : c_(borrowed),
      tx_(kind == Joined ? nullptr
                         : std::make_unique<Transaction>(
                               c_, access == Access::Read ? Transaction::Read : Transaction::Write)),
      accounts_(c_),
      people_(c_),
      drivers_(c_),
      shoutouts_(c_),
      comments_(c_),
      pushDevices_(c_),
      messages_(c_),
      payments_(c_),
      social_(c_) {}

SqliteUnitOfWork::~SqliteUnitOfWork() {
    // An uncommitted transaction rolls back before the connection goes back
    // to the pool.
    tx_.reset();
}

void SqliteUnitOfWork::commit() {
    if (tx_)
        tx_->commit();
}

}  // namespace ridenear::service::storage
