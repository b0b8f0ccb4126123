#include "frontend/Desktop.h"

#include <cstdlib>
#include <ostream>

#include "app/session/SessionStorage.h"
#include "base/AsioRunLoop.h"
#include "base/Localization.h"
#include "base/Settings.h"
#include "frontend/AppRun.h"
#include "frontend/HostServices.h"
#include "platform/Services.h"

namespace ridenear::frontend {

namespace {

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::string replaceObject(std::string text, const std::string& value) {
    if (auto at = text.find("%@"); at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

}  // namespace

int runDesktop(std::ostream& out, std::ostream& err) {
    if (!hasDisplay()) {
        err << "ridenear: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
               "run without a window with `ridenear shot FILE.png`, `ridenear shot --text` or "
               "`ridenear script FILE`\n";
        return 1;
    }
    auto loop = std::make_shared<base::AsioRunLoop>();
    std::string error;
    if (!installHostServices(loop, nullptr, error)) {
        err << "ridenear: " << error << '\n';
        return 1;
    }
    {
        AppRun run;
        run.launch();
        const auto& services = platform::services();
        out << "ridenear 0.1.0\n";
        out << "profile data:   " << services.paths.data.string() << '\n';
        out << "profile config: " << services.paths.config.string() << '\n';
        out << "service:        " << services.settings->getString("service.baseUrl", "(not set)") << '\n';
        if (app::SessionStorage::hasSession()) {
            auto person = app::SessionStorage::getPerson();
            out << replaceObject(base::localized("Signed in as %@"),
                                 person->realNameOrUsername().value_or(person->pid().value_or("")))
                << '\n';
        } else {
            out << base::localized("Not signed in") << '\n';
        }
        out << "The desktop window is not built yet; use `ridenear shot` or `ridenear script`.\n";
    }
    uninstallHostServices();
    return 0;
}

}  // namespace ridenear::frontend
