/*
 * Offers the shared application's delegate as a screen host, or null when it isn't one.
 */
#include "app/screens/base/ScreenHost.h"

#include "ui/Application.h"

namespace ridenear::app {

ScreenHost* ScreenHost::current() {
    return dynamic_cast<ScreenHost*>(ui::Application::shared().delegate());
}

}  // namespace ridenear::app
