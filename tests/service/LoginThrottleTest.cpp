// The sign-in throttle, kept in memory by one instance or in PostgreSQL for
// instances that share a database: both count the same way.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/core/LoginThrottle.h"
#include "service/storage/PgLoginThrottle.h"
#include "service/storage/PgStorage.h"
#include "support/PrivatePostgres.h"

namespace ridenear::service {
namespace {

// Three failures in a row lock a name for 600 seconds, so a lock set at time 2 ends at 602; the
// expected values in the steps below rest on both numbers.
constexpr int kMaxFailures = 3;
constexpr int kLockout = 600;

// This backend needs no setup and is never unavailable, so its typed tests always run.
class MemoryThrottle {
  public:
    std::optional<std::string> unavailable() const { return std::nullopt; }
    core::LoginThrottle& throttle() { return throttle_; }

  private:
    core::MemoryLoginThrottle throttle_{kMaxFailures, kLockout};
};

class PostgresThrottle {
  public:
    // Asks for the private server; without one, it stores the reason and leaves throttle_ empty,
    // and SetUp skips the test before throttle() could dereference it.
    PostgresThrottle() {
        std::string whyNot;
        if (auto* server = ridenear::test::PrivatePostgres::instance(&whyNot)) {
            // uri stays public so a second PgLoginThrottle can open the same database, as the last
            // test does.
            uri = server->createDatabase();
            storage_ = std::make_shared<storage::PgStorage>(uri);
            throttle_ = std::make_unique<storage::PgLoginThrottle>(storage_, kMaxFailures, kLockout);
        } else {
            unavailable_ = "no private PostgreSQL: " + whyNot;
        }
    }
    const std::optional<std::string>& unavailable() const { return unavailable_; }
    core::LoginThrottle& throttle() { return *throttle_; }
    std::string uri;

  private:
    std::optional<std::string> unavailable_;
    std::shared_ptr<storage::PgStorage> storage_;
    std::unique_ptr<storage::PgLoginThrottle> throttle_;
};

template <class Backend>
class LoginThrottleTest : public ::testing::Test {
  protected:
    // Skipping here, before the test body, keeps a backend without a server from ever being used.
    void SetUp() override {
        if (auto whyNot = backend.unavailable())
            GTEST_SKIP() << *whyNot;
    }
    Backend backend;
};

using Throttles = ::testing::Types<MemoryThrottle, PostgresThrottle>;
TYPED_TEST_SUITE(LoginThrottleTest, Throttles);

TYPED_TEST(LoginThrottleTest, ANameIsLockedAfterFailuresInARowUntilItsTimeRunsOut) {
    enum Op { Attempt, Fail, Clear, LockedFor };
    struct Step {
        Op op;
        const char* name;
        std::int64_t now;
        std::optional<std::int64_t> locked;  // what attempt and lockedFor say
    };
    // The steps run in order, and each one expects the state that the earlier steps left. For
    // example, the attempt at 100 expects 502 because the lock set at 2 lasts until 602. The
    // attempts at 604 and 605 count as two failures, so the Fail at 606 is the third and locks the
    // name.
    const Step steps[] = {
        {Attempt, "v1:alice", 0, std::nullopt},
        {Attempt, "v1:alice", 1, std::nullopt},
        {LockedFor, "v1:alice", 1, std::nullopt},
        {Attempt, "v1:alice", 2, std::nullopt},  // the third failure locks
        {LockedFor, "v1:alice", 2, 600},
        {Attempt, "v1:alice", 100, 502},
        {Attempt, "social:alice", 100, std::nullopt},  // another kind, counted apart
        {LockedFor, "social:alice", 100, std::nullopt},
        {LockedFor, "v1:alice", 602, std::nullopt},
        {Attempt, "v1:alice", 602, std::nullopt},  // the count starts again
        {Attempt, "v1:alice", 603, std::nullopt},
        {Clear, "v1:alice", 603, std::nullopt},  // a right password
        {Attempt, "v1:alice", 604, std::nullopt},
        {Attempt, "v1:alice", 605, std::nullopt},
        {Fail, "v1:alice", 606, std::nullopt},
        {LockedFor, "v1:alice", 606, 600},
        {Fail, "v1:alice", 700, std::nullopt},  // failing while locked locks anew
        {LockedFor, "v1:alice", 700, 600},
        {Clear, "v1:alice", 701, std::nullopt},
        {LockedFor, "v1:alice", 701, std::nullopt},
    };
    auto& throttle = this->backend.throttle();
    int i = 0;
    for (const auto& s : steps) {
        // The count starts at one, so a failure message gives the step's position in steps.
        ++i;
        switch (s.op) {
            case Attempt:
                // attempt returns no value when the attempt may go ahead, and otherwise the
                // seconds left on the lock.
                EXPECT_EQ(throttle.attempt(s.name, s.now), s.locked) << "step " << i;
                break;
            case Fail:
                throttle.fail(s.name, s.now);
                break;
            case Clear:
                throttle.clear(s.name);
                break;
            case LockedFor:
                EXPECT_EQ(throttle.lockedFor(s.name, s.now), s.locked) << "step " << i;
                break;
        }
    }
}

// Instances sharing a database count every attempt on a name together, also
// attempts made at the same time: no more pass than the limit.
TEST(PgLoginThrottle, InstancesCountTogetherAndParallelAttemptsOneAfterTheOther) {
    PostgresThrottle first;
    if (auto whyNot = first.unavailable())
        GTEST_SKIP() << *whyNot;
    // A second throttle with its own storage on the same database acts as another instance.
    storage::PgLoginThrottle other(std::make_shared<storage::PgStorage>(first.uri), kMaxFailures, kLockout);

    // The three attempts alternate between the instances, and the third one, made on first, locks
    // the name as other also reports.
    EXPECT_EQ(first.throttle().attempt("v1:bob", 0), std::nullopt);
    EXPECT_EQ(other.attempt("v1:bob", 1), std::nullopt);
    EXPECT_EQ(first.throttle().attempt("v1:bob", 2), std::nullopt);
    EXPECT_EQ(other.lockedFor("v1:bob", 2), 600);

    // Eight threads try a fresh name at the same moment, and with a limit of 3 exactly three may
    // pass.
    constexpr int kThreads = 8;
    std::atomic<int> passed{0};
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                // Odd-numbered threads use other and even-numbered ones use first, so both
                // instances compete.
                auto& throttle = t % 2 ? other : first.throttle();
                if (!throttle.attempt("v1:carol", 10))
                    ++passed;
            } catch (...) {
                ++errors;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(errors.load(), 0);
    // If concurrent attempts were not counted one after the other, more than kMaxFailures could
    // read a count below the limit and pass.
    EXPECT_EQ(passed.load(), kMaxFailures);
    EXPECT_EQ(first.throttle().lockedFor("v1:carol", 10), 600);
}

}  // namespace
}  // namespace ridenear::service
