/*
 * Keeps sign-in failure counts and lockouts in the login_throttle table, one row per name. attempt
 * and fail share count, which runs in one write transaction that creates the row if needed and
 * locks it with FOR UPDATE. lockedFor only reads, and clear deletes the row.
 */
#include "service/storage/PgLoginThrottle.h"

#include "service/storage/PgStorage.h"

namespace ridenear::service::storage {

std::optional<std::int64_t> PgLoginThrottle::lockedFor(const std::string& name, std::int64_t now) {
    auto work = storage_->begin(Access::Read);
    auto r = static_cast<PgUnitOfWork&>(*work).connection().exec(
        "SELECT locked_until - $2 FROM login_throttle WHERE name = $1 AND locked_until > $2", {name, now});
    if (r.empty())
        return std::nullopt;
    return r.integer(0, 0);
}

std::optional<std::int64_t> PgLoginThrottle::count(const std::string& name, std::int64_t now,
                                                   bool checkLock) {
    auto work = storage_->begin(Access::Write);
    auto& c = static_cast<PgUnitOfWork&>(*work).connection();
    // The row exists, and is ours until the commit.
    c.exec("INSERT INTO login_throttle (name) VALUES ($1) ON CONFLICT (name) DO NOTHING", {name});
    auto r = c.exec("SELECT failures, locked_until FROM login_throttle WHERE name = $1 FOR UPDATE", {name});
    std::int64_t failures = r.integer(0, 0);
    std::int64_t lockedUntil = r.integer(0, 1);
    // Returns before the UPDATE and the commit, so an attempt on a locked name is not counted.
    if (checkLock && lockedUntil > now)
        return lockedUntil - now;
    // A lock that has run out starts the count again.
    if (lockedUntil != 0 && lockedUntil <= now) {
        failures = 0;
        lockedUntil = 0;
    }
    // With maxFailures 5 and lockoutSeconds 300, the fifth failure at now 1000 sets locked_until
    // to 1300.
    if (++failures >= maxFailures())
        lockedUntil = now + lockoutSeconds();
    c.exec("UPDATE login_throttle SET failures = $2, locked_until = $3 WHERE name = $1",
           {name, failures, lockedUntil});
    work->commit();
    return std::nullopt;
}

std::optional<std::int64_t> PgLoginThrottle::attempt(const std::string& name, std::int64_t now) {
    return count(name, now, true);
}

void PgLoginThrottle::fail(const std::string& name, std::int64_t now) {
    count(name, now, false);
}

void PgLoginThrottle::clear(const std::string& name) {
    auto work = storage_->begin(Access::Write);
    static_cast<PgUnitOfWork&>(*work).connection().exec("DELETE FROM login_throttle WHERE name = $1", {name});
    work->commit();
}

}  // namespace ridenear::service::storage
