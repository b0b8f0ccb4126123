#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace ridenear::base {

// The handle of one asynchronous operation: keeping it keeps the operation
// wanted; destroying it cancels the operation, after which the operation's
// completion never runs. A caller that wants the operation to run to its
// end without keeping a handle says so with `detach()`.
//
//     _lookup = geocoder.reverseGeocodeLocation(position, [this](...) { ... });
//     ...
//     _lookup = {};                  // cancelled: the completion will not run
//     geocoder.reverseGeocodeLocation(...).detach();   // fire and forget
//
// An operation hands out a handle made from its own cancel function. That
// function runs at most once, on the thread that cancels (the operations of
// the app are cancelled on the main loop, where their completions also run,
// so "cancelled" and "called back" never overlap). It must not throw.
//
// Move-only. Assigning a handle to another cancels the operation the target
// held. An empty handle (default-made, moved from, cancelled or detached)
// holds nothing and cancelling it does nothing.
class [[nodiscard]] Cancellable {
  public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Cancellable(Cancellable&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    // Cancels the operation (once) and empties the handle.
    void cancel() {
        if (auto cancel = std::exchange(cancel_, nullptr)) {
            cancel();
        }
    }
    // Lets the operation run to its end, completion included, and empties
    // the handle.
    void detach() { cancel_ = nullptr; }
    // True while the handle holds an operation it can still cancel (whether
    // or not that operation has finished meanwhile).
    bool isActive() const { return static_cast<bool>(cancel_); }
    explicit operator bool() const { return isActive(); }

  private:
    std::function<void()> cancel_;
};

// The other half of a handle, for operations that do their work elsewhere
// (a worker thread, another process): a flag that the handle raises when it
// cancels, which the work checks before it does what has become useless and
// before it calls back. Copies share the flag; safe from any thread.
class CancellationFlag {
  public:
    CancellationFlag() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

    bool isCancelled() const { return cancelled_->load(std::memory_order_acquire); }
    void cancel() const { cancelled_->store(true, std::memory_order_release); }

    // A handle whose cancelling raises this flag and then runs `alsoOnCancel`
    // (for releasing what the operation holds, such as its completion).
    Cancellable handle(std::function<void()> alsoOnCancel = {}) const {
        return Cancellable([flag = *this, also = std::move(alsoOnCancel)] {
            flag.cancel();
            if (also) {
                also();
            }
        });
    }

  private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace ridenear::base
