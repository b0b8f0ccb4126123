#include "ui/Runtime.h"

#include "platform/Services.h"
#include "ui/View.h"

namespace ridenear::ui {

namespace {
std::unique_ptr<Runtime>& slot() {
    static std::unique_ptr<Runtime> runtime;
    return runtime;
}
}  // namespace

Runtime::Runtime(std::shared_ptr<base::RunLoop> loop)
    : loop_(std::move(loop)),
      application_(new Application()),
      screen_(new Screen()),
      device_(new Device()),
      keyboard_(new Keyboard()) {
    static unsigned long counter = 0;
    generation_ = ++counter;
}

Runtime::~Runtime() = default;

Runtime& Runtime::get() {
    auto& runtime = slot();
    const auto& loop = platform::services().mainLoop;
    if (!runtime || (loop && runtime->loop_ != loop)) {
        platform::mainLoop();  // a missing main loop is a programming error: named and fatal
        auto fresh = std::unique_ptr<Runtime>(new Runtime(loop));
        // Keep the old state alive until the new one is in place: its
        // objects may call back into the runtime while they go away.
        auto old = std::move(runtime);
        runtime = std::move(fresh);
        old.reset();
    }
    return *runtime;
}

Appearance& Appearance::shared() {
    return Runtime::get().appearance();
}

void Runtime::reset() {
    auto old = std::move(slot());
    old.reset();
}

void Runtime::scheduleLayout(const std::shared_ptr<View>& view) {
    layoutQueue_.push_back(view);
    if (layoutScheduled_) {
        return;
    }
    layoutScheduled_ = true;
    loop_->post([loop = std::weak_ptr<base::RunLoop>(loop_)] {
        if (!loop.lock()) {
            return;
        }
        auto& runtime = slot();
        if (runtime && runtime->loop_ == loop.lock()) {
            runtime->runLayoutPass();
        }
    });
}

void Runtime::runLayoutPass() {
    layoutScheduled_ = false;
    auto queue = std::move(layoutQueue_);
    layoutQueue_.clear();
    for (const auto& weak : queue) {
        if (auto view = weak.lock()) {
            view->layoutIfNeeded();
        }
    }
}

void Runtime::beginTransition(double duration, std::function<void()> finish) {
    completeTransition();
    transitionFinish_ = std::move(finish);
    auto done = [] {
        auto& runtime = slot();
        if (runtime) {
            runtime->completeTransition();
        }
    };
    if (duration > 0) {
        transitionTimer_ = loop_->postDelayed(base::Seconds(duration), done);
    } else {
        transitionTimer_ = loop_->postDelayed(base::Seconds(0), done);
    }
}

void Runtime::completeTransition() {
    transitionTimer_.cancel();
    if (auto finish = std::move(transitionFinish_)) {
        transitionFinish_ = nullptr;
        finish();
    }
}

}  // namespace ridenear::ui
