/*
 * Installs an environment source for the UI kit that reads the installed host services afresh each
 * time it is called.
 */
#include "app/shell/KitServices.h"

#include "platform/Services.h"
#include "ui/Runtime.h"

namespace ridenear::app {

void handKitTheServices() {
    ui::Runtime::setEnvironmentSource([] {
        const auto& services = platform::services();
        return ui::RuntimeEnvironment{services.mainLoop, services.notifications, services.settings};
    });
}

}  // namespace ridenear::app
