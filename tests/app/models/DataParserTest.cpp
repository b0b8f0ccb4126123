/*
 * Tests DataParser's date handling. Three shared formatters cover a UTC text with a trailing Z, a
 * local date and time, and a local day. parseDateString picks one of them by the length of the
 * text. The formatting functions write instants back out, and a DateTransformer converts dates for
 * JSON mapping. A final check compares each formatter's direct path with ICU around
 * daylight-saving changes. The helper utc builds expected instants from UTC fields, and the
 * expectations assume the Oslo zone set for the test run.
 */
#include "app/models/DataParser.h"
#include "app/models/DateTransformer.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <chrono>

namespace ridenear::app {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// The tests run with TZ=Europe/Oslo: UTC+2 in summer, UTC+1 in winter.
base::WallTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    // Hours, minutes and seconds are added to the day, so utc(2014, 5, 16, 22) is 22:00 UTC on the
    // 16th.
    return base::WallTime(std::chrono::sys_days{std::chrono::year{y} / mo / d} + hours(h) + minutes(mi) +
                          seconds(s));
}

// The UTC formatter pins the POSIX locale. The same formatter object comes back on each call.
TEST(DataParserTest, FormattersHaveTheirPatternsAndZones) {
    EXPECT_EQ(DataParser::getDateFormatterUtc().pattern(), "yyyy-MM-dd'T'HH:mm:ss'Z'");
    EXPECT_EQ(DataParser::getDateFormatterUtc().timeZoneId(), "UTC");
    EXPECT_EQ(DataParser::getDateFormatterUtc().localeId(), "en_US_POSIX");
    EXPECT_EQ(DataParser::getDateFormatterLocal().pattern(), "yyyy-MM-dd'T'HH:mm:ss");
    EXPECT_EQ(DataParser::getDateFormatterLocal().timeZoneId(), "Europe/Oslo");
    EXPECT_EQ(DataParser::getDateFormatterShortAndLocalTime().pattern(), "yyyy-MM-dd");
    EXPECT_EQ(DataParser::getDateFormatterShortAndLocalTime().timeZoneId(), "Europe/Oslo");
    EXPECT_EQ(&DataParser::getDateFormatterUtc(), &DataParser::getDateFormatterUtc());
}

// Length selects the layout: 10 characters is a local day, 19 is local time, and 20 is UTC with Z.
// Length is counted in characters, not bytes. Any other length, a text that does not fit the
// chosen layout, or a local time skipped by a clock change gives no date. For example,
// "2014-05-17" is local midnight at UTC+2, which is 22:00 UTC on the 16th.
TEST(DataParserTest, ParsesByLength) {
    struct Case {
        std::optional<std::string> text;
        std::optional<base::WallTime> expected;
    };
    const Case cases[] = {
        {"2014-05-17", utc(2014, 5, 16, 22)},               // local midnight, summer
        {"2014-01-17", utc(2014, 1, 16, 23)},               // local midnight, winter
        {"2014-05-17T10:30:00", utc(2014, 5, 17, 8, 30)},   // local time, summer
        {"2014-01-17T10:30:00", utc(2014, 1, 17, 9, 30)},   // local time, winter
        {"2014-05-17T08:30:00Z", utc(2014, 5, 17, 8, 30)},  // UTC
        {"2014-05-17T08:30:00.000Z", std::nullopt},         // fractional seconds: 24 characters
        {"2014-05-17T08:30:00+02:00", std::nullopt},        // zone offset
        {"2014-05-17T08:30:00", utc(2014, 5, 17, 6, 30)},   // 19 characters is local time
        {"2014-05-17 08:30:00Z", std::nullopt},             // 20 characters but not the UTC form
        {"2014-05-17T08:30", std::nullopt},                 // 16 characters
        {"17.05.2014", std::nullopt},                       // 10 characters, another layout
        {"2014-03-30T02:30:00", std::nullopt},              // skipped by the change to summer time
        {"2014-13-01", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"2014-05-1\xE0\xA5\xAD",
         utc(2014, 5, 16, 22)},              // 10 characters in 12 bytes; ICU reads any script's digits
        {"2014-05-\xFF\xFF", std::nullopt},  // not UTF-8
    };
    // An absent text parses to an absent date.
    for (const auto& c : cases) {
        const auto got = DataParser::parseDateString(c.text);
        EXPECT_EQ(got, c.expected) << c.text.value_or("(none)");
    }
}

// In summer the same clock reading is 2 hours later as local time than as UTC, so the Z form minus
// the local form is 2 hours.
TEST(DataParserTest, UtcAndLocalTextsDifferByTheOffset) {
    const auto zulu = DataParser::parseDateString("2014-05-17T08:30:00Z");
    const auto local = DataParser::parseDateString("2014-05-17T08:30:00");
    ASSERT_TRUE(zulu && local);
    EXPECT_EQ(*zulu - *local, hours(2));
}

// A local day writes out as its UTC instant: 00:00 at UTC+2 is 22:00Z the day before, and that
// text parses back to the same instant. formatDate uses the local day, so 21:59:59 UTC on the
// 16th, which is 23:59:59 local, is still the 16th.
TEST(DataParserTest, LocalDayFormatsAsUtcAndParsesBack) {
    const auto day = DataParser::parseDateString("2014-05-17");
    ASSERT_TRUE(day);
    const std::string text = DataParser::formatDateTime(*day);
    EXPECT_EQ(text, "2014-05-16T22:00:00Z");
    EXPECT_EQ(DataParser::parseDateString(text), day);
    EXPECT_EQ(DataParser::formatDate(*day), "2014-05-17");
    EXPECT_EQ(DataParser::formatDate(utc(2014, 5, 16, 21, 59, 59)), "2014-05-16");
}

// The transformer maps text to date and back. A null date becomes JSON null, and reading a string
// that does not parse gives an absent date rather than a failure.
TEST(DataParserTest, DateTransformer) {
    const auto t = DataParser::dateTransformer();
    EXPECT_EQ(t.forward("2014-05-17T08:30:00Z"), utc(2014, 5, 17, 8, 30));
    EXPECT_EQ(t.reverse(utc(2014, 5, 17, 8, 30)), "2014-05-17T08:30:00Z");
    EXPECT_EQ(t.reverse(std::nullopt), std::nullopt);

    std::optional<base::WallTime> out = utc(2000, 1, 1);
    // A text that does not parse leaves the date absent; anything but a text fails.
    EXPECT_TRUE(t.read(boost::json::value("tomorrow"), out, nullptr));
    EXPECT_FALSE(out);
    std::string why;
    EXPECT_FALSE(t.read(boost::json::value(1400000000), out, &why));
    EXPECT_EQ(why, "expected a date text");
    boost::json::value v;
    t.write(std::nullopt, v);
    EXPECT_TRUE(v.is_null());
    t.write(utc(2014, 5, 17, 8, 30), v);
    EXPECT_EQ(v, "2014-05-17T08:30:00Z");
}

// The direct reading of the fixed layouts gives what ICU gives, around the
// daylight-saving changes of the test zone included.
TEST(DataParserTest, FormattersAgreeWithIcu) {
    // Each window starts at noon UTC the day before a daylight-saving change. Its 96 quarter-hour
    // steps span the 24 hours through the change. Formatting and then parsing each instant must
    // match ICU exactly.
    const base::DateFormatter* formatters[] = {&DataParser::getDateFormatterUtc(),
                                               &DataParser::getDateFormatterLocal(),
                                               &DataParser::getDateFormatterShortAndLocalTime()};
    for (const auto* f : formatters) {
        EXPECT_TRUE(f->hasDirectPath()) << f->pattern();
        for (base::WallTime start : {utc(2014, 3, 29, 12), utc(2014, 10, 25, 12), utc(2038, 3, 27, 12)}) {
            for (int k = 0; k < 24 * 4; ++k) {
                const base::WallTime t = start + minutes(15 * k);
                const std::string text = f->format(t);
                // ASSERT stops at the first mismatch instead of reporting the rest of the window.
                ASSERT_EQ(text, f->formatWithIcu(t));
                ASSERT_EQ(f->parse(text), f->parseWithIcu(text)) << text;
            }
        }
    }
}

}  // namespace
}  // namespace ridenear::app
