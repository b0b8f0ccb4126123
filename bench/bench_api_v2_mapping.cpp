// Reading a nearby search answer of 1,000 shoutouts and adverts, each with
// its author, into Shoutout records by the version 2 routes, against
// Boost.JSON's parse of the same bytes alone. The goal: parse and mapping
// together within twice the parse.

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <string>

#include "app/api/v2/ApiV2Mappings.h"
#include "app/models/DataParser.h"

namespace {

using ridenear::app::ResponseMappingKind;

// Keeps only the last two decimal digits and pads a single one with a zero: 5 gives "05", 123
// gives "23".
std::string twoDigits(int n) {
    std::string s = std::to_string(n % 100);
    return s.size() == 1 ? "0" + s : s;
}

// Builds the serialized array of count entries whose fields vary with i so that records differ:
// authors with i divisible by 3 have no Vehicle and are not drivers, and every tenth entry, from i
// = 0, is a Picture advert with Details; for 1,000 entries that makes 100 adverts and 334 authors
// without a vehicle.
std::string makeAnswer(int count) {
    boost::json::array answer;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The day cycles from 01 to 28, e.g. i = 30 gives "03", so every date exists in any month.
        const std::string day = twoDigits(1 + i % 28);
        boost::json::object user{
            {"Pid", "c9f1a2b4-" + n},
            {"Username", "user" + n},
            {"FirstName", i % 2 ? "Kari" : "Ola"},
            {"LastName", "Nordmann-" + n},
            {"Gender", i % 2 ? "female" : "male"},
            {"IsDriver", i % 3 != 0},
            {"IsAvailableNow", i % 4 == 0},
            {"NumComments", i % 90},
            {"NumFavourited", i % 40},
            {"ProfilePictureUrl", "https://img.example.org/profiles/c9f1a2b4-" + n + ".jpg"},
            {"CreatedAt", "2014-05-" + day + "T08:30:00Z"}};
        if (i % 3 != 0) {
            user["Vehicle"] =
                boost::json::object{{"Make", "Volvo"}, {"Model", "V70"}, {"NumSeats", 4 + i % 3}};
        }
        const bool advert = i % 10 == 0;
        boost::json::object s{{"Pid", "5h0u7-" + n},
                              {"Description", "Need a ride from Lillestrøm to Oslo S before nine. #" + n},
                              {"LocationName", "Lillestrøm"},
                              {"LocationLat", 59.95 + i * 1e-4},
                              {"LocationLon", 11.05 + i * 1e-4},
                              {"CreatedAt", "2014-05-" + day + "T" + twoDigits(i % 24) + ":15:00Z"},
                              {"Distance", 0.2 + i * 0.01},
                              {"NumComments", i % 17},
                              {"ShoutoutType", advert ? "Picture" : "Text"},
                              {"User", std::move(user)}};
        if (advert) {
            s["Details"] = boost::json::object{{"PictureUrl", "https://ads.example.org/" + n + ".png"},
                                               {"NavigationUrl", "https://example.org/offer/" + n}};
        }
        answer.push_back(std::move(s));
    }
    return boost::json::serialize(answer);
}

const std::string& answer() {
    // Built on the first call and kept for the process, so building the text never lands inside a
    // timed loop as long as each benchmark calls this before its loop.
    static const std::string text = makeAnswer(1000);
    return text;
}

void BM_BareParse(benchmark::State& state) {
    const std::string& text = answer();
    for (auto _ : state) {
        boost::json::value v = boost::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    // Bytes per second come from the whole text size per iteration, so the two parse benchmarks
    // compare by throughput as well as by time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMicrosecond);

void BM_ParseAndMapSearchAnswer(benchmark::State& state) {
    const std::string& text = answer();
    // Built once per process, as in the app.
    benchmark::DoNotOptimize(ridenear::app::DataParser::parseDateString("2014-05-17"));
    for (auto _ : state) {
        boost::json::value v = boost::json::parse(text);
        auto records =
            ridenear::app::mapSuccessBody(ResponseMappingKind::DynamicShoutout, v, nullptr, nullptr);
        // The count must match makeAnswer(1000); a null result or any other size ends the run with
        // an error instead of timing a partial mapping.
        if (!records || records->size() != 1000) {
            state.SkipWithError("mapping failed");
            break;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndMapSearchAnswer)->Unit(benchmark::kMicrosecond);

// The mapping alone, from an already parsed answer.
void BM_MapSearchAnswerOnly(benchmark::State& state) {
    // Parsed once before the loop, so each iteration times only mapSuccessBody on the same value.
    const boost::json::value v = boost::json::parse(answer());
    for (auto _ : state) {
        auto records =
            ridenear::app::mapSuccessBody(ResponseMappingKind::DynamicShoutout, v, nullptr, nullptr);
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK(BM_MapSearchAnswerOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
