#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/RunLoop.h"
#include "ui/Appearance.h"
#include "ui/Application.h"
#include "ui/Keyboard.h"

namespace ridenear::ui {

class View;
class Object;

// The kit's process-wide state: application, screen, device, keyboard,
// the layout pass, the running screen transition and what is shown above
// the screens (alerts, sheets, banners, overlays). It belongs to the main
// loop installed in the platform registry and is made anew when that loop
// changes (each test gets a fresh one with its own TestServices).
class Runtime {
  public:
    static Runtime& get();
    // Drops all state (for tests and the front end's restart).
    static void reset();
    ~Runtime();

    base::RunLoop& loop() const { return *loop_; }
    // Counts the runtimes made in this process (state keyed to one runtime checks it).
    unsigned long generation() const { return generation_; }
    Application& application() { return *application_; }
    Screen& screen() { return *screen_; }
    Device& device() { return *device_; }
    Keyboard& keyboard() { return *keyboard_; }
    Appearance& appearance() { return appearance_; }

    // Views whose layout is due run layoutSubviews at the next turn of the loop.
    void scheduleLayout(const std::shared_ptr<View>& view);
    void runLayoutPass();

    // One screen transition runs at a time: starting another first completes
    // the running one. `finish` runs after `duration` seconds, or on the next
    // turn of the loop when the duration is 0.
    void beginTransition(double duration, std::function<void()> finish);
    void completeTransition();
    bool isTransitionRunning() const { return static_cast<bool>(transitionFinish_); }

    // What is shown above the screens, oldest first.
    std::vector<std::shared_ptr<Object>>& overlays() { return overlays_; }

  private:
    explicit Runtime(std::shared_ptr<base::RunLoop> loop);

    std::shared_ptr<base::RunLoop> loop_;
    std::unique_ptr<Application> application_;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<Device> device_;
    std::unique_ptr<Keyboard> keyboard_;
    Appearance appearance_;
    std::vector<std::weak_ptr<View>> layoutQueue_;
    bool layoutScheduled_ = false;
    std::function<void()> transitionFinish_;
    base::ScopedTimer transitionTimer_;
    std::vector<std::shared_ptr<Object>> overlays_;
    unsigned long generation_ = 0;
};

// A value kept for the running runtime: it starts empty again when a new
// runtime is made (each test sees only its own).
template <typename T>
class RuntimeLocal {
  public:
    T& get() {
        const unsigned long current = Runtime::get().generation();
        if (generation_ != current) {
            generation_ = current;
            value_ = T{};
        }
        return value_;
    }

  private:
    T value_{};
    unsigned long generation_ = 0;
};

}  // namespace ridenear::ui
