#include "service/core/Sessions.h"

#include "service/Crypto.h"
#include "service/Database.h"

namespace ridenear::service::core {

std::optional<Caller> Sessions::lookup(Connection& c, const std::string& key) const {
    if (key.empty() || key.size() > 256)
        return std::nullopt;
    std::string hash = hashAuthKey(key);
    auto s = c.prepare(
        "SELECT u.id, u.pid FROM auth_keys k JOIN users u ON u.id = k.user_id "
        "WHERE k.key_hash = ?1 AND k.revoked_at IS NULL");
    s.bindBlob(1, hash.data(), hash.size());
    if (!s.step())
        return std::nullopt;
    return Caller{s.integer(0), s.text(1)};
}

std::string Sessions::issue(Connection& c, std::int64_t userId, std::int64_t now) const {
    std::string key = newAuthKey();
    std::string keyHash = hashAuthKey(key);
    c.prepare("INSERT INTO auth_keys (key_hash, user_id, created_at) VALUES (?1, ?2, ?3)")
        .bindBlob(1, keyHash.data(), keyHash.size())
        .bind(2, userId)
        .bind(3, now)
        .run();
    return key;
}

bool Sessions::verifyPassword(const std::optional<std::string>& hash, const std::string& password) {
    if (hash)
        return service::verifyPassword(*hash, password);
    std::call_once(dummyOnce_, [this] { dummyHash_ = hashPassword(randomHex(16), cost_); });
    service::verifyPassword(dummyHash_, password);
    return false;
}

}  // namespace ridenear::service::core
