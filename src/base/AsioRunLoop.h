#pragma once

#include <memory>

#include "base/RunLoop.h"

namespace ridenear::base {

// The production run loop, on a Boost.Asio I/O context. `run` is called on
// the thread that becomes the loop's thread.
class AsioRunLoop final : public RunLoop {
  public:
    AsioRunLoop();
    ~AsioRunLoop() override;

    void post(Task task) override;
    TimerHandle postDelayed(Seconds delay, Task task) override;
    WallTime now() const override;
    MonoTime monotonicNow() const override;
    bool isOnLoopThread() const override;
    FdWatch watchFd(int fd, unsigned events, FdCallback onReady) override;
    void run() override;
    void stop() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ridenear::base
