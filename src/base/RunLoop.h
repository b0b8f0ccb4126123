#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace ridenear::base {

// Wall-clock instants (dates the user and the service see) and monotonic
// instants (for measuring intervals). Durations are in seconds.
using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;
using Seconds = std::chrono::duration<double>;

// A delayed call that has been scheduled. Copies share the same call.
// Dropping the handle does not cancel it; `cancel` does.
class TimerHandle {
  public:
    TimerHandle() = default;
    // Cancels the call if it has not started yet. Safe from any thread and
    // safe to call more than once.
    void cancel();
    // True while the call is scheduled and neither run nor cancelled.
    bool isPending() const;

    // A new pending call, for run loop implementations.
    static TimerHandle create();

    struct State;
    const std::shared_ptr<State>& state() const { return state_; }

  private:
    std::shared_ptr<State> state_;
};

// Cancels its call when destroyed: for work that must not outlive its owner.
class ScopedTimer {
  public:
    ScopedTimer() = default;
    ScopedTimer(TimerHandle handle) : handle_(std::move(handle)) {}  // NOLINT(google-explicit-constructor)
    ScopedTimer(ScopedTimer&&) = default;
    ScopedTimer& operator=(ScopedTimer&& other) noexcept;
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ~ScopedTimer() { handle_.cancel(); }
    void cancel() { handle_.cancel(); }
    bool isPending() const { return handle_.isPending(); }

  private:
    TimerHandle handle_;
};

// What a watched file descriptor is waited for, and what it is ready for.
enum FdEvents : unsigned {
    kFdRead = 1u << 0,
    kFdWrite = 1u << 1,
};

// A file descriptor being watched by a run loop. Copies share the watch.
// Dropping the handle does not end the watch; `cancel` does.
class FdWatch {
  public:
    FdWatch() = default;
    // Ends the watch: the callback does not run afterwards, not even from
    // inside its own call. On the loop's thread; safe to call more than once.
    // The descriptor itself is left open.
    void cancel();
    // True from `watchFd` until `cancel`.
    bool isActive() const;

    // A new active watch, for run loop implementations: `release` takes the
    // descriptor out of the loop's care and runs once, on `cancel`.
    static FdWatch create(std::function<void()> release);

    struct State;
    const std::shared_ptr<State>& state() const { return state_; }

  private:
    std::shared_ptr<State> state_;
};

// The loop on which all of the app's logic runs. Tasks may be posted from any
// thread; they run on the loop's thread, one at a time, in the order posted.
class RunLoop {
  public:
    using Task = std::function<void()>;

    virtual ~RunLoop() = default;

    virtual void post(Task task) = 0;
    // Runs `task` on the loop once `delay` has passed (a negative delay counts
    // as zero). Calls due at the same instant run in the order scheduled.
    virtual TimerHandle postDelayed(Seconds delay, Task task) = 0;

    virtual WallTime now() const = 0;
    virtual MonoTime monotonicNow() const = 0;

    // True when called from the thread that runs the loop's tasks.
    virtual bool isOnLoopThread() const = 0;

    // Watches `fd` until the watch is cancelled: whenever it is ready for one
    // of `events` (a mask of FdEvents), `onReady` runs on the loop with what
    // it is ready for, again at each turn of the loop for as long as it stays
    // ready (level-triggered). An error or a hang-up counts as ready for
    // everything watched. On the loop's thread only; the caller keeps the
    // descriptor open until it has cancelled the watch. To wait for other
    // events, cancel and watch again.
    using FdCallback = std::function<void(unsigned ready)>;
    virtual FdWatch watchFd(int fd, unsigned events, FdCallback onReady) = 0;

    // Runs tasks on the calling thread until `stop` is called.
    virtual void run() = 0;
    // Makes `run` return; safe from any thread.
    virtual void stop() = 0;

  protected:
    // Shared by the implementations: runs a delayed call unless cancelled.
    static bool claim(const TimerHandle& handle);
    // Shared by the implementations: runs a watch's callback unless cancelled.
    static void notify(const FdWatch& watch, const FdCallback& onReady, unsigned ready);
};

// Seconds since 1970 of a wall-clock instant and back, for storage.
double toSecondsSince1970(WallTime t);
WallTime fromSecondsSince1970(double seconds);

}  // namespace ridenear::base
