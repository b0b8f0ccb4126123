// Reading a nearby answer of 1,000 people (every field, five dates and a
// vehicle each) into Person records, against Boost.JSON's parse of the same
// bytes alone. The goal: parse and mapping together within twice the parse.

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdio>
#include <string>

#include "app/models/DataParser.h"
#include "app/models/Person.h"
#include "base/JsonMapping.h"

namespace {

using ridenear::app::Person;

// Formats n modulo 100 as two zero-padded digits, so 7 gives "07" and 123 gives "23"; the 8-byte
// buffer is more than such a result needs.
std::string twoDigits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n % 100);
    return buf;
}

// Builds a JSON array of count person objects and serializes it to one text. Every field is
// derived from the index i, so values differ between people while the layout of each date stays
// fixed.
std::string makeAnswer(int count) {
    boost::json::array people;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // Day runs from 1 to 28 and month from 1 to 12, so each day fits in every month; for i =
        // 30 they are "03" and "07".
        const std::string day = twoDigits(1 + i % 28);
        const std::string month = twoDigits(1 + i % 12);
        boost::json::object p;
        p["Pid"] = "c9f1a2b4-" + n;
        p["Username"] = "user" + n;
        p["FirstName"] = i % 2 ? "Kari" : "Ola";
        p["LastName"] = "Nordmann-" + n;
        p["Email"] = "user" + n + "@example.org";
        p["PhoneNumber"] = "+47 9" + std::to_string(1000000 + i);
        p["Description"] = "Commutes from Lillestrøm to Oslo on weekdays, happy to share the ride. #" + n;
        // A date without a time, as for i = 30: 1950 + 30 with month "07" and day "03" gives
        // "1980-07-03".
        p["DateOfBirth"] = std::to_string(1950 + i % 50) + "-" + month + "-" + day;
        // A UTC timestamp ending in Z; for i = 30 the hour is 30 % 24 = 6 and the minute is 30,
        // giving "2014-07-03T06:30:17Z".
        p["CreatedAt"] =
            "2014-" + month + "-" + day + "T" + twoDigits(i % 24) + ":" + twoDigits(i % 60) + ":17Z";
        p["IsDriver"] = i % 3 != 0;
        p["DriversLicenseReceivedAt"] = std::to_string(1970 + i % 40) + "-" + day.substr(0, 1) + "1-" + day;
        p["LocationName"] = "Oslo";
        p["LocationLat"] = 59.9 + i * 1e-4;
        p["LocationLon"] = 10.7 + i * 1e-4;
        p["RealtimeLocationLat"] = 59.91 + i * 1e-5;
        p["RealtimeLocationLon"] = 10.75 + i * 1e-5;
        p["Gender"] = i % 2 ? "female" : "male";
        p["VisibleOnlyToLoggedInUsers"] = i % 5 == 0;
        p["IsAvailableNow"] = i % 4 == 0;
        p["AvailabilityStatusMessage"] = "Leaving from the central station at " + twoDigits(i % 24) + ":30";
        p["IsFacebookFriend"] = i % 7 == 0;
        p["IsFavourited"] = i % 11 == 0;
        p["NumFavourited"] = i % 40;
        p["NumMutualFriends"] = i % 13;
        p["NumComments"] = i % 90;
        // This time has no Z, while TimeAvailableTo below has one, so one person carries both
        // timed layouts. The end hour wraps: for i = 22 it runs from 22:00 to 01:00.
        p["TimeAvailableFrom"] = "2014-05-" + day + "T" + twoDigits(i % 24) + ":00:00";
        p["TimeAvailableTo"] = "2014-05-" + day + "T" + twoDigits((i + 3) % 24) + ":00:00Z";
        p["ProfilePictureUrl"] = "https://img.example.org/profiles/c9f1a2b4-" + n + ".jpg";
        p["Distance"] = 0.25 + i * 0.01;
        // A nested object per person, so the mapping also reads a sub-record; NumSeats ranges from
        // 4 to 6.
        p["Vehicle"] =
            boost::json::object{{"UserPid", "c9f1a2b4-" + n},
                                {"Make", "Volvo"},
                                {"Model", "V70"},
                                {"NumSeats", 4 + i % 3},
                                {"Description", "Blue estate with a roof box"},
                                {"VehiclePictureUrl", "https://img.example.org/vehicles/" + n + ".jpg"}};
        people.push_back(std::move(p));
    }
    return boost::json::serialize(people);
}

const std::string& answer() {
    // A function-local static is built once, on the first call, and every benchmark shares it.
    // Creating the text therefore stays outside all timed loops.
    static const std::string text = makeAnswer(1000);
    return text;
}

// The baseline: parsing the text only, with no mapping into Person.
void BM_BareParse(benchmark::State& state) {
    const std::string& text = answer();
    for (auto _ : state) {
        boost::json::value v = boost::json::parse(text);
        // Keeps the parsed value observable so that the parse is not optimized away.
        benchmark::DoNotOptimize(v);
    }
    // Reports throughput as total iterations times the text length, matching the mapped run so the
    // two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMicrosecond);

void BM_ParseAndMapPeople(benchmark::State& state) {
    const std::string& text = answer();
    // Built once per process, as in the app.
    benchmark::DoNotOptimize(ridenear::app::DataParser::parseDateString("2014-05-17"));
    for (auto _ : state) {
        boost::json::value v = boost::json::parse(text);
        auto people = ridenear::base::readArray<Person>(Person::jsonMapping(), v);
        // A failed read or a wrong count marks the run as an error. The break is needed because
        // SkipWithError does not leave the loop by itself.
        if (!people || people->size() != 1000) {
            state.SkipWithError("mapping failed");
            break;
        }
        benchmark::DoNotOptimize(people);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndMapPeople)->Unit(benchmark::kMicrosecond);

// The mapping alone, from an already parsed answer.
void BM_MapPeopleOnly(benchmark::State& state) {
    // Parsed once before the loop, so only the mapping is timed; no byte count is set here.
    const boost::json::value v = boost::json::parse(answer());
    for (auto _ : state) {
        auto people = ridenear::base::readArray<Person>(Person::jsonMapping(), v);
        benchmark::DoNotOptimize(people);
    }
}
BENCHMARK(BM_MapPeopleOnly)->Unit(benchmark::kMicrosecond);

// The five dates of one person through ICU alone, to show what the direct
// reading of the fixed layouts saves.
void BM_FiveDatesDirect(benchmark::State& state) {
    using ridenear::app::DataParser;
    // The same five texts as one person's dates: two date-only, two UTC with Z and one local
    // without a zone, all through parseDateString.
    for (auto _ : state) {
        benchmark::DoNotOptimize(DataParser::parseDateString("1980-02-28"));
        benchmark::DoNotOptimize(DataParser::parseDateString("2014-05-17T08:30:00Z"));
        benchmark::DoNotOptimize(DataParser::parseDateString("1999-06-01"));
        benchmark::DoNotOptimize(DataParser::parseDateString("2014-05-17T15:00:00"));
        benchmark::DoNotOptimize(DataParser::parseDateString("2014-05-17T19:00:00Z"));
    }
}
BENCHMARK(BM_FiveDatesDirect);

void BM_FiveDatesIcu(benchmark::State& state) {
    using ridenear::app::DataParser;
    // The formatters are fetched before the loop, so looking them up is not part of the timing.
    const auto& day = DataParser::getDateFormatterShortAndLocalTime();
    const auto& local = DataParser::getDateFormatterLocal();
    const auto& zulu = DataParser::getDateFormatterUtc();
    for (auto _ : state) {
        // Each text goes to the formatter of its own layout: date-only to day, Z to zulu, and no
        // zone to local.
        benchmark::DoNotOptimize(day.parseWithIcu("1980-02-28"));
        benchmark::DoNotOptimize(zulu.parseWithIcu("2014-05-17T08:30:00Z"));
        benchmark::DoNotOptimize(day.parseWithIcu("1999-06-01"));
        benchmark::DoNotOptimize(local.parseWithIcu("2014-05-17T15:00:00"));
        benchmark::DoNotOptimize(zulu.parseWithIcu("2014-05-17T19:00:00Z"));
    }
}
BENCHMARK(BM_FiveDatesIcu);

}  // namespace

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
