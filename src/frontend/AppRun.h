#pragma once

#include <memory>

namespace ridenear::app {
class AppDelegate;
}
namespace ridenear::ui {
class Window;
}

namespace ridenear::frontend {

// One run of the app inside a host: the application delegate, its window
// the size of the configured screen, the launch, and the first screen.
// The host services must be installed first.
class AppRun {
  public:
    AppRun();
    ~AppRun();
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    // Launches the app as the phone would and shows the root screen.
    void launch();
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    const std::shared_ptr<app::AppDelegate>& delegate() const { return delegate_; }

  private:
    std::shared_ptr<app::AppDelegate> delegate_;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace ridenear::frontend
