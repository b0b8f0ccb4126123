/*
 * Tests the offline geocoder and the gazetteer file behind it. SetUp builds a gazetteer file from
 * the fixture's places table, regions and newer place data, then opens an OfflineGeocoder on it
 * with a ManualRunLoop. await starts a lookup and checks that its completion did not run inside
 * the call. It then runs the loop until the completion fires exactly once, recording whether it
 * ran on the loop's thread. Tests cover reverse and forward lookups, cancellation through
 * Cancellable handles, damaged files and records, settings, the builder and its command-line tool,
 * and the name folder used for matching.
 */
#include "platform/linux/OfflineGeocoder.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/Localization.h"
#include "base/Log.h"
#include "base/ManualRunLoop.h"
#include "base/Settings.h"
#include "platform/linux/Gazetteer.h"
#include "platform/linux/GazetteerBuilder.h"
#include "platform/linux/GazetteerFormat.h"
#include "support/TempDir.h"

// Declared for posix_spawn, so the gazetteer tool runs with this process's environment.
extern char** environ;

namespace ridenear::platform::native {
namespace {

namespace fs = std::filesystem;
namespace g = gazetteer;

// Fixture sources are found under the tests directory that the build passes in RIDENEAR_TESTS_DIR.
const fs::path kFixtureDir = fs::path(RIDENEAR_TESTS_DIR) / "platform" / "linux" / "gazetteer";

GazetteerSources fixtureSources() {
    // Places table, regions and newer place data, in the order GazetteerSources takes them.
    return {kFixtureDir / "places.tsv", kFixtureDir / "regions.json", kFixtureDir / "current.json"};
}

// Builds the same image in memory; tests compare it byte for byte with files written by other
// paths.
std::string fixtureImage(GazetteerBuildReport* report = nullptr) {
    return buildGazetteerImage(test::readFile(kFixtureDir / "places.tsv"),
                               test::readFile(kFixtureDir / "regions.json"),
                               test::readFile(kFixtureDir / "current.json"), report);
}

struct Outcome {
    std::vector<Placemark> placemarks;
    std::optional<LocationError> error;
    bool onLoopThread = false;
};

// Runs the loop until `done` or a generous real-time bound; false on timeout.
bool waitFor(base::ManualRunLoop& loop, const std::function<bool()>& done) {
    // Lookups answer from another thread, so this runs the loop against a 20 s real-time bound
    // instead of advancing its clock.
    return loop.runUntil(done, std::chrono::seconds(20));
}

class OfflineGeocoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // buildGazetteerFile returns an empty string on success and a message otherwise.
        const std::string error = buildGazetteerFile(fixtureSources(), file, &report);
        ASSERT_EQ(error, "");
        // options() is called here rather than in a constructor, so the virtual call reaches the
        // overrides of derived fixtures.
        geocoder = OfflineGeocoder::open(file, loop, options());
        ASSERT_TRUE(geocoder);
    }

    virtual OfflineGeocoder::Options options() {
        OfflineGeocoder::Options o;
        o.language = "en";
        return o;
    }

    Outcome await(const std::function<base::Cancellable(Geocoder::Completion)>& call) {
        std::optional<Outcome> outcome;
        base::Cancellable handle =
            call([&](std::vector<Placemark> placemarks, std::optional<LocationError> error) {
                // Each lookup completes at most once.
                EXPECT_FALSE(outcome.has_value()) << "called back twice";
                outcome = Outcome{std::move(placemarks), std::move(error), loop->isOnLoopThread()};
            });
        // The completion must arrive later through the loop, never from inside the call.
        EXPECT_FALSE(outcome.has_value()) << "called back inside the call";
        EXPECT_TRUE(waitFor(*loop, [&] { return outcome.has_value(); }));
        // After a timeout, the caller gets an empty outcome instead of an exception.
        return outcome.value_or(Outcome{});
    }
    Outcome reverse(double latitude, double longitude) {
        return await([&](Geocoder::Completion c) {
            return geocoder->reverseGeocodeLocation({latitude, longitude}, std::move(c));
        });
    }
    Outcome forward(const std::string& text) {
        return await(
            [&](Geocoder::Completion c) { return geocoder->geocodeAddressString(text, std::move(c)); });
    }
    std::vector<std::string> forwardNames(const std::string& text) {
        std::vector<std::string> names;
        for (const auto& p : forward(text).placemarks) {
            // '?' stands in for a missing name or country code, so result lists compare as plain
            // strings.
            names.push_back(p.name.value_or("?") + "/" + p.isoCountryCode.value_or("?"));
        }
        return names;
    }

    base::ScopedLogCapture logs;
    test::TempDir temp;
    fs::path file = temp / "gazetteer" / "places.gaz";
    GazetteerBuildReport report;
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
    std::shared_ptr<OfflineGeocoder> geocoder;
};

// --- Reverse ---

struct ReverseCase {
    const char* what;
    double latitude;
    double longitude;
    const char* name;
    const char* locality;
    const char* subLocality;  // null: none
    const char* region;       // null: none
    const char* countryCode;
    const char* country;
};

TEST_F(OfflineGeocoderTest, ReverseNamesTheNearestPlaceWithRegionAndCountry) {
    // 111.195 km is one degree of latitude on a sphere of radius 6371 km, so 25 km is about 0.2248
    // degrees; with the 35 km case in the next test, this brackets how far reverse still names a
    // place. The Longyearbyen case checks that east-west distance shrinks with latitude, and the
    // Fiji case that distance wraps across longitude 180.
    const ReverseCase cases[] = {
        {"in the middle of Oslo", 59.9139, 10.7522, "Oslo", "Oslo", nullptr, "Oslo", "NO", "Norway"},
        {"25 km north of Oslo", 59.91273 + 25.0 / 111.195, 10.74609, "Oslo", "Oslo", nullptr, "Oslo", "NO",
         "Norway"},
        // The region's code was redrawn since the place table was made; the newer data names it.
        {"Tromsø", 69.6500, 18.9400, "Tromsø", "Tromsø", nullptr, "Troms", "NO", "Norway"},
        {"nearer Kvaløysletta than Tromsø", 69.6950, 18.8800, "Kvaløysletta", "Kvaløysletta", nullptr,
         "Troms", "NO", "Norway"},
        // A section (district) names itself as sub-locality of the larger place.
        {"in Tromsdalen", 69.6470, 19.0200, "Tromsdalen", "Tromsø", "Tromsdalen", "Troms", "NO", "Norway"},
        {"in Ytrebygda", 60.3000, 5.2600, "Ytrebygda", "Bergen", "Ytrebygda", "Vestland", "NO", "Norway"},
        // A code that names no known region: no region, the rest as usual.
        {"Ålesund", 62.4700, 6.1500, "Ålesund", "Ålesund", nullptr, nullptr, "NO", "Norway"},
        {"Paris in France, not in Texas", 48.8600, 2.3500, "Paris", "Paris", nullptr, "Île-de-France", "FR",
         "France"},
        {"Paris in Texas", 33.6600, -95.5500, "Paris", "Paris", nullptr, "Texas", "US", "United States"},
        // Across the 180th meridian from the position.
        {"just east of the date line", -16.7860, 179.9950, "Waiyevo", "Waiyevo", nullptr, "Northern", "FJ",
         "Fiji"},
        // Far north a degree of longitude is short: 0.6 degrees east of Longyearbyen is 14 km.
        {"14 km east of Longyearbyen", 78.2233, 16.2500, "Longyearbyen", "Longyearbyen", nullptr, nullptr,
         "SJ", "Svalbard & Jan Mayen"},
        {"south of the equator", -23.5500, -46.6300, "São Paulo", "São Paulo", nullptr, "São Paulo", "BR",
         "Brazil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = reverse(c.latitude, c.longitude);
        // Answers come back on the loop's thread.
        EXPECT_TRUE(outcome.onLoopThread);
        EXPECT_FALSE(outcome.error);
        ASSERT_EQ(outcome.placemarks.size(), 1u);
        const Placemark& p = outcome.placemarks[0];
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.locality, c.locality);
        EXPECT_EQ(p.subLocality, c.subLocality ? std::optional<std::string>(c.subLocality) : std::nullopt);
        EXPECT_EQ(p.administrativeArea, c.region ? std::optional<std::string>(c.region) : std::nullopt);
        EXPECT_EQ(p.isoCountryCode, c.countryCode);
        EXPECT_EQ(p.country, c.country);
        // The gazetteer has no streets or postal codes, so these stay empty.
        EXPECT_FALSE(p.thoroughfare);
        EXPECT_FALSE(p.postalCode);
    }
}

TEST_F(OfflineGeocoderTest, ReverseGivesThePlacesOwnPosition) {
    Outcome outcome = reverse(69.6500, 18.9400);
    ASSERT_EQ(outcome.placemarks.size(), 1u);
    // The placemark carries the place's stored position, not the position asked about.
    EXPECT_NEAR(outcome.placemarks[0].latitude, 69.6489, 1e-6);
    EXPECT_NEAR(outcome.placemarks[0].longitude, 18.95508, 1e-6);
}

TEST_F(OfflineGeocoderTest, FarFromEveryPlaceReverseAnswersNothingWithoutError) {
    // Mid-ocean, just out of reach of Oslo, both poles and the date line: no place, and no error.
    const std::pair<double, double> positions[] = {
        {30.0, -40.0},                          // the middle of the Atlantic
        {59.91273 + 35.0 / 111.195, 10.74609},  // 35 km north of Oslo
        {-90.0, 0.0},                           // the South Pole
        {90.0, 180.0},                          // the North Pole on the date line
        {0.0, -180.0},
    };
    for (const auto& [latitude, longitude] : positions) {
        SCOPED_TRACE(testing::Message() << latitude << "," << longitude);
        Outcome outcome = reverse(latitude, longitude);
        EXPECT_TRUE(outcome.placemarks.empty());
        // Nothing nearby is an empty answer, not an error; compare the invalid positions below.
        EXPECT_FALSE(outcome.error);
    }
}

TEST_F(OfflineGeocoderTest, AnInvalidPositionIsAnErrorOnTheLoop) {
    const std::pair<double, double> positions[] = {
        {std::numeric_limits<double>::quiet_NaN(), 10.0},
        {95.0, 10.0},
        {10.0, 181.0},
        {std::numeric_limits<double>::infinity(), 0.0},
    };
    for (const auto& [latitude, longitude] : positions) {
        SCOPED_TRACE(testing::Message() << latitude << "," << longitude);
        Outcome outcome = reverse(latitude, longitude);
        EXPECT_TRUE(outcome.onLoopThread);
        EXPECT_TRUE(outcome.placemarks.empty());
        ASSERT_TRUE(outcome.error);
        // NaN, latitude above 90, longitude above 180 and infinity are reported as no result
        // found, still through the loop.
        EXPECT_TRUE(outcome.error->isLocationError(location_error::kGeocodeFoundNoResult));
    }
}

class OfflineGeocoderInAppLanguageTest : public OfflineGeocoderTest {
  protected:
    // Empty options set no language, so country names follow the app's current localization.
    OfflineGeocoder::Options options() override { return {}; }  // the language of the app's texts
};

TEST_F(OfflineGeocoderInAppLanguageTest, CountryNamesFollowTheLanguageOfTheAppsTexts) {
    // The localization is process-wide; it is restored before the assertions below, so a failing
    // one cannot leave another language in place.
    auto previous = base::Localization::current();
    base::Localization::setCurrent(
        base::Localization::load(std::string(RIDENEAR_RESOURCE_DIR) + "/strings", "nb"));
    Outcome norwegian = reverse(59.9139, 10.7522);
    base::Localization::setCurrent(
        base::Localization::load(std::string(RIDENEAR_RESOURCE_DIR) + "/strings", "en"));
    Outcome english = reverse(59.9139, 10.7522);
    base::Localization::setCurrent(previous);
    ASSERT_EQ(norwegian.placemarks.size(), 1u);
    ASSERT_EQ(english.placemarks.size(), 1u);
    EXPECT_EQ(norwegian.placemarks[0].country, "Norge");
    EXPECT_EQ(english.placemarks[0].country, "Norway");
}

// --- Forward ---

TEST_F(OfflineGeocoderTest, ForwardFindsNamesByTheirBeginningInAnyCaseWithOrWithoutDiacritics) {
    // Matching ignores case and diacritics, trims surrounding spaces and accepts any prefix of the
    // folded name, as 'sao p' and 'thorsh' show.
    const std::pair<const char*, const char*> cases[] = {
        {"tromso", "Tromsø/NO"},
        {"TROMSØ", "Tromsø/NO"},
        {"Tromsø", "Tromsø/NO"},
        {"tromsø", "Tromsø/NO"},
        {"lodz", "Łódź/PL"},
        {"ŁÓDŹ", "Łódź/PL"},
        {"sao p", "São Paulo/BR"},
        {"SÃO PAULO", "São Paulo/BR"},
        {"istanbul", "İstanbul/TR"},
        {"  oslo  ", "Oslo/NO"},
        {"kobenhavn", "København/DK"},
        {"thorsh", "Þórshöfn/IS"},
        {"sant julia de l", "Sant Julià de Lòria/AD"},
        {"reykjavik", "Reykjavík/IS"},
    };
    for (const auto& [text, first] : cases) {
        SCOPED_TRACE(text);
        auto names = forwardNames(text);
        ASSERT_FALSE(names.empty());
        // Only the first result is checked; others may follow it.
        EXPECT_EQ(names.front(), first);
    }
}

TEST_F(OfflineGeocoderTest, ForwardPutsTheMostPopulousFirst) {
    // Every name that begins with the text, most populous first.
    EXPECT_EQ(forwardNames("tro"), (std::vector<std::string>{"Trondheim/NO", "Troisdorf/DE", "Tromsø/NO",
                                                             "Tromsdalen/NO", "Trosa/SE"}));
    EXPECT_EQ(forwardNames("bergen"), (std::vector<std::string>{"Bergen/NO", "Bergen/DE", "Bergen/NL"}));
    EXPECT_EQ(forwardNames("mun"), (std::vector<std::string>{"München/DE", "Münster/DE"}));
    EXPECT_EQ(forwardNames("paris"), (std::vector<std::string>{"Paris/FR", "Paris/US"}));
}

TEST_F(OfflineGeocoderTest, ForwardFillsThePlacemarkAsReverseDoes) {
    // Forward fills the same fields as reverse: a district is its own sub-locality within the
    // larger place's locality.
    Outcome outcome = forward("tromsdalen");
    ASSERT_EQ(outcome.placemarks.size(), 1u);
    const Placemark& p = outcome.placemarks[0];
    EXPECT_EQ(p.subLocality, "Tromsdalen");
    EXPECT_EQ(p.locality, "Tromsø");
    EXPECT_EQ(p.administrativeArea, "Troms");
    EXPECT_EQ(p.country, "Norway");
    EXPECT_NEAR(p.latitude, 69.64737, 1e-6);
    EXPECT_NEAR(p.longitude, 19.01542, 1e-6);
}

TEST_F(OfflineGeocoderTest, ForwardNarrowsByRegionOrCountryAfterAComma) {
    // Text after a comma narrows by country name or code, or by region, itself folded and
    // prefix-matched. A second comma narrows once more. An unknown qualifier leaves nothing, and
    // an empty one narrows nothing.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"Bergen, Norway", {"Bergen/NO"}},      {"bergen, de", {"Bergen/DE"}},
        {"bergen,netherl", {"Bergen/NL"}},      {"paris, texas", {"Paris/US"}},
        {"Paris, Île-de-France", {"Paris/FR"}}, {"paris, ile-de", {"Paris/FR"}},
        {"paris, us, tex", {"Paris/US"}},       {"paris, xx", {}},
        {"paris,", {"Paris/FR", "Paris/US"}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(forwardNames(text), expected);
    }
}

TEST_F(OfflineGeocoderTest, ForwardFindsNothingForBlankOrUnknownText) {
    // Empty, blank, a lone comma, a qualifier with no name, an unknown word, a known name with an
    // extra letter and a raw byte string all give no results and no error.
    for (const char* text : {"", "   ", ",", ", Norway", "xyzzy", "tromsøx", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        Outcome outcome = forward(text);
        EXPECT_TRUE(outcome.placemarks.empty());
        EXPECT_FALSE(outcome.error);
    }
}

class OfflineGeocoderWithTwoResultsTest : public OfflineGeocoderTest {
  protected:
    OfflineGeocoder::Options options() override {
        auto o = OfflineGeocoderTest::options();
        o.lookup.maxForwardResults = 2;
        return o;
    }
};

TEST_F(OfflineGeocoderWithTwoResultsTest, ForwardAnswersAtMostTheConfiguredCount) {
    // The cap keeps the first two entries of the ranked list that 'tro' gives without it.
    EXPECT_EQ(forwardNames("tro"), (std::vector<std::string>{"Trondheim/NO", "Troisdorf/DE"}));
}

// --- Cancellation ---

TEST_F(OfflineGeocoderTest, ADroppedHandleMeansNoCompletion) {
    int dropped = 0;
    int cancelled = 0;
    int reassigned = 0;
    // Makes a completion that counts its calls in the given counter.
    auto count = [](int& n) { return [&n](std::vector<Placemark>, std::optional<LocationError>) { ++n; }; };
    { auto handle = geocoder->reverseGeocodeLocation({59.9139, 10.7522}, count(dropped)); }
    auto handle = geocoder->geocodeAddressString("tromso", count(cancelled));
    handle.cancel();
    auto replaced = geocoder->reverseGeocodeLocation({69.65, 18.94}, count(reassigned));
    // Assigning over a live handle cancels the lookup it held, and clearing it below cancels this
    // second one.
    replaced =
        geocoder->reverseGeocodeLocation({std::nan(""), 0}, count(reassigned));  // errors are dropped alike
    replaced = {};
    // Lookups run in order: once a later one has answered, the earlier ones are done.
    Outcome last = reverse(60.39, 5.32);
    ASSERT_EQ(last.placemarks.size(), 1u);
    // Flushes any completion already posted, so a stray one would show in the counters.
    loop->runUntilIdle();
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(reassigned, 0);
}

TEST_F(OfflineGeocoderTest, AnAnswerAlreadyWaitingOnTheLoopIsDroppedWithItsHandle) {
    int called = 0;
    auto handle = geocoder->geocodeAddressString(
        "bergen", [&](std::vector<Placemark>, std::optional<LocationError>) { ++called; });
    // Wait, without running the loop, until the worker has posted the answer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every millisecond, for up to 20 s, until the worker's answer sits on the loop as a
    // task.
    while (loop->pendingTasks() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(loop->pendingTasks(), 1u);
    // Dropping the handle now must keep the already posted answer from reaching its completion.
    handle = {};
    loop->runUntilIdle();
    EXPECT_EQ(called, 0);
}

TEST_F(OfflineGeocoderTest, ADetachedLookupStillAnswersAndAFinishedHandleCancelsNothing) {
    std::optional<Outcome> detached;
    geocoder
        ->reverseGeocodeLocation({59.9139, 10.7522},
                                 [&](std::vector<Placemark> placemarks, std::optional<LocationError> error) {
                                     detached = Outcome{std::move(placemarks), std::move(error), true};
                                 })
        .detach();
    ASSERT_TRUE(waitFor(*loop, [&] { return detached.has_value(); }));
    ASSERT_EQ(detached->placemarks.size(), 1u);
    EXPECT_EQ(detached->placemarks[0].locality, "Oslo");

    int called = 0;
    auto handle = geocoder->reverseGeocodeLocation(
        {59.9139, 10.7522}, [&](std::vector<Placemark>, std::optional<LocationError>) { ++called; });
    // The answer arrives while the handle is still held.
    ASSERT_TRUE(waitFor(*loop, [&] { return called == 1; }));
    handle = {};  // after the answer: nothing happens
    EXPECT_EQ(called, 1);
}

TEST_F(OfflineGeocoderTest, DestroyingTheGeocoderEndsLookupsWithoutCompletions) {
    int called = 0;
    std::vector<base::Cancellable> handles;
    // Twenty queued lookups, so some are still waiting when the geocoder is destroyed.
    for (int i = 0; i < 20; ++i) {
        handles.push_back(geocoder->geocodeAddressString(
            "b", [&](std::vector<Placemark>, std::optional<LocationError>) { ++called; }));
    }
    // Destroying the geocoder ends the queued lookups, and none of their completions runs.
    geocoder.reset();
    loop->runUntilIdle();
    handles.clear();  // handles may outlive the geocoder
    EXPECT_EQ(called, 0);
}

// --- Damaged, cut short, missing ---

TEST_F(OfflineGeocoderTest, AFileThatCannotBeUsedGivesNoGeocoderAndOneLogLine) {
    const std::string good = test::readFile(file);
    ASSERT_GT(good.size(), g::kHeaderSize);
    // Writes four bytes at `at` in native byte order; takes its string by value, so `good` stays
    // intact.
    auto setU32 = [](std::string bytes, std::size_t at, std::uint32_t value) {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // Section table entries are 16 bytes each, the first 8 holding the section's offset.
    auto sectionOffset = [&](std::size_t section) {
        std::uint64_t offset = 0;
        std::memcpy(&offset, good.data() + g::kSectionTableOffset + section * 16, 8);
        return offset;
    };
    struct Case {
        const char* what;
        std::optional<std::string> content;  // none: no file at all
        const char* reason;
    };
    // Each case gives the file content, or none, and a phrase its one log line must contain; the
    // case names say which field each offset holds. Row index entries are 4 bytes wide, so the
    // last two cases overwrite entries 400 and 720.
    const Case cases[] = {
        {"missing", std::nullopt, "no such file"},
        {"empty", std::string(), "shorter than its header"},
        {"cut inside the header", good.substr(0, 40), "shorter than its header"},
        {"cut in half", good.substr(0, good.size() / 2), "outside the file"},
        {"cut by one byte", good.substr(0, good.size() - 1), "outside the file"},
        {"another kind of file", "{\"cities\": []}" + std::string(200, ' '), "not a gazetteer"},
        {"a newer version", setU32(good, 8, g::kVersion + 1), "version"},
        {"one place more than its records", setU32(good, 12, 38), "wrong size"},
        {"a huge place count", setU32(good, 12, 0xffffffffu), "impossible counts"},
        {"rows that do not cover the globe", setU32(good, 28, 100'000), "rows"},
        {"a row index out of order", setU32(good, sectionOffset(g::kRows) + 4 * 400, 1), "row index"},
        {"a row index beyond the places", setU32(good, sectionOffset(g::kRows) + 4 * 720, 99), "row index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path damaged = temp / "damaged.gaz";
        // Removes the previous case's file so the missing case finds none; fs::remove is no error
        // when the file is absent.
        fs::remove(damaged);
        if (c.content) {
            test::writeFile(damaged, *c.content);
        }
        // Cleared per case, so only the lines of this open are counted.
        logs.clear();
        auto none = OfflineGeocoder::open(damaged, loop);
        EXPECT_FALSE(none);
        const auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u);
        // The one line holds the fixed phrase, the path and the reason.
        EXPECT_NE(lines[0].find("No place names"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(damaged.string()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
    // A directory in place of the file.
    logs.clear();
    // A directory in place of the file also gives no geocoder and one log line.
    EXPECT_FALSE(OfflineGeocoder::open(temp.path(), loop));
    EXPECT_EQ(logs.lines().size(), 1u);
}

TEST_F(OfflineGeocoderTest, DamagedRecordsReadAsAbsentNeverAsACrash) {
    const std::string good = test::readFile(file);
    std::uint64_t placesAt = 0;
    std::uint64_t stringsSize = 0;
    // Reads the places section's offset and the strings section's size, the second 8 bytes of its
    // table entry.
    std::memcpy(&placesAt, good.data() + g::kSectionTableOffset + g::kPlaces * 16, 8);
    std::memcpy(&stringsSize, good.data() + g::kSectionTableOffset + g::kStrings * 16 + 8, 8);
    // Finds Oslo's record index in the intact file first.
    Gazetteer::Nearest oslo{};
    {
        auto gazetteer = Gazetteer::open(file);
        ASSERT_TRUE(gazetteer);
        auto found = gazetteer->nearest({59.9139, 10.7522}, 30'000);
        ASSERT_TRUE(found);
        oslo = *found;
    }
    // A record starts at the places section's offset plus index times the record size.
    const std::size_t record = placesAt + std::size_t{oslo.index} * g::kPlaceSize;
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    // Each case damages one field of Oslo's record so that this one record fails to read.
    const Case cases[] = {
        {"a name beyond the strings", record + g::kPlaceName, 0x7fffffffu},
        // The last byte of the strings read as a length runs past their end.
        {"a name that runs past the strings", record + g::kPlaceName,
         static_cast<std::uint32_t>(stringsSize - 1)},
        {"an empty name", record + g::kPlaceName, 0},
        {"a latitude beyond the pole", record + g::kPlaceLatitude, 95'000'000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case, so only one field is damaged at a time.
        std::string bytes = good;
        std::memcpy(bytes.data() + c.at, &c.value, 4);
        const fs::path damaged = temp / "record.gaz";
        test::writeFile(damaged, bytes);
        auto gazetteer = Gazetteer::open(damaged);
        ASSERT_TRUE(gazetteer) << "the structure is intact";
        // The damaged record reads as absent.
        EXPECT_FALSE(gazetteer->place(oslo.index));
        GazetteerLookup lookup(std::shared_ptr<const Gazetteer>(std::move(gazetteer)));
        // Oslo then drops out of both reverse and forward lookups.
        EXPECT_FALSE(lookup.reverse({59.9139, 10.7522}, "en"));
        EXPECT_TRUE(lookup.forward("oslo", "en").empty());
        EXPECT_EQ(lookup.forward("bergen", "en").size(), 3u) << "the other places still read";
    }
    // Region and country indices out of range: the place reads without them.
    std::string bytes = good;
    // Only the region and country bytes of Oslo's record change; its name and position stay
    // intact.
    bytes[record + g::kPlaceRegion] = '\xfe';
    bytes[record + g::kPlaceRegion + 1] = '\x7f';
    bytes[record + g::kPlaceCountry] = '\xfe';
    test::writeFile(temp / "indices.gaz", bytes);
    GazetteerLookup lookup(Gazetteer::open(temp / "indices.gaz"));
    auto placemark = lookup.reverse({59.9139, 10.7522}, "en");
    ASSERT_TRUE(placemark);
    EXPECT_EQ(placemark->locality, "Oslo");
    EXPECT_FALSE(placemark->administrativeArea);
    EXPECT_FALSE(placemark->isoCountryCode);
    EXPECT_FALSE(placemark->country);
}

TEST_F(OfflineGeocoderTest, ScribbledSectionsNeverCrashAQuery) {
    const std::string good = test::readFile(file);
    std::uint64_t bodyAt = 0;
    // The first section's offset marks where header and section table end; scribbling starts
    // there.
    std::memcpy(&bodyAt, good.data() + g::kSectionTableOffset, 8);  // the first section
    // A fixed seed makes the 200 rounds the same on every run.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> where(bodyAt, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::pair<double, double> positions[] = {{59.9139, 10.7522}, {69.65, 18.94}, {-16.786, 179.995},
                                                   {78.2233, 16.25},   {48.86, 2.35},  {-90, 0}};
    for (int round = 0; round < 200; ++round) {
        std::string bytes = good;
        // 16 random bytes per round, anywhere from the first section to the end of the file.
        for (int i = 0; i < 16; ++i) {
            bytes[where(random)] = static_cast<char>(byte(random));
        }
        test::writeFile(temp / "scribbled.gaz", bytes);
        auto gazetteer = Gazetteer::open(temp / "scribbled.gaz");
        if (!gazetteer) {
            continue;  // the row index was hit: refused whole
        }
        GazetteerLookup lookup(std::shared_ptr<const Gazetteer>(std::move(gazetteer)));
        for (const auto& [latitude, longitude] : positions) {
            (void)lookup.reverse({latitude, longitude}, "en");
        }
        for (const char* text : {"b", "tromso", "paris, tex", "z"}) {
            for (const auto& p : lookup.forward(text, "en")) {
                // Whatever forward still returns has a non-empty locality.
                EXPECT_TRUE(p.locality && !p.locality->empty());
            }
        }
    }
}

// --- Settings ---

TEST_F(OfflineGeocoderTest, TheSettingNamesTheFile) {
    base::Settings settings;
    settings.set("geocoder.gazetteerFile", file.string());
    auto fromSettings = OfflineGeocoder::fromSettings(settings, loop);
    ASSERT_TRUE(fromSettings);
    // The opened file holds as many places as the build reported.
    EXPECT_EQ(fromSettings->gazetteer().placeCount(), report.places);

    // An empty setting gives no geocoder and one log line.
    settings.set("geocoder.gazetteerFile", "");
    logs.clear();
    EXPECT_FALSE(OfflineGeocoder::fromSettings(settings, loop));
    EXPECT_EQ(logs.lines().size(), 1u);

    EXPECT_NE(std::string(OfflineGeocoder::kDefaultGazetteerFile), "") << "the build names its own file";
}

// --- Building ---

TEST(GazetteerBuilderTest, BuildsTheFixtureAndUpdatesRegionCodesFromNewerData) {
    GazetteerBuildReport report;
    const std::string image = fixtureImage(&report);
    EXPECT_EQ(report.places, 37u);
    EXPECT_EQ(report.skippedLines, 0u);
    EXPECT_EQ(report.sections, 2u);
    // Tromsø, Tromsdalen and Kvaløysletta; the Bergen of the newer data lies elsewhere.
    EXPECT_EQ(report.regionCodesUpdated, 3u);
    // All but Ålesund (its code names no region) and Longyearbyen (none).
    EXPECT_EQ(report.placesWithRegion, 35u);
    // Building the same input twice gives the same bytes.
    EXPECT_EQ(fixtureImage(), image) << "the same input gives the same bytes";
}

TEST(GazetteerBuilderTest, SkipsAndCountsLinesItCannotRead) {
    // A well-formed tab-separated row; each bad row below breaks one field of it.
    const std::string good = "1\tGood\tGood\t\t10.5\t20.5\tP\tPPL\tNO\t\t12\t\t\t\t5000\t\t\t\t\n";
    const std::pair<const char*, std::string> bad[] = {
        {"too few columns", "2\tShort\tShort\t\t10.5\t20.5\tP\tPPL\n"},
        {"latitude beyond the pole", "3\tNorth\tNorth\t\t90.5\t20.5\tP\tPPL\tNO\t\t12\t\t\t\t5000\t\t\t\t\n"},
        {"longitude out of range", "4\tEast\tEast\t\t10\t200\tP\tPPL\tNO\t\t12\t\t\t\t5000\t\t\t\t\n"},
        {"latitude that is no number", "5\tX\tX\t\tten\t20\tP\tPPL\tNO\t\t12\t\t\t\t5000\t\t\t\t\n"},
        {"empty name", "6\t\t\t\t10\t20\tP\tPPL\tNO\t\t12\t\t\t\t5000\t\t\t\t\n"},
        {"name that is no UTF-8", "7\tBad\xff\tBad\t\t10\t20\tP\tPPL\tNO\t\t12\t\t\t\t5000\t\t\t\t\n"},
        {"name too long",
         "8\t" + std::string(300, 'a') + "\ta\t\t10\t20\tP\tPPL\tNO\t\t12\t\t\t\t5000\t\t\t\t\n"},
        {"country code that is none", "9\tY\tY\t\t10\t20\tP\tPPL\tNOR\t\t12\t\t\t\t5000\t\t\t\t\n"},
        {"population that is no number", "10\tZ\tZ\t\t10\t20\tP\tPPL\tNO\t\t12\t\t\t\tmany\t\t\t\t\n"},
    };
    for (const auto& [what, line] : bad) {
        SCOPED_TRACE(what);
        GazetteerBuildReport report;
        // Each bad row sits between two good ones, so skipping it must not take a neighbour along:
        // two places, one skipped line.
        buildGazetteerImage(good + line + good, "[]", std::nullopt, &report);
        EXPECT_EQ(report.places, 2u);
        EXPECT_EQ(report.skippedLines, 1u);
    }
    // Places of another feature class are passed over without counting.
    GazetteerBuildReport report;
    // A row whose feature class differs from the good row's is neither kept nor counted as
    // skipped.
    buildGazetteerImage(good + "11\tHill\tHill\t\t10\t20\tT\tHLL\tNO\t\t12\t\t\t\t0\t\t\t\t\n", "[]",
                        std::nullopt, &report);
    EXPECT_EQ(report.places, 1u);
    EXPECT_EQ(report.skippedLines, 0u);
}

TEST(GazetteerBuilderTest, RefusesRegionsOrCurrentPlacesThatAreNotJsonArrays) {
    // Regions given as a JSON object, or newer places cut off mid-array, throw runtime_error.
    EXPECT_THROW(buildGazetteerImage("", "{\"NO.12\": \"Oslo\"}", std::nullopt), std::runtime_error);
    EXPECT_THROW(buildGazetteerImage("", "[]", std::string_view("[{")), std::runtime_error);
    test::TempDir temp;
    auto sources = fixtureSources();
    sources.regions = temp / "missing.json";
    // With the regions file missing, the build returns a message and writes no output file.
    EXPECT_NE(buildGazetteerFile(sources, temp / "out.gaz"), "");
    EXPECT_FALSE(fs::exists(temp / "out.gaz"));
}

TEST(GazetteerBuilderTest, TheToolWritesTheSameFile) {
    test::TempDir temp;
    const std::string program = RIDENEAR_BINARY_DIR "/ridenear-gazetteer";
    const std::string output = (temp / "tool.gaz").string();
    const auto sources = fixtureSources();
    std::vector<std::string> args = {program,
                                     "--places",
                                     sources.places.string(),
                                     "--regions",
                                     sources.regions.string(),
                                     "--current-places",
                                     sources.currentPlaces->string(),
                                     "--output",
                                     output};
    std::vector<char*> argv;
    for (auto& a : args) {
        // argv needs mutable char pointers into `args`, which therefore must outlive the spawn.
        argv.push_back(a.data());
    }
    // posix_spawn expects a null-terminated argument vector.
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns 0 on success and an error number otherwise.
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The tool's file matches the in-memory image byte for byte.
    EXPECT_EQ(test::readFile(output), fixtureImage());
}

TEST(PlaceNameFolderTest, FoldsCaseDiacriticsAndLatinLettersToOneKey) {
    PlaceNameFolder folder;
    // Letters are lowercased and stripped of diacritics; ß becomes ss, Þ becomes th and Æ becomes
    // ae, while Cyrillic is only lowercased.
    const std::pair<const char*, const char*> cases[] = {
        {"Tromsø", "tromso"},     {"ÅLESUND", "alesund"},
        {"Łódź", "lodz"},         {"Straße", "strasse"},
        {"İstanbul", "istanbul"}, {"Þórshöfn", "thorshofn"},
        {"Æsøy", "aesoy"},        {"Москва", "москва"},
        {"Oslo", "oslo"},         {"", ""},
    };
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(folder.fold(name), key) << name;
    }
}

}  // namespace
}  // namespace ridenear::platform::native
