#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/RunLoop.h"

namespace ridenear::base {

// A run loop for tests, driven by hand, with virtual time. Nothing runs until
// the test calls one of the run operations; time moves only with `advance`.
// Tasks may still be posted from other threads, and watched descriptors
// (the sockets of real HTTP exchanges on loopback, for example) become ready
// in real time: `runUntil` waits for both with a real-time bound, and every
// run operation serves the descriptors that are ready when it finds no task
// or due timer left.
class ManualRunLoop final : public RunLoop {
  public:
    // Virtual wall time starts at `start` (by default 2026-01-01T12:00:00Z).
    explicit ManualRunLoop(WallTime start = defaultStart());
    ~ManualRunLoop() override;
    ManualRunLoop(const ManualRunLoop&) = delete;
    ManualRunLoop& operator=(const ManualRunLoop&) = delete;

    void post(Task task) override;
    TimerHandle postDelayed(Seconds delay, Task task) override;
    WallTime now() const override;
    MonoTime monotonicNow() const override;
    bool isOnLoopThread() const override;
    FdWatch watchFd(int fd, unsigned events, FdCallback onReady) override;
    void run() override;
    void stop() override;

    // Runs posted tasks and timers that are due at the current virtual time,
    // including those they post in turn, until none is left. Returns how many
    // tasks ran.
    std::size_t runUntilIdle();
    // Moves virtual time forward by `seconds`, running every timer at its own
    // due time in order (and the tasks posted meanwhile), then runs until idle.
    void advance(Seconds seconds);
    void advance(double seconds) { advance(Seconds(seconds)); }
    // Runs tasks, waiting in real time for tasks posted from other threads
    // and for watched descriptors to become ready, until `done` is true or
    // `bound` of real time has passed. Virtual time does not move. Returns
    // `done()`.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(10));

    // Sets the wall clock without running timers (for a changed device clock).
    void setWallTime(WallTime t);
    // Tasks and timers waiting (for assertions in tests). A watched
    // descriptor that is ready now counts as one task waiting.
    std::size_t pendingTasks() const;
    std::size_t pendingTimers() const;

    static WallTime defaultStart();

  private:
    struct Timer {
        TimerHandle handle;
        Task task;
    };
    struct Watch {
        int fd = -1;
        unsigned events = 0;
        FdCallback onReady;
        FdWatch handle;
    };
    using Ready = std::vector<std::pair<std::shared_ptr<Watch>, unsigned>>;

    bool runOne(std::unique_lock<std::mutex>& lock);
    // The watched descriptors that are ready, waiting up to `timeoutMs` of
    // real time (-1: no bound) for one, or for a task posted meanwhile.
    Ready pollWatches(std::unique_lock<std::mutex>& lock, int timeoutMs) const;
    // Waits in real time until a task is posted, a watched descriptor is
    // ready, `until` holds or `deadline` passes. False on the deadline.
    bool waitForWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
                     const std::function<bool()>& until);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::multimap<Seconds, Timer> timers_;  // by virtual elapsed time
    Seconds elapsed_{0};
    WallTime wallStart_;
    std::vector<std::shared_ptr<Watch>> watches_;
    // Wakes a wait in `poll` when a task is posted from another thread.
    int wakeFd_ = -1;
    mutable bool polling_ = false;
    std::thread::id owner_;
    bool stopped_ = false;
};

}  // namespace ridenear::base
