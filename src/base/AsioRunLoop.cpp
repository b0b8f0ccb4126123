#include "base/AsioRunLoop.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <thread>

namespace ridenear::base {

namespace asio = boost::asio;

struct AsioRunLoop::Impl {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::atomic<std::thread::id> loopThread{std::this_thread::get_id()};
};

AsioRunLoop::AsioRunLoop() : impl_(std::make_unique<Impl>()) {}

AsioRunLoop::~AsioRunLoop() = default;

void AsioRunLoop::post(Task task) {
    asio::post(impl_->io, std::move(task));
}

TimerHandle AsioRunLoop::postDelayed(Seconds delay, Task task) {
    TimerHandle handle = TimerHandle::create();
    auto timer = std::make_shared<asio::steady_timer>(impl_->io);
    timer->expires_after(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::max(delay, Seconds(0))));
    timer->async_wait([timer, handle, task = std::move(task)](const boost::system::error_code& ec) {
        if (!ec && claim(handle)) {
            task();
        }
    });
    return handle;
}

WallTime AsioRunLoop::now() const {
    return std::chrono::system_clock::now();
}

MonoTime AsioRunLoop::monotonicNow() const {
    return std::chrono::steady_clock::now();
}

bool AsioRunLoop::isOnLoopThread() const {
    return impl_->loopThread.load() == std::this_thread::get_id();
}

void AsioRunLoop::run() {
    impl_->loopThread = std::this_thread::get_id();
    impl_->io.restart();
    impl_->io.run();
}

void AsioRunLoop::stop() {
    impl_->io.stop();
}

}  // namespace ridenear::base
