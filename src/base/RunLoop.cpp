/*
 * Implements the handles shared by run loops: a TimerHandle's atomic phase lets cancel and claim
 * race from different threads with exactly one winning, and an FdWatch's shared state lets cancel
 * end the watch for every copy and run its release once.
 */
#include "base/RunLoop.h"

#include <atomic>
#include <utility>

namespace ridenear::base {

struct TimerHandle::State {
    // 0 pending, 1 claimed by the loop (running or run), 2 cancelled.
    std::atomic<int> phase{0};
};

TimerHandle TimerHandle::create() {
    TimerHandle handle;
    handle.state_ = std::make_shared<State>();
    return handle;
}

void TimerHandle::cancel() {
    if (state_) {
        int expected = 0;
        // Succeeds only from pending; after claim, cancel changes nothing.
        state_->phase.compare_exchange_strong(expected, 2);
    }
}

bool TimerHandle::isPending() const {
    return state_ && state_->phase.load() == 0;
}

ScopedTimer& ScopedTimer::operator=(ScopedTimer&& other) noexcept {
    if (this != &other) {
        handle_.cancel();
        handle_ = std::move(other.handle_);
        // Cancels the call this timer held first and empties the source, so its destructor cancels
        // nothing.
        other.handle_ = TimerHandle();
    }
    return *this;
}

bool RunLoop::claim(const TimerHandle& handle) {
    if (!handle.state()) {
        // A default handle has no state, so its call always runs.
        return true;
    }
    int expected = 0;
    return handle.state()->phase.compare_exchange_strong(expected, 1);
}

struct FdWatch::State {
    bool active = true;
    std::function<void()> release;
};

FdWatch FdWatch::create(std::function<void()> release) {
    FdWatch watch;
    watch.state_ = std::make_shared<State>();
    watch.state_->release = std::move(release);
    return watch;
}

void FdWatch::cancel() {
    if (state_ && state_->active) {
        state_->active = false;
        // Taken out before it runs, so a second cancel, even from inside release, cannot run it
        // again.
        if (auto release = std::exchange(state_->release, nullptr)) {
            release();
        }
    }
}

bool FdWatch::isActive() const {
    return state_ && state_->active;
}

void RunLoop::notify(const FdWatch& watch, const FdCallback& onReady, unsigned ready) {
    if (watch.isActive() && ready != 0) {
        onReady(ready);
    }
}

double toSecondsSince1970(WallTime t) {
    return std::chrono::duration_cast<Seconds>(t.time_since_epoch()).count();
}

WallTime fromSecondsSince1970(double seconds) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(Seconds(seconds)));
}

}  // namespace ridenear::base
