/*
 * Checks DateFormatter, which turns wall times into text and back using a pattern, a locale and a
 * time zone, and offers two routes: the direct path (parse, format) and ICU (parseWithIcu,
 * formatWithIcu). Fixed cases pin Oslo offsets, strict rejection of malformed or nonexistent
 * texts, null for unknown zones, and Gregorian ASCII output in other locales. The last two tests
 * compare both routes over a grid of edge texts and over thousands of instants, including the 2014
 * daylight-saving changes in Oslo and Sydney.
 */
#include "base/DateFormatter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace ridenear::base {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Builds a UTC instant from calendar fields with no zone lookup.
WallTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return WallTime(std::chrono::sys_days{std::chrono::year{y} / mo / d} + hours(h) + minutes(mi) +
                    seconds(s));
}

// Prints whole seconds since the epoch, floored, or "none" for a failed parse. Comparisons through
// show therefore ignore milliseconds; for example, −1 ms floors to −1.
std::string show(const std::optional<WallTime>& t) {
    if (!t) {
        return "none";
    }
    return std::to_string(std::chrono::floor<seconds>(*t).time_since_epoch().count());
}

// Four formatters: Oslo date-time and date-only patterns, a UTC pattern with a literal Z, and a
// Sydney pattern with a space between date and time. all() feeds them to the loops.
struct Formatters {
    std::unique_ptr<DateFormatter> osloDateTime =
        DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss", "nb_NO", "Europe/Oslo");
    std::unique_ptr<DateFormatter> osloDate = DateFormatter::create("yyyy-MM-dd", "en_US", "Europe/Oslo");
    std::unique_ptr<DateFormatter> utcDateTime =
        DateFormatter::create("yyyy-MM-dd'T'HH:mm:ss'Z'", "en_US_POSIX", "UTC");
    std::unique_ptr<DateFormatter> sydney =
        DateFormatter::create("yyyy-MM-dd HH:mm:ss", "", "Australia/Sydney");

    std::vector<const DateFormatter*> all() const {
        return {osloDateTime.get(), osloDate.get(), utcDateTime.get(), sydney.get()};
    }
};

TEST(DateFormatterTest, ReadsAndWritesItsPattern) {
    Formatters f;
    for (const auto* fmt : f.all()) {
        ASSERT_NE(fmt, nullptr);
        EXPECT_TRUE(fmt->hasDirectPath()) << fmt->pattern();
    }
    EXPECT_EQ(f.osloDateTime->timeZoneId(), "Europe/Oslo");
    // Summer time in Oslo is two hours ahead of UTC, winter time one.
    EXPECT_EQ(show(f.osloDateTime->parse("2014-05-17T10:30:00")), show(utc(2014, 5, 17, 8, 30)));
    EXPECT_EQ(show(f.osloDateTime->parse("2014-01-17T10:30:00")), show(utc(2014, 1, 17, 9, 30)));
    // A date-only text parses to local midnight, which in Oslo in May is 22:00 UTC on the day
    // before.
    EXPECT_EQ(show(f.osloDate->parse("2014-05-17")), show(utc(2014, 5, 16, 22)));
    EXPECT_EQ(show(f.utcDateTime->parse("2014-05-17T08:30:00Z")), show(utc(2014, 5, 17, 8, 30)));
    // Formatting truncates, so 08:30:00.999 still prints as 08:30:00.
    EXPECT_EQ(f.utcDateTime->format(utc(2014, 5, 17, 8, 30) + std::chrono::milliseconds(999)),
              "2014-05-17T08:30:00Z");
    EXPECT_EQ(f.osloDate->format(utc(2014, 5, 16, 22)), "2014-05-17");
    // One second before Oslo midnight still formats as the previous day.
    EXPECT_EQ(f.osloDate->format(utc(2014, 5, 16, 21, 59, 59)), "2014-05-16");
}

TEST(DateFormatterTest, StrictParsing) {
    Formatters f;
    // Skipped at the change to summer time: no such local time.
    EXPECT_FALSE(f.osloDateTime->parse("2014-03-30T02:30:00"));
    // Each text breaks the pattern: month 13, 29 February in a non-leap year, hour 24, minute or
    // second 60, a fraction, an offset, a trailing space, a missing time, empty text, junk, and a
    // lower-case z.
    for (const char* text :
         {"2014-13-01T00:00:00Z", "2014-02-29T00:00:00Z", "2014-05-17T24:00:00Z", "2014-05-17T08:60:00Z",
          "2014-05-17T08:30:60Z", "2014-05-17T08:30:00.000Z", "2014-05-17T08:30:00+02:00",
          "2014-05-17T08:30:00Z ", "2014-05-17", "", "garbage", "2014-05-17T08:30:00z"}) {
        EXPECT_FALSE(f.utcDateTime->parse(text)) << text;
        EXPECT_FALSE(f.utcDateTime->parseWithIcu(text)) << text;
    }
    // 2016 is a leap year, so this 29 February is accepted.
    EXPECT_TRUE(f.utcDateTime->parse("2016-02-29T00:00:00Z"));
}

TEST(DateFormatterTest, RejectsUnknownZones) {
    EXPECT_EQ(DateFormatter::create("yyyy", "en_US", "Nowhere/Nothing"), nullptr);
}

TEST(DateFormatterTest, GregorianCalendarAndAsciiDigitsInAnyLocale) {
    // These locales default to other calendars or digits, yet the output must still be a Gregorian
    // year in ASCII digits.
    for (const char* locale : {"ar_EG", "th_TH", "fa_IR", "ja_JP@calendar=japanese"}) {
        auto fmt = DateFormatter::create("yyyy-MM-dd", locale, "UTC");
        ASSERT_NE(fmt, nullptr) << locale;
        EXPECT_EQ(fmt->formatWithIcu(utc(2014, 5, 17)), "2014-05-17") << locale;
        EXPECT_EQ(show(fmt->parseWithIcu("2014-05-17")), show(utc(2014, 5, 17))) << locale;
    }
}

// The direct path must give what ICU gives, text for text and instant for
// instant, including the hours around daylight-saving changes.
TEST(DateFormatterTest, DirectPathAgreesWithIcuOnTexts) {
    Formatters f;
    std::vector<std::string> times = {
        // Oslo 2014: forward at 02:00 on 30 March, back at 03:00 on 26 October.
        "2014-03-30T01:59:59", "2014-03-30T02:00:00", "2014-03-30T02:30:00", "2014-03-30T02:59:59",
        "2014-03-30T03:00:00", "2014-10-26T01:59:59", "2014-10-26T02:00:00", "2014-10-26T02:30:00",
        "2014-10-26T02:59:59", "2014-10-26T03:00:00", "2014-05-17T08:30:00", "1970-01-01T00:00:00",
        "1700-01-01T00:00:00", "1699-12-31T23:59:59", "1500-06-01T12:00:00", "1890-06-01T12:00:00",
        "1940-08-10T23:30:00", "2199-12-31T23:59:59", "2200-01-01T00:00:00", "9999-12-31T23:59:59",
        "0000-01-01T00:00:00", "2014-02-29T12:00:00", "2016-02-29T12:00:00", "2014-04-31T12:00:00",
        "2014-00-10T12:00:00", "2014-05-00T12:00:00", "2014-05-17T24:00:00", "2014-05-17T23:59:60",
        "2014-5-17T08:30:00", "2014-05-17T8:30:00", "2014-05-17 08:30:00", "2014-05-17T08:30",
        "2014-05-17T08:30:00Z", "2014-05-17T08:30:00.000", "+014-05-17T08:30:00", "2014-05-17T08:30:0x",
        // Sydney: back at 03:00 on 6 April 2014, forward at 02:00 on 5 October.
        "2014-04-06T02:30:00", "2014-10-05T02:30:00", "2014-04-06T03:00:00"};
    std::vector<std::string> texts = times;
    for (const auto& t : times) {
        // Each time adds three variants: the date alone, the time with Z appended, and the time
        // with a space in place of T. For example, "2014-05-17T08:30:00" gives "2014-05-17",
        // "2014-05-17T08:30:00Z" and "2014-05-17 08:30:00". Most texts fit no pattern, and both
        // paths must reject those alike.
        texts.push_back(t.substr(0, 10));
        texts.push_back(t + "Z");
        std::string spaced = t;
        if (spaced.size() > 10) {
            spaced[10] = ' ';
        }
        texts.push_back(spaced);
    }
    for (const auto* fmt : f.all()) {
        for (const auto& text : texts) {
            EXPECT_EQ(show(fmt->parse(text)), show(fmt->parseWithIcu(text))) << fmt->pattern() << " " << text;
        }
    }
}

TEST(DateFormatterTest, DirectPathAgreesWithIcuOnInstants) {
    Formatters f;
    std::vector<WallTime> instants;
    // Every seven and a half minutes around the 2014 changes in Oslo and Sydney.
    for (WallTime start :
         {utc(2014, 3, 30), utc(2014, 10, 25, 12), utc(2014, 4, 5, 12), utc(2014, 10, 4, 12)}) {
        // 24 × 8 = 192 steps of 450 seconds cover one day from each start.
        for (int k = 0; k < 24 * 8; ++k) {
            instants.push_back(start + seconds(450 * k));
        }
    }
    // A fixed seed keeps the random instants, drawn from 1680 to 2260, the same on every run.
    std::mt19937_64 random(20140517);
    std::uniform_int_distribution<std::int64_t> anySecond(utc(1680, 1, 1).time_since_epoch() / seconds(1),
                                                          utc(2260, 1, 1).time_since_epoch() / seconds(1));
    for (int k = 0; k < 2000; ++k) {
        // k % 1000 adds 0–999 milliseconds, so truncation is exercised.
        instants.push_back(WallTime(seconds(anySecond(random))) + std::chrono::milliseconds(k % 1000));
    }
    // One millisecond before the epoch checks how negative times are floored.
    instants.push_back(WallTime(std::chrono::milliseconds(-1)));
    for (const auto* fmt : f.all()) {
        for (WallTime t : instants) {
            const std::string text = fmt->format(t);
            // ASSERT stops at the first mismatch, so a broken path yields one failure rather than
            // thousands. Each formatted text is then parsed back on both paths.
            ASSERT_EQ(text, fmt->formatWithIcu(t)) << fmt->pattern() << " " << show(t);
            ASSERT_EQ(show(fmt->parse(text)), show(fmt->parseWithIcu(text))) << fmt->pattern() << " " << text;
        }
    }
}

}  // namespace
}  // namespace ridenear::base
