#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ridenear::service::core {

// Sign-in throttling by name: after `maxFailures` failed attempts in a row a
// name is locked for `lockoutSeconds`. One throttle serves every sign-in of
// the service (the version 1 login and the social stand-in's approval page),
// each under names of its own kind.
class LoginThrottle {
  public:
    LoginThrottle(int maxFailures, int lockoutSeconds)
        : maxFailures_(maxFailures), lockoutSeconds_(lockoutSeconds) {}

    // Seconds the name stays locked; absent when it is not locked.
    std::optional<std::int64_t> lockedFor(const std::string& name, std::int64_t now);
    // Checks the lock and counts the attempt as failed in one step, so that
    // parallel attempts cannot all pass the check before any of them is
    // counted; a right password clears the count afterwards. Returns the
    // seconds the name stays locked when it was locked already.
    std::optional<std::int64_t> attempt(const std::string& name, std::int64_t now);
    // Counts one failed attempt.
    void fail(const std::string& name, std::int64_t now);
    // A right password: the count starts again.
    void clear(const std::string& name);

  private:
    struct Entry {
        int failures = 0;
        std::int64_t lockedUntil = 0;
    };
    void forgetOld(std::int64_t now);

    int maxFailures_;
    int lockoutSeconds_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

// "Try again in N minutes" for a lock of this many seconds.
std::string minutesText(std::int64_t seconds);

}  // namespace ridenear::service::core
