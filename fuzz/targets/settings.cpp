// The settings file (config.json) and its typed getters.
#include <chrono>

#include "base/Settings.h"
#include "support/FuzzTarget.h"
#include "support/Scratch.h"

RIDENEAR_FUZZ_TARGET(settings) {
    using ridenear::base::Settings;
    using ridenear::base::SettingsError;
    const auto file = ridenear::fuzz::scratchDir() / "config.json";
    ridenear::fuzz::writeFile(file, ridenear::fuzz::textOf(data, size));
    try {
        // Besides the written file, load gets one environment override, which must win over
        // whatever the file holds for service.baseUrl, as the check after the loop requires.
        const Settings settings = Settings::load(file, {{"RIDENEAR_SERVICE_BASE_URL", "http://127.0.0.1:1"}});
        // Every getter is tried on each of a fixed set of keys; a SettingsError from any one call
        // is swallowed there, so it does not stop the others, while any other exception escapes
        // the target.
        for (const char* key : {"service.baseUrl", "analytics.trackingId", "a", "x", "timeout", "flag"}) {
            try {
                (void)settings.getString(key);
                (void)settings.findString(key);
            } catch (const SettingsError&) {
            }
            try {
                (void)settings.getInt(key, 0);
            } catch (const SettingsError&) {
            }
            try {
                (void)settings.getDouble(key, 0);
            } catch (const SettingsError&) {
            }
            try {
                (void)settings.getBool(key, false);
            } catch (const SettingsError&) {
            }
            try {
                (void)settings.getSeconds(key, std::chrono::seconds(1));
            } catch (const SettingsError&) {
            }
        }
        FUZZ_CHECK(settings.getString("service.baseUrl") == "http://127.0.0.1:1");
    } catch (const SettingsError& e) {
        // A file that cannot be loaded must throw a SettingsError whose message names config.json.
        FUZZ_CHECK(std::string_view(e.what()).find("config.json") != std::string_view::npos);
    }
    return 0;
}
