#include "service/storage/PgStorage.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "service/Geo.h"
#include "service/storage/PgSchema.h"

namespace ridenear::service::storage {

namespace {

// The search point as a geography, from latitude $1 and longitude $2.
#define RIDENEAR_PG_HERE "ST_SetSRID(ST_MakePoint($2, $1), 4326)::geography"

// A circle for the index, in metres, a little larger than the asked one:
// PostGIS measures on the same ellipsoid but not with the same arithmetic,
// and the exact check against the radius is made here, as SQLite's is.
double searchMetres(double radiusKm) {
    return radiusKm * 1000.0 * 1.001 + 10.0;
}

// Rows to read at first for `limit` answers: a few more, since some fall
// outside the exact circle.
std::int64_t firstBatch(std::size_t limit) {
    return static_cast<std::int64_t>(std::min<std::size_t>(limit, 1u << 20)) + 8;
}

}  // namespace

// ---- Accounts ------------------------------------------------------------------

std::optional<AccountStore::PasswordLogin> PgAccounts::passwordLogin(const std::string& username) {
    auto r = c_.exec(
        "SELECT id, password_hash FROM users WHERE lower(username COLLATE \"C\") = lower($1 COLLATE \"C\")",
        {username});
    if (r.empty() || r.isNull(0, 1))
        return std::nullopt;
    return PasswordLogin{r.integer(0, 0), r.text(0, 1)};
}

std::optional<std::int64_t> PgAccounts::userIdByName(const std::string& username) {
    auto r = c_.exec("SELECT id FROM users WHERE lower(username COLLATE \"C\") = lower($1 COLLATE \"C\")",
                     {username});
    if (r.empty())
        return std::nullopt;
    return r.integer(0, 0);
}

std::int64_t PgAccounts::addUser(const std::string& pid, const std::string& username,
                                 const std::string& passwordHash, std::int64_t createdAt) {
    try {
        // In a savepoint, so that a taken name leaves the unit of work usable.
        return c_.guarded([&] {
            return c_
                .exec(
                    "INSERT INTO users (pid, username, password_hash, created_at) VALUES ($1, $2, $3, $4) "
                    "RETURNING id",
                    {pid, username, passwordHash, createdAt})
                .integer(0, 0);
        });
    } catch (const PgError& e) {
        if (e.isUniqueViolation() && e.constraint() == "users_username")
            throw UsernameTaken("The username " + username + " is taken.");
        throw;
    }
}

void PgAccounts::addKey(const std::string& keyHash, std::int64_t userId, std::int64_t createdAt) {
    c_.exec("INSERT INTO auth_keys (key_hash, user_id, created_at) VALUES ($1, $2, $3)",
            {PgBytes{keyHash}, userId, createdAt});
}

std::optional<core::Caller> PgAccounts::userOfKey(const std::string& keyHash) {
    auto r = c_.exec(
        "SELECT u.id, u.pid FROM auth_keys k JOIN users u ON u.id = k.user_id "
        "WHERE k.key_hash = $1 AND k.revoked_at IS NULL",
        {PgBytes{keyHash}});
    if (r.empty())
        return std::nullopt;
    return core::Caller{r.integer(0, 0), r.text(0, 1)};
}

int PgAccounts::revokeKeys(std::int64_t userId, std::int64_t at) {
    auto n = c_.exec("UPDATE auth_keys SET revoked_at = $1 WHERE user_id = $2 AND revoked_at IS NULL",
                     {at, userId})
                 .affected();
    // His devices hear nothing more; a running service ends their streams
    // at its next check.
    c_.exec("DELETE FROM push_devices WHERE user_id = $1", {userId});
    return static_cast<int>(n);
}

// ---- Drivers -------------------------------------------------------------------

void PgDriverLocator::reindex(std::int64_t userId) {
    c_.exec("DELETE FROM driver_index WHERE user_id = $1", {userId});
    // Only drivers with a window can ever be available; the window itself
    // is checked on the user row.
    c_.exec(
        "INSERT INTO driver_index (user_id, position) "
        "SELECT id, ST_SetSRID(ST_MakePoint(lon, lat), 4326)::geography FROM ("
        "  SELECT id, CASE WHEN realtime_lat IS NOT NULL THEN realtime_lat ELSE location_lat END AS lat, "
        "  CASE WHEN realtime_lat IS NOT NULL THEN realtime_lon ELSE location_lon END AS lon FROM users "
        "  WHERE id = $1 AND is_driver AND available_from IS NOT NULL AND available_to IS NOT NULL "
        "  AND available_to > available_from) AS u "
        "WHERE lat IS NOT NULL AND lon IS NOT NULL",
        {userId});
}

std::vector<NearbyDriver> PgDriverLocator::nearest(double lat, double lon, double radius, std::size_t limit,
                                                   const std::optional<core::Caller>& viewer,
                                                   std::int64_t now) {
    // The spherical distance of `<->` is within 0.6% of the geodesic one.
    constexpr double kApprox = 1.006;
    constexpr double kSlackKm = 0.05;
    if (limit == 0)
        return {};
    const std::int64_t viewerId = viewer ? viewer->id : -1;
    std::vector<NearbyDriver> found;
    for (std::int64_t batch = firstBatch(limit);; batch *= 4) {
        auto r = c_.exec(
            "SELECT u.id, u.pid, u.record_version, u.visibility, "
            "CASE WHEN u.realtime_lat IS NOT NULL THEN u.realtime_lat ELSE u.location_lat END, "
            "CASE WHEN u.realtime_lat IS NOT NULL THEN u.realtime_lon ELSE u.location_lon END, "
            "$3::bigint >= 0 AND u.visibility = 'friends' AND EXISTS("
            "  SELECT 1 FROM favourites f WHERE f.user_id = u.id AND f.favourite_id = $3::bigint), "
            "d.position <-> " RIDENEAR_PG_HERE
            " FROM driver_index d JOIN users u ON u.id = d.user_id "
            "WHERE ST_DWithin(d.position, " RIDENEAR_PG_HERE
            ", $4) AND u.id <> $3::bigint "
            "AND u.is_driver AND u.available_from <= $5::bigint AND $5::bigint < u.available_to "
            "AND (u.visibility = 'everyone' OR ($3::bigint >= 0 AND (u.visibility <> 'friends' OR EXISTS("
            "  SELECT 1 FROM favourites f WHERE f.user_id = u.id AND f.favourite_id = $3::bigint)))) "
            "ORDER BY d.position <-> " RIDENEAR_PG_HERE " LIMIT $6",
            {lat, lon, viewerId, searchMetres(radius), now, batch});
        found.clear();
        for (int i = 0; i < r.rows(); ++i) {
            std::int64_t id = r.integer(i, 0);
            if (r.isNull(i, 4) || r.isNull(i, 5) ||
                !core::People::visibleTo(id, r.textView(i, 3), r.boolean(i, 6), viewer))
                continue;
            double d = distanceKm(lat, lon, r.real(i, 4), r.real(i, 5));
            if (d > radius)
                continue;
            found.push_back({id, r.text(i, 1), r.integer(i, 2), d});
        }
        std::stable_sort(found.begin(), found.end(), [](const NearbyDriver& a, const NearbyDriver& b) {
            return a.distanceKm < b.distanceKm;
        });
        // Done when every candidate was read, or when none not read yet
        // (all at least as far as the last one by the spherical measure)
        // could be nearer than the farthest of the nearest found.
        if (r.rows() < batch)
            break;
        double lastApproxKm = r.real(r.rows() - 1, 7) / 1000.0;
        if (found.size() >= limit && found[limit - 1].distanceKm <= lastApproxKm / kApprox - kSlackKm)
            break;
    }
    if (found.size() > limit)
        found.resize(limit);
    return found;
}

// ---- Shoutouts -----------------------------------------------------------------

namespace {

#define RIDENEAR_PG_SHOUTOUT_COLUMNS                                                                 \
    "SELECT id, pid, user_id, description, location_name, lat, lon, created_at, kind, picture_url, " \
    "navigation_url, num_comments, deleted_at FROM shoutouts "

Shoutout shoutoutOf(const PgResult& r) {
    Shoutout o;
    o.id = r.integer(0, 0);
    o.pid = r.text(0, 1);
    o.userId = r.optInteger(0, 2);
    o.description = r.text(0, 3);
    o.locationName = r.optText(0, 4);
    o.lat = r.real(0, 5);
    o.lon = r.real(0, 6);
    o.createdAt = r.integer(0, 7);
    o.kind = r.text(0, 8);
    o.picture = r.optText(0, 9);
    o.navigationUrl = r.optText(0, 10);
    o.numComments = r.integer(0, 11);
    o.deletedAt = r.optInteger(0, 12);
    return o;
}

}  // namespace

std::optional<Shoutout> PgShoutouts::byPid(const std::string& pid) {
    auto r = c_.exec(RIDENEAR_PG_SHOUTOUT_COLUMNS "WHERE pid = $1", {pid});
    if (r.empty())
        return std::nullopt;
    return shoutoutOf(r);
}

std::optional<Shoutout> PgShoutouts::byId(std::int64_t id) {
    auto r = c_.exec(RIDENEAR_PG_SHOUTOUT_COLUMNS "WHERE id = $1", {id});
    if (r.empty())
        return std::nullopt;
    return shoutoutOf(r);
}

std::int64_t PgShoutouts::add(const std::string& pid, std::int64_t userId, const std::string& description,
                              const std::optional<std::string>& locationName, double lat, double lon,
                              std::int64_t createdAt) {
    return c_
        .exec(
            "INSERT INTO shoutouts (pid, user_id, description, location_name, lat, lon, created_at) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
            {pid, userId, description, locationName, lat, lon, createdAt})
        .integer(0, 0);
}

void PgShoutouts::remove(std::int64_t id, std::int64_t at) {
    c_.exec("UPDATE shoutouts SET deleted_at = $1 WHERE id = $2", {at, id});
}

std::vector<ShoutoutHit> PgShoutouts::search(double lat, double lon, double radius, std::size_t limit) {
    struct Hit {
        std::int64_t id;
        double distance;
        std::int64_t createdAt;
    };
    if (limit == 0)
        return {};
    std::vector<Hit> hits;
    for (std::int64_t batch = firstBatch(limit);; batch *= 4) {
        // Newest first from the server, the same instant nearest first by
        // the spherical measure; the exact order is made below.
        auto r = c_.exec(
            "SELECT id, lat, lon, created_at FROM shoutouts "
            "WHERE deleted_at IS NULL AND ST_DWithin(position, " RIDENEAR_PG_HERE
            ", $3) "
            "ORDER BY created_at DESC, position <-> " RIDENEAR_PG_HERE ", id DESC LIMIT $4",
            {lat, lon, searchMetres(radius), batch});
        hits.clear();
        for (int i = 0; i < r.rows(); ++i) {
            double d = distanceKm(lat, lon, r.real(i, 1), r.real(i, 2));
            if (d <= radius)
                hits.push_back({r.integer(i, 0), d, r.integer(i, 3)});
        }
        if (r.rows() < batch)
            break;
        // Shoutouts of the last instant read may go on in rows not read;
        // enough of those newer than it settle the answer.
        std::int64_t lastRead = r.integer(r.rows() - 1, 3);
        auto settled =
            std::count_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.createdAt > lastRead; });
        if (static_cast<std::size_t>(settled) >= limit)
            break;
    }
    // Newest first; the same instant nearest first, then the later written.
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

#define RIDENEAR_PG_COMMENT_COLUMNS "SELECT id, pid, thread_pid, user_id, message, created_at FROM comments "

Comment commentOf(const PgResult& r, int row) {
    return Comment{r.integer(row, 0), r.text(row, 1), r.text(row, 2),
                   r.integer(row, 3), r.text(row, 4), r.integer(row, 5)};
}

}  // namespace

void PgComments::count(const CommentThread& thread, int delta) {
    if (thread.shoutoutId) {
        c_.exec("UPDATE shoutouts SET num_comments = GREATEST(0, num_comments + $1) WHERE id = $2",
                {delta, *thread.shoutoutId});
    } else if (thread.userId) {
        c_.exec("UPDATE users SET num_comments = GREATEST(0, num_comments + $1) WHERE id = $2",
                {delta, *thread.userId});
    }
}

std::int64_t PgComments::add(const std::string& pid, const CommentThread& thread,
                             const std::string& threadPid, std::int64_t userId, const std::string& message,
                             std::int64_t createdAt) {
    std::int64_t id = c_.exec(
                            "INSERT INTO comments (pid, thread_pid, user_id, message, created_at) "
                            "VALUES ($1, $2, $3, $4, $5) RETURNING id",
                            {pid, threadPid, userId, message, createdAt})
                          .integer(0, 0);
    count(thread, +1);
    return id;
}

std::optional<Comment> PgComments::byPid(const std::string& pid) {
    auto r = c_.exec(RIDENEAR_PG_COMMENT_COLUMNS "WHERE pid = $1", {pid});
    if (r.empty())
        return std::nullopt;
    return commentOf(r, 0);
}

std::vector<Comment> PgComments::forThread(const std::string& threadPid, std::size_t limit) {
    auto r = c_.exec(RIDENEAR_PG_COMMENT_COLUMNS "WHERE thread_pid = $1 ORDER BY id DESC LIMIT $2",
                     {threadPid, static_cast<std::int64_t>(std::min<std::size_t>(
                                     limit, std::numeric_limits<std::int64_t>::max()))});
    std::vector<Comment> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(commentOf(r, i));
    return out;
}

std::vector<std::int64_t> PgComments::writers(const std::string& threadPid) {
    auto r =
        c_.exec("SELECT DISTINCT user_id FROM comments WHERE thread_pid = $1 ORDER BY user_id", {threadPid});
    std::vector<std::int64_t> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(r.integer(i, 0));
    return out;
}

void PgComments::remove(const Comment& comment, const CommentThread& thread) {
    c_.exec("DELETE FROM comments WHERE id = $1", {comment.id});
    count(thread, -1);
}

// ---- Push devices ---------------------------------------------------------------

PushDeviceStore::Added PgPushDevices::add(const std::string& token, std::int64_t userId, std::int64_t at,
                                          std::size_t maxPerUser) {
    Added added;
    // One registration of the user's at a time, across instances too: the
    // next one waits for this one's commit and then counts its device (each
    // statement at READ COMMITTED sees what was committed before it).
    c_.exec("SELECT 1 FROM users WHERE id = $1 FOR UPDATE", {userId});
    added.previousOwner = owner(token);
    c_.exec(
        "INSERT INTO push_devices (token, user_id, created_at) VALUES ($1, $2, $3) "
        "ON CONFLICT (token) DO UPDATE SET user_id = excluded.user_id, created_at = excluded.created_at",
        {token, userId, at});
    auto extra = c_.exec(
        "SELECT token FROM push_devices WHERE user_id = $1 "
        "ORDER BY token = $2 DESC, created_at DESC, token COLLATE \"C\" OFFSET $3",
        {userId, token,
         static_cast<std::int64_t>(
             std::min<std::size_t>(maxPerUser, std::numeric_limits<std::int64_t>::max()))});
    for (int i = 0; i < extra.rows(); ++i)
        added.dropped.push_back(extra.text(i, 0));
    for (const auto& t : added.dropped)
        c_.exec("DELETE FROM push_devices WHERE token = $1", {t});
    return added;
}

bool PgPushDevices::remove(const std::string& token, std::int64_t userId) {
    return c_.exec("DELETE FROM push_devices WHERE token = $1 AND user_id = $2", {token, userId}).affected() >
           0;
}

std::optional<std::int64_t> PgPushDevices::owner(const std::string& token) {
    auto r = c_.exec("SELECT user_id FROM push_devices WHERE token = $1", {token});
    if (r.empty())
        return std::nullopt;
    return r.integer(0, 0);
}

std::vector<std::string> PgPushDevices::tokensOf(std::int64_t userId) {
    auto r =
        c_.exec("SELECT token FROM push_devices WHERE user_id = $1 ORDER BY token COLLATE \"C\"", {userId});
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(r.text(i, 0));
    return out;
}

bool PgPushDevices::streamValid(const std::string& keyHash, const std::string& token, std::int64_t userId) {
    return !c_.exec(
                  "SELECT 1 FROM auth_keys k JOIN push_devices d ON d.user_id = k.user_id "
                  "WHERE k.key_hash = $1 AND k.revoked_at IS NULL AND d.token = $2 AND d.user_id = $3",
                  {PgBytes{keyHash}, token, userId})
                .empty();
}

// ---- Unit of work ---------------------------------------------------------------

PgUnitOfWork::PgUnitOfWork(PgStorage& storage, std::optional<Access> access)
    : storage_(storage),
      c_(storage.acquire()),
      accounts_(*c_),
      people_(*c_),
      drivers_(*c_),
      shoutouts_(*c_),
      comments_(*c_),
      pushDevices_(*c_),
      messages_(*c_),
      payments_(*c_),
      social_(*c_),
      seeding_(*c_) {
    if (access)
        tx_.emplace(*c_, *access == Access::Read ? PgTransaction::ReadOnly : PgTransaction::ReadWrite);
}

PgUnitOfWork::~PgUnitOfWork() {
    // An uncommitted transaction rolls back before the connection goes back
    // to the pool (one a step left open makes it unfit to go back).
    tx_.reset();
    storage_.release(std::move(c_));
}

void PgUnitOfWork::commit() {
    if (tx_)
        tx_->commit();
}

namespace {

class PgTransactionScope : public TransactionScope {
  public:
    PgTransactionScope(PgConnection& c, Access access)
        : tx_(c, access == Access::Read ? PgTransaction::ReadOnly : PgTransaction::ReadWrite) {}
    void commit() override { tx_.commit(); }

  private:
    PgTransaction tx_;
};

}  // namespace

std::unique_ptr<TransactionScope> PgUnitOfWork::transaction(Access access) {
    // PostgreSQL would only warn of a BEGIN inside a transaction and carry
    // on in the outer one.
    if (c_->inTransaction())
        throw std::logic_error("a transaction is open already in this unit of work");
    return std::make_unique<PgTransactionScope>(*c_, access);
}

// ---- Storage ----------------------------------------------------------------------

std::unique_ptr<PgConnection> PgStorage::open() {
    auto c = std::make_unique<PgConnection>(connection_);
    // Plans made once for any values. Made for each call's values instead,
    // PostGIS's guess of how few rows a circle holds has the planner read
    // every position in a wide circle and sort them (114 ms for 20,000
    // drivers and a 200 km radius), where the generic plan walks the GiST
    // index nearest first (0.5 ms); the stores' other statements are simple
    // lookups by key that a generic plan serves as well.
    c->execScript("SET plan_cache_mode = force_generic_plan");
    return c;
}

PgStorage::PgStorage(std::string connection) : connection_(std::move(connection)) {
    auto c = open();
    migratePostgres(*c);
    idle_.push_back(std::move(c));
}

PgStorage::~PgStorage() = default;

std::unique_ptr<UnitOfWork> PgStorage::begin(Access access) {
    return std::make_unique<PgUnitOfWork>(*this, access);
}

std::unique_ptr<UnitOfWork> PgStorage::session() {
    return std::make_unique<PgUnitOfWork>(*this, std::nullopt);
}

std::unique_ptr<PgConnection> PgStorage::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    return open();
}

void PgStorage::release(std::unique_ptr<PgConnection> c) {
    // A connection that broke, or is stuck in a transaction, is closed.
    if (!c || !c->reusable())
        return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
}

}  // namespace ridenear::service::storage
