// The kit's tests run on the services each test installs (TestServices):
// the kit is handed their main loop, notification centre and settings.

#include "platform/Services.h"
#include "ui/Runtime.h"

namespace {

const bool kHanded = [] {
    ridenear::ui::Runtime::setEnvironmentSource([] {
        const auto& services = ridenear::platform::services();
        return ridenear::ui::RuntimeEnvironment{services.mainLoop, services.notifications, services.settings};
    });
    return true;
}();

}  // namespace
