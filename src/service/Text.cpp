/*
 * Checks and converts the plain texts the service reads and writes: UTF-8 validity, UTC instants,
 * calendar days, and strict numbers and booleans. The date parsers share readDay, which reads the
 * day part and confirms through a round trip with timegm and gmtime_r that the day exists.
 * parseUtc adds the time of day after it, and isCalendarDay allows nothing after it. formatUtc
 * goes the other way, using chrono calendar types for years 1000 to 9999 and strftime for
 * everything else.
 */
#include "service/Text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

namespace ridenear::service {

bool isCleanUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII bytes pass except DEL and control characters other than tab, line feed and
        // carriage return.
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
                return false;
            ++i;
            continue;
        }
        // The lead byte fixes how many continuation bytes follow and seeds the code point with its
        // payload bits; a stray continuation byte or a byte from 0xF8 up is refused.
        int extra;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at index i + extra, so that index must still be inside
        // the text.
        if (i + static_cast<std::size_t>(extra) >= text.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0, which is below 0x80), values beyond U+10FFFF
        // and UTF-16 surrogate halves.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string formatUtc(std::int64_t secondsSinceEpoch) {
    // Years 1000 to 9999 by calendar arithmetic (this is called for every
    // date of every person in a list); anything else as the C library has it.
    constexpr std::int64_t kYear1000 = -30610224000;
    constexpr std::int64_t kYear10000 = 253402300800;
    if (secondsSinceEpoch >= kYear1000 && secondsSinceEpoch < kYear10000) {
        // Division truncates toward zero, so a negative instant is pulled back one day: -1 gives
        // days 0 and rest -1, then rest 86399 and days -1, which is 1969-12-31T23:59:59Z.
        std::int64_t days = secondsSinceEpoch / 86400;
        std::int64_t rest = secondsSinceEpoch % 86400;
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
        char buf[] = "0000-00-00T00:00:00Z";
        // Writes value right to left into width digits, zero-padded: put(0, 4, 2024) fills "2024",
        // and put(5, 2, 3) fills "03".
        auto put = [&buf](int at, int width, unsigned value) {
            for (int i = at + width - 1; i >= at; --i) {
                buf[i] = static_cast<char>('0' + value % 10);
                value /= 10;
            }
        };
        put(0, 4, static_cast<unsigned>(static_cast<int>(date.year())));
        put(5, 2, static_cast<unsigned>(date.month()));
        put(8, 2, static_cast<unsigned>(date.day()));
        put(11, 2, static_cast<unsigned>(rest / 3600));
        put(14, 2, static_cast<unsigned>(rest / 60 % 60));
        put(17, 2, static_cast<unsigned>(rest % 60));
        return buf;
    }
    // Outside the fast range, the C library converts and formats the instant.
    std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

namespace {

// Reads count decimal digits starting at pos into out; the caller must already have checked that
// the text is long enough.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Reads "yyyy-MM-dd" at the start of text, checking that the day exists.
bool readDay(std::string_view text, std::tm& tm) {
    int y, m, d;
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, y) ||
        !digits(text, 5, 2, m) || !digits(text, 8, 2, d)) {
        return false;
    }
    if (y < 1900 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    // timegm normalises a day past the month's end, so 2023-02-30 comes back as 2 March; the day
    // no longer matches and the text is refused.
    std::tm check = tm;
    std::time_t t = timegm(&check);
    std::tm back{};
    gmtime_r(&t, &back);
    return back.tm_mday == d && back.tm_mon == m - 1;
}

}  // namespace

std::optional<std::int64_t> parseUtc(std::string_view text) {
    std::tm tm{};
    int hh, mm, ss;
    // The shape is fixed at 20 characters, and short-circuiting means no digits are read until the
    // length has been checked.
    if (text.size() != 20 || !readDay(text, tm) || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != 'Z' || !digits(text, 11, 2, hh) || !digits(text, 14, 2, mm) || !digits(text, 17, 2, ss)) {
        return std::nullopt;
    }
    // A second of 60 is accepted for a leap second, and timegm carries it into the next minute.
    if (hh > 23 || mm > 59 || ss > 60)
        return std::nullopt;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    return static_cast<std::int64_t>(timegm(&tm));
}

bool isCalendarDay(std::string_view text) {
    std::tm tm{};
    return text.size() == 10 && readDay(text, tm);
}

std::optional<double> parseNumber(std::string_view text) {
    // from_chars takes no leading whitespace or plus sign, and the end check refuses trailing text
    // such as "1.5x"; isfinite rejects the "inf" and "nan" that from_chars accepts.
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    // Twenty characters fit the longest int64, "-9223372036854775808"; a larger value comes back
    // from from_chars as out of range and yields nullopt.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Only these four exact spellings are recognised, so "True" or "yes" give nullopt.
std::optional<bool> parseBool(std::string_view text) {
    if (text == "1" || text == "true")
        return true;
    if (text == "0" || text == "false")
        return false;
    return std::nullopt;
}

}  // namespace ridenear::service
