// The nearby search of the reference service at a million users, without
// HTTP: searches (signed out, 50 km, at most 50 drivers) from 1,000
// positions spread evenly over the seeded region, one after the other.
//
// BM_LocatorFromManyPositions: the driver locator alone (which drivers,
// nearest first, with their pids and record versions).
// BM_NearbyAnswerFromManyPositions: the whole "result" of
// getdriversbyradius as the service writes it: the locator, then the person
// records (kept ones reused, the others read and written; the cache is as
// large as the service's default), in one read transaction.
//
// The data (1,000,000 users over a disc 300 km across, seeded as
// bench/service_wrk.sh does; a minute or two) is kept under the build
// directory and reused by later runs. Drivers' availability windows open
// and close around the time of seeding, so the searches are made at that
// time (the newest real-time position report), whenever the benchmark runs.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "service/Database.h"
#include "service/JsonText.h"
#include "service/Seed.h"
#include "service/Service.h"
#include "service/core/Drivers.h"
#include "service/core/People.h"
#include "service/storage/SqliteStorage.h"

namespace {

using namespace ridenear::service;
namespace fs = std::filesystem;

constexpr double kCentreLat = 59.91;
constexpr double kCentreLon = 10.75;
constexpr double kRegionKm = 150;
constexpr int kUsers = 1'000'000;

struct Position {
    double lat;
    double lon;
};

std::vector<Position> positions() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    const double kmPerDegLon = 111.32 * std::cos(kCentreLat * std::numbers::pi / 180);
    std::vector<Position> out;
    for (int i = 0; i < 1000; ++i) {
        double d = kRegionKm * std::sqrt(unit(rng));
        double bearing = 2 * std::numbers::pi * unit(rng);
        out.push_back({kCentreLat + d * std::cos(bearing) / 111.2, kCentreLon + d * std::sin(bearing) / kmPerDegLon});
    }
    return out;
}

// The seeded service, made once per process (and seeded once per build
// directory).
struct Seeded {
    std::unique_ptr<Service> service;
    std::int64_t now = 0;

    Seeded() {
        fs::path dir = fs::path(RIDENEAR_BINARY_DIR) / "bench-data" / "locator-1m";
        bool fresh = !fs::exists(dir / "seeded");
        if (fresh)
            fs::remove_all(dir);
        fs::create_directories(dir);
        ServiceOptions options;
        options.dataDir = dir;
        options.passwordCost = PasswordCost::minimum();
        service = std::make_unique<Service>(options);
        if (fresh) {
            SeedOptions seed;
            seed.lat = kCentreLat;
            seed.lon = kCentreLon;
            seed.users = kUsers;
            seed.radiusKm = kRegionKm;
            seed.randomSeed = 42;
            seedDemoData(*service, seed);
            std::ofstream(dir / "seeded") << "1\n";
        }
        auto lease = service->database().acquire();
        auto s = lease->prepare("SELECT MAX(realtime_at) FROM users");
        s.step();
        now = s.integer(0);
    }
};

Seeded& seeded() {
    static Seeded data;
    return data;
}

void BM_LocatorFromManyPositions(benchmark::State& state) {
    Seeded& data = seeded();
    const auto where = positions();
    storage::SqliteStorage storage(data.service->database());
    auto session = storage.session();
    std::size_t i = 0;
    std::size_t listed = 0;
    for (auto _ : state) {
        const Position& p = where[i++ % where.size()];
        auto tx = session->transaction(storage::Access::Read);
        auto nearest = session->drivers().nearest(p.lat, p.lon, 50, 50, std::nullopt, data.now);
        listed += nearest.size();
        benchmark::DoNotOptimize(nearest.data());
        tx->commit();
    }
    state.counters["drivers_listed"] = benchmark::Counter(static_cast<double>(listed) / state.iterations());
}
BENCHMARK(BM_LocatorFromManyPositions)->Unit(benchmark::kMicrosecond)->Iterations(5000);

void BM_NearbyAnswerFromManyPositions(benchmark::State& state) {
    Seeded& data = seeded();
    const auto where = positions();
    storage::SqliteStorage storage(data.service->database());
    auto session = storage.session();
    core::People people("http://127.0.0.1:8080", ServiceOptions{}.personCacheBytes);
    core::Drivers drivers(people, 50);
    std::string text;
    std::size_t i = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Position& p = where[i++ % where.size()];
        text.clear();
        JsonText out(text);
        drivers.writeNearest(*session, p.lat, p.lon, 50, std::nullopt, data.now, out);
        bytes += text.size();
    }
    state.counters["answer_bytes"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}
// The first round of the positions writes every record; the later ones
// reuse those kept.
BENCHMARK(BM_NearbyAnswerFromManyPositions)->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace

BENCHMARK_MAIN();
