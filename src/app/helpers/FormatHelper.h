#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/RunLoop.h"

namespace ridenear::app {

// Turns numbers, distances, dates and contact data into the short texts the
// screens show. Class-level operations only; the number and date formatters
// are created once and reused. "Now" is the main loop's clock.
class FormatHelper {
  public:
    FormatHelper() = delete;

    static std::string formatNumSeats(std::int32_t count);
    static std::string formatNumMutualFriends(std::int32_t count);
    static std::string formatNumRetriesLeft(std::int32_t count);
    // Driving time at 45 km/h to a place `kilometres` away.
    static std::string formatDistanceInTime(float kilometres);
    static std::string formatAge(base::WallTime dateOfBirth);
    static std::string formatDriverExperience(base::WallTime licenseReceivedAt);
    static std::string formatMemberSince(base::WallTime createdAt);
    // Days, months or years since `date`, put into `formatString` (one "%@");
    // `todayText` when less than a day has passed (or the date is ahead).
    static std::string formatTimeInterval(base::WallTime date, bool withRounding,
                                          const std::string& formatString, const std::string& todayText);
    // 999 -> "999", 1250 -> "1.3k".
    static std::string formatAbbreviatedNumber(std::int32_t count);
    // The time of day within a day of now, else the date (short or medium).
    static std::string formatRelativeTime(base::WallTime date, bool shortDate);
    // Keeps only the characters a dialler understands.
    static std::string cleanUpPhoneNumber(const std::string& phoneNumber);
    static std::string capitalizeString(const std::string& text);
    static std::string capitalizeFirstCharacter(const std::string& text);
    // One of three texts shown in place of a contact detail the viewer may
    // not see, chosen afresh on every call.
    static std::string getFakeSensuredPhoneNumber();
    static std::string getFakeSensuredEmailAddress(const std::string& username);

    // The source of the random choice of the censored texts (tests pin it).
    // An empty function restores the default source.
    static void setRandomSource(std::function<std::uint32_t()> source);

  private:
    static std::string pluralText(const std::string& key, std::int32_t count);
};

}  // namespace ridenear::app
