/*
 * Runs a test event loop on virtual time: tasks wait in a FIFO deque, timers in a multimap keyed
 * by virtual elapsed seconds, and watched descriptors in a vector polled in real time. Every run
 * operation goes through runOne, which takes the first task, else the earliest due pending timer,
 * else the ready descriptors, releasing mutex_ while user code runs. A blocking poll includes an
 * eventfd that post and stop write to; with no watches, waits use the condition variable wake_
 * instead.
 */
#include "base/ManualRunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ridenear::base {

namespace {
constexpr auto kDefaultStart =
    std::chrono::sys_days{std::chrono::year{2026} / 1 / 1} + std::chrono::hours{12};
}

WallTime ManualRunLoop::defaultStart() {
    return WallTime(kDefaultStart);
}

ManualRunLoop::ManualRunLoop(WallTime start)
    : wallStart_(start), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), owner_(std::this_thread::get_id()) {}

ManualRunLoop::~ManualRunLoop() {
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void ManualRunLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // The counter is written only while a poll is blocked with the lock released; notify_all
        // covers waits on wake_.
        if (polling_ && wakeFd_ >= 0) {
            eventfd_write(wakeFd_, 1);
        }
    }
    wake_.notify_all();
}

FdWatch ManualRunLoop::watchFd(int fd, unsigned events, FdCallback onReady) {
    auto watch = std::make_shared<Watch>();
    watch->fd = fd;
    watch->events = events & (kFdRead | kFdWrite);
    watch->onReady = std::move(onReady);
    // The watch owns this handle, so capturing it weakly avoids a cycle that would keep it alive
    // forever.
    watch->handle = FdWatch::create([this, weak = std::weak_ptr<Watch>(watch)] {
        std::lock_guard lock(mutex_);
        auto live = weak.lock();
        watches_.erase(std::remove(watches_.begin(), watches_.end(), live), watches_.end());
    });
    std::lock_guard lock(mutex_);
    watches_.push_back(watch);
    return watch->handle;
}

ManualRunLoop::Ready ManualRunLoop::pollWatches(std::unique_lock<std::mutex>& lock, int timeoutMs) const {
    Ready ready;
    if (watches_.empty() && timeoutMs == 0) {
        return ready;
    }
    // Copied because poll may run with the lock released; fds[i] always matches watches[i].
    const auto watches = watches_;
    std::vector<pollfd> fds;
    fds.reserve(watches.size() + 1);
    for (const auto& watch : watches) {
        short wanted = 0;
        wanted = static_cast<short>(wanted | ((watch->events & kFdRead) != 0 ? POLLIN : 0));
        wanted = static_cast<short>(wanted | ((watch->events & kFdWrite) != 0 ? POLLOUT : 0));
        fds.push_back(pollfd{watch->fd, wanted, 0});
    }
    const bool wait = timeoutMs != 0 && wakeFd_ >= 0;
    if (wait) {
        // A task posted while the lock is released writes to the counter.
        fds.push_back(pollfd{wakeFd_, POLLIN, 0});
        polling_ = true;
        lock.unlock();
    }
    int count = ::poll(fds.data(), fds.size(), timeoutMs);
    if (wait) {
        lock.lock();
        polling_ = false;
        eventfd_t drained = 0;
        // Empties the counter so the next blocking poll does not wake on a stale write.
        eventfd_read(wakeFd_, &drained);
    }
    if (count <= 0) {
        return ready;
    }
    for (std::size_t i = 0; i < watches.size(); ++i) {
        const short revents = fds[i].revents;
        unsigned mask = 0;
        // An error or hang-up counts as every watched event; the mask below keeps only requested
        // bits, so a read-only watch on a hung-up socket reports kFdRead.
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            mask = watches[i]->events;
        }
        mask |= (revents & POLLIN) != 0 ? unsigned{kFdRead} : 0u;
        mask |= (revents & POLLOUT) != 0 ? unsigned{kFdWrite} : 0u;
        mask &= watches[i]->events;
        if (mask != 0) {
            ready.emplace_back(watches[i], mask);
        }
    }
    return ready;
}

bool ManualRunLoop::waitForWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
                                const std::function<bool()>& until) {
    for (;;) {
        if (!tasks_.empty() || (until && until())) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        if (watches_.empty()) {
            // Woken by `post` (or `stop`); the predicate is checked above.
            if (deadline == std::chrono::steady_clock::time_point::max()) {
                wake_.wait(lock);
            } else {
                wake_.wait_until(lock, deadline);
            }
            continue;
        }
        // ceil makes a deadline 0.4 ms away poll for 1 ms rather than 0; waits longer than 60
        // seconds are split, and the deadline is checked again each time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int timeoutMs = deadline == std::chrono::steady_clock::time_point::max()
                                  ? -1
                                  : static_cast<int>(std::min<long long>(left, 60'000));
        // A wake-up from the eventfd returns empty and loops, where the check at the top finds the
        // new task.
        if (!pollWatches(lock, timeoutMs).empty()) {
            return true;
        }
    }
}

TimerHandle ManualRunLoop::postDelayed(Seconds delay, Task task) {
    TimerHandle handle = TimerHandle::create();
    std::lock_guard lock(mutex_);
    // Negative delays become zero; the multimap keeps equal keys in insertion order, so timers due
    // together run in the order scheduled.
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
    // Rebases the start so now() returns t; e.g. at elapsed 30 s, wallStart_ becomes t minus 30 s.
    // Timers stay keyed by elapsed time.
    wallStart_ = t - std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

std::size_t ManualRunLoop::pendingTasks() const {
    std::unique_lock lock(mutex_);
    return tasks_.size() + pollWatches(lock, 0).size();
}

std::size_t ManualRunLoop::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(),
                                                  [](const auto& t) { return t.second.handle.isPending(); }));
}

// Runs one posted task, or else one timer that is due now, or else the
// watches of the descriptors that are ready now. The lock is released while
// they run.
bool ManualRunLoop::runOne(std::unique_lock<std::mutex>& lock) {
    Task task;
    if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
    } else {
        // Cancelled timers that are due are dropped here; claim marks a pending one as claimed,
        // after which cancel no longer stops it.
        while (!timers_.empty() && timers_.begin()->first <= elapsed_) {
            auto node = timers_.extract(timers_.begin());
            if (claim(node.mapped().handle)) {
                task = std::move(node.mapped().task);
                break;
            }
        }
        if (!task) {
            Ready ready = pollWatches(lock, 0);
            if (ready.empty()) {
                return false;
            }
            lock.unlock();
            // A watch cancelled by an earlier one in this turn stays silent.
            for (const auto& [watch, events] : ready) {
                notify(watch->handle, watch->onReady, events);
            }
            lock.lock();
            return true;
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
    // E.g. at elapsed 10 with timers at 12 and 15, advance(4) runs the timer at 12 with elapsed
    // set to 12, stops at 15 since the target is 14, then sets elapsed to 14.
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
        // done is checked after each unit of work, with the lock released so it may call into the
        // loop.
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
        if (waitForWork(lock, deadline, {})) {
            continue;
        }
        lock.unlock();
        return done();
    }
}

void ManualRunLoop::run() {
    std::unique_lock lock(mutex_);
    // Reset on entry, so a stop made before run has no effect.
    stopped_ = false;
    while (!stopped_) {
        if (!runOne(lock)) {
            waitForWork(lock, std::chrono::steady_clock::time_point::max(), [this] { return stopped_; });
        }
    }
}

void ManualRunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so run's wait cannot miss it between checking the predicate and
        // sleeping.
        stopped_ = true;
        if (polling_ && wakeFd_ >= 0) {
            eventfd_write(wakeFd_, 1);
        }
    }
    wake_.notify_all();
}

}  // namespace ridenear::base
