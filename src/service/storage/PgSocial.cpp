/*
 * Social accounts on PostgreSQL: accounts found by email regardless of case, friendships stored in
 * both directions, device codes that move from pending to approved or denied, and later to
 * delivered, and tokens looked up by hash. Code and token hashes are bound as bytes through
 * PgBytes. Inserts that may clash run under c_.guarded and turn a unique violation into nullopt or
 * false, so the caller can try again with other values in the same unit of work.
 */
#include <algorithm>
#include <limits>

#include "service/storage/PgStorage.h"

namespace ridenear::service::storage {

// Both sides are folded under the C collation, so whether two emails match does not depend on the
// database's locale. password_hash may be NULL, which reads as nullopt.
std::optional<SocialAccount> PgSocial::accountByEmail(const std::string& email) {
    auto r = c_.exec(
        "SELECT id, sid, email, name, password_hash FROM social_accounts "
        "WHERE lower(email COLLATE \"C\") = lower($1 COLLATE \"C\")",
        {email});
    if (r.empty())
        return std::nullopt;
    return SocialAccount{r.integer(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3), r.optText(0, 4)};
}

// Returns nullopt on any unique violation, and no row is written then.
std::optional<std::int64_t> PgSocial::addAccount(const std::string& sid, const std::string& email,
                                                 const std::string& name,
                                                 const std::optional<std::string>& passwordHash,
                                                 std::int64_t createdAt) {
    try {
        return c_.guarded([&] {
            return c_
                .exec(
                    "INSERT INTO social_accounts (sid, email, name, password_hash, created_at) "
                    "VALUES ($1, $2, $3, $4, $5) RETURNING id",
                    {sid, email, name, passwordHash, createdAt})
                .integer(0, 0);
        });
    } catch (const PgError& e) {
        if (e.isUniqueViolation())
            return std::nullopt;
        throw;
    }
}

// Writes both directions in one statement. A pair already stored in either direction stays as it
// is, so befriending twice changes nothing.
void PgSocial::befriend(std::int64_t a, std::int64_t b) {
    c_.exec(
        "INSERT INTO social_friends (account_id, friend_id) VALUES ($1, $2), ($2, $1) "
        "ON CONFLICT (account_id, friend_id) DO NOTHING",
        {a, b});
}

// The limit is clamped to the int64 range before it is bound, so SIZE_MAX means no limit in
// practice. Friends are ordered by name and then by sid.
std::vector<std::pair<std::string, std::string>> PgSocial::friends(std::int64_t accountId,
                                                                   std::size_t limit) {
    // Ordered by bytes, as SQLite orders them, whatever the database's locale.
    auto r = c_.exec(
        "SELECT a.sid, a.name FROM social_friends f JOIN social_accounts a ON a.id = f.friend_id "
        "WHERE f.account_id = $1 ORDER BY a.name COLLATE \"C\", a.sid COLLATE \"C\" LIMIT $2",
        {accountId,
         static_cast<std::int64_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max()))});
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < r.rows(); ++i)
        out.emplace_back(r.text(i, 0), r.text(i, 1));
    return out;
}

// Strictly before: a code that expires exactly at before is kept.
void PgSocial::forgetCodes(std::int64_t before) {
    c_.exec("DELETE FROM social_device_codes WHERE expires_at < $1", {before});
}

// Returns false on a unique violation, so the caller can draw another code. The savepoint keeps
// the unit of work usable after such a clash.
bool PgSocial::addCode(const std::string& codeHash, const std::string& userCode, const std::string& scope,
                       std::int64_t createdAt, std::int64_t expiresAt) {
    try {
        c_.guarded([&] {
            c_.exec(
                "INSERT INTO social_device_codes (code_hash, user_code, scope, created_at, expires_at) "
                "VALUES ($1, $2, $3, $4, $5)",
                {PgBytes{codeHash}, userCode, scope, createdAt, expiresAt});
        });
    } catch (const PgError& e) {
        if (e.isUniqueViolation())
            return false;
        throw;
    }
    return true;
}

// account_id stays empty until approve sets it.
std::optional<DeviceCode> PgSocial::code(const std::string& codeHash) {
    auto r =
        c_.exec("SELECT state, expires_at, account_id, scope FROM social_device_codes WHERE code_hash = $1",
                {PgBytes{codeHash}});
    if (r.empty())
        return std::nullopt;
    return DeviceCode{r.text(0, 0), r.integer(0, 1), r.optInteger(0, 2), r.text(0, 3)};
}

void PgSocial::markDelivered(const std::string& codeHash) {
    c_.exec("UPDATE social_device_codes SET state = 'delivered' WHERE code_hash = $1", {PgBytes{codeHash}});
}

// Finds only a pending code that has not expired. At now equal to expires_at the code already
// counts as expired.
std::optional<std::string> PgSocial::pendingScope(const std::string& userCode, std::int64_t now) {
    auto r = c_.exec(
        "SELECT scope FROM social_device_codes WHERE user_code = $1 AND state = 'pending' AND expires_at > "
        "$2",
        {userCode, now});
    if (r.empty())
        return std::nullopt;
    return r.text(0, 0);
}

// Moves only a pending, unexpired code, and returns true when exactly one row changed. A second
// approve, or one after a deny, returns false.
bool PgSocial::approve(const std::string& userCode, std::int64_t accountId, std::int64_t now) {
    return c_.exec(
                 "UPDATE social_device_codes SET state = 'approved', account_id = $1 WHERE user_code = $2 "
                 "AND "
                 "state = 'pending' AND expires_at > $3",
                 {accountId, userCode, now})
               .affected() == 1;
}

bool PgSocial::deny(const std::string& userCode, std::int64_t now) {
    return c_.exec(
                 "UPDATE social_device_codes SET state = 'denied' WHERE user_code = $1 AND state = 'pending' "
                 "AND "
                 "expires_at > $2",
                 {userCode, now})
               .affected() == 1;
}

void PgSocial::addToken(const std::string& tokenHash, std::int64_t accountId, const std::string& scope,
                        std::int64_t createdAt, std::int64_t expiresAt) {
    c_.exec(
        "INSERT INTO social_tokens (token_hash, account_id, scope, created_at, expires_at) "
        "VALUES ($1, $2, $3, $4, $5)",
        {PgBytes{tokenHash}, accountId, scope, createdAt, expiresAt});
}

// Returns the token with its account whatever expires_at and revoked_at hold. Those values are
// only read here, and nothing is decided from them.
std::optional<SocialToken> PgSocial::token(const std::string& tokenHash) {
    auto r = c_.exec(
        "SELECT t.expires_at, t.revoked_at, t.scope, a.id, a.sid, a.email, a.name, a.password_hash "
        "FROM social_tokens t JOIN social_accounts a ON a.id = t.account_id WHERE t.token_hash = $1",
        {PgBytes{tokenHash}});
    if (r.empty())
        return std::nullopt;
    return SocialToken{
        r.integer(0, 0), r.optInteger(0, 1), r.text(0, 2),
        SocialAccount{r.integer(0, 3), r.text(0, 4), r.text(0, 5), r.text(0, 6), r.optText(0, 7)}};
}

// Touches only tokens not revoked yet, so an immediate second call returns 0 and the first
// revocation time is kept.
int PgSocial::revokeTokens(std::int64_t accountId, std::int64_t at) {
    return static_cast<int>(
        c_.exec("UPDATE social_tokens SET revoked_at = $1 WHERE account_id = $2 AND revoked_at IS NULL",
                {at, accountId})
            .affected());
}

}  // namespace ridenear::service::storage
