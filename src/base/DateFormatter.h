#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/RunLoop.h"

namespace ridenear::base {

// Turns instants into date texts and back with a fixed pattern (ICU/CLDR
// pattern letters), locale and time zone, always in the Gregorian calendar
// and with ASCII digits whatever the locale prefers.
//
// Parsing is strict: the whole text must match, fields must be in range
// (no month 13, no 30 February), and a local time that the zone skips at a
// daylight-saving change gives no instant. Times are whole seconds at best;
// formatting drops the fraction.
//
// Patterns made only of fixed-width numbers (yyyy, MM, dd, HH, mm, ss) and
// literal text take a direct path that gives exactly the instants and texts
// ICU gives, without its cost; anything unusual (a text out of shape, a
// repeated or skipped local time, a year far away) is left to ICU.
//
// Safe to use from several threads at once.
class DateFormatter {
  public:
    // `localeId` is an ICU locale id ("en_US_POSIX"); empty for the process's
    // default locale (which follows LANG). `timeZoneId` is a zone id ("UTC",
    // "Europe/Oslo"); empty for the process's zone (which follows TZ).
    // Nothing when ICU does not accept the pattern, locale or zone.
    static std::unique_ptr<DateFormatter> create(std::string_view pattern, std::string_view localeId,
                                                 std::string_view timeZoneId);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The instant the whole text names; nothing when it does not match.
    std::optional<WallTime> parse(std::string_view text) const;
    std::string format(WallTime t) const;

    // The same through ICU alone, for checking the direct path.
    std::optional<WallTime> parseWithIcu(std::string_view text) const;
    std::string formatWithIcu(WallTime t) const;
    bool hasDirectPath() const;

    const std::string& pattern() const;
    const std::string& localeId() const;    // as resolved (never empty)
    const std::string& timeZoneId() const;  // as resolved (never empty)

  private:
    struct Impl;
    explicit DateFormatter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace ridenear::base
