/*
 * Runs posted closures one at a time on a single dedicated thread. The queue and its thread share
 * a State through shared_ptr; the thread's lambda holds its own reference, so the mutex, condition
 * variable and deque outlive the WorkerQueue object if needed. post appends under the mutex and
 * wakes the thread. The destructor sets closing, then joins the thread, or detaches it when it
 * runs on the worker itself, leaving the thread to drain the deque alone.
 */
#include "platform/linux/WorkerQueue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "base/Log.h"

namespace ridenear::platform::native {

// Shared by the queue and its thread, so that the thread may outlive the
// queue when a work of its own destroyed it.
struct WorkerQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> works;
    bool closing = false;
    std::thread::id worker;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            // The thread returns only when closing is set and the deque is empty, so works queued
            // before or during closing still run.
            wake.wait(lock, [this] { return closing || !works.empty(); });
            if (works.empty()) {
                return;
            }
            auto work = std::move(works.front());
            works.pop_front();
            lock.unlock();
            try {
                work();
            } catch (const std::exception& e) {
                base::logf("Error: background work failed: {}", e.what());
            }
            // The closure's captures are destroyed outside the lock, so their destructors may post
            // or destroy the queue without deadlocking on the mutex.
            work = nullptr;  // its captures go before the lock is taken again
            lock.lock();
        }
    }
};

WorkerQueue::WorkerQueue() : state_(std::make_shared<State>()) {
    // Holding the lock while starting the thread keeps run from waiting, and so keeps any work
    // from running, until `worker` is set.
    std::lock_guard lock(state_->mutex);
    thread_ = std::thread([state = state_] { state->run(); });
    state_->worker = thread_.get_id();
}

WorkerQueue::~WorkerQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_all();
    if (isWorkerThread()) {
        // A thread cannot join itself; detached, it keeps State alive through its own reference
        // and exits after draining.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void WorkerQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        // The worker may still post while closing, so works it chains from a draining work still
        // run.
        if (state_->closing && std::this_thread::get_id() != state_->worker) {
            return;
        }
        state_->works.push_back(std::move(work));
    }
    state_->wake.notify_one();
}

bool WorkerQueue::isWorkerThread() const {
    return std::this_thread::get_id() == state_->worker;
}

}  // namespace ridenear::platform::native
