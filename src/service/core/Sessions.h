#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "service/Crypto.h"
#include "service/core/LoginThrottle.h"
#include "service/core/People.h"

namespace ridenear::service {
class Connection;
}

namespace ridenear::service::core {

// Session keys (stored only as hashes) and the one sign-in throttle of the
// service.
class Sessions {
  public:
    Sessions(int loginMaxFailures, int loginLockoutSeconds, PasswordCost cost)
        : throttle_(loginMaxFailures, loginLockoutSeconds), cost_(cost) {}

    // The user of a session key; absent when unknown or revoked.
    std::optional<Caller> lookup(Connection& c, const std::string& key) const;
    // A new session key for the user, in the caller's transaction.
    std::string issue(Connection& c, std::int64_t userId, std::int64_t now) const;

    // Checks a password against its stored hash; without a hash (an
    // unknown name) against a made-up one, so that both take as long.
    bool verifyPassword(const std::optional<std::string>& hash, const std::string& password);

    LoginThrottle& throttle() { return throttle_; }

  private:
    LoginThrottle throttle_;
    PasswordCost cost_;
    std::once_flag dummyOnce_;
    std::string dummyHash_;
};

}  // namespace ridenear::service::core
