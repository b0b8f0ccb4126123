#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "base/RunLoop.h"

namespace ridenear::base {

// A run loop for tests, driven by hand, with virtual time. Nothing runs until
// the test calls one of the run operations; time moves only with `advance`.
// Tasks may still be posted from other threads (completions of real HTTP
// exchanges, for example): `runUntil` waits for them with a real-time bound.
class ManualRunLoop final : public RunLoop {
  public:
    // Virtual wall time starts at `start` (by default 2026-01-01T12:00:00Z).
    explicit ManualRunLoop(WallTime start = defaultStart());

    void post(Task task) override;
    TimerHandle postDelayed(Seconds delay, Task task) override;
    WallTime now() const override;
    MonoTime monotonicNow() const override;
    bool isOnLoopThread() const override;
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
    // Runs tasks, waiting in real time for tasks posted from other threads,
    // until `done` is true or `bound` of real time has passed. Virtual time
    // does not move. Returns `done()`.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(10));

    // Sets the wall clock without running timers (for a changed device clock).
    void setWallTime(WallTime t);
    // Tasks and timers waiting (for assertions in tests).
    std::size_t pendingTasks() const;
    std::size_t pendingTimers() const;

    static WallTime defaultStart();

  private:
    struct Timer {
        TimerHandle handle;
        Task task;
    };
    bool runOne(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::multimap<Seconds, Timer> timers_;  // by virtual elapsed time
    Seconds elapsed_{0};
    WallTime wallStart_;
    std::thread::id owner_;
    bool stopped_ = false;
};

}  // namespace ridenear::base
