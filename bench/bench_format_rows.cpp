// The texts of 1,000 nearby rows as the list draws them: the travel time of
// each row, an abbreviated count and a relative time. The goal: under 1 µs
// per text, which holds only when the number and date formatters are made
// once and reused rather than made for every text.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/helpers/FormatHelper.h"
#include "base/Localization.h"
#include "base/Paths.h"
#include "base/TextFormat.h"
#include "platform/fake/TestServices.h"

namespace {

using ridenear::app::FormatHelper;
using ridenear::base::WallTime;

constexpr int kRows = 1000;

struct Row {
    float kilometres;
    std::int32_t count;
    WallTime time;
    bool shortDate;
};

std::vector<Row> makeRows(WallTime now) {
    std::vector<Row> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        Row row;
        // From next door to farther than three hours away.
        row.kilometres = 0.05f * static_cast<float>(i % 200) + 0.37f * static_cast<float>(i % 7);
        // Half below a thousand, half abbreviated.
        row.count = i % 2 == 0 ? i : 1000 + 37 * i;
        // Half within the day (time of day), half older (a date).
        const int seconds = i % 2 == 0 ? 60 * (i % 1400) : 86400 + 3600 * i;
        row.time = now - std::chrono::seconds(seconds);
        row.shortDate = i % 3 != 0;
        rows.push_back(row);
    }
    return rows;
}

class Fixture {
  public:
    Fixture() : rows_(makeRows(services_.loop().now())) {
        ridenear::base::Localization::setCurrent(
            ridenear::base::Localization::load(ridenear::base::resourceDir() / "strings", "en"));
    }
    const std::vector<Row>& rows() const { return rows_; }

  private:
    ridenear::platform::fake::TestServices services_;
    std::vector<Row> rows_;
};

// Seconds per text, shown in the report as "per_text".
void reportPerText(benchmark::State& state, int textsPerIteration) {
    state.counters["per_text"] =
        benchmark::Counter(static_cast<double>(textsPerIteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_NearbyRowTexts(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        for (const Row& row : fixture.rows()) {
            benchmark::DoNotOptimize(FormatHelper::formatDistanceInTime(row.kilometres));
            benchmark::DoNotOptimize(FormatHelper::formatAbbreviatedNumber(row.count));
            benchmark::DoNotOptimize(FormatHelper::formatRelativeTime(row.time, row.shortDate));
        }
    }
    reportPerText(state, 3 * kRows);
}
BENCHMARK(BM_NearbyRowTexts)->Unit(benchmark::kMicrosecond);

// Each kind alone, to show where the time goes.
void BM_TravelTime(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        for (const Row& row : fixture.rows()) {
            benchmark::DoNotOptimize(FormatHelper::formatDistanceInTime(row.kilometres));
        }
    }
    reportPerText(state, kRows);
}
BENCHMARK(BM_TravelTime)->Unit(benchmark::kMicrosecond);

void BM_AbbreviatedCount(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        for (const Row& row : fixture.rows()) {
            benchmark::DoNotOptimize(FormatHelper::formatAbbreviatedNumber(row.count));
        }
    }
    reportPerText(state, kRows);
}
BENCHMARK(BM_AbbreviatedCount)->Unit(benchmark::kMicrosecond);

void BM_RelativeTime(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        for (const Row& row : fixture.rows()) {
            benchmark::DoNotOptimize(FormatHelper::formatRelativeTime(row.time, row.shortDate));
        }
    }
    reportPerText(state, kRows);
}
BENCHMARK(BM_RelativeTime)->Unit(benchmark::kMicrosecond);

// What the relative times would cost with formatters made for every text,
// the mistake the goal guards against.
void BM_RelativeTimeWithFreshFormatters(benchmark::State& state) {
    using ridenear::base::StyleDateFormatter;
    Fixture fixture;
    for (auto _ : state) {
        for (const Row& row : fixture.rows()) {
            auto formatter = StyleDateFormatter::create(
                row.shortDate ? StyleDateFormatter::Style::Short : StyleDateFormatter::Style::Medium,
                StyleDateFormatter::Style::None);
            benchmark::DoNotOptimize(formatter->format(row.time));
        }
    }
    reportPerText(state, kRows);
}
BENCHMARK(BM_RelativeTimeWithFreshFormatters)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The same zone and locale as the tests, so the texts are the same.
    ::setenv("TZ", "Europe/Oslo", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::tzset();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
