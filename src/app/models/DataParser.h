#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/DateFormatter.h"
#include "base/RunLoop.h"

namespace ridenear::app {

// Reads the service's date texts and writes the ones it expects:
//   2014-05-17T08:30:00Z  an instant in UTC
//   2014-05-17T10:30:00   a time in the device's zone, without the zone
//   2014-05-17            a calendar day in the device's zone (its midnight)
// The device's locale and zone are the process's (LANG and TZ); they are
// read once, when a formatter is first used.
class DataParser {
  public:
    DataParser() = delete;

    // By length: 10 characters the local day, 19 the local date and time,
    // any other the UTC form. Nothing for no text or a text that does not
    // match (fractional seconds or a zone offset included).
    static std::optional<base::WallTime> parseDateString(std::optional<std::string_view> text);
    // The UTC form.
    static std::string formatDateTime(base::WallTime date);
    // The calendar day in the device's zone.
    static std::string formatDate(base::WallTime date);

    // The converter of every JSON-mapped date field (app/models/DateTransformer.h).
    struct DateTransformer;
    static DateTransformer dateTransformer();

    static const base::DateFormatter& getDateFormatterUtc();
    static const base::DateFormatter& getDateFormatterLocal();
    static const base::DateFormatter& getDateFormatterShortAndLocalTime();
};

}  // namespace ridenear::app
