/*
 * Unit tests check the text FormatHelper builds for the user: travel times, elapsed-time units,
 * ages, abbreviated counts, relative dates, dialling strings, capitalisation and randomly chosen
 * sign-in prompts, plus the place-name helpers in PlacemarkShortAddress. The fixture loads the
 * English string table before each test and owns fake services whose event loop supplies a fixed
 * "now". Every time-based case is built by subtracting seconds from that clock, so results do not
 * depend on when the tests run.
 */
#include <gtest/gtest.h>

#include "app/helpers/FormatHelper.h"
#include "app/helpers/PlacemarkShortAddress.h"
#include "base/Localization.h"
#include "platform/fake/TestServices.h"

namespace ridenear::app {
namespace {

// Fixture shared by the FormatHelper tests; each test gets fresh fake services and a freshly
// loaded English localization.
class FormatHelperTest : public ::testing::Test {
  protected:
    // Formatted texts come from the localized string table, so the English table must be current
    // before any formatter runs.
    void SetUp() override {
        base::Localization::setCurrent(
            base::Localization::load(std::string(RIDENEAR_RESOURCE_DIR) + "/strings", "en"));
    }
    // Clears any random-source stub a test installed, so later tests do not see the stubbed
    // choice.
    void TearDown() override { FormatHelper::setRandomSource({}); }
    // Returns the fake clock's now minus the given seconds; the double seconds are cast to the
    // wall-clock duration, so fractional days such as 29.6 days stay exact.
    base::WallTime ago(double seconds) {
        return services.loop().now() -
               std::chrono::duration_cast<base::WallTime::duration>(base::Seconds(seconds));
    }
    platform::fake::TestServices services;
};

// At 45 km/h each kilometre takes 4/3 minutes, so 0.375 km is half a minute and rounds up to "1
// minute away", while 44.625 km is 59.5 minutes and rounds to 60, giving "1 hour away". Negative
// distances also read as "Close by".
TEST_F(FormatHelperTest, TravelTimeAtFortyFiveKilometresAnHour) {
    const struct {
        float km;
        const char* text;
    } cases[] = {
        {0.0f, "Close by"},        {0.374f, "Close by"},       {-3.0f, "Close by"},
        {0.375f, "1 minute away"}, {44.6f, "59 minutes away"}, {44.625f, "1 hour away"},
        {66.75f, "1 hour away"},    // 89 minutes
        {67.5f, "2 hours away"},    // 90 minutes
        {111.75f, "2 hours away"},  // 149 minutes
        {112.125f, "Far away"},     // 149.5 -> 150 minutes
        {500.0f, "Far away"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatHelper::formatDistanceInTime(c.km), c.text) << c.km;
    }
}

// Without rounding the count is cut down, so 29.6 days gives 29 days and 1.99 years gives 1 year;
// with rounding, halves go up, so 29.5 days gives 30 and 2.75 years gives 3. A date in the future
// yields the "today" text.
TEST_F(FormatHelperTest, ElapsedTimeUnitsAndRounding) {
    const double day = 86400, month = 2557800.00288, year = 31556952;
    const struct {
        double elapsed;
        bool rounding;
        const char* text;
    } cases[] = {
        {23 * 3600, false, "today"},    {-5 * day, true, "today"},  // a date ahead
        {day, false, "1 day"},          {29.6 * day, false, "29 days"}, {29.5 * day, true, "30 days"},
        {29.4 * day, true, "29 days"},  {month, false, "1 month"},      {364 * day, false, "12 months"},
        {364 * day, true, "12 months"}, {1.99 * year, false, "1 year"}, {1.75 * year, true, "2 years"},
        {2.74 * year, true, "2 years"}, {2.75 * year, true, "3 years"},
    };
    for (const auto& c : cases) {
        // The "<%@>" template wraps the unit text in angle brackets, so the expectation adds them
        // to every case except "today", which is passed back as it stands.
        EXPECT_EQ(FormatHelper::formatTimeInterval(ago(c.elapsed), c.rounding, "<%@>", "today"),
                  std::string(c.text) == "today" ? "today" : "<" + std::string(c.text) + ">")
            << c.elapsed << " rounding " << c.rounding;
    }
}

TEST_F(FormatHelperTest, PersonFacts) {
    EXPECT_EQ(FormatHelper::formatAge(ago(23 * 3600)), "Born today");
    EXPECT_EQ(FormatHelper::formatAge(ago(86400)), "1 day old");
    // Just under 30 years still reads 29, so the age is cut down rather than rounded.
    EXPECT_EQ(FormatHelper::formatAge(ago(29.99 * 31556952)), "29 years old");
    // Driving experience rounds instead, so 1.8 years reads as 2 years.
    EXPECT_EQ(FormatHelper::formatDriverExperience(ago(1.8 * 31556952)), "Driving for 2 years");
    EXPECT_EQ(FormatHelper::formatMemberSince(ago(10)), "New member today");
    EXPECT_EQ(FormatHelper::formatNumSeats(1), "1 seat");
    EXPECT_EQ(FormatHelper::formatNumSeats(4), "4 seats");
    EXPECT_EQ(FormatHelper::formatNumRetriesLeft(0), "0 tries left");
}

// Counts under 1000 appear in full, negatives included; from 1000 on, one decimal of thousands is
// kept with halves rounded up (1250 gives 1.3k), and a trailing .0 is dropped (1049 gives 1k, 1950
// gives 2k).
TEST_F(FormatHelperTest, AbbreviatedCounts) {
    const struct {
        int count;
        const char* text;
    } cases[] = {{-5, "-5"},       {0, "0"},     {999, "999"}, {1000, "1k"}, {1250, "1.3k"},
                 {12345, "12.3k"}, {2000, "2k"}, {1049, "1k"}, {1950, "2k"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FormatHelper::formatAbbreviatedNumber(c.count), c.text) << c.count;
    }
}

TEST_F(FormatHelperTest, RelativeTimeShowsTheTimeWithinADayEitherWay) {
    // 2026-01-01T12:00:00Z is 13:00 in Oslo (ctest pins TZ and LANG).
    const auto now = services.loop().now();
    const std::string sameDay = FormatHelper::formatRelativeTime(now, true);
    EXPECT_NE(sameDay.find("1:00"), std::string::npos) << sameDay;
    // A time 23 hours ahead still counts as within a day, so it shows a clock time and no
    // slash-separated date.
    EXPECT_EQ(FormatHelper::formatRelativeTime(now + std::chrono::hours(23), true).find('/'),
              std::string::npos);
    const std::string shortDate = FormatHelper::formatRelativeTime(ago(86400 * 3), true);
    const std::string mediumDate = FormatHelper::formatRelativeTime(ago(86400 * 3), false);
    // Beyond a day the flag picks the date style: true gives the numeric short date, false the
    // medium date with a month name.
    EXPECT_NE(shortDate, mediumDate);
    EXPECT_NE(shortDate.find("12/29/25"), std::string::npos) << shortDate;
    EXPECT_NE(mediumDate.find("Dec 29, 2025"), std::string::npos) << mediumDate;
}

TEST_F(FormatHelperTest, DiallingFormKeepsOnlyDiallableCharacters) {
    EXPECT_EQ(FormatHelper::cleanUpPhoneNumber("+1 (2) 3-4.5"), "+123-45");
    // Only ASCII letters, digits and the dialling signs +, -, * and # survive; spaces, brackets,
    // dots, slashes and the non-ASCII ø are dropped.
    EXPECT_EQ(FormatHelper::cleanUpPhoneNumber("*#31# ønske/x"), "*#31#nskex");
    EXPECT_EQ(FormatHelper::cleanUpPhoneNumber(""), "");
}

TEST_F(FormatHelperTest, CapitalisationFollowsTheLocale) {
    EXPECT_EQ(FormatHelper::capitalizeString("betal nå"), "BETAL NÅ");
    EXPECT_EQ(FormatHelper::capitalizeFirstCharacter(""), "");
    // A non-ASCII first letter must be upper-cased as a whole character, not byte by byte.
    EXPECT_EQ(FormatHelper::capitalizeFirstCharacter("å"), "Å");
    EXPECT_EQ(FormatHelper::capitalizeFirstCharacter("øvre gate"), "Øvre gate");
    // A leading digit has no upper case, so the text stays as it is.
    EXPECT_EQ(FormatHelper::capitalizeFirstCharacter("1 day old"), "1 day old");
}

TEST_F(FormatHelperTest, CensoredTextsFollowTheRandomChoice) {
    std::uint32_t next = 0;
    FormatHelper::setRandomSource([&] { return next; });
    const char* phones[] = {"Sign in to see the phone number", "The phone number is for signed-in users",
                            "Hidden until you sign in"};
    // The prompt index is the random value mod 3, so 3 wraps to the first prompt and 4294967295,
    // which is divisible by 3, also picks the first.
    for (std::uint32_t r : {0u, 1u, 2u, 3u, 4294967295u}) {
        next = r;
        EXPECT_EQ(FormatHelper::getFakeSensuredPhoneNumber(), phones[r % 3]) << r;
    }
    next = 1;
    // The e-mail prompt puts the given name into the chosen text.
    EXPECT_EQ(FormatHelper::getFakeSensuredEmailAddress("kari"), "Sign in to e-mail kari");
}

// With sub-locality and locality set, shortAddress gives the sub-locality and
// shortAddressAtLocality the locality.
TEST(PlacemarkShortAddressTest, PlaceNames) {
    platform::Placemark full;
    full.subLocality = "Grünerløkka";
    full.locality = "Oslo";
    full.administrativeArea = "Oslo fylke";
    EXPECT_EQ(shortAddress(full), "Grünerløkka");
    EXPECT_EQ(shortAddressAtLocality(full), "Oslo");

    platform::Placemark county;
    county.subAdministrativeArea = "Viken";
    county.administrativeArea = "Østlandet";
    // Without a sub-locality, shortAddress falls to the sub-administrative area ahead of the
    // administrative area.
    EXPECT_EQ(shortAddress(county), "Viken");

    platform::Placemark street;
    street.thoroughfare = "Storgata";
    street.subThoroughfare = "1";
    street.postalCode = "0155";
    street.country = "Norway";
    street.isoCountryCode = "NO";
    street.name = "Storgata 1";
    // Without a locality, shortAddressAtLocality gives the placemark name and the postal code on
    // its own line.
    EXPECT_EQ(shortAddressAtLocality(street), "Storgata 1\n0155");

    platform::Placemark onlyCountry;
    onlyCountry.country = "Norway";
    onlyCountry.name = "Norway";
    EXPECT_EQ(shortAddressAtLocality(onlyCountry), "Norway");
    // A placemark holding only a country has nothing left once the country is removed.
    EXPECT_EQ(addressWithoutCountry(onlyCountry), "");

    platform::Placemark us;
    us.thoroughfare = "Main St";
    us.locality = "Springfield";
    us.administrativeArea = "IL";
    us.postalCode = "62701";
    us.isoCountryCode = "US";
    // For the US the city, state and postal code share one line, as "City, ST code".
    EXPECT_EQ(addressWithoutCountry(us), "Main St\nSpringfield, IL 62701");
}

// The street line follows the country's convention: the house number first
// in the English-speaking countries and France, after the street elsewhere.
TEST(PlacemarkShortAddressTest, StreetLineOrderFollowsTheCountry) {
    struct Case {
        const char* country;
        const char* street;
        const char* number;
        const char* postalCode;
        const char* city;
        const char* state;
        const char* expected;
    };
    // After the street line, the US, Canada and Australia use "City, ST code"; Britain and Ireland
    // put the postal code on its own line after the city; New Zealand writes the city before the
    // code; the other countries write the code before the city.
    const Case cases[] = {
        {"NO", "Storgata", "1", "0155", "Oslo", nullptr, "Storgata 1\n0155 Oslo"},
        {"DE", "Hauptstraße", "5", "10115", "Berlin", nullptr, "Hauptstraße 5\n10115 Berlin"},
        {"SE", "Drottninggatan", "53", "111 21", "Stockholm", nullptr, "Drottninggatan 53\n111 21 Stockholm"},
        {"US", "Main St", "742", "62701", "Springfield", "IL", "742 Main St\nSpringfield, IL 62701"},
        {"CA", "Wellington St", "111", "K1A 0A9", "Ottawa", "ON", "111 Wellington St\nOttawa, ON K1A 0A9"},
        {"AU", "George St", "200", "2000", "Sydney", "NSW", "200 George St\nSydney, NSW 2000"},
        {"GB", "Downing Street", "10", "SW1A 2AA", "London", nullptr, "10 Downing Street\nLondon\nSW1A 2AA"},
        {"IE", "Grafton Street", "7", "D02 VF65", "Dublin", nullptr, "7 Grafton Street\nDublin\nD02 VF65"},
        {"NZ", "Queen Street", "1", "1010", "Auckland", nullptr, "1 Queen Street\nAuckland 1010"},
        {"FR", "rue de la Paix", "12", "75002", "Paris", nullptr, "12 rue de la Paix\n75002 Paris"},
        // A street without a number reads the same everywhere.
        {"US", "Main St", nullptr, nullptr, nullptr, nullptr, "Main St"},
        {"NO", "Storgata", nullptr, nullptr, nullptr, nullptr, "Storgata"},
    };
    // Null fields become nullopt, so a missing part is left unset rather than set to an empty
    // string.
    auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
    for (const auto& c : cases) {
        platform::Placemark p;
        p.isoCountryCode = c.country;
        p.thoroughfare = opt(c.street);
        p.subThoroughfare = opt(c.number);
        p.postalCode = opt(c.postalCode);
        p.locality = opt(c.city);
        p.administrativeArea = opt(c.state);
        EXPECT_EQ(addressWithoutCountry(p), c.expected) << c.country << " " << c.street;
    }
}

}  // namespace
}  // namespace ridenear::app
