#include "platform/linux/WorkerQueue.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/Log.h"

namespace ridenear::platform::native {

WorkerQueue::WorkerQueue() : thread_([this] { run(); }) {}

WorkerQueue::~WorkerQueue() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    if (isWorkerThread()) {
        // The thread would outlive the queue it runs on.
        std::fprintf(stderr, "fatal: a worker queue was destroyed by its own work\n");
        std::abort();
    }
    thread_.join();
}

void WorkerQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (closing_ && !isWorkerThread()) {
            return;
        }
        works_.push_back(std::move(work));
    }
    wake_.notify_one();
}

bool WorkerQueue::isWorkerThread() const {
    return thread_.get_id() == std::this_thread::get_id();
}

void WorkerQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !works_.empty(); });
        if (works_.empty()) {
            return;
        }
        auto work = std::move(works_.front());
        works_.pop_front();
        lock.unlock();
        try {
            work();
        } catch (const std::exception& e) {
            base::logf("Error: picture work failed: {}", e.what());
        }
        work = nullptr;
        lock.lock();
    }
}

}  // namespace ridenear::platform::native
