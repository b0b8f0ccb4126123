#pragma once

#include <filesystem>

namespace ridenear::base {

// Where a run keeps its files. With a profile directory (the `--profile DIR`
// option or RIDENEAR_PROFILE) everything lives under it; otherwise the XDG
// base directories of the user are used.
struct Paths {
    std::filesystem::path data;    // secrets and user data
    std::filesystem::path config;  // preferences and config.json
    std::filesystem::path cache;   // downloaded pictures

    static Paths forProfile(const std::filesystem::path& profile);
    // RIDENEAR_PROFILE when set and not empty, else XDG_DATA_HOME,
    // XDG_CONFIG_HOME and XDG_CACHE_HOME (with their HOME-based defaults),
    // each followed by "ridenear".
    static Paths fromEnvironment();
};

// The folder with the app's texts, pictures and sounds: RIDENEAR_RESOURCES
// when set, else the source tree's resources folder.
std::filesystem::path resourceDir();

}  // namespace ridenear::base
