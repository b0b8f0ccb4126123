/*
 * Starts the app in a desktop window. It checks that a display is named, opens it through GTK, and
 * installs the host services with a GLib run loop and a callback that shows social-login prompts
 * in the window. It then runs the window until it closes. The app is created inside the window's
 * launch callback and is released before the host services are removed. Any failure before the
 * window runs is reported on err, with a hint about running without a window, and returns status
 * 1.
 */
#include "frontend/Desktop.h"

#include <cstdlib>
#include <memory>
#include <ostream>

#include "frontend/AppRun.h"
#include "frontend/DesktopWindow.h"
#include "frontend/HostServices.h"
#include "frontend/WindowTestScreen.h"
#include "platform/linux/GlibRunLoop.h"
#include "render/ScreenRenderer.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace ridenear::frontend {

namespace {

// An empty value is treated the same as an unset variable.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

constexpr const char* kHeadlessHint =
    "run without a window with `ridenear shot FILE.png`, `ridenear shot --text` or `ridenear script FILE`";

}  // namespace

int runDesktop(std::ostream& /*out*/, std::ostream& err) {
    // Checked before GTK is touched, so a missing display gives this message and status 1 instead
    // of a GTK failure.
    if (environment("DISPLAY") == nullptr && environment("WAYLAND_DISPLAY") == nullptr) {
        err << "ridenear: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
            << kHeadlessHint << '\n';
        return 1;
    }
    if (!DesktopWindow::openDisplay()) {
        // When both variables are set, the Wayland name is the one reported.
        const char* name = environment("WAYLAND_DISPLAY") != nullptr ? environment("WAYLAND_DISPLAY")
                                                                        : environment("DISPLAY");
        err << "ridenear: the display " << name << " cannot be opened; " << kHeadlessHint << '\n';
        return 1;
    }
    // One loop: the GLib main context that GTK turns runs the app's tasks,
    // timers and completions too.
    auto loop = std::make_shared<platform::native::GlibRunLoop>();
    // Declared before desktop, which keeps a reference to it, so the renderer outlives the window.
    render::ScreenRenderer renderer;
    DesktopWindow::Options options;
    if (const char* file = environment("RIDENEAR_SCREEN_TEXT_FILE")) {
        options.screenTextFile = file;
    }
    DesktopWindow desktop(renderer, options);
    std::string error;
    // The prompt callback captures desktop by reference. That stays valid because desktop lives
    // until after uninstallHostServices.
    if (!installHostServices(
            loop, [&desktop](const auto& prompt) { desktop.showSocialPrompt(prompt); }, error)) {
        err << "ridenear: " << error << '\n';
        return 1;
    }
    std::unique_ptr<AppRun> run;
    // The first callback runs when GTK activates the application: it installs the renderer, then
    // creates and launches the app, and returns the app's window for display. The second callback
    // runs when the window ends.
    const int status = desktop.run(
        [&] {
            renderer.install();
            run = std::make_unique<AppRun>();
            run->launch();
            // Setting RIDENEAR_WINDOW_TEST_SCREEN replaces the launched root screen with the
            // window test screen.
            if (environment("RIDENEAR_WINDOW_TEST_SCREEN") != nullptr) {
                run->window()->setRootViewController(makeWindowTestScreen());
            }
            return run->window();
        },
        [] {
            // The app is sent to the background before it is terminated.
            ui::Application& application = ui::Application::shared();
            application.enterBackground();
            application.terminate();
        });
    // The app is released before the host services it uses. run is still null if the launch
    // callback never ran.
    run.reset();
    uninstallHostServices();
    return status;
}

}  // namespace ridenear::frontend
