#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace ridenear::platform::native {

// One worker thread that runs the works it is given, one at a time, in
// order. Destroying the queue runs the works already given (and those they
// give in turn), then joins the thread; when one of its own works destroys
// the queue, the thread finishes them by itself instead.
class WorkerQueue {
  public:
    WorkerQueue();
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    // Safe from any thread, the worker included. Works given from outside
    // after the queue began to close are dropped.
    void post(std::function<void()> work);
    // True when called from the worker thread.
    bool isWorkerThread() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace ridenear::platform::native
