#include "app/helpers/BackgroundWork.h"

#include <memory>
#include <thread>
#include <utility>

namespace ridenear::app {

namespace {

// The worker's thread, owned by the work running on it. Whoever lets go of
// it last ends it: the thread itself when the work ran out (it detaches),
// else a cancelling caller, which waits for it.
struct Worker {
    std::thread thread;
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        if (!thread.joinable()) {
            return;
        }
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
};

}  // namespace

base::Cancellable BackgroundWork::run(std::function<void(const base::CancellationFlag&)> work) {
    base::CancellationFlag flag;
    auto worker = std::make_shared<Worker>();
    std::weak_ptr<Worker> weak = worker;
    worker->thread = std::thread([work = std::move(work), flag, keep = worker]() mutable {
        work(flag);
        // What the work holds goes first, then the thread itself.
        work = nullptr;
        keep.reset();
    });
    return base::Cancellable([flag, weak] {
        flag.cancel();
        if (auto running = weak.lock()) {
            if (running->thread.joinable() && running->thread.get_id() != std::this_thread::get_id()) {
                running->thread.join();
            }
        }
    });
}

}  // namespace ridenear::app
