#pragma once

// What every real run loop (one that runs on its own thread in real time)
// must do, as a typed test suite. A loop's tests instantiate it with a maker:
//
//   struct MyLoopMaker { static std::unique_ptr<base::RunLoop> make(); };
//   INSTANTIATE_TYPED_TEST_SUITE_P(MyLoop, RunLoopContract, MyLoopMaker);

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/RunLoop.h"

namespace ridenear::base::contract {

template <typename Maker>
class RunLoopContract : public ::testing::Test {
  protected:
    RunLoopContract() : loop_(Maker::make()) {}

    // Runs the loop on a thread of its own until the test stops it.
    void start() {
        runner_ = std::thread([this] {
            loop_->run();
            std::lock_guard lock(mutex_);
            returned_ = true;
            returnedChanged_.notify_all();
        });
        // The loop's thread is the one that runs it: wait until it is in.
        std::atomic<bool> in{false};
        loop_->post([&] { in = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!in && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(in);
    }
    // Stops from outside and waits (with a generous bound) for run to return.
    bool stopAndJoin() {
        loop_->stop();
        return join();
    }
    bool join() {
        std::unique_lock lock(mutex_);
        const bool returned = returnedChanged_.wait_for(lock, std::chrono::seconds(10), [&] { return returned_; });
        lock.unlock();
        if (returned && runner_.joinable()) {
            runner_.join();
        }
        return returned;
    }
    ~RunLoopContract() override {
        if (runner_.joinable()) {
            loop_->stop();
            runner_.join();
        }
    }

    // Waits on the calling thread until `done` holds (tasks run on the loop's thread).
    static bool waitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::unique_ptr<RunLoop> loop_;
    std::thread runner_;
    std::mutex mutex_;
    std::condition_variable returnedChanged_;
    bool returned_ = false;
};

TYPED_TEST_SUITE_P(RunLoopContract);

TYPED_TEST_P(RunLoopContract, RunsTasksFromManyThreadsOnItsOwnThreadInPostingOrder) {
    auto& loop = *this->loop_;
    std::vector<int> seen;
    std::atomic<bool> allOnLoop{true};
    this->start();
    EXPECT_FALSE(loop.isOnLoopThread());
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
    ASSERT_TRUE(this->join());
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

TYPED_TEST_P(RunLoopContract, DelayedCallsRunNoEarlierThanDueAndInDueOrder) {
    auto& loop = *this->loop_;
    std::mutex m;
    std::vector<std::pair<int, double>> fired;  // id, seconds after scheduling
    std::atomic<int> count{0};
    this->start();
    const MonoTime start = loop.monotonicNow();
    auto record = [&](int id) {
        return [&, id] {
            std::lock_guard lock(m);
            fired.emplace_back(id, std::chrono::duration<double>(loop.monotonicNow() - start).count());
            ++count;
        };
    };
    // Scheduled from another thread than the loop's, out of due order; two
    // at the same instant keep the order they were scheduled in; a negative
    // delay counts as none.
    loop.post([&] {
        loop.postDelayed(Seconds(0.12), record(4));
        loop.postDelayed(Seconds(0.04), record(2));
        loop.postDelayed(Seconds(0.04), record(3));
        loop.postDelayed(Seconds(-5), record(1));
    });
    ASSERT_TRUE(this->waitFor([&] { return count == 4; }));
    ASSERT_TRUE(this->stopAndJoin());
    std::lock_guard lock(m);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[0].first, 1);
    EXPECT_EQ(fired[1].first, 2);
    EXPECT_EQ(fired[2].first, 3);
    EXPECT_EQ(fired[3].first, 4);
    EXPECT_GE(fired[1].second, 0.04);
    EXPECT_GE(fired[3].second, 0.12);
}

TYPED_TEST_P(RunLoopContract, CancelledCallsNeverRunWhereverTheyAreCancelledFrom) {
    auto& loop = *this->loop_;
    std::atomic<int> ran{0};
    std::atomic<bool> done{false};
    this->start();
    // Cancelled from another thread before it is due.
    TimerHandle fromOutside = loop.postDelayed(Seconds(0.03), [&] { ran += 1; });
    EXPECT_TRUE(fromOutside.isPending());
    fromOutside.cancel();
    EXPECT_FALSE(fromOutside.isPending());
    // Cancelled by a task on the loop; and one dropped with its scoped owner.
    loop.post([&] {
        TimerHandle onLoop = loop.postDelayed(Seconds(0.02), [&] { ran += 10; });
        loop.post([onLoop]() mutable { onLoop.cancel(); });
        ScopedTimer scoped = loop.postDelayed(Seconds(0.01), [&] { ran += 100; });
    });
    // One that is kept runs, and is no longer pending afterwards.
    TimerHandle kept = loop.postDelayed(Seconds(0.06), [&] { done = true; });
    ASSERT_TRUE(this->waitFor([&] { return done.load(); }));
    EXPECT_FALSE(kept.isPending());
    // Cancelling after it ran changes nothing.
    kept.cancel();
    ASSERT_TRUE(this->stopAndJoin());
    EXPECT_EQ(ran, 0);
}

TYPED_TEST_P(RunLoopContract, TasksPostedByTasksAndTimersRunLaterOnTheSameThread) {
    auto& loop = *this->loop_;
    std::vector<std::string> order;
    std::atomic<bool> done{false};
    std::atomic<bool> allOnLoop{true};
    this->start();
    loop.post([&] {
        order.push_back("task");
        loop.post([&] {
            order.push_back("posted by task");
            loop.postDelayed(Seconds(0.01), [&] {
                order.push_back("timer");
                allOnLoop = allOnLoop && loop.isOnLoopThread();
                loop.postDelayed(Seconds(0), [&] {
                    order.push_back("timer by timer");
                    allOnLoop = allOnLoop && loop.isOnLoopThread();
                    done = true;
                });
            });
        });
        order.push_back("task end");
    });
    ASSERT_TRUE(this->waitFor([&] { return done.load(); }));
    ASSERT_TRUE(this->stopAndJoin());
    EXPECT_TRUE(allOnLoop);
    EXPECT_EQ(order, (std::vector<std::string>{"task", "task end", "posted by task", "timer", "timer by timer"}));
}

TYPED_TEST_P(RunLoopContract, StopFromAnotherThreadEndsRunAndTheClocksMove) {
    auto& loop = *this->loop_;
    const WallTime wall = loop.now();
    EXPECT_LT(std::chrono::abs(wall - std::chrono::system_clock::now()), std::chrono::seconds(5));
    const MonoTime before = loop.monotonicNow();
    this->start();
    EXPECT_TRUE(this->stopAndJoin());
    EXPECT_GE(loop.monotonicNow(), before);
    // Run again after a stop: the loop works as before.
    std::atomic<bool> again{false};
    loop.post([&] { again = true; });
    this->returned_ = false;
    this->start();
    EXPECT_TRUE(again);
    EXPECT_TRUE(this->stopAndJoin());
}

TYPED_TEST_P(RunLoopContract, WatchedDescriptorsAreReportedOnTheLoopWhileReadyUntilCancelled) {
    auto& loop = *this->loop_;
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    const int control = dup(fds[0]);  // the same pipe, watched apart
    ASSERT_GE(control, 0);
    std::atomic<bool> allOnLoop{true};
    std::atomic<int> writable{0};
    std::atomic<int> readable{0};
    std::atomic<int> afterCancel{0};
    std::atomic<int> controlCalls{0};
    std::atomic<unsigned> readMask{0};
    FdWatch reader;  // the watches are touched only on the loop's thread
    FdWatch writer;
    FdWatch controlWatch;
    this->start();
    loop.post([&] {
        // A pipe's write end is ready at once; this watch ends itself.
        writer = loop.watchFd(fds[1], kFdWrite, [&](unsigned ready) {
            allOnLoop = allOnLoop && loop.isOnLoopThread();
            if (ready == kFdWrite) {
                ++writable;
            }
            writer.cancel();
        });
        reader = loop.watchFd(fds[0], kFdRead, [&](unsigned ready) {
            allOnLoop = allOnLoop && loop.isOnLoopThread();
            readMask = ready;
            if (!reader.isActive()) {
                ++afterCancel;
                return;
            }
            // The byte is left unread: the pipe stays ready and is reported
            // again, until the watch ends.
            if (++readable == 3) {
                reader.cancel();
            }
        });
        EXPECT_TRUE(reader.isActive());
    });
    ASSERT_TRUE(this->waitFor([&] { return writable == 1; }));
    EXPECT_EQ(readable, 0);  // nothing to read yet
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    ASSERT_TRUE(this->waitFor([&] { return readable == 3; }));
    EXPECT_EQ(readMask, unsigned{kFdRead});
    // The loop keeps turning with the pipe ready (the control watch sees it
    // several times); the ended watches stay silent.
    loop.post([&] { controlWatch = loop.watchFd(control, kFdRead, [&](unsigned) { ++controlCalls; }); });
    ASSERT_TRUE(this->waitFor([&] { return controlCalls >= 3; }));
    std::atomic<bool> cancelled{false};
    loop.post([&] {
        controlWatch.cancel();
        controlWatch.cancel();  // twice changes nothing
        cancelled = true;
    });
    ASSERT_TRUE(this->waitFor([&] { return cancelled.load(); }));
    ASSERT_TRUE(this->stopAndJoin());
    EXPECT_TRUE(allOnLoop);
    EXPECT_EQ(writable, 1);
    EXPECT_EQ(readable, 3);
    EXPECT_EQ(afterCancel, 0);
    EXPECT_FALSE(reader.isActive());
    // The loop never closes what it watched.
    EXPECT_EQ(write(fds[1], "y", 1), 1);
    char bytes[2];
    EXPECT_EQ(read(fds[0], bytes, 2), 2);
    close(control);
    close(fds[0]);
    close(fds[1]);
}

REGISTER_TYPED_TEST_SUITE_P(RunLoopContract, RunsTasksFromManyThreadsOnItsOwnThreadInPostingOrder,
                            DelayedCallsRunNoEarlierThanDueAndInDueOrder,
                            CancelledCallsNeverRunWhereverTheyAreCancelledFrom,
                            TasksPostedByTasksAndTimersRunLaterOnTheSameThread,
                            StopFromAnotherThreadEndsRunAndTheClocksMove,
                            WatchedDescriptorsAreReportedOnTheLoopWhileReadyUntilCancelled);

}  // namespace ridenear::base::contract
