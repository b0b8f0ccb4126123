/*
 * Checks WorkerQueue's threading. Posted work runs in order on a thread other than the caller's.
 * Work posted from inside while the queue is being destroyed still runs. A queue whose last
 * reference is dropped by its own work shuts down and still runs the work queued after it.
 */
#include "platform/linux/WorkerQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace ridenear::platform::native {
namespace {

TEST(WorkerQueueTest, RunsWorksInOrderOffTheCallerAndFinishesThemWhenClosed) {
    std::mutex mutex;
    std::vector<int> order;
    bool offCaller = true;
    const auto caller = std::this_thread::get_id();
    {
        WorkerQueue queue;
        EXPECT_FALSE(queue.isWorkerThread());
        for (int i = 0; i < 4; ++i) {
            queue.post([&, i] {
                std::lock_guard lock(mutex);
                // Accumulates across jobs: a single job on the caller's thread makes it false for
                // good.
                offCaller = offCaller && std::this_thread::get_id() != caller;
                order.push_back(i);
                if (i == 3) {
                    queue.post([&] { order.push_back(4); });  // given from inside while closing
                }
            });
        }
    }
    EXPECT_TRUE(offCaller);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// The gate holds the first job until the test has dropped its reference, so keep.reset() destroys
// the queue from its own worker. The second job must then still run within ten seconds.
TEST(WorkerQueueTest, AQueueItsOwnWorkLetsGoOfEndsSafely) {
    auto queue = std::make_shared<WorkerQueue>();
    std::promise<void> started;
    std::promise<bool> last;
    auto gate = std::make_shared<std::promise<void>>();
    auto opened = gate->get_future().share();
    // The first work holds the last reference to the queue once the test lets go.
    queue->post([keep = queue, opened, &started]() mutable {
        started.set_value();
        opened.wait();
        keep.reset();
    });
    queue->post([&last] { last.set_value(true); });
    started.get_future().wait();
    queue.reset();
    gate->set_value();
    auto done = last.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(done.get());
}

}  // namespace
}  // namespace ridenear::platform::native
