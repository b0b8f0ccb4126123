// Every text key the profile screens name is written in English and Bokmål.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "base/Localization.h"

namespace ridenear::app {
namespace {

TEST(ProfileScreenTexts, EveryKeyTheProfileScreensNameIsWrittenInEnglishAndNorwegian) {
    namespace fs = std::filesystem;
    const fs::path resources(RIDENEAR_RESOURCE_DIR);
    const auto en = base::Localization::load(resources / "strings", "en");
    const auto nb = base::Localization::load(resources / "strings", "nb");
    // Keys are named in many ways (conditions, tables), so every quoted text
    // that looks like one of their keys counts.
    const std::regex key(
        R"re("((?:person_details|edit_profile|edit_vehicle|profile_ad|generic)_[a-z0-9_]+|_Give rating)")re");
    std::set<std::string> keys;
    for (const auto& entry :
         fs::directory_iterator(resources / ".." / "src" / "app" / "screens" / "profiles")) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), key), end; it != end; ++it) {
            keys.insert((*it)[1]);
        }
    }
    EXPECT_GE(keys.size(), 60u);
    for (const auto& k : keys) {
        EXPECT_FALSE(en->text(k).empty()) << k;
        EXPECT_FALSE(nb->text(k).empty()) << k;
    }
}

}  // namespace
}  // namespace ridenear::app
