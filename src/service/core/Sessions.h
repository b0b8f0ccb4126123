#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/Crypto.h"
#include "service/core/LoginThrottle.h"
#include "service/core/People.h"

namespace ridenear::service::storage {
class AccountStore;
}

namespace ridenear::service::core {

// Session keys (stored only as hashes) and the one sign-in throttle of the
// service.
class Sessions {
  public:
    Sessions(std::unique_ptr<LoginThrottle> throttle, PasswordCost cost)
        : throttle_(std::move(throttle)), cost_(cost) {}

    // The user of a session key; absent when unknown or revoked.
    std::optional<Caller> lookup(storage::AccountStore& accounts, const std::string& key) const;
    // A new session key for the user, in the caller's unit of work.
    std::string issue(storage::AccountStore& accounts, std::int64_t userId, std::int64_t now) const;

    // Checks a password against its stored hash; without a hash (an
    // unknown name) against a made-up one, so that both take as long.
    bool verifyPassword(const std::optional<std::string>& hash, const std::string& password);

    LoginThrottle& throttle() { return *throttle_; }

  private:
    std::unique_ptr<LoginThrottle> throttle_;
    PasswordCost cost_;
    std::once_flag dummyOnce_;
    std::string dummyHash_;
};

}  // namespace ridenear::service::core
