#include "base/ManualRunLoop.h"

#include <algorithm>

namespace ridenear::base {

namespace {
constexpr auto kDefaultStart =
    std::chrono::sys_days{std::chrono::year{2026} / 1 / 1} + std::chrono::hours{12};
}

WallTime ManualRunLoop::defaultStart() {
    return WallTime(kDefaultStart);
}

ManualRunLoop::ManualRunLoop(WallTime start) : wallStart_(start), owner_(std::this_thread::get_id()) {}

void ManualRunLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

TimerHandle ManualRunLoop::postDelayed(Seconds delay, Task task) {
    TimerHandle handle = TimerHandle::create();
    std::lock_guard lock(mutex_);
    timers_.emplace(elapsed_ + std::max(delay, Seconds(0)), Timer{handle, std::move(task)});
    return handle;
}

WallTime ManualRunLoop::now() const {
    std::lock_guard lock(mutex_);
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

MonoTime ManualRunLoop::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return MonoTime(std::chrono::duration_cast<MonoTime::duration>(elapsed_));
}

bool ManualRunLoop::isOnLoopThread() const {
    return std::this_thread::get_id() == owner_;
}

void ManualRunLoop::setWallTime(WallTime t) {
    std::lock_guard lock(mutex_);
    wallStart_ = t - std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

std::size_t ManualRunLoop::pendingTasks() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

std::size_t ManualRunLoop::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(),
                                                  [](const auto& t) { return t.second.handle.isPending(); }));
}

// Runs one posted task, or else one timer that is due now. The lock is
// released while the task runs.
bool ManualRunLoop::runOne(std::unique_lock<std::mutex>& lock) {
    Task task;
    if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
    } else {
        while (!timers_.empty() && timers_.begin()->first <= elapsed_) {
            auto node = timers_.extract(timers_.begin());
            if (claim(node.mapped().handle)) {
                task = std::move(node.mapped().task);
                break;
            }
        }
        if (!task) {
            return false;
        }
    }
    lock.unlock();
    task();
    lock.lock();
    return true;
}

std::size_t ManualRunLoop::runUntilIdle() {
    std::unique_lock lock(mutex_);
    std::size_t count = 0;
    while (runOne(lock)) {
        ++count;
    }
    return count;
}

void ManualRunLoop::advance(Seconds seconds) {
    std::unique_lock lock(mutex_);
    const Seconds target = elapsed_ + std::max(seconds, Seconds(0));
    for (;;) {
        while (runOne(lock)) {
        }
        auto next = std::find_if(timers_.begin(), timers_.end(),
                                 [](const auto& t) { return t.second.handle.isPending(); });
        if (next == timers_.end() || next->first > target) {
            break;
        }
        elapsed_ = std::max(elapsed_, next->first);
    }
    elapsed_ = target;
    while (runOne(lock)) {
    }
}

bool ManualRunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (runOne(lock)) {
            lock.unlock();
            const bool finished = done();
            lock.lock();
            if (finished) {
                return true;
            }
        }
        lock.unlock();
        if (done()) {
            return true;
        }
        lock.lock();
        if (wake_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
            continue;
        }
        lock.unlock();
        return done();
    }
}

void ManualRunLoop::run() {
    std::unique_lock lock(mutex_);
    stopped_ = false;
    while (!stopped_) {
        if (!runOne(lock)) {
            wake_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
        }
    }
}

void ManualRunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

}  // namespace ridenear::base
