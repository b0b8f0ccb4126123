/*
 * Builds the display texts for counts, distances, elapsed times, dates and contact details, all
 * from localized strings. Every count goes through pluralText, which looks up the plural form of a
 * key for the count and puts the count into its placeholder. Elapsed times are measured against
 * the main loop's clock and sorted into days, months or years by fixed unit lengths. The date and
 * number formatters are function-local statics, made on first use and shared by every call. The
 * random choice of censored texts, and the source it draws from, are guarded by one mutex.
 */
#include "app/helpers/FormatHelper.h"

#include <cmath>
#include <mutex>
#include <random>
#include <string_view>

#include "base/Localization.h"
#include "base/TextFormat.h"
#include "platform/Services.h"

namespace ridenear::app {

namespace {

// Unit lengths in seconds for formatTimeInterval; an interval is compared against them in this
// order.
constexpr double kDay = 86400;
constexpr double kMonth = 2557800.00288;
constexpr double kYear = 31556952;

using base::StyleDateFormatter;

// The function-local static is initialised once, on the first call, and that initialisation is
// thread-safe by the language rules; every later call reuses it.
const base::DecimalFormatter& thousandsFormatter() {
    static const auto formatter = base::DecimalFormatter::create(1, 0, 1);
    return *formatter;
}
const StyleDateFormatter& sameDayFormatter() {
    static const auto formatter =
        StyleDateFormatter::create(StyleDateFormatter::Style::None, StyleDateFormatter::Style::Short);
    return *formatter;
}
const StyleDateFormatter& shortDateFormatter() {
    static const auto formatter =
        StyleDateFormatter::create(StyleDateFormatter::Style::Short, StyleDateFormatter::Style::None);
    return *formatter;
}
const StyleDateFormatter& mediumDateFormatter() {
    static const auto formatter =
        StyleDateFormatter::create(StyleDateFormatter::Style::Medium, StyleDateFormatter::Style::None);
    return *formatter;
}

std::mutex& randomMutex() {
    static std::mutex m;
    return m;
}
std::function<std::uint32_t()>& randomSource() {
    static std::function<std::uint32_t()> source;
    return source;
}

// The draw happens under the mutex, so a source set by setRandomSource is never swapped in the
// middle of a call. Without a set source, an engine seeded once from random_device is used, and it
// too is only touched under the lock.
std::uint32_t nextRandom() {
    std::lock_guard lock(randomMutex());
    if (randomSource()) {
        return randomSource()();
    }
    static std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint32_t>(engine());
}

// The result is positive for past dates and negative for dates ahead.
double secondsSince(base::WallTime date) {
    return std::chrono::duration<double>(platform::mainLoop().now() - date).count();
}

}  // namespace

void FormatHelper::setRandomSource(std::function<std::uint32_t()> source) {
    std::lock_guard lock(randomMutex());
    randomSource() = std::move(source);
}

std::string FormatHelper::pluralText(const std::string& key, std::int32_t count) {
    return base::fillPlaceholders(base::localizedPlural(key, count), {std::to_string(count)});
}

std::string FormatHelper::formatNumSeats(std::int32_t count) {
    return pluralText("generic_label_num_seats", count);
}

std::string FormatHelper::formatNumMutualFriends(std::int32_t count) {
    return pluralText("person_details_label_num_mutual_friends", count);
}

std::string FormatHelper::formatNumRetriesLeft(std::int32_t count) {
    return pluralText("payment_authorize_label_num_tries_left", count);
}

// Worked examples: 10 km gives 13.33, rounded to 13 minutes. 60 km gives 80 minutes, which rounds
// to 1 hour. 113 km gives 151 minutes, which rounds to 3 hours and so reads as far away.
std::string FormatHelper::formatDistanceInTime(float kilometres) {
    // All in single precision, halves away from zero.
    const float minutes = std::round(kilometres * 60.0f / 45.0f);
    // The not-greater test sends zero, negative and NaN results to close by; anything under about
    // 0.375 km rounds to 0 minutes.
    if (!(minutes > 0.0f)) {
        return base::localized("generic_label_distance_close_by");
    }
    if (minutes < 60.0f) {
        return pluralText("generic_label_distance_minutes_away", static_cast<std::int32_t>(minutes));
    }
    const float hours = std::round(minutes / 60.0f);
    if (hours >= 3.0f) {
        return base::localized("generic_label_distance_far_away");
    }
    return pluralText("generic_label_distance_hours_away", static_cast<std::int32_t>(hours));
}

std::string FormatHelper::formatTimeInterval(base::WallTime date, bool withRounding,
                                             const std::string& formatString, const std::string& todayText) {
    // A date ahead gives a negative elapsed time, so it also falls to todayText.
    const double elapsed = secondsSince(date);
    if (elapsed < kDay) {
        return todayText;
    }
    const char* unitKey = nullptr;
    double unit = 0;
    double add = 0;
    if (elapsed < kMonth) {
        unitKey = "generic_label_duration_days";
        unit = kDay;
        add = 0.5;
    } else if (elapsed < kYear) {
        unitKey = "generic_label_duration_months";
        unit = kMonth;
        add = 0.5;
    } else {
        unitKey = "generic_label_duration_years";
        unit = kYear;
        add = 0.25;
    }
    // withRounding adds half a unit (a quarter for years) before flooring; without it the count is
    // simply cut down. 1.8 years gives 1 without rounding and floor(2.05) = 2 with it.
    const float sum = static_cast<float>(elapsed / unit + (withRounding ? add : 0.0));
    const float count = std::floor(sum);
    // Beyond the 32-bit range only for dates thousands of years back.
    const auto whole = count < 2147483520.0f ? static_cast<std::int32_t>(count) : INT32_MAX;
    return base::fillPlaceholders(formatString, {pluralText(unitKey, whole)});
}

// The age counts completed years without rounding. Its first character is upper-cased after the
// placeholder has been filled.
std::string FormatHelper::formatAge(base::WallTime dateOfBirth) {
    return capitalizeFirstCharacter(
        formatTimeInterval(dateOfBirth, false, base::localized("person_details_label_age"),
                           base::localized("person_details_label_age_born_today")));
}

std::string FormatHelper::formatDriverExperience(base::WallTime licenseReceivedAt) {
    return formatTimeInterval(licenseReceivedAt, true,
                              base::localized("person_details_label_driving_experience"),
                              base::localized("person_details_label_driving_experience_today"));
}

std::string FormatHelper::formatMemberSince(base::WallTime createdAt) {
    return formatTimeInterval(createdAt, true, base::localized("person_details_label_member_duration"),
                              base::localized("person_details_label_member_new_today"));
}

// Negative counts also take this branch and print as they are.
std::string FormatHelper::formatAbbreviatedNumber(std::int32_t count) {
    if (count < 1000) {
        return std::to_string(count);
    }
    // The division is in single precision, and the shared decimal formatter then decides how many
    // decimals show before "k" is appended.
    const float thousands = static_cast<float>(count) / 1000.0f;
    return thousandsFormatter().format(thousands) + "k";
}

std::string FormatHelper::formatRelativeTime(base::WallTime date, bool shortDate) {
    // The absolute gap is used, so a time less than a day ahead also shows as a time of day.
    if (std::fabs(secondsSince(date)) < kDay) {
        return sameDayFormatter().format(date);
    }
    return (shortDate ? shortDateFormatter() : mediumDateFormatter()).format(date);
}

// Digits, ASCII letters and * # + - are kept, and blanks, brackets, dots and everything else are
// dropped: "(01) 23-4" becomes "0123-4".
std::string FormatHelper::cleanUpPhoneNumber(const std::string& phoneNumber) {
    static constexpr std::string_view kKept =
        "*#+-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    for (char c : phoneNumber) {
        if (kKept.find(c) != std::string_view::npos) {
            out += c;
        }
    }
    return out;
}

std::string FormatHelper::capitalizeString(const std::string& text) {
    return base::upperCase(text);
}

std::string FormatHelper::capitalizeFirstCharacter(const std::string& text) {
    return base::upperCaseFirstUnit(text);
}

std::string FormatHelper::getFakeSensuredPhoneNumber() {
    static const char* const kKeys[] = {"person_details_text_censored_phonenumber_1",
                                        "person_details_text_censored_phonenumber_2",
                                        "person_details_text_censored_phonenumber_3"};
    // The remainder of the draw picks the key, so a pinned source that returns 4 picks the second
    // text.
    return base::localized(kKeys[nextRandom() % 3]);
}

std::string FormatHelper::getFakeSensuredEmailAddress(const std::string& username) {
    static const char* const kKeys[] = {"person_details_text_censored_email_1",
                                        "person_details_text_censored_email_2",
                                        "person_details_text_censored_email_3"};
    return base::fillPlaceholders(base::localized(kKeys[nextRandom() % 3]), {username});
}

}  // namespace ridenear::app
