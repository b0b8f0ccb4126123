#include "platform/linux/GlibRunLoop.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace ridenear::platform::native {

namespace {

struct TimerData;

}  // namespace

struct GlibRunLoop::Shared {
    GMainContext* context = nullptr;
    GMainLoop* mainLoop = nullptr;
    GSource* taskSource = nullptr;
    std::atomic<std::thread::id> loopThread{std::this_thread::get_id()};

    std::mutex mutex;
    std::deque<Task> tasks;
    std::vector<TimerData*> timers;
    // Sources of watched descriptors, each with a reference of ours.
    std::vector<GSource*> watches;

    // Removes the sources of timers that were cancelled (or have run), so
    // that they do not wake the context when they fall due.
    void sweepCancelledTimers();
    void runPostedTasks();
};

namespace {

// One delayed call: what its timeout source calls and frees.
struct TimerData {
    std::weak_ptr<GlibRunLoop::Shared> shared;
    base::TimerHandle handle;
    base::RunLoop::Task task;
    GSource* source = nullptr;  // not owned
};

void forgetTimer(TimerData* data) {
    if (auto shared = data->shared.lock()) {
        std::lock_guard lock(shared->mutex);
        auto& timers = shared->timers;
        timers.erase(std::remove(timers.begin(), timers.end(), data), timers.end());
    }
}

// The source that runs posted tasks: ready while the queue holds any. Each
// turn of the context first drops the sources of cancelled timers.
struct TaskSource {
    GSource base;
    GlibRunLoop::Shared* shared;
};

gboolean prepareTasks(GSource* source, gint* timeout) {
    auto* shared = reinterpret_cast<TaskSource*>(source)->shared;
    shared->sweepCancelledTimers();
    *timeout = -1;
    std::lock_guard lock(shared->mutex);
    return shared->tasks.empty() ? FALSE : TRUE;
}

gboolean checkTasks(GSource* source) {
    auto* shared = reinterpret_cast<TaskSource*>(source)->shared;
    std::lock_guard lock(shared->mutex);
    return shared->tasks.empty() ? FALSE : TRUE;
}

gboolean dispatchTasks(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<TaskSource*>(source)->shared->runPostedTasks();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs taskSourceFuncs = {prepareTasks, checkTasks, dispatchTasks, nullptr, nullptr, nullptr};

}  // namespace

void GlibRunLoop::Shared::sweepCancelledTimers() {
    std::vector<GSource*> dead;
    {
        std::lock_guard lock(mutex);
        for (TimerData* data : timers) {
            if (!data->handle.isPending()) {
                dead.push_back(g_source_ref(data->source));
            }
        }
    }
    // Outside the lock: destroying a source frees its data, which takes the lock.
    for (GSource* source : dead) {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

void GlibRunLoop::Shared::runPostedTasks() {
    // The tasks queued now run in order; those they post run at the next turn,
    // so that input and drawing get their turn in between.
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(tasks);
    }
    for (auto& task : batch) {
        task();
    }
}

GlibRunLoop::GlibRunLoop(GMainContext* context) : shared_(std::make_shared<Shared>()) {
    GMainContext* ctx = context != nullptr ? context : g_main_context_ref_thread_default();
    if (context != nullptr) {
        g_main_context_ref(ctx);
    }
    shared_->context = ctx;
    shared_->mainLoop = g_main_loop_new(ctx, FALSE);
    GSource* source = g_source_new(&taskSourceFuncs, sizeof(TaskSource));
    reinterpret_cast<TaskSource*>(source)->shared = shared_.get();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_name(source, "ridenear tasks");
    g_source_attach(source, ctx);
    shared_->taskSource = source;
}

GlibRunLoop::~GlibRunLoop() {
    std::vector<GSource*> timers;
    {
        std::lock_guard lock(shared_->mutex);
        for (TimerData* data : shared_->timers) {
            timers.push_back(g_source_ref(data->source));
        }
        shared_->tasks.clear();
        // Watches not cancelled by their owners: their sources go with the
        // loop (the handles' own cancel then finds them gone).
        timers.insert(timers.end(), shared_->watches.begin(), shared_->watches.end());
        shared_->watches.clear();
    }
    for (GSource* source : timers) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_source_destroy(shared_->taskSource);
    g_source_unref(shared_->taskSource);
    g_main_loop_unref(shared_->mainLoop);
    g_main_context_unref(shared_->context);
}

void GlibRunLoop::post(Task task) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(shared_->mutex);
        wasEmpty = shared_->tasks.empty();
        shared_->tasks.push_back(std::move(task));
    }
    // The loop's own thread sees the task at its next turn; another thread
    // wakes it from its poll.
    if (wasEmpty && !isOnLoopThread()) {
        g_main_context_wakeup(shared_->context);
    }
}

base::TimerHandle GlibRunLoop::postDelayed(base::Seconds delay, Task task) {
    base::TimerHandle handle = base::TimerHandle::create();
    // Whole milliseconds, rounded up: a call never runs early.
    const double ms = std::ceil(std::max(0.0, delay.count()) * 1000.0);
    const auto interval = static_cast<guint>(std::min(ms, static_cast<double>(std::numeric_limits<guint>::max())));
    auto* data = new TimerData{shared_, handle, std::move(task), nullptr};
    GSource* source = g_timeout_source_new(interval);
    data->source = source;
    g_source_set_name(source, "ridenear timer");
    g_source_set_callback(
        source,
        [](gpointer p) -> gboolean {
            auto* timer = static_cast<TimerData*>(p);
            if (claim(timer->handle)) {
                auto run = std::move(timer->task);
                timer->task = nullptr;
                run();
            }
            return G_SOURCE_REMOVE;
        },
        data,
        [](gpointer p) {
            auto* timer = static_cast<TimerData*>(p);
            forgetTimer(timer);
            delete timer;
        });
    {
        std::lock_guard lock(shared_->mutex);
        shared_->timers.push_back(data);
    }
    g_source_attach(source, shared_->context);
    g_source_unref(source);  // the context keeps it until it runs or is removed
    return handle;
}

namespace {

struct WatchData {
    base::RunLoop::FdCallback onReady;
    unsigned events = 0;
    bool active = true;
};

}  // namespace

base::FdWatch GlibRunLoop::watchFd(int fd, unsigned events, FdCallback onReady) {
    auto data = std::make_shared<WatchData>();
    data->onReady = std::move(onReady);
    data->events = events & (base::kFdRead | base::kFdWrite);
    GIOCondition condition = static_cast<GIOCondition>(G_IO_ERR | G_IO_HUP);
    if ((data->events & base::kFdRead) != 0) {
        condition = static_cast<GIOCondition>(condition | G_IO_IN);
    }
    if ((data->events & base::kFdWrite) != 0) {
        condition = static_cast<GIOCondition>(condition | G_IO_OUT);
    }
    GSource* source = g_unix_fd_source_new(fd, condition);
    g_source_set_name(source, "ridenear watch");
    g_source_set_callback(
        source,
        G_SOURCE_FUNC(+[](gint, GIOCondition ready, gpointer p) -> gboolean {
            // Kept alive through the call, even if the callback cancels.
            std::shared_ptr<WatchData> watch = *static_cast<std::shared_ptr<WatchData>*>(p);
            unsigned mask = 0;
            if ((ready & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) != 0) {
                mask = watch->events;
            }
            mask |= (ready & G_IO_IN) != 0 ? unsigned{base::kFdRead} : 0u;
            mask |= (ready & G_IO_OUT) != 0 ? unsigned{base::kFdWrite} : 0u;
            mask &= watch->events;
            if (watch->active && mask != 0) {
                watch->onReady(mask);
            }
            return G_SOURCE_CONTINUE;
        }),
        new std::shared_ptr<WatchData>(data),
        [](gpointer p) { delete static_cast<std::shared_ptr<WatchData>*>(p); });
    {
        std::lock_guard lock(shared_->mutex);
        shared_->watches.push_back(source);  // our reference
    }
    g_source_attach(source, shared_->context);
    return base::FdWatch::create([weakShared = std::weak_ptr<Shared>(shared_), data, source] {
        data->active = false;
        auto shared = weakShared.lock();
        if (!shared) {
            return;  // the loop removed it when it went away
        }
        {
            std::lock_guard lock(shared->mutex);
            auto& watches = shared->watches;
            auto it = std::find(watches.begin(), watches.end(), source);
            if (it == watches.end()) {
                return;
            }
            watches.erase(it);
        }
        g_source_destroy(source);
        g_source_unref(source);
    });
}

base::WallTime GlibRunLoop::now() const {
    return std::chrono::system_clock::now();
}

base::MonoTime GlibRunLoop::monotonicNow() const {
    return std::chrono::steady_clock::now();
}

bool GlibRunLoop::isOnLoopThread() const {
    return shared_->loopThread.load() == std::this_thread::get_id();
}

void GlibRunLoop::run() {
    shared_->loopThread = std::this_thread::get_id();
    g_main_context_push_thread_default(shared_->context);
    g_main_loop_run(shared_->mainLoop);
    g_main_context_pop_thread_default(shared_->context);
}

void GlibRunLoop::stop() {
    g_main_loop_quit(shared_->mainLoop);
}

GMainContext* GlibRunLoop::context() const {
    return shared_->context;
}

std::size_t GlibRunLoop::pendingTimers() const {
    std::lock_guard lock(shared_->mutex);
    return static_cast<std::size_t>(std::count_if(shared_->timers.begin(), shared_->timers.end(),
                                                  [](const TimerData* d) { return d->handle.isPending(); }));
}

}  // namespace ridenear::platform::native
