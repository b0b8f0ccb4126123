#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/DeviceSocialLogin.h"

namespace ridenear::ui {
class Window;
}
namespace ridenear::render {
class ScreenRenderer;
}

namespace ridenear::frontend {

// The desktop window: a GTK 4 application window with one drawing area that
// shows the kit's window, drawn by the renderer, at the size of the
// configured phone screen and scaled to the window with its aspect kept
// (letterboxed). GTK is the host only: it brings the window, the pointer,
// the keyboard with its input method, the clipboard, the file chooser and
// the desktop's handlers of addresses; every view is the kit's.
//
// The kit's window marks what must be drawn again; only then is that area
// drawn (into a kept picture of the screen) and the window shown anew, so
// an idle app draws nothing. Main thread only; the app's run loop must be
// the GLib main context GTK turns.
class DesktopWindow {
  public:
    struct Options {
        // The window's title before the badge count.
        std::string title = "ridenear";
        // When set, after each drawing the screen's text tree is written to
        // this file, after a first line "redraws: N" (for tests and tools).
        std::filesystem::path screenTextFile;
    };

    // Connects GTK to the display; false when it cannot be opened.
    static bool openDisplay();

    DesktopWindow(render::ScreenRenderer& renderer, Options options);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Runs the GTK application: `launch` is called once GTK is up and gives
    // the kit's window to show; returns when the user closes the window,
    // after `terminate` ran. The exit status.
    int run(const std::function<std::shared_ptr<ui::Window>()>& launch, const std::function<void()>& terminate);

    // What the host shows when social sign-in waits for the user to approve
    // this device elsewhere (for the host services).
    void showSocialPrompt(const std::optional<platform::native::DeviceLoginPrompt>& prompt);

    // How many times the kit's window was drawn (some part of it).
    unsigned long redrawCount() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ridenear::frontend
