#include "base/AsioRunLoop.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <thread>

namespace ridenear::base {

namespace asio = boost::asio;

namespace {

// One watched descriptor. Asio waits for one kind of readiness at a time per
// wait, so reading and writing each have a wait of their own, renewed after
// every call while the watch lasts; a renewed wait on a descriptor that is
// still ready completes at once, which makes the watch level-triggered.
struct Watch : std::enable_shared_from_this<Watch> {
    Watch(asio::io_context& io, RunLoop::FdCallback callback) : descriptor(io), onReady(std::move(callback)) {}
    // The descriptor belongs to whoever watches it: never closed here.
    ~Watch() {
        if (descriptor.is_open()) {
            (void)descriptor.release();
        }
    }

    void arm(unsigned event) {
        const auto type = event == kFdRead ? asio::posix::descriptor_base::wait_read
                                           : asio::posix::descriptor_base::wait_write;
        descriptor.async_wait(type, [self = shared_from_this(), event](const boost::system::error_code& ec) {
            if (ec || !self->active) {
                return;
            }
            self->onReady(event);
            if (self->active) {
                self->arm(event);
            }
        });
    }

    // Takes the descriptor out of the reactor without closing it; waits
    // still queued end with an error and do nothing.
    void release() {
        active = false;
        boost::system::error_code ignored;
        descriptor.cancel(ignored);
        (void)descriptor.release();
    }

    asio::posix::stream_descriptor descriptor;
    RunLoop::FdCallback onReady;
    bool active = true;
};

}  // namespace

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

FdWatch AsioRunLoop::watchFd(int fd, unsigned events, FdCallback onReady) {
    auto watch = std::make_shared<Watch>(impl_->io, std::move(onReady));
    boost::system::error_code ec;
    watch->descriptor.assign(fd, ec);
    if (ec) {
        return {};
    }
    for (unsigned event : {unsigned{kFdRead}, unsigned{kFdWrite}}) {
        if ((events & event) != 0) {
            watch->arm(event);
        }
    }
    return FdWatch::create([watch] { watch->release(); });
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
