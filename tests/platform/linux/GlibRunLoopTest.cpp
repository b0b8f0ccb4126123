#include "platform/linux/GlibRunLoop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/RunLoopContract.h"

namespace ridenear::base::contract {

// The GLib loop keeps the contract of every real run loop; each test's loop
// has a context of its own.
struct GlibLoopMaker {
    static std::unique_ptr<RunLoop> make() {
        GMainContext* context = g_main_context_new();
        auto loop = std::make_unique<platform::native::GlibRunLoop>(context);
        g_main_context_unref(context);
        return loop;
    }
};
INSTANTIATE_TYPED_TEST_SUITE_P(GlibRunLoop, RunLoopContract, GlibLoopMaker);

}  // namespace ridenear::base::contract

namespace ridenear::platform::native {
namespace {

// How long the context would sleep in its poll now (milliseconds; -1:
// until something wakes it), found by preparing one turn without dispatching.
gint nextWakeMs(GMainContext* context) {
    g_main_context_acquire(context);
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    gint timeout = 0;
    GPollFD fds[16];
    const gint n = g_main_context_query(context, G_MAXINT, &timeout, fds, 16);
    g_main_context_check(context, G_MAXINT, fds, std::min(n, 16));
    g_main_context_release(context);
    return timeout;
}

TEST(GlibRunLoop, CancelledTimersLeaveTheContextSoAnIdleLoopSleepsUntilWoken) {
    GMainContext* context = g_main_context_new();
    {
        GlibRunLoop loop(context);
        bool ran = false;
        EXPECT_EQ(nextWakeMs(context), -1);
        base::TimerHandle soon = loop.postDelayed(base::Seconds(3600), [&] { ran = true; });
        base::TimerHandle later = loop.postDelayed(base::Seconds(7200), [&] { ran = true; });
        EXPECT_EQ(loop.pendingTimers(), 2u);
        EXPECT_LE(nextWakeMs(context), 3600 * 1000);
        soon.cancel();
        EXPECT_EQ(loop.pendingTimers(), 1u);
        // The next turn drops the cancelled timer: the two-hour one is the next wake-up.
        EXPECT_GT(nextWakeMs(context), 3600 * 1000);
        later.cancel();
        EXPECT_EQ(nextWakeMs(context), -1);
        EXPECT_FALSE(ran);
    }
    g_main_context_unref(context);
}

TEST(GlibRunLoop, TasksRunWhenTheHostIteratesTheContext) {
    // A host (the toolkit) that turns the context itself runs the loop's
    // tasks and timers without calling run.
    GMainContext* context = g_main_context_new();
    {
        GlibRunLoop loop(context);
        int ran = 0;
        loop.post([&] { ++ran; });
        loop.postDelayed(base::Seconds(0), [&] { ++ran; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ran < 2 && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(context, TRUE);
        }
        EXPECT_EQ(ran, 2);
        EXPECT_TRUE(loop.isOnLoopThread());
    }
    g_main_context_unref(context);
}

}  // namespace
}  // namespace ridenear::platform::native
