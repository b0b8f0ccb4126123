/*
 * Resolves where a run keeps data, config and cache: a profile directory yields three subfolders
 * under it, otherwise each XDG variable or a folder under HOME gets a ridenear subfolder.
 */
#include "base/Paths.h"

#include <cstdlib>
#include <string>

namespace ridenear::base {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::filesystem::path xdg(const char* variable, const char* fallbackUnderHome) {
    std::string value = env(variable);
    // An empty or relative value is ignored; e.g. XDG_DATA_HOME=rel gives
    // HOME/.local/share/ridenear.
    if (!value.empty() && std::filesystem::path(value).is_absolute()) {
        return std::filesystem::path(value) / "ridenear";
    }
    std::string home = env("HOME");
    if (home.empty()) {
        // Without HOME the defaults fall under /tmp, e.g. /tmp/.cache/ridenear.
        home = "/tmp";
    }
    return std::filesystem::path(home) / fallbackUnderHome / "ridenear";
}

}  // namespace

Paths Paths::forProfile(const std::filesystem::path& profile) {
    return Paths{profile / "data", profile / "config", profile / "cache"};
}

Paths Paths::fromEnvironment() {
    std::string profile = env("RIDENEAR_PROFILE");
    if (!profile.empty()) {
        // A relative profile is made absolute against the current directory at the time of this
        // call.
        return forProfile(std::filesystem::absolute(profile));
    }
    return Paths{xdg("XDG_DATA_HOME", ".local/share"), xdg("XDG_CONFIG_HOME", ".config"),
                 xdg("XDG_CACHE_HOME", ".cache")};
}

std::filesystem::path resourceDir() {
    std::string dir = env("RIDENEAR_RESOURCES");
    if (!dir.empty()) {
        return dir;
    }
    return RIDENEAR_RESOURCE_DIR;
}

}  // namespace ridenear::base
