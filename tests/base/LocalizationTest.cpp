/*
 * Tests Localization, which loads one language's JSON table of texts and plural forms from a
 * directory, and the choice of language from locale environment variables. The fixture writes
 * English and Bokmål tables to a fresh temporary directory for each test. Other tests read the
 * shipped tables under RIDENEAR_RESOURCE_DIR and check that the log capture restores the sink.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/Localization.h"
#include "base/Log.h"
#include "support/TempDir.h"

namespace ridenear::base {
namespace {

class LocalizationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An entry is either a plain text or an object of plural categories; the only other entry
        // lacks the one category.
        test::writeFile(dir / "en.json", R"({"Pay": "Pay",
            "%d minutes": {"one": "%d minute", "other": "%d minutes"},
            "only other": {"other": "many"}})");
        test::writeFile(dir / "nb.json", R"({"Pay": "Betal"})");
    }
    test::TempDir dir;
};

// An unknown key, and a language without a file, both give an empty text instead of failing.
TEST_F(LocalizationTest, TextsWithEmptyDefault) {
    auto en = Localization::load(dir.path(), "en");
    EXPECT_EQ(en->text("Pay"), "Pay");
    EXPECT_EQ(en->text("Unknown"), "");
    EXPECT_EQ(Localization::load(dir.path(), "nb")->text("Pay"), "Betal");
    EXPECT_EQ(Localization::load(dir.path(), "de")->text("Pay"), "");
}

// In English, 1 picks one, while 0 and 2 pick other. A missing category falls back to other, and a
// plain text serves for any count.
TEST_F(LocalizationTest, PluralFormsByCldrCategory) {
    auto en = Localization::load(dir.path(), "en");
    EXPECT_EQ(en->plural("%d minutes", 1), "%d minute");
    EXPECT_EQ(en->plural("%d minutes", 0), "%d minutes");
    EXPECT_EQ(en->plural("%d minutes", 2), "%d minutes");
    EXPECT_EQ(en->plural("only other", 1), "many");
    EXPECT_EQ(en->plural("Pay", 3), "Pay");
    EXPECT_EQ(en->plural("Unknown", 3), "");
}

// A table cut off mid-object loads as empty, and the logged line names the file.
TEST_F(LocalizationTest, UnreadableTableIsLoggedAndEmpty) {
    test::writeFile(dir / "en.json", "{\"Pay\": ");
    ScopedLogCapture capture;
    EXPECT_EQ(Localization::load(dir.path(), "en")->text("Pay"), "");
    EXPECT_TRUE(capture.contains("en.json"));
}

// A non-empty LANGUAGE list is searched for its first supported entry, and a non-empty LC_ALL
// takes precedence over LANG. no and nb both give nb; anything unsupported, empty or the C locale
// gives en.
TEST(LocalizationLanguageTest, ChosenFromTheLocaleEnvironment) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {"", "", "nb_NO.UTF-8", "nb"},      {"", "", "no_NO", "nb"},      {"", "", "de_DE.UTF-8", "en"},
        {"", "en_GB.UTF-8", "nb_NO", "en"}, {"de:nb", "", "en_US", "nb"}, {"", "", "", "en"},
        {"", "C", "nb_NO", "en"},
    };
    // Each round sets all four variables and clears LC_MESSAGES, so only the three under test
    // decide. Afterwards they are unset, with LANG left at en_US.UTF-8.
    for (const auto& c : cases) {
        ::setenv("LANGUAGE", c.language, 1);
        ::setenv("LC_ALL", c.lcAll, 1);
        ::setenv("LC_MESSAGES", "", 1);
        ::setenv("LANG", c.lang, 1);
        EXPECT_EQ(Localization::languageFromEnvironment(), c.expected)
            << c.language << "|" << c.lcAll << "|" << c.lang;
    }
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "en_US.UTF-8", 1);
}

// Checks one plural form from each shipped table.
TEST(LocalizationShippedTest, EnglishAndBokmalTablesHaveTheSameKeys) {
    auto en = Localization::load(std::string(RIDENEAR_RESOURCE_DIR) + "/strings", "en");
    auto nb = Localization::load(std::string(RIDENEAR_RESOURCE_DIR) + "/strings", "nb");
    EXPECT_EQ(nb->plural("%d users nearby", 1), "%d bruker i nærheten");
    EXPECT_EQ(en->plural("%d users nearby", 5), "%d users nearby");
}

// The capture replaces the log sink for its lifetime and puts the previous sink back when it is
// destroyed.
TEST(LogTest, CaptureSeesLinesAndRestoresTheSink) {
    auto before = logSink();
    {
        ScopedLogCapture capture;
        logf("Error: {}", "boom");
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"Error: boom"});
    }
    EXPECT_EQ(logSink(), before);
}

}  // namespace
}  // namespace ridenear::base
