// The offline geocoder on the whole gazetteer the build makes (GeoNames
// places with at least 1,000 inhabitants).
//
// Goal: a reverse lookup (nearest place within 30 km turned into a placemark
// with region and country name) takes at most twice a bare nearest-neighbour
// query on the same data structure, median per lookup over 10,000 random
// positions. BM_ReverseVersusBareQuery reports both medians and their ratio
// (counter "ratio"). BM_OpenCold opens the file out of the page cache and
// reports how much of it that brought in (it is mapped, not read); BM_Open
// opens it with its pages cached.
//
// The file: RIDENEAR_GEOCODER_GAZETTEER_FILE, else the one this build made.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/ManualRunLoop.h"
#include "platform/linux/Gazetteer.h"
#include "platform/linux/OfflineGeocoder.h"

namespace {

using namespace ridenear;
using platform::Coordinate;
using platform::native::Gazetteer;
using platform::native::GazetteerLookup;

constexpr std::size_t kPositions = 10'000;
constexpr double kRadius = 30'000;

std::string gazetteerFile() {
    if (const char* file = std::getenv("RIDENEAR_GEOCODER_GAZETTEER_FILE")) {
        return file;
    }
    return RIDENEAR_GAZETTEER_FILE;
}

// Opening with the file out of the page cache: how long it takes and how
// much of the file it brought in (pages the kernel holds afterwards).
long cachedKilobytes(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        return -1;
    }
    std::vector<unsigned char> pages((static_cast<std::size_t>(size) + 4095) / 4096);
    ::mincore(map, static_cast<std::size_t>(size), pages.data());
    ::munmap(map, static_cast<std::size_t>(size));
    long count = 0;
    for (unsigned char page : pages) {
        count += page & 1;
    }
    return count * 4;
}

void evict(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void BM_OpenCold(benchmark::State& state) {
    // Registered first: no other mapping of the file may keep its pages in.
    const std::string file = gazetteerFile();
    if (!Gazetteer::open(file)) {
        state.SkipWithError("no gazetteer file (run scripts/setup.sh and build)");
        return;
    }
    long readKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        evict(file);
        state.ResumeTiming();
        auto gazetteer = Gazetteer::open(file);
        benchmark::DoNotOptimize(gazetteer);
        state.PauseTiming();
        readKb = cachedKilobytes(file);
        gazetteer.reset();
        state.ResumeTiming();
    }
    state.counters["read_kb"] = static_cast<double>(readKb);
}
BENCHMARK(BM_OpenCold)->Unit(benchmark::kMicrosecond)->Iterations(20);

std::shared_ptr<const Gazetteer> sharedGazetteer() {
    static std::shared_ptr<const Gazetteer> gazetteer = [] {
        std::string error;
        std::shared_ptr<const Gazetteer> g = Gazetteer::open(gazetteerFile(), &error);
        if (!g) {
            std::fprintf(stderr, "bench_geocoder: %s: %s\n", gazetteerFile().c_str(), error.c_str());
        }
        return g;
    }();
    return gazetteer;
}

// Random positions where people are: within about 25 km of a random place
// (most find a place, some do not), the same every run.
const std::vector<Coordinate>& positionsNearPlaces() {
    static const std::vector<Coordinate> positions = [] {
        std::vector<Coordinate> out;
        auto gazetteer = sharedGazetteer();
        std::mt19937 random(1000);
        std::uniform_int_distribution<std::uint32_t> pick(
            0, static_cast<std::uint32_t>(gazetteer->placeCount() - 1));
        std::uniform_real_distribution<double> offset(-0.25, 0.25);
        while (out.size() < kPositions) {
            auto place = gazetteer->place(pick(random));
            if (!place) {
                continue;
            }
            const double lat = std::clamp(place->latitude + offset(random), -90.0, 90.0);
            double lon =
                place->longitude + offset(random) / std::max(0.05, std::cos(lat * std::numbers::pi / 180));
            lon = lon > 180 ? lon - 360 : (lon < -180 ? lon + 360 : lon);
            out.push_back({lat, lon});
        }
        return out;
    }();
    return positions;
}

// Random positions anywhere on the globe (mostly sea: few places found).
const std::vector<Coordinate>& positionsAnywhere() {
    static const std::vector<Coordinate> positions = [] {
        std::vector<Coordinate> out;
        std::mt19937 random(2000);
        std::uniform_real_distribution<double> z(-1, 1);
        std::uniform_real_distribution<double> lon(-180, 180);
        for (std::size_t i = 0; i < kPositions; ++i) {
            out.push_back({std::asin(z(random)) * 180 / std::numbers::pi, lon(random)});
        }
        return out;
    }();
    return positions;
}

const std::vector<Coordinate>& positionsFor(std::int64_t set) {
    return set == 0 ? positionsNearPlaces() : positionsAnywhere();
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

void BM_BareNearestQuery(benchmark::State& state) {
    auto gazetteer = sharedGazetteer();
    if (!gazetteer) {
        state.SkipWithError("no gazetteer file (run scripts/setup.sh and build)");
        return;
    }
    const auto& positions = positionsFor(state.range(0));
    std::size_t found = 0;
    for (auto _ : state) {
        for (const auto& p : positions) {
            auto nearest = gazetteer->nearest(p, kRadius);
            found += nearest.has_value();
            benchmark::DoNotOptimize(nearest);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * positions.size()));
    state.counters["found"] =
        static_cast<double>(found) / static_cast<double>(state.iterations() * positions.size());
}
BENCHMARK(BM_BareNearestQuery)->Arg(0)->Arg(1)->ArgName("anywhere")->Unit(benchmark::kMillisecond);

void BM_ReverseLookup(benchmark::State& state) {
    auto gazetteer = sharedGazetteer();
    if (!gazetteer) {
        state.SkipWithError("no gazetteer file (run scripts/setup.sh and build)");
        return;
    }
    GazetteerLookup lookup(gazetteer);
    const auto& positions = positionsFor(state.range(0));
    for (auto _ : state) {
        for (const auto& p : positions) {
            auto placemark = lookup.reverse(p, "en");
            benchmark::DoNotOptimize(placemark);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * positions.size()));
}
BENCHMARK(BM_ReverseLookup)->Arg(0)->Arg(1)->ArgName("anywhere")->Unit(benchmark::kMillisecond);

// Each lookup timed on its own over the same positions: the bare query in
// one pass, the whole reverse lookup in another (which pass goes first
// alternates, so that neither warms the caches for the other). The
// counters are medians per lookup over every pass.
void BM_ReverseVersusBareQuery(benchmark::State& state) {
    auto gazetteer = sharedGazetteer();
    if (!gazetteer) {
        state.SkipWithError("no gazetteer file (run scripts/setup.sh and build)");
        return;
    }
    GazetteerLookup lookup(gazetteer);
    const auto& positions = positionsFor(state.range(0));
    std::vector<double> bare;
    std::vector<double> reverse;
    using Clock = std::chrono::steady_clock;
    auto bareQueries = [&] {
        for (const auto& p : positions) {
            const auto t0 = Clock::now();
            auto nearest = gazetteer->nearest(p, kRadius);
            benchmark::DoNotOptimize(nearest);
            bare.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
        }
    };
    auto reverseLookups = [&] {
        for (const auto& p : positions) {
            const auto t0 = Clock::now();
            auto placemark = lookup.reverse(p, "en");
            benchmark::DoNotOptimize(placemark);
            reverse.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
        }
    };
    bool bareFirst = true;
    for (auto _ : state) {
        if (bareFirst) {
            bareQueries();
            reverseLookups();
        } else {
            reverseLookups();
            bareQueries();
        }
        bareFirst = !bareFirst;
    }
    const double bareMedian = median(bare);
    const double reverseMedian = median(reverse);
    state.counters["bare_median_ns"] = bareMedian;
    state.counters["reverse_median_ns"] = reverseMedian;
    state.counters["ratio"] = reverseMedian / bareMedian;
}
BENCHMARK(BM_ReverseVersusBareQuery)->Arg(0)->Arg(1)->ArgName("anywhere")->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state) {
    if (!sharedGazetteer()) {
        state.SkipWithError("no gazetteer file (run scripts/setup.sh and build)");
        return;
    }
    const std::string file = gazetteerFile();
    std::size_t size = 0;
    for (auto _ : state) {
        auto gazetteer = Gazetteer::open(file);
        size = gazetteer ? gazetteer->fileSize() : 0;
        benchmark::DoNotOptimize(gazetteer);
    }
    state.counters["file_kb"] = static_cast<double>(size) / 1024;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMicrosecond);

void BM_ForwardLookup(benchmark::State& state) {
    auto gazetteer = sharedGazetteer();
    if (!gazetteer) {
        state.SkipWithError("no gazetteer file (run scripts/setup.sh and build)");
        return;
    }
    GazetteerLookup lookup(gazetteer);
    const char* texts[] = {"tromso", "osl", "new y", "san", "b", "München", "paris, texas"};
    const char* text = texts[state.range(0)];
    state.SetLabel(text);
    for (auto _ : state) {
        auto placemarks = lookup.forward(text, "en");
        benchmark::DoNotOptimize(placemarks);
    }
}
BENCHMARK(BM_ForwardLookup)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

// The whole way of one reverse lookup through the geocoder: to the worker
// thread and back to the main loop.
void BM_GeocoderRoundTrip(benchmark::State& state) {
    auto gazetteer = sharedGazetteer();
    if (!gazetteer) {
        state.SkipWithError("no gazetteer file (run scripts/setup.sh and build)");
        return;
    }
    auto loop = std::make_shared<base::ManualRunLoop>();
    platform::native::OfflineGeocoder::Options options;
    options.language = "en";
    platform::native::OfflineGeocoder geocoder(gazetteer, loop, options);
    const auto& positions = positionsNearPlaces();
    std::size_t i = 0;
    for (auto _ : state) {
        bool done = false;
        auto handle = geocoder.reverseGeocodeLocation(
            positions[i++ % positions.size()],
            [&](std::vector<platform::Placemark>, std::optional<platform::LocationError>) { done = true; });
        loop->runUntil([&] { return done; });
    }
}
BENCHMARK(BM_GeocoderRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
