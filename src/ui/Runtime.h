#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/RunLoop.h"
#include "base/Settings.h"
#include "ui/Appearance.h"
#include "ui/Application.h"
#include "ui/Keyboard.h"

namespace ridenear::ui {

class View;
class Object;
class DisplayLink;

namespace animation_blocks {
struct Context;
}
// The animation blocks being run (innermost last) and whether blocks animate.
struct AnimationBlockState {
    std::vector<animation_blocks::Context*> contexts;
    bool enabled = true;
};

// What the kit runs on: the main run loop, the default notification centre
// and the settings (which may be absent). The app hands them over.
struct RuntimeEnvironment {
    std::shared_ptr<base::RunLoop> loop;
    std::shared_ptr<base::NotificationCenter> notifications;
    std::shared_ptr<const base::Settings> settings;
};

// The kit's process-wide state: application, screen, device, keyboard,
// the layout pass, the running screen transition and what is shown above
// the screens (alerts, sheets, banners, overlays). It is made with the
// environment the app hands over, and made anew when the environment's run
// loop changes (each test gets a fresh one with its own services).
class Runtime {
  public:
    // Where the kit finds its environment: asked whenever the runtime is
    // reached, so that a new main loop gives a new runtime.
    static void setEnvironmentSource(std::function<RuntimeEnvironment()> source);
    // Whether the environment has a main loop now.
    static bool hasLoop();
    // The runtime; a missing environment or main loop is a programming
    // error, named and fatal.
    static Runtime& get();
    // The runtime if one is running, without making one.
    static Runtime* current();
    // Drops all state (for tests and the front end's restart).
    static void reset();
    ~Runtime();

    base::RunLoop& loop() const { return *env_.loop; }
    // The default notification centre (fatal when the app handed none).
    base::NotificationCenter& notifications() const;
    // The settings, none when the app has none.
    const base::Settings* settings() const { return env_.settings.get(); }
    // Counts the runtimes made in this process (state keyed to one runtime checks it).
    unsigned long generation() const { return generation_; }
    Application& application() { return *application_; }
    Screen& screen() { return *screen_; }
    Device& device() { return *device_; }
    Keyboard& keyboard() { return *keyboard_; }
    Appearance& appearance() { return appearance_; }
    AnimationBlockState& animationBlocks() { return animationBlocks_; }

    // Views whose layout is due run layoutSubviews at the next turn of the loop.
    void scheduleLayout(const std::shared_ptr<View>& view);
    void runLayoutPass();

    // One screen transition runs at a time: starting another first completes
    // the running one. `finish` runs after `duration` seconds, or on the next
    // turn of the loop when the duration is 0.
    void beginTransition(double duration, std::function<void()> finish);
    void completeTransition();
    bool isTransitionRunning() const { return static_cast<bool>(transitionFinish_); }

    // A view's layer started an animation: the window is drawn again on
    // every frame of the display link while any animation runs, and once
    // more when the last one ends.
    void noteAnimating(const std::shared_ptr<View>& view);
    bool isAnimating() const { return static_cast<bool>(animationLink_); }

    // What is shown above the screens, oldest first.
    std::vector<std::shared_ptr<Object>>& overlays() { return overlays_; }

  private:
    explicit Runtime(RuntimeEnvironment env);
    void animationFrame();

    RuntimeEnvironment env_;
    std::unique_ptr<Application> application_;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<Device> device_;
    std::unique_ptr<Keyboard> keyboard_;
    Appearance appearance_;
    AnimationBlockState animationBlocks_;
    std::vector<std::weak_ptr<View>> layoutQueue_;
    bool layoutScheduled_ = false;
    std::function<void()> transitionFinish_;
    base::ScopedTimer transitionTimer_;
    std::vector<std::shared_ptr<Object>> overlays_;
    std::vector<std::weak_ptr<View>> animating_;
    std::shared_ptr<DisplayLink> animationLink_;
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
