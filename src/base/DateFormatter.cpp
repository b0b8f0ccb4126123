/*
 * Parses and formats dates for one pattern, locale and time zone. The work goes through a strict
 * ICU SimpleDateFormat guarded by a mutex, and, where the pattern allows, through a direct path
 * that does the calendar arithmetic without ICU or the lock. create builds the ICU formatter first
 * and returns null if the locale, zone or pattern is refused. Only if the pattern compiles into a
 * Layout does it read the zone's transitions into an OffsetTable, and it drops the direct path if
 * that table cannot be built. parse and format try the direct path first and hand whatever it
 * declines to ICU, so ICU judges every text the direct path does not settle.
 */
#include "base/DateFormatter.h"

#include <unicode/basictz.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ridenear::base {

namespace {

using std::chrono::milliseconds;

// Years the direct path handles: inside the range of WallTime (1678 to
// 2262) and of the offset table below. Everything else goes through ICU.
constexpr int kFirstDirectYear = 1700;
constexpr int kLastDirectYear = 2199;
constexpr std::int64_t kMsPerDay = 86'400'000;

// Counts days from 1970-01-01 to the given civil date, negative before it: (1970, 1, 2) gives 1.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    const std::chrono::sys_days days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
    return days.time_since_epoch().count();
}

// Floors rather than truncates, so an instant half a millisecond before 1970 becomes -1, not 0.
std::int64_t toMs(WallTime t) {
    return std::chrono::floor<milliseconds>(t).time_since_epoch().count();
}
// Nothing for instants WallTime cannot hold.
std::optional<WallTime> fromMs(std::int64_t ms) {
    // Counts at or beyond the duration's reach in milliseconds are rejected, so the cast back to
    // WallTime cannot overflow.
    constexpr auto limit = std::chrono::duration_cast<milliseconds>(WallTime::duration::max()).count();
    if (ms >= limit || ms <= -limit) {
        return std::nullopt;
    }
    return WallTime(std::chrono::duration_cast<WallTime::duration>(milliseconds(ms)));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The layout of a pattern made only of fixed-width numbers and literal text.
struct Layout {
    enum Field : std::uint8_t { kYear, kMonth, kDay, kHour, kMinute, kSecond, kFieldCount };
    std::string literal;  // the text with '0' where digits go
    // Runs parallel to literal: true at each position where a field digit goes.
    std::vector<bool> isDigit;
    std::array<int, kFieldCount> at{-1, -1, -1, -1, -1, -1};  // start of each field in the text

    // Accepts only the fields yyyy, MM, dd, HH, mm and ss, each at most once, plus ASCII literals.
    // For example, "yyyy-MM-dd'T'HH:mm:ss" compiles to "0000-00-00T00:00:00" with fields starting
    // at 0, 5, 8, 11, 14 and 17. Any other pattern gets no layout.
    static std::optional<Layout> compile(std::string_view pattern) {
        Layout l;
        for (std::size_t i = 0; i < pattern.size();) {
            const char c = pattern[i];
            if (c == '\'') {
                // Two apostrophes outside quotes stand for one literal apostrophe.
                if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                    l.addLiteral('\'');
                    i += 2;
                    continue;
                }
                // Inside quotes, letters are literal and a doubled apostrophe is one apostrophe.
                // The loop stops on the closing quote, which i then steps past.
                std::size_t j = i + 1;
                for (;;) {
                    if (j >= pattern.size()) {
                        return std::nullopt;  // unterminated quote
                    }
                    if (pattern[j] == '\'') {
                        if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                            l.addLiteral('\'');
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    if (!l.addLiteral(pattern[j], true)) {
                        return std::nullopt;
                    }
                    ++j;
                }
                i = j + 1;
            } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                std::size_t j = i;
                while (j < pattern.size() && pattern[j] == c) {
                    ++j;
                }
                const std::size_t width = j - i;
                Field f{};
                if (c == 'y' && width == 4) {
                    f = kYear;
                } else if (c == 'M' && width == 2) {
                    f = kMonth;
                } else if (c == 'd' && width == 2) {
                    f = kDay;
                } else if (c == 'H' && width == 2) {
                    f = kHour;
                } else if (c == 'm' && width == 2) {
                    f = kMinute;
                } else if (c == 's' && width == 2) {
                    f = kSecond;
                } else {
                    // Other widths or letters, such as yy, MMM or a, are left to ICU.
                    return std::nullopt;
                }
                // A repeated field is refused, since each field has only one position to read and
                // write.
                if (l.at[f] >= 0) {
                    return std::nullopt;
                }
                l.at[f] = static_cast<int>(l.literal.size());
                l.literal.append(width, '0');
                l.isDigit.insert(l.isDigit.end(), width, true);
                i = j;
            } else if (l.addLiteral(c)) {
                ++i;
            } else {
                return std::nullopt;
            }
        }
        // Year, month and day are required; absent time fields read as zero.
        if (l.at[kYear] < 0 || l.at[kMonth] < 0 || l.at[kDay] < 0) {
            return std::nullopt;
        }
        // Two numbers side by side would be read by ICU as one.
        for (std::size_t k = 1; k < l.isDigit.size(); ++k) {
            // For example, "yyyyMMdd" is refused here: the month starts at 4, and position 3 is a
            // year digit.
            const bool startsField = std::find(l.at.begin(), l.at.end(), static_cast<int>(k)) != l.at.end();
            if (startsField && l.isDigit[k - 1]) {
                return std::nullopt;
            }
        }
        return l;
    }

    // Returns false to tell compile to give up on the pattern.
    bool addLiteral(char c, bool quoted = false) {
        // Digits, unquoted letters and non-ASCII text as literals are left to ICU.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9') || (letter && !quoted)) {
            return false;
        }
        literal.push_back(c);
        isDigit.push_back(false);
        return true;
    }

    // Reads width digits from the field's start; the caller has already checked that they are
    // digits. An absent field gives the fallback. In "2024-03-05" the month reads 0 and then 3.
    int number(std::string_view text, Field f, int width, int fallback) const {
        if (at[f] < 0) {
            return fallback;
        }
        int n = 0;
        for (int k = 0; k < width; ++k) {
            n = n * 10 + (text[static_cast<std::size_t>(at[f] + k)] - '0');
        }
        return n;
    }

    // Writes the value's last width digits from right to left; an absent field leaves the text as
    // it is.
    void put(std::string& out, Field f, int width, int value) const {
        if (at[f] < 0) {
            return;
        }
        for (int k = width - 1; k >= 0; --k) {
            out[static_cast<std::size_t>(at[f] + k)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    }
};

// The zone's offsets from UTC between 1583 and 2200, read once from ICU.
struct OffsetTable {
    // The window covers the direct years with three days to spare on each side, so look-ups
    // reaching two days past a local date stay inside it.
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::vector<std::int64_t> transitionsMs;  // ascending
    std::vector<std::int32_t> offsetsMs;  // offsetsMs[i] holds before transitionsMs[i]; one more at the end

    // Only a BasicTimeZone exposes transitions; any other zone gives no table and therefore no
    // direct path.
    static std::optional<OffsetTable> build(const icu::TimeZone& tz) {
        const auto* btz = dynamic_cast<const icu::BasicTimeZone*>(&tz);
        if (btz == nullptr) {
            return std::nullopt;
        }
        OffsetTable t;
        t.startMs = daysFromCivil(kFirstDirectYear, 1, 1) * kMsPerDay - 3 * kMsPerDay;
        t.endMs = daysFromCivil(kLastDirectYear + 1, 1, 1) * kMsPerDay + 3 * kMsPerDay;
        auto offsetAt = [&](double ms) -> std::optional<std::int32_t> {
            UErrorCode status = U_ZERO_ERROR;
            std::int32_t raw = 0;
            std::int32_t dst = 0;
            // With local set to false, ms is read as UTC; raw plus dst is the whole offset in
            // force.
            tz.getOffset(ms, false, raw, dst, status);
            if (U_FAILURE(status)) {
                return std::nullopt;
            }
            return raw + dst;
        };
        auto first = offsetAt(static_cast<double>(t.startMs));
        if (!first) {
            return std::nullopt;
        }
        t.offsetsMs.push_back(*first);
        icu::TimeZoneTransition tr;
        double from = static_cast<double>(t.startMs);
        // Each exclusive search starts from the last transition found, so the walk always moves
        // forward. It ends at the first transition at or past endMs, or when none is left.
        while (btz->getNextTransition(from, false, tr) && tr.getTime() < static_cast<double>(t.endMs)) {
            from = tr.getTime();
            auto after = offsetAt(from);
            if (!after) {
                return std::nullopt;
            }
            t.transitionsMs.push_back(static_cast<std::int64_t>(from));
            t.offsetsMs.push_back(*after);
        }
        return t;
    }

    // upper_bound counts the transitions at or before ms, which is also the index of the offset in
    // force then. With transitions {100, 200}, ms 100 gives 1, because a change applies from its
    // own instant.
    std::size_t indexAt(std::int64_t ms) const {
        return static_cast<std::size_t>(std::upper_bound(transitionsMs.begin(), transitionsMs.end(), ms) -
                                        transitionsMs.begin());
    }

    std::optional<std::int32_t> offsetAt(std::int64_t ms) const {
        if (ms < startMs || ms >= endMs) {
            return std::nullopt;
        }
        return offsetsMs[indexAt(ms)];
    }

    // The instant of a local wall time when the zone shows it exactly once
    // and no change is near enough to make that doubtful.
    std::optional<std::int64_t> utcOfLocal(std::int64_t localMs) const {
        const std::int64_t lo = localMs - 2 * kMsPerDay;
        const std::int64_t hi = localMs + 2 * kMsPerDay;
        if (lo < startMs || hi >= endMs) {
            return std::nullopt;
        }
        // Equal indexes mean no change lies within two days of the local time, so one offset
        // serves.
        const std::size_t i = indexAt(lo);
        const std::size_t j = indexAt(hi);
        if (i == j) {
            return localMs - offsetsMs[i];
        }
        // Two or more changes within four days are left to ICU.
        if (j - i > 1) {
            return std::nullopt;
        }
        // Each candidate must land on the side of the change that its offset belongs to. Take +1h
        // turning to +2h at 01:00 UTC. Local 02:30 gives 01:30, which is not before the change,
        // and 00:30, which is not after it, so the result is none. Local 03:30 gives only 01:30,
        // through the later offset.
        const std::int64_t before = localMs - offsetsMs[i];
        const std::int64_t after = localMs - offsetsMs[j];
        const bool beforeFits = before < transitionsMs[i];
        const bool afterFits = after >= transitionsMs[i];
        if (beforeFits == afterFits) {
            return std::nullopt;  // shown twice (clocks turned back) or never (turned forward)
        }
        return beforeFits ? before : after;
    }
};

}  // namespace

struct DateFormatter::Impl {
    std::string pattern;
    std::string localeId;
    std::string timeZoneId;
    mutable std::mutex icuMutex;  // ICU formatters keep state while they work
    std::unique_ptr<icu::SimpleDateFormat> icu;
    // A layout is present only together with offsets: create drops the layout when the table
    // fails, and both direct methods dereference both.
    std::optional<Layout> layout;
    std::optional<OffsetTable> offsets;

    // Sets decided only when it yields an instant. Every refusal leaves decided false, so parse
    // asks ICU for the final answer.
    std::optional<WallTime> parseDirect(std::string_view text, bool& decided) const {
        decided = false;
        const Layout& l = *layout;
        if (text.size() != l.literal.size()) {
            return std::nullopt;
        }
        for (std::size_t k = 0; k < text.size(); ++k) {
            const char c = text[k];
            if (l.isDigit[k] ? (c < '0' || c > '9') : c != l.literal[k]) {
                return std::nullopt;
            }
        }
        const int year = l.number(text, Layout::kYear, 4, 0);
        const int month = l.number(text, Layout::kMonth, 2, 1);
        const int day = l.number(text, Layout::kDay, 2, 1);
        const int hour = l.number(text, Layout::kHour, 2, 0);
        const int minute = l.number(text, Layout::kMinute, 2, 0);
        const int second = l.number(text, Layout::kSecond, 2, 0);
        // The day's upper bound is checked by ymd.ok(), which refuses 2023-02-29; a second of 60
        // and the like go to ICU.
        if (year < kFirstDirectYear || year > kLastDirectYear || month < 1 || month > 12 || day < 1 ||
            hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
        const std::chrono::year_month_day ymd{std::chrono::year{year},
                                              std::chrono::month{static_cast<unsigned>(month)},
                                              std::chrono::day{static_cast<unsigned>(day)}};
        if (!ymd.ok()) {
            return std::nullopt;
        }
        // Counts the wall time as if it were UTC: 1970-01-02 01:00:00 gives (86400 + 3600) * 1000
        // = 90,000,000.
        const std::int64_t localMs = (std::chrono::sys_days{ymd}.time_since_epoch().count() * 86'400 +
                                      hour * 3600 + minute * 60 + second) *
                                     1000;
        // A time in a gap or an overlap, or near several changes, goes to ICU.
        auto utc = offsets->utcOfLocal(localMs);
        if (!utc) {
            return std::nullopt;
        }
        decided = true;
        return fromMs(*utc);  // always in range for the years above
    }

    std::optional<std::string> formatDirect(WallTime t) const {
        const std::int64_t ms = toMs(t);
        auto offset = offsets->offsetAt(ms);
        if (!offset) {
            return std::nullopt;
        }
        const std::int64_t local = ms + *offset;
        // Floor division puts times before 1970 on the earlier day: local -1 gives day -1 and
        // 86,399,999 ms into it, which is 23:59:59 on 1969-12-31.
        const std::int64_t days = local >= 0 ? local / kMsPerDay : -((-local + kMsPerDay - 1) / kMsPerDay);
        const std::int64_t msOfDay = local - days * kMsPerDay;
        const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
        const int year = static_cast<int>(ymd.year());
        // Adding the offset can carry an instant near the window's edge into 1699 or 2200, which
        // the direct path leaves to ICU.
        if (year < kFirstDirectYear || year > kLastDirectYear) {
            return std::nullopt;
        }
        const int secondOfDay = static_cast<int>(msOfDay / 1000);
        const Layout& l = *layout;
        std::string out = l.literal;
        l.put(out, Layout::kYear, 4, year);
        l.put(out, Layout::kMonth, 2, static_cast<int>(static_cast<unsigned>(ymd.month())));
        l.put(out, Layout::kDay, 2, static_cast<int>(static_cast<unsigned>(ymd.day())));
        l.put(out, Layout::kHour, 2, secondOfDay / 3600);
        l.put(out, Layout::kMinute, 2, secondOfDay / 60 % 60);
        l.put(out, Layout::kSecond, 2, secondOfDay % 60);
        return out;
    }
};

DateFormatter::DateFormatter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DateFormatter::~DateFormatter() = default;

std::unique_ptr<DateFormatter> DateFormatter::create(std::string_view pattern, std::string_view localeId,
                                                     std::string_view timeZoneId) {
    auto impl = std::make_unique<Impl>();
    impl->pattern = std::string(pattern);

    // An empty id means the default locale; an unparsable name gives a bogus locale, and create
    // returns null.
    icu::Locale locale = localeId.empty() ? icu::Locale::getDefault()
                                          : icu::Locale::createFromName(std::string(localeId).c_str());
    if (locale.isBogus()) {
        return nullptr;
    }
    // The id is recorded before the keywords below are added, so it does not carry them.
    impl->localeId = locale.getName();
    UErrorCode status = U_ZERO_ERROR;
    // Service texts need the Western calendar and ASCII digits whatever the
    // user's region would show.
    locale.setKeywordValue("calendar", "gregorian", status);
    locale.setKeywordValue("numbers", "latn", status);
    // ICU calls do nothing once status holds a failure, so one check after both keyword calls
    // covers them.
    if (U_FAILURE(status)) {
        return nullptr;
    }

    // An empty id means the default zone. An unknown id yields ICU's unknown zone rather than
    // null, and the name check below refuses it.
    std::unique_ptr<icu::TimeZone> zone(
        timeZoneId.empty() ? icu::TimeZone::createDefault()
                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                 timeZoneId.data(), static_cast<std::int32_t>(timeZoneId.size())))));
    if (!zone) {
        return nullptr;
    }
    icu::UnicodeString zoneName;
    zone->getID(zoneName);
    if (zoneName == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
        return nullptr;
    }
    impl->timeZoneId = toUtf8(zoneName);

    // The calendar gets a clone; zone itself is kept for the offset table and freed when create
    // returns.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone->clone(), locale, status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    // Non-lenient, so out-of-range fields such as month 13 fail instead of rolling over.
    calendar->setLenient(false);
    impl->icu = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size()))),
        locale, status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    impl->icu->adoptCalendar(calendar.release());
    impl->icu->setLenient(false);
    // These attributes hold parsing to the exact pattern: no skipped blanks, no numbers for text
    // fields, no partial literals and no alternative patterns. One status check follows all four.
    impl->icu->setBooleanAttribute(UDAT_PARSE_ALLOW_WHITESPACE, false, status);
    impl->icu->setBooleanAttribute(UDAT_PARSE_ALLOW_NUMERIC, false, status);
    impl->icu->setBooleanAttribute(UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, status);
    impl->icu->setBooleanAttribute(UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH, false, status);
    if (U_FAILURE(status)) {
        return nullptr;
    }

    // The offset table is built only when there is a layout, since nothing else reads it.
    impl->layout = Layout::compile(pattern);
    if (impl->layout) {
        impl->offsets = OffsetTable::build(*zone);
        if (!impl->offsets) {
            impl->layout.reset();
        }
    }
    return std::unique_ptr<DateFormatter>(new DateFormatter(std::move(impl)));
}

// The direct result is returned only when the direct path decided; every other text goes to ICU.
std::optional<WallTime> DateFormatter::parse(std::string_view text) const {
    if (impl_->layout) {
        bool decided = false;
        auto t = impl_->parseDirect(text, decided);
        if (decided) {
            return t;
        }
    }
    return parseWithIcu(text);
}

std::string DateFormatter::format(WallTime t) const {
    if (impl_->layout) {
        if (auto s = impl_->formatDirect(t)) {
            return std::move(*s);
        }
    }
    return formatWithIcu(t);
}

std::optional<WallTime> DateFormatter::parseWithIcu(std::string_view text) const {
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::ParsePosition pos(0);
    UDate when = 0;
    {
        std::lock_guard lock(impl_->icuMutex);
        when = impl_->icu->parse(u, pos);
    }
    // Parsing fails unless ICU consumed the whole text without error. The bound of ±1e18 ms keeps
    // the cast to int64 defined and also refuses NaN, for which both comparisons are false.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length() || !(when > -1e18 && when < 1e18)) {
        return std::nullopt;
    }
    return fromMs(static_cast<std::int64_t>(when));
}

std::string DateFormatter::formatWithIcu(WallTime t) const {
    icu::UnicodeString out;
    {
        std::lock_guard lock(impl_->icuMutex);
        // UDate counts milliseconds as a double; toMs floors the instant first.
        impl_->icu->format(static_cast<UDate>(toMs(t)), out);
    }
    return toUtf8(out);
}

bool DateFormatter::hasDirectPath() const {
    return impl_->layout.has_value();
}
const std::string& DateFormatter::pattern() const {
    return impl_->pattern;
}
const std::string& DateFormatter::localeId() const {
    return impl_->localeId;
}
const std::string& DateFormatter::timeZoneId() const {
    return impl_->timeZoneId;
}

}  // namespace ridenear::base
