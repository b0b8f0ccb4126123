// The nearby list.
//
// BM_RefreshAgainstItsRoundTrips: a refresh of the list, from a position
// update to the list replaced, against the reference service on loopback
// seeded with 100,000 users, side by side with the two round trips it is
// made of (the drivers around the position, version 1, and the shoutouts
// around it, version 2) measured alone in the same run. Goal: the refresh
// takes at most 1.3 times the slower of the two. The counters give the
// medians in milliseconds and `ratio`.
//
// BM_ThousandItemsAndScrolling: 1,000 items (drivers, shoutouts, adverts)
// shown in the list add at most 8 MB of resident memory over the empty list
// (`rss_added_MB`; `heap_added_MB` is the allocator's view of the same), and
// scrolling the whole list makes at most the visible rows + 2 cells
// (`cells_made` against `max_visible_rows`). Drivers, shoutouts and adverts
// are three kinds of rows, each reusing only its own cells, so the counters
// also give each kind's cells made against the most of it shown at once
// (`each_kind_within_budget`: every kind within its own rows + 2).
//
// The service's data (about a minute to seed) is kept under the build
// directory and reused by later runs. The service runs without its
// answer cache, so that every round trip asks the database.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/v1/ApiService.h"
#include "app/api/v2/ApiV2Service.h"
#include "app/screens/base/ScreenHost.h"
#include "app/screens/nearby/NearbyDriversAndShoutoutsViewController.h"
#include "app/shell/KitServices.h"
#include "base/Log.h"
#include "platform/fake/TestServices.h"
#include "platform/linux/CachingImageLoader.h"
#include "platform/linux/CurlHttpClient.h"
#include "ui/Application.h"
#include "ui/TestDriver.h"

extern char** environ;

namespace {

using namespace ridenear;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kCentreLat = 59.91;
constexpr double kCentreLon = 10.75;

// --- The reference service ---------------------------------------------------------------

int run(std::vector<std::string> args, int outFd = -1, pid_t* started = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    if (started != nullptr) {
        *started = pid;
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The service seeded with 100,000 users over a region 300 km across, on a
// free loopback port, for the life of the process.
class ReferenceService {
  public:
    static ReferenceService& get() {
        static ReferenceService service;
        return service;
    }
    const std::string& url() const { return url_; }
    bool ok() const { return !url_.empty(); }

    ~ReferenceService() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    ReferenceService() {
        const std::string binary = RIDENEAR_BINARY_DIR "/src/service/ridenear-service";
        const fs::path data = fs::path(RIDENEAR_BINARY_DIR) / "bench-data" / "nearby-100k";
        if (!fs::exists(data / "seeded")) {
            fs::remove_all(data);
            fs::create_directories(data);
            std::fprintf(stderr, "bench_nearby: seeding 100,000 users (once; kept in %s)\n", data.c_str());
            const int status = run({binary, "seed", "--data", data.string(), "--near", "59.91,10.75", "--users",
                                    "100000", "--radius-km", "150", "--password-cost", "minimum", "--random-seed",
                                    "42"},
                                   open("/dev/null", O_WRONLY | O_CLOEXEC));
            if (status != 0) {
                std::fprintf(stderr, "bench_nearby: seeding failed\n");
                return;
            }
            std::ofstream(data / "seeded") << "100000\n";
        }
        const fs::path log = data / "service.out";
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (run({binary, "--data", data.string(), "--listen", "127.0.0.1:0", "--nearby-cache-ms", "0"}, out, &pid_) !=
            0) {
            return;
        }
        close(out);
        for (int i = 0; i < 600 && url_.empty(); ++i) {
            std::ifstream in(log);
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("listening on ", 0) == 0) {
                    url_ = line.substr(13);
                }
            }
            if (url_.empty()) {
                usleep(100000);
            }
        }
    }

    pid_t pid_ = -1;
    std::string url_;
};

// A directory for the pictures' disk cache, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/bench_nearby_images.XXXXXX";
        if (char* made = mkdtemp(pattern)) {
            path_ = made;
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// --- The app around the list -------------------------------------------------------------

// An application delegate that only holds the screen in front and the clients.
class Host : public ui::ApplicationDelegate, public app::ScreenHost {
  public:
    std::shared_ptr<ui::ViewController> activeViewController() const override { return active_.lock(); }
    void setActiveViewController(const std::shared_ptr<ui::ViewController>& c) override { active_ = c; }
    std::shared_ptr<app::ApiService> api() const override { return api_; }
    std::shared_ptr<app::ApiV2Service> apiV2() const override { return apiV2_; }

    std::shared_ptr<app::ApiService> api_ = std::make_shared<app::ApiService>();
    std::shared_ptr<app::ApiV2Service> apiV2_ = std::make_shared<app::ApiV2Service>();

  private:
    std::weak_ptr<ui::ViewController> active_;
};

// The list on screen on a manual run loop with a real HTTP client.
struct ListOnScreen {
    explicit ListOnScreen(const std::string& serviceUrl) {
        app::handKitTheServices();
        services.settings().set("service.baseUrl", serviceUrl);
        auto& s = services.services();
        s.httpClient = std::make_shared<platform::native::CurlHttpClient>(s.mainLoop,
                                                                          platform::native::CurlHttpClient::Options{});
        s.imageLoader = std::make_shared<platform::native::CachingImageLoader>(
            s.mainLoop, s.httpClient, platform::native::CachingImageLoader::Options::inDirectory(images.path()));
        services.reinstall();
        driver = std::make_unique<ui::TestDriver>(services.loop());
        host = std::make_shared<Host>();
        ui::Application::shared().setDelegate(host);
        screen = std::make_shared<app::NearbyDriversAndShoutoutsViewController>();
        driver->showRoot(screen);
        driver->settle();
    }
    ~ListOnScreen() {
        ui::Application::shared().setDelegate(nullptr);
        screen.reset();
        driver.reset();
        services.services().imageLoader.reset();
        services.services().httpClient.reset();
        services.reinstall();
    }
    bool runUntil(const std::function<bool()>& done) {
        return services.loop().runUntil(done, std::chrono::seconds(60));
    }

    base::ScopedLogCapture quiet;
    ScratchDir images;
    platform::fake::TestServices services;
    std::unique_ptr<ui::TestDriver> driver;
    std::shared_ptr<Host> host;
    std::shared_ptr<app::NearbyDriversAndShoutoutsViewController> screen;
};

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_RefreshAgainstItsRoundTrips(benchmark::State& state) {
    ReferenceService& service = ReferenceService::get();
    if (!service.ok()) {
        state.SkipWithError("the reference service did not start");
        return;
    }
    ListOnScreen list(service.url());
    // Two positions 3 km apart: each move refreshes the list.
    const double positions[2][2] = {{kCentreLat, kCentreLon}, {kCentreLat + 0.027, kCentreLon}};
    std::vector<double> refreshes;
    std::vector<double> drivers;
    std::vector<double> shoutouts;
    std::size_t items = 0;
    int turn = 0;
    auto& api = *list.host->api_;
    auto& apiV2 = *list.host->apiV2_;
    for (auto _ : state) {
        const double lat = positions[turn % 2][0];
        const double lon = positions[turn % 2][1];
        ++turn;
        const auto fLat = static_cast<float>(lat);
        const auto fLon = static_cast<float>(lon);

        // The drivers alone.
        bool done = false;
        auto start = Clock::now();
        auto request = api.getNearbyDrivers(std::nullopt, fLat, fLon, 50,
                                            [&](const app::ApiRequestStatus& status, auto found) {
                                                done = true;
                                                if (!status.isOK() || !found) {
                                                    state.SkipWithError("the drivers request failed");
                                                }
                                                return true;
                                            });
        list.runUntil([&] { return done; });
        drivers.push_back(millisecondsSince(start));

        // The shoutouts alone.
        done = false;
        start = Clock::now();
        auto search = apiV2.searchNearbyShoutoutsByLat(fLat, fLon, 50, [&](bool ok, auto) {
            done = true;
            if (!ok) {
                state.SkipWithError("the shoutout search failed");
            }
        });
        list.runUntil([&] { return done; });
        shoutouts.push_back(millisecondsSince(start));

        // The refresh: from the position update to the list replaced.
        const int shown = list.screen->statsAndPlaceShownCount();
        start = Clock::now();
        list.services.location().pushLocation(lat, lon);
        list.runUntil([&] {
            const auto& at = list.screen->locationLastRetrievedDataFor();
            return at && static_cast<float>(at->coordinate.latitude) == fLat && !list.screen->isRetrievingItems();
        });
        refreshes.push_back(millisecondsSince(start));
        items = list.screen->getItemCount();
        // The statistics that came along are in before the next turn.
        list.runUntil([&] { return list.screen->statsAndPlaceShownCount() > shown; });
        list.services.loop().runUntilIdle();
    }
    const double slower = std::max(median(drivers), median(shoutouts));
    state.counters["refresh_ms"] = median(refreshes);
    state.counters["drivers_ms"] = median(drivers);
    state.counters["shoutouts_ms"] = median(shoutouts);
    state.counters["ratio"] = slower > 0 ? median(refreshes) / slower : 0;
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_RefreshAgainstItsRoundTrips)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Memory and cell reuse ----------------------------------------------------------------

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double heapMegabytes() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

std::vector<app::NearbyItem> thousandItems() {
    std::vector<app::NearbyItem> items;
    items.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        const float km = 0.05f * static_cast<float>(i);
        const std::string n = std::to_string(i);
        app::Person driver;
        driver.setPid("driver-" + n);
        driver.setUsername("driver" + n);
        driver.setFirstName("Kari");
        driver.setLastName("Nordmann " + n);
        driver.setIsDriver(true);
        driver.setIsAvailableNow(true);
        driver.setNumFavourited(i % 7);
        driver.setNumComments(i % 5);
        if (i % 20 == 19) {
            app::Shoutout advert;
            advert.setPid("advert-" + n);
            advert.setDescription("Winter tyres fitted while you wait");
            advert.setDistance(km);
            app::Ad ad;
            ad.setNavigationUrl("https://example.com/advert/" + n);
            advert.setAd(ad);
            items.push_back(std::make_shared<app::Shoutout>(std::move(advert)));
        } else if (i % 3 == 2) {
            app::Shoutout shoutout;
            shoutout.setPid("shoutout-" + n);
            shoutout.setDescription("Anyone driving to the airport tomorrow morning? Can pay for fuel. Call 22 33 44 " +
                                    n);
            shoutout.setDistance(km);
            shoutout.setNumComments(i % 4);
            shoutout.setCreatedAt(std::chrono::system_clock::now());
            shoutout.setUser(driver);
            items.push_back(std::make_shared<app::Shoutout>(std::move(shoutout)));
        } else {
            driver.setAvailabilityStatusMessage("Leaving for the city centre at five, two seats free " + n);
            driver.setDistance(km);
            items.push_back(std::make_shared<app::Person>(std::move(driver)));
        }
    }
    return items;
}

void BM_ThousandItemsAndScrolling(benchmark::State& state) {
    for (auto _ : state) {
        ListOnScreen list("http://127.0.0.1:9");
        auto& screen = *list.screen;
        auto table = screen.tableView();
        // The empty list (a fetch that found nothing), settled.
        screen.didGetItems({}, kCentreLat, kCentreLon);
        table->layoutIfNeeded();
        list.services.loop().runUntilIdle();
        malloc_trim(0);
        const double rssBefore = residentMegabytes();
        const double heapBefore = heapMegabytes();

        screen.didGetItems(thousandItems(), kCentreLat, kCentreLon);
        table->layoutIfNeeded();
        list.services.loop().runUntilIdle();
        malloc_trim(0);
        const double rssAdded = residentMegabytes() - rssBefore;
        const double heapAdded = heapMegabytes() - heapBefore;

        // Scrolling down to the end, a third of the view at a time.
        std::size_t maxVisible = 0;
        std::map<std::string, std::size_t> maxVisibleOfKind;
        const double step = table->bounds().height() / 3;
        for (double y = 0;; y += step) {
            table->setContentOffset({0, std::min(y, table->maximumContentOffset().y)});
            table->layoutIfNeeded();
            const auto cells = table->visibleCells();
            maxVisible = std::max(maxVisible, cells.size());
            std::map<std::string, std::size_t> ofKind;
            for (const auto& cell : cells) {
                ++ofKind[cell->reuseIdentifier()];
            }
            for (const auto& [kind, n] : ofKind) {
                maxVisibleOfKind[kind] = std::max(maxVisibleOfKind[kind], n);
            }
            if (y >= table->maximumContentOffset().y) {
                break;
            }
        }
        // Each kind of row has its own cells: a kind makes at most as many
        // as it ever shows at once, plus two.
        std::size_t made = 0;
        bool eachKindWithinBudget = true;
        for (const std::string kind :
             {app::PersonCell::kReuseIdentifier, app::ShoutoutCell::kReuseIdentifier, app::AdCell::kReuseIdentifier}) {
            const std::size_t ofKind = table->cellsMade(kind);
            made += ofKind;
            eachKindWithinBudget = eachKindWithinBudget && ofKind <= maxVisibleOfKind[kind] + 2;
            state.counters["made_" + kind] = static_cast<double>(ofKind);
            state.counters["max_shown_" + kind] = static_cast<double>(maxVisibleOfKind[kind]);
        }
        state.counters["rss_added_MB"] = rssAdded;
        state.counters["heap_added_MB"] = heapAdded;
        state.counters["cells_made"] = static_cast<double>(made);
        state.counters["max_visible_rows"] = static_cast<double>(maxVisible);
        // Over the budget shows as within_budget=0 (the figures stay visible).
        state.counters["within_budget"] = (rssAdded <= 8 && made <= maxVisible + 2) ? 1 : 0;
        state.counters["each_kind_within_budget"] = eachKindWithinBudget ? 1 : 0;
    }
}
BENCHMARK(BM_ThousandItemsAndScrolling)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
