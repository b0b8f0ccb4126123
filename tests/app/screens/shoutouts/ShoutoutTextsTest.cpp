// Every text the shoutout screens look up is written in English and in
// Norwegian Bokmål.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/Localization.h"

namespace ridenear::app {
namespace {

TEST(ShoutoutTexts, EveryKeyHasAnEnglishAndANorwegianText) {
    // The path leads from the tests directory up one level, so the texts checked are the ones in
    // the resources tree.
    const std::filesystem::path strings =
        std::filesystem::path(RIDENEAR_TESTS_DIR) / ".." / "resources" / "strings";
    const char* const keys[] = {
        "create_shoutout_title",
        "create_shoutout_button_auto_fill",
        "create_shoutout_button_clear",
        "create_shoutout_button_post",
        "create_shoutout_content_placeholder",
        "create_shoutout_text_autofill_with_location",
        "create_shoutout_text_autofill_without_location",
        "comments_title",
        "comments_button_send",
        "comments_content_placeholder",
        "comments_alert_needs_to_log_in_title",
        "comments_alert_needs_to_log_in_button_close",
        "comments_cell_label_available_to",
        "comments_alert_show_map_directions",
        "comments_alert_show_map",
        "comments_alert_show_map_button_no",
        "comments_alert_show_map_button_yes",
        "generic_alert_button_close",
    };
    // Each language is loaded separately, and EXPECT is used so that every missing key in both
    // languages is reported in a single run.
    for (const char* language : {"en", "nb"}) {
        auto table = base::Localization::load(strings, language);
        for (const char* key : keys) {
            // An empty text counts as missing.
            EXPECT_FALSE(table->text(key).empty()) << language << ": " << key;
        }
        // The texts with a place take exactly one.
        for (const char* key :
             {"create_shoutout_text_autofill_with_location", "comments_cell_label_available_to"}) {
            const std::string text = table->text(key);
            // find and rfind give the same position only when there is exactly one placeholder. In
            // "%@ to %@" they give 0 and 6, so a second placeholder fails the check.
            EXPECT_NE(text.find("%@"), std::string::npos) << language << ": " << key;
            EXPECT_EQ(text.find("%@"), text.rfind("%@")) << language << ": " << key;
        }
    }
}

}  // namespace
}  // namespace ridenear::app
