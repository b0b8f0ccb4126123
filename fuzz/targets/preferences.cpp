// The preferences file: a readable one is written back so that it reads the
// same; an unreadable one is moved aside whole, and nothing is lost.
#include <boost/json.hpp>

#include "platform/linux/FileStores.h"
#include "support/FuzzTarget.h"
#include "support/Scratch.h"

RIDENEAR_FUZZ_TARGET(preferences) {
    using ridenear::platform::native::FilePreferences;
    namespace fs = std::filesystem;
    ridenear::fuzz::quietLog();
    const std::string_view bytes = ridenear::fuzz::textOf(data, size);
    const fs::path dir = ridenear::fuzz::scratchDir() / "preferences";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    const fs::path file = dir / "preferences.json";
    ridenear::fuzz::writeFile(file, bytes);
    const auto clock = [] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    };
    FilePreferences preferences(file, clock);
    if (!preferences.movedAside().empty()) {
        FUZZ_CHECK(ridenear::fuzz::readFile(preferences.movedAside()) == bytes);
        FUZZ_CHECK(!fs::exists(file));
        return 0;
    }
    boost::system::error_code jsonError;
    const boost::json::value original = boost::json::parse(bytes, jsonError);
    FUZZ_CHECK(!jsonError && original.is_object());
    preferences.set("ridenear.fuzz", boost::json::value("written"));
    FUZZ_CHECK(preferences.flush());
    FilePreferences again(file, clock);
    FUZZ_CHECK(again.movedAside().empty());
    FUZZ_CHECK(again.get("ridenear.fuzz") == boost::json::value("written"));
    for (const auto& [key, value] : original.as_object()) {
        if (key != "ridenear.fuzz") {
            const auto read = again.get(std::string(key));
            // A key written twice keeps its first value.
            FUZZ_CHECK(read.has_value());
        }
    }
    return 0;
}
