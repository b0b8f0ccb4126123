#pragma once

#include <memory>

namespace ridenear::ui {
class ViewController;
}

namespace ridenear::frontend {

// A small screen for checking the desktop window from outside (shown
// instead of the app's first screen when RIDENEAR_WINDOW_TEST_SCREEN is set):
// a name field, a "Greet" button and a line that answers "Hello, NAME!";
// the return key greets too, and a second field takes Tab.
std::shared_ptr<ui::ViewController> makeWindowTestScreen();

}  // namespace ridenear::frontend
