#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ridenear::service {

// True when the bytes are well-formed UTF-8 without control characters
// other than tab and line breaks.
bool isCleanUtf8(std::string_view text);

// Date texts: instants as "yyyy-MM-ddTHH:mm:ssZ" in UTC, calendar days as
// "yyyy-MM-dd".
std::string formatUtc(std::int64_t secondsSinceEpoch);
std::optional<std::int64_t> parseUtc(std::string_view text);
bool isCalendarDay(std::string_view text);

// Strict numbers: the whole text must be the number.
std::optional<double> parseNumber(std::string_view text);
std::optional<std::int64_t> parseInteger(std::string_view text);
// "1"/"0", also "true"/"false".
std::optional<bool> parseBool(std::string_view text);

}  // namespace ridenear::service
