#pragma once

#include <memory>

#include "service/core/LoginThrottle.h"

namespace ridenear::service::storage {

class PgStorage;

// The sign-in throttle's counts in the shared database, so that service
// instances count every attempt on a name together. Each call is one
// transaction that locks the name's row, so parallel attempts on any
// instance are counted one after the other. Rules as MemoryLoginThrottle's;
// the rows of names that failed but were never locked stay until the next
// right password (MemoryLoginThrottle forgets them when it holds very many).
class PgLoginThrottle : public core::LoginThrottle {
  public:
    PgLoginThrottle(std::shared_ptr<PgStorage> storage, int maxFailures, int lockoutSeconds)
        : LoginThrottle(maxFailures, lockoutSeconds), storage_(std::move(storage)) {}

    std::optional<std::int64_t> lockedFor(const std::string& name, std::int64_t now) override;
    std::optional<std::int64_t> attempt(const std::string& name, std::int64_t now) override;
    void fail(const std::string& name, std::int64_t now) override;
    void clear(const std::string& name) override;

  private:
    // Counts a failure of `name` (unless `checkLock` finds it locked, whose
    // seconds left are returned then).
    std::optional<std::int64_t> count(const std::string& name, std::int64_t now, bool checkLock);

    std::shared_ptr<PgStorage> storage_;
};

}  // namespace ridenear::service::storage
