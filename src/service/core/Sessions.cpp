/*
 * Turns session keys into users through their hashes in the account store, issues new keys, and
 * checks passwords so that known and unknown names cost the same work.
 */
#include "service/core/Sessions.h"

#include "service/Crypto.h"
#include "service/storage/Storage.h"

namespace ridenear::service::core {

std::optional<Caller> Sessions::lookup(storage::AccountStore& accounts, const std::string& key) const {
    // Empty or over-long keys are rejected without hashing or reading the store.
    if (key.empty() || key.size() > 256)
        return std::nullopt;
    return accounts.userOfKey(hashAuthKey(key));
}

std::string Sessions::issue(storage::AccountStore& accounts, std::int64_t userId, std::int64_t now) const {
    std::string key = newAuthKey();
    // Only the hash is stored; the plain key exists only in the return value.
    accounts.addKey(hashAuthKey(key), userId, now);
    return key;
}

bool Sessions::verifyPassword(const std::optional<std::string>& hash, const std::string& password) {
    if (hash)
        return service::verifyPassword(*hash, password);
    // The made-up hash is made once, at the service's password cost, so it costs as much to check
    // as a real one; the result is thrown away.
    std::call_once(dummyOnce_, [this] { dummyHash_ = hashPassword(randomHex(16), cost_); });
    service::verifyPassword(dummyHash_, password);
    return false;
}

}  // namespace ridenear::service::core
