/*
 * Keeps social accounts, their friendships, device codes and access tokens in SQLite over the
 * shared connection c_. A device code is stored by the hash of its secret and also carries a user
 * code; pendingScope, approve and deny act on it by user code only while its state is 'pending'
 * and it has not expired, code reads it back by hash, and markDelivered sets its state by hash.
 * Tokens are stored by hash and read back joined to their account. Inserts that break a table
 * constraint report this as nullopt or false, and any other database error propagates.
 */
#include "service/storage/SqliteStorage.h"

namespace ridenear::service::storage {

std::optional<SocialAccount> SqliteSocial::accountByEmail(const std::string& email) {
    auto s = c_.prepare("SELECT id, sid, email, name, password_hash FROM social_accounts WHERE email = ?1");
    s.bind(1, email);
    if (!s.step())
        return std::nullopt;
    // password_hash may be NULL, so it is read with optText.
    return SocialAccount{s.integer(0), s.text(1), s.text(2), s.text(3), s.optText(4)};
}

// Returns nullopt when the insert breaks any constraint of social_accounts; every other database
// error is rethrown unchanged.
std::optional<std::int64_t> SqliteSocial::addAccount(const std::string& sid, const std::string& email,
                                                     const std::string& name,
                                                     const std::optional<std::string>& passwordHash,
                                                     std::int64_t createdAt) {
    try {
        c_.prepare(
              "INSERT INTO social_accounts (sid, email, name, password_hash, created_at) VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind(1, sid)
            .bind(2, email)
            .bind(3, name)
            .bind(4, passwordHash)
            .bind(5, createdAt)
            .run();
    } catch (const DatabaseError& e) {
        if (e.isConstraint())
            return std::nullopt;
        throw;
    }
    return c_.lastInsertId();
}

void SqliteSocial::befriend(std::int64_t a, std::int64_t b) {
    // Writes the pair in both directions so either account lists the other; OR IGNORE skips a row
    // that conflicts with a constraint, so repeating the call is harmless.
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        c_.prepare("INSERT OR IGNORE INTO social_friends (account_id, friend_id) VALUES (?1, ?2)")
            .bind(1, x)
            .bind(2, y)
            .run();
    }
}

// Returns (sid, name) pairs ordered by name then sid, so equal names still come back in a fixed
// order; limit is cast to int64 for binding.
std::vector<std::pair<std::string, std::string>> SqliteSocial::friends(std::int64_t accountId,
                                                                       std::size_t limit) {
    auto s = c_.prepare(
        "SELECT a.sid, a.name FROM social_friends f JOIN social_accounts a ON a.id = f.friend_id "
        "WHERE f.account_id = ?1 ORDER BY a.name, a.sid LIMIT ?2");
    s.bind(1, accountId).bind(2, static_cast<std::int64_t>(limit));
    std::vector<std::pair<std::string, std::string>> out;
    while (s.step())
        out.emplace_back(s.text(0), s.text(1));
    return out;
}

void SqliteSocial::forgetCodes(std::int64_t before) {
    // The comparison is strict: a code whose expires_at equals before is kept.
    c_.prepare("DELETE FROM social_device_codes WHERE expires_at < ?1").bind(1, before).run();
}

// The hash is bound as a blob here and in every lookup; SQLite never treats a blob as equal to
// text, so binding it as text elsewhere would find nothing. Returns false when any constraint is
// broken.
bool SqliteSocial::addCode(const std::string& codeHash, const std::string& userCode, const std::string& scope,
                           std::int64_t createdAt, std::int64_t expiresAt) {
    try {
        c_.prepare(
              "INSERT INTO social_device_codes (code_hash, user_code, scope, created_at, expires_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5)")
            .bindBlob(1, codeHash.data(), codeHash.size())
            .bind(2, userCode)
            .bind(3, scope)
            .bind(4, createdAt)
            .bind(5, expiresAt)
            .run();
    } catch (const DatabaseError& e) {
        if (e.isConstraint())
            return false;
        throw;
    }
    return true;
}

std::optional<DeviceCode> SqliteSocial::code(const std::string& codeHash) {
    auto s = c_.prepare("SELECT state, expires_at, account_id, scope FROM social_device_codes WHERE code_hash = ?1");
    s.bindBlob(1, codeHash.data(), codeHash.size());
    if (!s.step())
        return std::nullopt;
    // account_id stays NULL until approve sets it, hence optInteger.
    return DeviceCode{s.text(0), s.integer(1), s.optInteger(2), s.text(3)};
}

void SqliteSocial::markDelivered(const std::string& codeHash) {
    c_.prepare("UPDATE social_device_codes SET state = 'delivered' WHERE code_hash = ?1")
        .bindBlob(1, codeHash.data(), codeHash.size())
        .run();
}

// A code counts as live only while expires_at is strictly greater than now, so at now equal to
// expires_at it is already refused.
std::optional<std::string> SqliteSocial::pendingScope(const std::string& userCode, std::int64_t now) {
    auto s = c_.prepare(
        "SELECT scope FROM social_device_codes WHERE user_code = ?1 AND state = 'pending' AND expires_at > ?2");
    s.bind(1, userCode).bind(2, now);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

// The WHERE guard lets only a pending, unexpired code move to 'approved'; the result is true only
// when exactly one row changed, so an unknown, expired or already decided code gives false.
bool SqliteSocial::approve(const std::string& userCode, std::int64_t accountId, std::int64_t now) {
    c_.prepare(
          "UPDATE social_device_codes SET state = 'approved', account_id = ?1 WHERE user_code = ?2 AND "
          "state = 'pending' AND expires_at > ?3")
        .bind(1, accountId)
        .bind(2, userCode)
        .bind(3, now)
        .run();
    // changes must be read right after this statement, before any other write on the connection
    // replaces the count.
    return c_.changes() == 1;
}

// Same guard and result as approve, setting 'denied' and leaving account_id as it is.
bool SqliteSocial::deny(const std::string& userCode, std::int64_t now) {
    c_.prepare(
          "UPDATE social_device_codes SET state = 'denied' WHERE user_code = ?1 AND state = 'pending' AND "
          "expires_at > ?2")
        .bind(1, userCode)
        .bind(2, now)
        .run();
    return c_.changes() == 1;
}

void SqliteSocial::addToken(const std::string& tokenHash, std::int64_t accountId, const std::string& scope,
                            std::int64_t createdAt, std::int64_t expiresAt) {
    c_.prepare(
          "INSERT INTO social_tokens (token_hash, account_id, scope, created_at, expires_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5)")
        .bindBlob(1, tokenHash.data(), tokenHash.size())
        .bind(2, accountId)
        .bind(3, scope)
        .bind(4, createdAt)
        .bind(5, expiresAt)
        .run();
}

// Returns the token whatever its expiry or revocation, with revoked_at NULL while it is active;
// checking both is left to the caller.
std::optional<SocialToken> SqliteSocial::token(const std::string& tokenHash) {
    auto s = c_.prepare(
        "SELECT t.expires_at, t.revoked_at, t.scope, a.id, a.sid, a.email, a.name, a.password_hash "
        "FROM social_tokens t JOIN social_accounts a ON a.id = t.account_id WHERE t.token_hash = ?1");
    s.bindBlob(1, tokenHash.data(), tokenHash.size());
    if (!s.step())
        return std::nullopt;
    return SocialToken{s.integer(0), s.optInteger(1), s.text(2),
                       SocialAccount{s.integer(3), s.text(4), s.text(5), s.text(6), s.optText(7)}};
}

// Only tokens not yet revoked are stamped, so an earlier revocation time is kept; returns how many
// were revoked now.
int SqliteSocial::revokeTokens(std::int64_t accountId, std::int64_t at) {
    c_.prepare("UPDATE social_tokens SET revoked_at = ?1 WHERE account_id = ?2 AND revoked_at IS NULL")
        .bind(1, at)
        .bind(2, accountId)
        .run();
    return c_.changes();
}

}  // namespace ridenear::service::storage
