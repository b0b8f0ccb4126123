/*
 * Checks the reference helpers with tables. One helper pulls the pid out of a reference string,
 * one tells shoutout references from other kinds, and one builds a thread reference from an id and
 * a numeric type. A round trip runs a built reference back through the other two.
 */
#include "app/helpers/ReferenceParser.h"

#include <gtest/gtest.h>

namespace ridenear::app {
namespace {

TEST(ReferenceParserTest, PidIsThePartAfterTheLastSlash) {
    // Each row pairs an input with the pid expected from it. Input with nothing after the last
    // slash yields an empty string, and a missing input passes through as nullopt.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"shoutout/abc", "abc"},
        {"/shoutout/abc", "abc"},
        {"abc", "abc"},
        {"user/abc", "abc"},
        {"shoutout/", ""},
        {"a/b/c", "c"},
        {"", ""},
        {"/", ""},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [reference, pid] : cases) {
        // value_or only labels the failing row, so the nullopt case still prints something.
        EXPECT_EQ(ReferenceParser::parsePidFromReference(reference), pid) << reference.value_or("(none)");
    }
}

TEST(ReferenceParserTest, ShoutoutReferences) {
    // Only a lower-case "shoutout/" at the very start counts, with or without one leading slash. A
    // plural, a capital, the bare word, or the prefix further along the string all count as not a
    // shoutout.
    const std::pair<const char*, bool> cases[] = {
        {"shoutout/abc", true},  {"/shoutout/abc", true}, {"user/abc", false}, {"shoutouts/abc", false},
        {"Shoutout/abc", false}, {"shoutout", false},     {"", false},         {"x/shoutout/abc", false},
    };
    for (const auto& [reference, isShoutout] : cases) {
        EXPECT_EQ(ReferenceParser::isReferenceForShoutout(reference), isShoutout) << reference;
    }
}

TEST(ReferenceParserTest, BuildsReferencesByType) {
    // Type 0 builds a shoutout reference, and the other types tried here, including a negative
    // one, build a user reference.
    EXPECT_EQ(ReferenceParser::buildThreadPid("7", 0), "shoutout/7");
    EXPECT_EQ(ReferenceParser::buildThreadPid("abc", 1), "user/abc");
    EXPECT_EQ(ReferenceParser::buildThreadPid("abc", -3), "user/abc");
    // Round trip: a built shoutout reference is recognized, and parsing it gives the id back.
    const auto built = ReferenceParser::buildThreadPid("abc", 0);
    EXPECT_TRUE(ReferenceParser::isReferenceForShoutout(built));
    EXPECT_EQ(ReferenceParser::parsePidFromReference(built), "abc");
}

}  // namespace
}  // namespace ridenear::app
