#pragma once

#include <memory>

#include "base/RunLoop.h"

typedef struct _GMainContext GMainContext;

namespace ridenear::platform::native {

// The run loop on a GLib main context: the desktop window's loop, where the
// toolkit's input and drawing and the app's own tasks take turns on one
// thread. Tasks posted from any thread wake the context at once; delayed
// calls are GLib timeout sources, removed from the context when cancelled
// through this loop. Nothing polls: an idle loop sleeps in the context's
// poll until a task, a timer or an outside event comes.
//
// `run` iterates the context until `stop`; a host that iterates the
// context itself (GtkApplication) need not call it. Either way the loop's
// thread is the one that made the loop (or last called `run`).
class GlibRunLoop final : public base::RunLoop {
  public:
    // A loop on `context` (none: the thread-default context of the calling
    // thread, which is the global default one for the main thread).
    explicit GlibRunLoop(GMainContext* context = nullptr);
    // Removes the loop's pending sources (timers and watches) from the
    // context; tasks not run yet are dropped.
    ~GlibRunLoop() override;
    GlibRunLoop(const GlibRunLoop&) = delete;
    GlibRunLoop& operator=(const GlibRunLoop&) = delete;

    void post(Task task) override;
    base::TimerHandle postDelayed(base::Seconds delay, Task task) override;
    base::WallTime now() const override;
    base::MonoTime monotonicNow() const override;
    bool isOnLoopThread() const override;
    // A unix-fd source of the context; polled with the toolkit's own.
    base::FdWatch watchFd(int fd, unsigned events, FdCallback onReady) override;
    void run() override;
    void stop() override;

    GMainContext* context() const;
    // Timers scheduled and neither run nor removed yet (cancelled ones are
    // removed when the loop next turns).
    std::size_t pendingTimers() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace ridenear::platform::native
