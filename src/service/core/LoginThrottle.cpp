/*
 * Keeps sign-in failure counts per name in one map guarded by one mutex. attempt counts before the
 * password is checked and clear erases the count after a right one; a lock ends by time alone, and
 * the first count after it starts again from zero.
 */
#include "service/core/LoginThrottle.h"

namespace ridenear::service::core {

void MemoryLoginThrottle::forgetOld(std::int64_t now) {
    // Pruning runs only past 100000 names and drops every entry not locked now, so unlocked counts
    // are forgotten too.
    if (entries_.size() > 100000)
        std::erase_if(entries_, [&](const auto& e) { return e.second.lockedUntil <= now; });
}

std::optional<std::int64_t> MemoryLoginThrottle::lockedFor(const std::string& name, std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(name);
    if (it != entries_.end() && it->second.lockedUntil > now)
        return it->second.lockedUntil - now;
    return std::nullopt;
}

std::optional<std::int64_t> MemoryLoginThrottle::attempt(const std::string& name, std::int64_t now) {
    std::lock_guard lock(mutex_);
    forgetOld(now);
    auto& t = entries_[name];
    if (t.lockedUntil > now)
        return t.lockedUntil - now;
    if (t.lockedUntil != 0)
        t = Entry{};
    // With a limit of 5, the fifth attempt sets the lock but still returns absent; only the sixth
    // is refused.
    if (++t.failures >= maxFailures())
        t.lockedUntil = now + lockoutSeconds();
    return std::nullopt;
}

void MemoryLoginThrottle::fail(const std::string& name, std::int64_t now) {
    std::lock_guard lock(mutex_);
    forgetOld(now);
    auto& t = entries_[name];
    if (t.lockedUntil != 0 && t.lockedUntil <= now)
        t = Entry{};
    if (++t.failures >= maxFailures())
        t.lockedUntil = now + lockoutSeconds();
}

void MemoryLoginThrottle::clear(const std::string& name) {
    std::lock_guard lock(mutex_);
    entries_.erase(name);
}

std::string minutesText(std::int64_t seconds) {
    // Rounds up: 61 seconds give "2 minutes.", 60 give "1 minute.".
    std::int64_t minutes = (seconds + 59) / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.");
}

}  // namespace ridenear::service::core
