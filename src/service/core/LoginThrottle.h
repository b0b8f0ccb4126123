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
// each under names of its own kind. Service instances that share a database
// share its counts through a throttle kept there; one instance alone keeps
// them in memory (MemoryLoginThrottle).
class LoginThrottle {
  public:
    LoginThrottle(int maxFailures, int lockoutSeconds)
        : maxFailures_(maxFailures), lockoutSeconds_(lockoutSeconds) {}
    virtual ~LoginThrottle() = default;

    // Seconds the name stays locked; absent when it is not locked.
    virtual std::optional<std::int64_t> lockedFor(const std::string& name, std::int64_t now) = 0;
    // Checks the lock and counts the attempt as failed in one step, so that
    // parallel attempts cannot all pass the check before any of them is
    // counted; a right password clears the count afterwards. Returns the
    // seconds the name stays locked when it was locked already.
    virtual std::optional<std::int64_t> attempt(const std::string& name, std::int64_t now) = 0;
    // Counts one failed attempt.
    virtual void fail(const std::string& name, std::int64_t now) = 0;
    // A right password: the count starts again.
    virtual void clear(const std::string& name) = 0;

    int maxFailures() const { return maxFailures_; }
    int lockoutSeconds() const { return lockoutSeconds_; }

  private:
    int maxFailures_;
    int lockoutSeconds_;
};

// The counts of one service instance, in memory.
class MemoryLoginThrottle : public LoginThrottle {
  public:
    using LoginThrottle::LoginThrottle;

    std::optional<std::int64_t> lockedFor(const std::string& name, std::int64_t now) override;
    std::optional<std::int64_t> attempt(const std::string& name, std::int64_t now) override;
    void fail(const std::string& name, std::int64_t now) override;
    void clear(const std::string& name) override;

  private:
    struct Entry {
        int failures = 0;
        std::int64_t lockedUntil = 0;
    };
    void forgetOld(std::int64_t now);

    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

// "Try again in N minutes" for a lock of this many seconds.
std::string minutesText(std::int64_t seconds);

}  // namespace ridenear::service::core
