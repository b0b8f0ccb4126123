#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ridenear::platform::native {

// One worker thread that runs the works it is given, one at a time, in
// order. Destroying the queue runs the works already given (and those they
// give in turn), then joins; it must not be destroyed by one of its works.
class WorkerQueue {
  public:
    WorkerQueue();
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    // Safe from any thread, the worker included. Works given after the
    // queue began to close are dropped.
    void post(std::function<void()> work);
    // True when called from the worker thread.
    bool isWorkerThread() const;

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> works_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace ridenear::platform::native
