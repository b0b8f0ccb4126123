/*
 * Keeps one process-wide Runtime in a static slot, built by `get` from whatever the environment
 * source returns, and rebuilt when that source reports a different main loop. Views that animate
 * are listed weakly, and one display link redraws their windows each frame until no listed layer
 * has animations left. Layout requests are batched into a single task posted to the loop, and
 * transitions allow one pending finish callback at a time. Callbacks reach the runtime through the
 * slot, not through `this`, so they do nothing after it has been replaced or reset.
 */
#include "ui/Runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ui/Animation.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ridenear::ui {

namespace {
[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "fatal: %s\n", what);
    std::abort();
}

std::unique_ptr<Runtime>& slot() {
    static std::unique_ptr<Runtime> runtime;
    return runtime;
}

std::function<RuntimeEnvironment()>& source() {
    static std::function<RuntimeEnvironment()> fn;
    return fn;
}

// With no source installed, an empty environment is returned, and it has no loop; `get` then
// aborts if no runtime exists yet.
RuntimeEnvironment currentEnvironment() {
    const auto& fn = source();
    return fn ? fn() : RuntimeEnvironment{};
}
}  // namespace

void Runtime::setEnvironmentSource(std::function<RuntimeEnvironment()> fn) {
    source() = std::move(fn);
}

bool Runtime::hasLoop() {
    return static_cast<bool>(currentEnvironment().loop);
}

base::NotificationCenter& Runtime::notifications() const {
    if (!env_.notifications) {
        fatal("the UI kit was given no notification centre");
    }
    return *env_.notifications;
}

Runtime::Runtime(RuntimeEnvironment env)
    : env_(std::move(env)),
      application_(new Application()),
      screen_(new Screen(env_.settings.get())),
      device_(new Device()),
      keyboard_(new Keyboard()) {
    // The counter is shared by every Runtime ever built, so each new runtime gets a higher
    // generation than the previous one.
    static unsigned long counter = 0;
    generation_ = ++counter;
}

Runtime::~Runtime() {
    if (animationLink_) {
        animationLink_->invalidate();
    }
}

void Runtime::noteAnimating(const std::shared_ptr<View>& view) {
    if (!view) {
        return;
    }
    // Each view is listed once. An expired entry locks to null and never matches the non-null
    // `view`.
    const bool known = std::any_of(animating_.begin(), animating_.end(),
                                   [&](const std::weak_ptr<View>& w) { return w.lock() == view; });
    if (!known) {
        animating_.push_back(view);
    }
    if (auto* window = view->window()) {
        window->invalidateAll();
    }
    // One link serves all animating views. It is created for the first one and removed by
    // `animationFrame` once none animate.
    if (!animationLink_) {
        animationLink_ = DisplayLink::create([](DisplayLink&) {
            if (auto& runtime = slot()) {
                runtime->animationFrame();
            }
        });
        animationLink_->addToRunLoop();
    }
}

void Runtime::animationFrame() {
    std::vector<Window*> windows;
    std::vector<std::weak_ptr<View>> still;
    for (const auto& weak : animating_) {
        auto view = weak.lock();
        if (!view) {
            continue;
        }
        if (auto* window = view->window(); window && std::find(windows.begin(), windows.end(), window) == windows.end()) {
            windows.push_back(window);
        }
        // A view whose layer has no animations left is dropped after this frame's redraw.
        if (view->layer().hasAnimations()) {
            still.push_back(weak);
        }
    }
    // Each window with an animating view is drawn again (a view whose last
    // animation just ended is drawn once more at its final place).
    for (auto* window : windows) {
        window->invalidateAll();
    }
    animating_ = std::move(still);
    if (animating_.empty() && animationLink_) {
        animationLink_->invalidate();
        animationLink_.reset();
    }
}

Runtime& Runtime::get() {
    auto& runtime = slot();
    RuntimeEnvironment env = currentEnvironment();
    // A runtime is built when none exists, or when the source gives a loop other than the one the
    // current runtime was built with. An environment without a loop keeps the existing runtime.
    if (!runtime || (env.loop && runtime->env_.loop != env.loop)) {
        if (!env.loop) {
            fatal("the UI kit was given no main loop");
        }
        auto fresh = std::unique_ptr<Runtime>(new Runtime(std::move(env)));
        // Keep the old state alive until the new one is in place: its
        // objects may call back into the runtime while they go away.
        auto old = std::move(runtime);
        runtime = std::move(fresh);
        old.reset();
    }
    return *runtime;
}

Runtime* Runtime::current() {
    return slot().get();
}

Appearance& Appearance::shared() {
    return Runtime::get().appearance();
}

void Runtime::reset() {
    // The runtime is moved out first, so the slot is already empty while the old runtime is
    // destroyed.
    auto old = std::move(slot());
    old.reset();
}

void Runtime::scheduleLayout(const std::shared_ptr<View>& view) {
    layoutQueue_.push_back(view);
    // Requests pile up in the queue, and only the first one since the last pass posts a task.
    if (layoutScheduled_) {
        return;
    }
    layoutScheduled_ = true;
    env_.loop->post([loop = std::weak_ptr<base::RunLoop>(env_.loop)] {
        if (!loop.lock()) {
            return;
        }
        auto& runtime = slot();
        // The task runs the pass only if the runtime in the slot still uses the loop it was posted
        // to; a runtime rebuilt for another loop is left alone.
        if (runtime && runtime->env_.loop == loop.lock()) {
            runtime->runLayoutPass();
        }
    });
}

void Runtime::runLayoutPass() {
    layoutScheduled_ = false;
    // The queue is taken and the flag cleared first, so a view that schedules layout during the
    // pass lands in a new queue with a new posted task.
    auto queue = std::move(layoutQueue_);
    layoutQueue_.clear();
    for (const auto& weak : queue) {
        if (auto view = weak.lock()) {
            view->layoutIfNeeded();
        }
    }
}

void Runtime::beginTransition(double duration, std::function<void()> finish) {
    // An unfinished transition is completed before the new one starts, so only one finish is ever
    // pending.
    completeTransition();
    transitionFinish_ = std::move(finish);
    auto done = [] {
        auto& runtime = slot();
        if (runtime) {
            runtime->completeTransition();
        }
    };
    if (duration > 0) {
        transitionTimer_ = env_.loop->postDelayed(base::Seconds(duration), done);
    } else {
        transitionTimer_ = env_.loop->postDelayed(base::Seconds(0), done);
    }
}

void Runtime::completeTransition() {
    transitionTimer_.cancel();
    // The callback is moved out before it runs, so a finish that begins another transition does
    // not run itself twice.
    if (auto finish = std::move(transitionFinish_)) {
        transitionFinish_ = nullptr;
        finish();
    }
}

}  // namespace ridenear::ui
