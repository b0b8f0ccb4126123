/*
 * Exercises ManualRunLoop, a loop that only does work when a test drives it. Posted tasks run in
 * FIFO order through runUntilIdle, and delayed calls fire on a virtual clock that advance moves.
 * runUntil and run block in real time for tasks posted from other threads and for ready
 * descriptors, while virtual time stays still. Handles cancel timers and watches, and a
 * ScopedTimer cancels its timer when it leaves scope. The last part binds the shared
 * RunLoopContract suite to AsioRunLoop through a maker that builds a fresh loop for each test.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/AsioRunLoop.h"
#include "base/ManualRunLoop.h"
#include "base/RunLoopContract.h"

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
    // Four, not three: the task posted from inside the second task queues behind the third and
    // still runs within the same call, so runUntilIdle counts every task it ran until the queue
    // was empty.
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
    // The 121 s call is scheduled first, but calls fire by due time, so the ids come out 1, 2, 3.
    loop.postDelayed(Seconds(121), record(3));
    loop.postDelayed(Seconds(2), record(1));
    loop.postDelayed(Seconds(2), record(2));  // same instant: order scheduled
    // 1.999 s stops just short of the 2 s deadline. The next 0.001 s reaches it exactly and fires
    // both 2 s calls in the order they were scheduled.
    loop.advance(1.999);
    EXPECT_TRUE(fired.empty());
    loop.advance(0.001);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, 1);
    EXPECT_EQ(fired[1].first, 2);
    EXPECT_DOUBLE_EQ(fired[0].second, 2.0);
    // Advancing 200 more seconds fires the 121 s call at its own due time, not at the end of the
    // step, and the clock ends at 2 + 200 = 202 s.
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
        // Each tick reschedules itself 1 s after the current virtual time. advance keeps firing
        // timers that come due inside its window, so ten seconds give ten ticks.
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
    // Cancelling through the handle drops the timer from the loop's count at once, not at its due
    // time.
    handle.cancel();
    EXPECT_FALSE(handle.isPending());
    EXPECT_EQ(loop.pendingTimers(), 0u);
    loop.advance(10);
    EXPECT_FALSE(ran);
    {
        // Holding the returned timer in a ScopedTimer ties it to this block. Leaving the block
        // cancels it, so the advance below runs nothing.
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
    // runUntil waits for the worker's post and runs the task on the calling thread, which
    // isOnLoopThread reports as the loop thread.
    EXPECT_TRUE(loop.runUntil([&] { return done; }));
    worker.join();
    EXPECT_TRUE(onLoopThread);
    // With a predicate that is never true, the 10 ms bound makes runUntil give up and return
    // false.
    EXPECT_FALSE(loop.runUntil([] { return false; }, std::chrono::milliseconds(10)));
}

// A connected pair of local sockets, closed with the fixture.
struct SocketPair {
    // Non-blocking, so a read with nothing left returns at once instead of stalling the loop.
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd) {
            if (f >= 0) {
                close(f);
            }
        }
    }
    int fd[2] = {-1, -1};
};

TEST(ManualRunLoopTest, WaitingServesWatchedDescriptorsInRealTimeWhileVirtualTimeStandsStill) {
    ManualRunLoop loop;
    SocketPair pair;
    const WallTime start = loop.now();
    std::string received;
    FdWatch watch = loop.watchFd(pair.fd[0], kFdRead, [&](unsigned ready) {
        EXPECT_EQ(ready, unsigned{kFdRead});
        EXPECT_TRUE(loop.isOnLoopThread());
        char buffer[16];
        const ssize_t n = read(pair.fd[0], buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    std::thread peer([&] { EXPECT_EQ(write(pair.fd[1], "ping", 4), 4); });
    EXPECT_TRUE(loop.runUntil([&] { return received == "ping"; }));
    peer.join();
    // Waiting for the peer's bytes took real time, yet the virtual clock did not move.
    EXPECT_EQ(loop.now(), start);

    // `run` serves them too, until stopped by a task from another thread.
    std::thread stopper([&] {
        EXPECT_EQ(write(pair.fd[1], "!", 1), 1);
        loop.post([&] {
            if (received == "ping!") {
                loop.stop();
            }
        });
    });
    // A second watch on the same descriptor. Whichever sees the text reach "ping!" first, this
    // watch or the posted task, stops run.
    FdWatch stopWhenRead = loop.watchFd(pair.fd[0], kFdRead, [&](unsigned) {
        if (received == "ping!") {
            loop.stop();
        }
    });
    loop.run();
    stopper.join();
    EXPECT_EQ(received, "ping!");
    watch.cancel();
    stopWhenRead.cancel();
}

TEST(ManualRunLoopTest, AReadyDescriptorIsPendingWorkThatRunningUntilIdleServes) {
    ManualRunLoop loop;
    SocketPair pair;
    int calls = 0;
    FdWatch watch = loop.watchFd(pair.fd[0], kFdRead | kFdWrite, [&](unsigned ready) {
        ++calls;
        // Writable all along; readable once the peer wrote, until read.
        EXPECT_NE(ready & kFdWrite, 0u);
        if ((ready & kFdRead) != 0) {
            char byte;
            EXPECT_EQ(read(pair.fd[0], &byte, 1), 1);
        }
        watch.cancel();
    });
    // A fresh socket is writable at once, so the watch already counts as one pending task before
    // any byte is written.
    EXPECT_EQ(loop.pendingTasks(), 1u);
    ASSERT_EQ(write(pair.fd[1], "x", 1), 1);
    // The single call sees the socket both readable and writable. The callback cancels its own
    // watch, so nothing stays pending.
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(loop.pendingTasks(), 0u);

    // Level-triggered: reported at every turn while ready; a hang-up counts
    // as ready for what is watched.
    int hangups = 0;
    FdWatch reader = loop.watchFd(pair.fd[0], kFdRead, [&](unsigned ready) {
        EXPECT_EQ(ready, unsigned{kFdRead});
        if (++hangups == 3) {
            reader.cancel();
        }
    });
    // Closing the peer makes the descriptor report a hang-up. It shows as kFdRead because only
    // reading is watched, and it is reported on every turn until the third call cancels the watch.
    close(pair.fd[1]);
    pair.fd[1] = -1;
    EXPECT_EQ(loop.pendingTasks(), 1u);
    // One virtual second is enough: the hang-up is served as pending work on successive turns
    // within this advance.
    loop.advance(1);
    EXPECT_EQ(hangups, 3);
    EXPECT_FALSE(reader.isActive());
    EXPECT_EQ(loop.pendingTasks(), 0u);
}

}  // namespace
}  // namespace ridenear::base

namespace ridenear::base::contract {

// The Asio loop keeps the contract of every real run loop.
struct AsioLoopMaker {
    // Each contract test gets its own freshly built loop through this maker.
    static std::unique_ptr<RunLoop> make() { return std::make_unique<AsioRunLoop>(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(AsioRunLoop, RunLoopContract, AsioLoopMaker);

}  // namespace ridenear::base::contract
