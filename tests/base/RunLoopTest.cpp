#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/AsioRunLoop.h"
#include "base/ManualRunLoop.h"

namespace ridenear::base {
namespace {

TEST(ManualRunLoopTest, PostedTasksRunInOrderOnlyWhenDriven) {
    ManualRunLoop loop;
    std::vector<int> order;
    loop.post([&] { order.push_back(1); });
    loop.post([&] {
        order.push_back(2);
        loop.post([&] { order.push_back(4); });
    });
    loop.post([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(loop.runUntilIdle(), 4u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ManualRunLoopTest, DelayedCallsFireAtTheirVirtualTimeInOrder) {
    ManualRunLoop loop;
    const auto start = loop.now();
    std::vector<std::pair<int, double>> fired;
    auto record = [&](int id) {
        return [&, id] { fired.emplace_back(id, std::chrono::duration<double>(loop.now() - start).count()); };
    };
    loop.postDelayed(Seconds(121), record(3));
    loop.postDelayed(Seconds(2), record(1));
    loop.postDelayed(Seconds(2), record(2));  // same instant: order scheduled
    loop.advance(1.999);
    EXPECT_TRUE(fired.empty());
    loop.advance(0.001);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, 1);
    EXPECT_EQ(fired[1].first, 2);
    EXPECT_DOUBLE_EQ(fired[0].second, 2.0);
    loop.advance(200);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_DOUBLE_EQ(fired[2].second, 121.0);
    EXPECT_DOUBLE_EQ(std::chrono::duration<double>(loop.now() - start).count(), 202.0);
}

TEST(ManualRunLoopTest, TimersScheduledByTimersFireWithinTheSameAdvance) {
    ManualRunLoop loop;
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        loop.postDelayed(Seconds(1), tick);
    };
    loop.postDelayed(Seconds(1), tick);
    loop.advance(10);
    EXPECT_EQ(ticks, 10);
}

TEST(ManualRunLoopTest, CancelledCallsNeverRun) {
    ManualRunLoop loop;
    bool ran = false;
    TimerHandle handle = loop.postDelayed(Seconds(5), [&] { ran = true; });
    EXPECT_TRUE(handle.isPending());
    EXPECT_EQ(loop.pendingTimers(), 1u);
    handle.cancel();
    EXPECT_FALSE(handle.isPending());
    EXPECT_EQ(loop.pendingTimers(), 0u);
    loop.advance(10);
    EXPECT_FALSE(ran);
    {
        ScopedTimer scoped = loop.postDelayed(Seconds(1), [&] { ran = true; });
    }
    loop.advance(2);
    EXPECT_FALSE(ran);
}

TEST(ManualRunLoopTest, RunUntilWaitsForTasksFromOtherThreads) {
    ManualRunLoop loop;
    std::atomic<bool> onLoopThread{false};
    bool done = false;
    std::thread worker([&] {
        loop.post([&] {
            onLoopThread = loop.isOnLoopThread();
            done = true;
        });
    });
    EXPECT_TRUE(loop.runUntil([&] { return done; }));
    worker.join();
    EXPECT_TRUE(onLoopThread);
    EXPECT_FALSE(loop.runUntil([] { return false; }, std::chrono::milliseconds(10)));
}

TEST(AsioRunLoopTest, RunsTasksFromManyThreadsOnItsOwnThreadInPostingOrder) {
    AsioRunLoop loop;
    std::vector<int> seen;
    std::atomic<bool> allOnLoop{true};
    std::thread runner([&] { loop.run(); });
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                loop.post([&, t, i] {
                    if (!loop.isOnLoopThread())
                        allOnLoop = false;
                    seen.push_back(t * kPerThread + i);
                });
            }
        });
    }
    for (auto& p : posters)
        p.join();
    std::atomic<bool> cancelledRan{false};
    TimerHandle cancelled = loop.postDelayed(Seconds(0.01), [&] { cancelledRan = true; });
    cancelled.cancel();
    loop.postDelayed(Seconds(0.05), [&] { loop.stop(); });
    runner.join();
    EXPECT_TRUE(allOnLoop);
    EXPECT_FALSE(cancelledRan);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
    // Each thread's tasks keep their order.
    std::vector<int> last(kThreads, -1);
    for (int v : seen) {
        EXPECT_GT(v % kPerThread, last[static_cast<size_t>(v / kPerThread)]);
        last[static_cast<size_t>(v / kPerThread)] = v % kPerThread;
    }
}

}  // namespace
}  // namespace ridenear::base
