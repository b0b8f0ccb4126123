/*
 * Checks that a Cancellable runs its cancel callback exactly once, when cancelled or when
 * destroyed while active. It also checks that moving and assigning hand over or replace the
 * pending operation, that detach drops it without cancelling, and that a CancellationFlag raised
 * through its handle is seen by a copy on another thread.
 */
#include "base/Cancellable.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace ridenear::base {
namespace {

struct Counter {
    int cancels = 0;
    Cancellable make() {
        // The lambda captures this, so each Counter must outlive every handle it makes.
        return Cancellable([this] { ++cancels; });
    }
};

TEST(CancellableTest, DestroyingOrCancellingCancelsExactlyOnce) {
    Counter counter;
    {
        Cancellable handle = counter.make();
        EXPECT_TRUE(handle.isActive());
    }
    EXPECT_EQ(counter.cancels, 1);

    Cancellable handle = counter.make();
    handle.cancel();
    handle.cancel();
    EXPECT_FALSE(handle);
    EXPECT_EQ(counter.cancels, 2);
    // Assigning an empty handle over an already-cancelled one calls nothing more.
    handle = {};
    EXPECT_EQ(counter.cancels, 2);
}

TEST(CancellableTest, MovingHandsTheOperationOverAndAssigningCancelsTheOldOne) {
    Counter first;
    Counter second;
    Cancellable a = first.make();
    Cancellable b = std::move(a);
    EXPECT_FALSE(a.isActive());  // NOLINT(bugprone-use-after-move): moved-from handles are empty
    EXPECT_TRUE(b.isActive());
    a = {};
    EXPECT_EQ(first.cancels, 0);

    b = second.make();  // the first operation is no longer wanted
    EXPECT_EQ(first.cancels, 1);
    EXPECT_EQ(second.cancels, 0);
    auto& self = b;
    b = std::move(self);  // self-assignment keeps the operation
    EXPECT_TRUE(b.isActive());
    EXPECT_EQ(second.cancels, 0);
}

TEST(CancellableTest, DetachLetsTheOperationRunOn) {
    Counter counter;
    {
        Cancellable handle = counter.make();
        handle.detach();
        EXPECT_FALSE(handle.isActive());
    }
    EXPECT_EQ(counter.cancels, 0);
}

TEST(CancellableTest, FlagIsRaisedByItsHandleAndSeenFromAnotherThread) {
    CancellationFlag flag;
    int released = 0;
    Cancellable handle = flag.handle([&] { ++released; });
    EXPECT_FALSE(flag.isCancelled());
    handle = {};
    EXPECT_EQ(released, 1);
    bool seen = false;
    // The thread reads a copy of the flag, so copies share one cancellation state.
    std::thread([&, copy = flag] { seen = copy.isCancelled(); }).join();
    EXPECT_TRUE(seen);

    CancellationFlag untouched;
    // A handle made without a callback and then detached leaves the flag unraised.
    untouched.handle().detach();
    EXPECT_FALSE(untouched.isCancelled());
}

}  // namespace
}  // namespace ridenear::base
