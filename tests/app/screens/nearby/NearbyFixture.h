#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/LoopbackHttp.h"
#include "app/api/v1/ApiRequest.h"
#include "app/screens/Screens.h"
#include "app/screens/nearby/NearbyDriversAndShoutoutsViewController.h"
#include "app/screens/nearby/RootViewController.h"
#include "app/session/SessionStorage.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/FacebookLoginReceiver.h"
#include "base/Log.h"
#include "platform/Geocoder.h"
#include "platform/fake/TestServices.h"
#include "platform/linux/CachingImageLoader.h"
#include "platform/linux/PictureCodec.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"
#include "ui/Alerts.h"
#include "ui/Storyboard.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace ridenear::app::testing {

// Stand-ins a test registers over the app's own screens (ScopedScreen), by
// storyboard identifier: registering the app's screens again keeps them.
inline std::map<std::string, std::function<void()>>& screenOverrides() {
    static std::map<std::string, std::function<void()>> overrides;
    return overrides;
}
inline void registerScreensKeepingStandIns() {
    registerScreens();
    for (const auto& [identifier, apply] : screenOverrides()) {
        apply();
    }
}

// A small gazetteer for the tests: the nearest of its places within 30 km
// of the position, answered on the main loop; it can be told to fail.
class FixtureGeocoder final : public platform::Geocoder {
  public:
    static constexpr double kReachMetres = 30000;

    explicit FixtureGeocoder(std::shared_ptr<base::RunLoop> loop) : loop_(std::move(loop)) {}

    void addPlace(platform::Placemark place) { places_.push_back(std::move(place)); }
    void clearPlaces() { places_.clear(); }
    // Every lookup from now on fails with `error` (none: succeeds again).
    void setFailure(std::optional<platform::LocationError> error) { failure_ = std::move(error); }
    int reverseLookups() const { return reverseLookups_; }

    base::Cancellable reverseGeocodeLocation(const platform::Coordinate& position,
                                             Completion completion) override {
        ++reverseLookups_;
        std::vector<platform::Placemark> found;
        double best = kReachMetres;
        for (const auto& place : places_) {
            const double d = platform::distanceBetween(position, {place.latitude, place.longitude});
            if (d <= best) {
                best = d;
                found = {place};
            }
        }
        return answer(failure_ ? std::vector<platform::Placemark>{} : found, failure_, std::move(completion));
    }
    base::Cancellable geocodeAddressString(const std::string&, Completion completion) override {
        return answer({}, std::nullopt, std::move(completion));
    }

  private:
    base::Cancellable answer(std::vector<platform::Placemark> found,
                             std::optional<platform::LocationError> error, Completion completion) {
        auto live = std::make_shared<bool>(true);
        loop_->post([live, found = std::move(found), error, completion = std::move(completion)] {
            if (*live) {
                *live = false;
                completion(found, error);
            }
        });
        return base::Cancellable([live] { *live = false; });
    }

    std::shared_ptr<base::RunLoop> loop_;
    std::vector<platform::Placemark> places_;
    std::optional<platform::LocationError> failure_;
    int reverseLookups_ = 0;
};

inline platform::Placemark place(const std::string& locality, double lat, double lon,
                                 std::optional<std::string> subLocality = std::nullopt) {
    platform::Placemark p;
    p.name = locality;
    p.locality = locality;
    p.subLocality = std::move(subLocality);
    p.country = "Norway";
    p.isoCountryCode = "NO";
    p.latitude = lat;
    p.longitude = lon;
    return p;
}

// The kind of a request by its address, as the tests name them: "drivers",
// "userself", "shoutouts", "statistics", "picture" or "other".
inline std::string requestKind(const std::string& url) {
    if (url.find("?getdriversbyradius") != std::string::npos) {
        return "drivers";
    }
    if (url.find("?getuserself") != std::string::npos) {
        return "userself";
    }
    if (url.find("/v2/shoutouts/search/geocircle") != std::string::npos) {
        return "shoutouts";
    }
    if (url.find("/v2/statistics/users") != std::string::npos) {
        return "statistics";
    }
    if (url.find("/pictures/") != std::string::npos) {
        return "picture";
    }
    return "other";
}

// The real HTTP client with a count, per kind of request, of the exchanges
// started, those that completed (after their completion ran) and those
// cancelled before they completed. Exchanges start and complete on the main
// loop; the image loader may cancel from its worker, hence the lock.
class ObservedHttpClient final : public platform::HttpClient {
  public:
    explicit ObservedHttpClient(std::shared_ptr<platform::HttpClient> inner) : inner_(std::move(inner)) {}

    base::Cancellable start(platform::HttpRequest request, Completion completion,
                            Progress uploadProgress) override {
        const std::string kind = requestKind(request.url);
        count(kind, &Counts::started);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        // The real handle lets the exchange go on when the handle given out is
        // detached (dropped without being cancelled).
        struct Inner {
            base::Cancellable handle;
            ~Inner() { handle.detach(); }
        };
        auto inner = std::make_shared<Inner>();
        inner->handle = inner_->start(
            std::move(request),
            [this, kind, ended, completion = std::move(completion)](platform::HttpResult result) {
                ended->store(true);
                completion(std::move(result));
                count(kind, &Counts::completed);
            },
            std::move(uploadProgress));
        return base::Cancellable([this, kind, ended, inner] {
            if (!ended->exchange(true)) {
                count(kind, &Counts::cancelled);
            }
            inner->handle.cancel();
        });
    }
    void startAndWait(platform::HttpRequest request, Completion completion) override {
        inner_->startAndWait(std::move(request), std::move(completion));
    }

    struct Counts {
        int started = 0;
        int completed = 0;
        int cancelled = 0;
    };
    // Exchanges that have neither completed nor been cancelled.
    int inFlight() const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [kind, c] : counts_) {
            n += c.started - c.completed - c.cancelled;
        }
        return n;
    }
    Counts counts(const std::string& kind) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(kind);
        return it == counts_.end() ? Counts{} : it->second;
    }

  private:
    void count(const std::string& kind, int Counts::*which) {
        std::lock_guard lock(mutex_);
        ++(counts_[kind].*which);
    }

    std::shared_ptr<platform::HttpClient> inner_;
    mutable std::mutex mutex_;
    std::map<std::string, Counts> counts_;
};

// Holds answers of a loopback server until the test lets them go. Named
// gates start closed once closed; the server's threads wait at them.
class AnswerGate {
  public:
    ~AnswerGate() { openAll(); }
    void close(const std::string& name) {
        std::lock_guard lock(mutex_);
        closed_.insert(name);
    }
    void open(const std::string& name) {
        {
            std::lock_guard lock(mutex_);
            closed_.erase(name);
        }
        changed_.notify_all();
    }
    void openAll() {
        {
            std::lock_guard lock(mutex_);
            closed_.clear();
            stopped_ = true;
        }
        changed_.notify_all();
    }
    // On a server thread: waits while `name` is closed (at most 30 s).
    void pass(const std::string& name) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30),
                          [&] { return stopped_ || closed_.count(name) == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> closed_;
    bool stopped_ = false;
};

// The service's answers by kind of request: "drivers", "shoutouts",
// "statistics", "delete", "userself", "picture". The nth request of a kind
// takes the nth reply set for it (the last one repeats) after passing the
// gate "<kind>#<n>".
class RoutedAnswers {
  public:
    RoutedAnswers(ridenear::test::ScriptedHttpServer& server, AnswerGate& gate)
        : server_(server), gate_(gate) {
        set("drivers", ridenear::test::ScriptedReply::json(R"({"errorCode":0,"result":[]})"));
        set("shoutouts", ridenear::test::ScriptedReply::json("[]"));
        set("statistics",
            ridenear::test::ScriptedReply::json(R"({"NumUsers":0,"NumNewUsers":0,"NumInactiveDrivers":0})"));
        set("delete", ridenear::test::ScriptedReply::json("", 204));
        server.setRouter([this](const ridenear::test::ReceivedRequest& request) { return route(request); });
    }
    // The server answers no more once the answers are gone.
    ~RoutedAnswers() {
        gate_.openAll();
        server_.stop();
    }
    RoutedAnswers(const RoutedAnswers&) = delete;
    RoutedAnswers& operator=(const RoutedAnswers&) = delete;

    static std::string kindOf(const ridenear::test::ReceivedRequest& request) {
        if (request.query == "getdriversbyradius") {
            return "drivers";
        }
        if (request.query == "getuserself") {
            return "userself";
        }
        if (request.path == "/v2/shoutouts/search/geocircle") {
            return "shoutouts";
        }
        if (request.path == "/v2/statistics/users") {
            return "statistics";
        }
        if (request.method == "DELETE" && request.path.rfind("/v2/shoutouts/", 0) == 0) {
            return "delete";
        }
        if (request.path.rfind("/pictures/", 0) == 0) {
            return "picture";
        }
        return "other";
    }

    void set(const std::string& kind, ridenear::test::ScriptedReply reply) {
        setSequence(kind, {std::move(reply)});
    }
    void setSequence(const std::string& kind, std::vector<ridenear::test::ScriptedReply> replies) {
        std::lock_guard lock(mutex_);
        replies_[kind] = std::move(replies);
    }
    int count(const std::string& kind) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(kind);
        return it == counts_.end() ? 0 : it->second;
    }
    // Waits in real time (up to `bound`) until `n` requests of a kind have
    // arrived. The server counts on its own threads, without a word to the
    // run loop, so a run loop's wait would not notice.
    bool waitForCount(const std::string& kind, int n,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, bound, [&] {
            auto it = counts_.find(kind);
            return it != counts_.end() && it->second >= n;
        });
    }
    // The requests of a kind, in the order they came.
    std::vector<ridenear::test::ReceivedRequest> requests(const std::string& kind) const {
        std::lock_guard lock(mutex_);
        auto it = received_.find(kind);
        return it == received_.end() ? std::vector<ridenear::test::ReceivedRequest>{} : it->second;
    }

  private:
    std::optional<ridenear::test::ScriptedReply> route(const ridenear::test::ReceivedRequest& request) {
        const std::string kind = kindOf(request);
        int n = 0;
        ridenear::test::ScriptedReply reply = ridenear::test::ScriptedReply::json("{}", 404);
        {
            std::lock_guard lock(mutex_);
            n = ++counts_[kind];
            received_[kind].push_back(request);
            if (auto it = replies_.find(kind); it != replies_.end() && !it->second.empty()) {
                reply = it->second[std::min<std::size_t>(static_cast<std::size_t>(n), it->second.size()) - 1];
            }
        }
        arrived_.notify_all();
        gate_.pass(kind + "#" + std::to_string(n));
        return reply;
    }

    ridenear::test::ScriptedHttpServer& server_;
    AnswerGate& gate_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::string, std::vector<ridenear::test::ScriptedReply>> replies_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::vector<ridenear::test::ReceivedRequest>> received_;
};

// The app launched headless on a manual run loop with its storyboard, the
// root screen in front: a real HTTP client, the real image loader (cache in
// a temporary directory), a scripted position and the fixture geocoder.
// The service is a loopback server (set its address with useService).
class NearbyFixture : public ::testing::Test {
  protected:
    // Oslo, the centre the tests look around.
    static constexpr double kLat = 59.9139;
    static constexpr double kLon = 10.7522;

    NearbyFixture() {
        installHttpClient(services, base::Seconds(10));
        auto& s = services.services();
        http = std::make_shared<ObservedHttpClient>(s.httpClient);
        s.httpClient = http;
        s.paths = base::Paths::forProfile(temp.path());
        s.imageCodec = std::make_shared<platform::native::NativeImageCodec>();
        s.imageLoader = std::make_shared<platform::native::CachingImageLoader>(
            s.mainLoop, s.httpClient,
            platform::native::CachingImageLoader::Options::inDirectory(temp / "images"));
        s.geocoder = geocoder;
        services.reinstall();
        ui::Screen::mainScreen().configure({320, 568}, 2);
        ApiRequest::setLastExchangeWasNetworkError(false);
        geocoder->addPlace(place("Oslo", kLat, kLon, std::string("Sentrum")));
        geocoder->addPlace(place("Lillestrøm", 59.9560, 11.0500));
        // Nobody sees the welcome screen in these tests unless they ask.
        SessionStorage::setHasRunPreviously(true);
        // A session a test stores before launching is its own, not one an
        // earlier installation left behind.
        SessionStorage::setHasCheckedForLingeringAuthKeyFromPreviousInstall(true);
    }
    ~NearbyFixture() override {
        // Exchanges still running end first (the loopback server of a test
        // has stopped by now), so that nothing is left half done.
        services.loop().runUntil([&] { return http->inFlight() == 0; }, std::chrono::seconds(20));
        services.loop().runUntilIdle();
        ui::Application::shared().setDelegate(nullptr);
        window.reset();
        app.reset();
        services.services().imageLoader.reset();
        services.reinstall();
        removeHttpClient(services);
    }

    void useService(const std::string& baseUrl) { services.settings().set("service.baseUrl", baseUrl); }

    // Registers the screens and launches the app as the front end does:
    // the storyboard's initial screen in the window.
    void launch() {
        registerScreensKeepingStandIns();
        app = std::make_shared<AppDelegate>();
        window = ui::Window::make();
        app->setWindow(window);
        window->setRootViewController(
            ui::Storyboard::named(kMainStoryboard)->instantiateInitialViewController());
        ASSERT_TRUE(driver.launch(app));
        window->makeKeyAndVisible();
        driver.settle();
        ASSERT_TRUE(root());
        ASSERT_TRUE(nearby());
    }

    // Ends the launched app (to launch another in the same test).
    void closeApp() {
        ui::Application::shared().setDelegate(nullptr);
        window.reset();
        app.reset();
    }

    std::shared_ptr<ui::NavigationController> navigation() const {
        return std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
    }
    std::shared_ptr<RootViewController> root() const {
        auto nav = navigation();
        return nav && !nav->viewControllers().empty()
                   ? std::dynamic_pointer_cast<RootViewController>(nav->viewControllers().front())
                   : nullptr;
    }
    std::shared_ptr<NearbyDriversAndShoutoutsViewController> nearby() const {
        auto r = root();
        return r ? std::dynamic_pointer_cast<NearbyDriversAndShoutoutsViewController>(
                       r->viewControllerDrivers)
                 : nullptr;
    }
    ui::TableView& table() const { return *nearby()->tableView(); }

    // A position fix from the scripted source, delivered.
    void moveTo(double lat, double lon) {
        services.location().pushLocation(lat, lon);
        services.loop().runUntilIdle();
    }
    // Runs the loop until `done` (waiting in real time for the answers of
    // the service, at most 30 s), then until idle.
    void runUntil(const std::function<bool()>& done) {
        ASSERT_TRUE(services.loop().runUntil(done, std::chrono::seconds(30)));
        services.loop().runUntilIdle();
    }
    // Until no refresh is in flight and the statistics and place have been
    // shown `shown` times in all.
    void waitForRefresh(int statsShown) {
        runUntil([&] {
            return !nearby()->isRetrievingItems() && nearby()->statsAndPlaceShownCount() >= statsShown;
        });
    }

    // The rows in sight, top first.
    std::vector<std::shared_ptr<ui::TableViewCell>> visibleCells() {
        table().layoutIfNeeded();
        auto cells = table().visibleCells();
        std::sort(cells.begin(), cells.end(),
                  [&](const auto& a, const auto& b) { return a->frame().minY() < b->frame().minY(); });
        return cells;
    }
    // The analytics events sent, "Category|Action|Label" ("-" for no label).
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const auto& hit : services.analytics().hits()) {
            if (hit.kind == platform::fake::RecordingAnalytics::Hit::Kind::Event) {
                out.push_back(hit.category + "|" + hit.action + "|" + hit.label.value_or("-"));
            }
        }
        return out;
    }
    std::string lastEvent() {
        auto all = events();
        return all.empty() ? std::string() : all.back();
    }
    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& alert : ui::openAlerts()) {
            titles.push_back(alert->title().value_or("") + "|" + alert->message().value_or(""));
        }
        return titles;
    }

    base::ScopedLogCapture logs;
    ridenear::test::TempDir temp;
    platform::fake::TestServices services;
    std::shared_ptr<ObservedHttpClient> http;
    std::shared_ptr<FixtureGeocoder> geocoder =
        std::make_shared<FixtureGeocoder>(services.services().mainLoop);
    ui::TestDriver driver{services.loop()};
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<ui::Window> window;
};

// Stand-ins for the screens the list and the root lead to, which land
// later: each takes what it is handed.
class CommentsStub : public ui::ViewController, public CommentsViewControllerInputs {
  public:
    void setDelegate(std::weak_ptr<CommentsViewControllerDelegate> d) override { delegate = std::move(d); }
    void setPersonDelegate(std::weak_ptr<PersonViewControllerDelegate> d) override {
        personDelegate = std::move(d);
    }
    void setThreadReference(const std::string& reference) override { threadReference = reference; }
    std::weak_ptr<CommentsViewControllerDelegate> delegate;
    std::weak_ptr<PersonViewControllerDelegate> personDelegate;
    std::optional<std::string> threadReference;
};

class PersonStub : public ui::ViewController, public PersonViewControllerInputs {
  public:
    void setDelegate(std::weak_ptr<PersonViewControllerDelegate> d) override { delegate = std::move(d); }
    void setPid(const std::string& p) override { pid = p; }
    std::weak_ptr<PersonViewControllerDelegate> delegate;
    std::optional<std::string> pid;
};

class LoginStub : public ui::ViewController, public LoginViewControllerInputs, public FacebookLoginReceiver {
  public:
    void setDelegate(std::weak_ptr<LoginViewControllerDelegate> d) override { delegate = std::move(d); }
    void didLoginFacebook(const std::string& token) override { tokens.push_back(token); }
    std::weak_ptr<LoginViewControllerDelegate> delegate;
    std::vector<std::string> tokens;
};

class SetStatusStub : public ui::ViewController, public SetDriverStatusViewControllerInputs {
  public:
    void setDelegate(std::weak_ptr<SetDriverStatusViewControllerDelegate> d) override {
        delegate = std::move(d);
    }
    std::weak_ptr<SetDriverStatusViewControllerDelegate> delegate;
};

class CreateShoutoutStub : public ui::ViewController, public CreateShoutoutViewControllerInputs {
  public:
    void setDelegate(std::weak_ptr<CreateShoutoutViewControllerDelegate> d) override {
        delegate = std::move(d);
    }
    std::weak_ptr<CreateShoutoutViewControllerDelegate> delegate;
};

class PlainStub : public ui::ViewController {};

// Registers a stand-in under a storyboard identifier for one test, in place
// of the app's own screen (or of none); afterwards the app's screens are
// registered again.
template <typename Screen>
class ScopedScreen {
  public:
    explicit ScopedScreen(std::string identifier) : identifier_(std::move(identifier)) {
        auto apply = [this] {
            ui::Storyboard::named(kMainStoryboard)->registerViewController(identifier_, [this] {
                auto screen = std::make_shared<Screen>();
                made.push_back(screen);
                return screen;
            });
        };
        screenOverrides()[identifier_] = apply;
        apply();
    }
    ~ScopedScreen() {
        screenOverrides().erase(identifier_);
        ui::Storyboard::named(kMainStoryboard)->registerViewController(identifier_, [] { return nullptr; });
        registerScreensKeepingStandIns();
    }
    ScopedScreen(const ScopedScreen&) = delete;
    ScopedScreen& operator=(const ScopedScreen&) = delete;

    std::shared_ptr<Screen> last() const { return made.empty() ? nullptr : made.back(); }
    std::vector<std::shared_ptr<Screen>> made;

  private:
    std::string identifier_;
};

// JSON of the service's records, for scripted answers.
inline std::string personJson(const std::string& pid, const std::string& firstName, double distanceKm,
                              const std::string& status = "", int numComments = 0, int numFavourited = 0,
                              bool favourited = false) {
    return "{\"Pid\":\"" + pid + "\",\"Username\":\"" + pid + "\",\"FirstName\":\"" + firstName +
           "\",\"IsDriver\":true,\"IsAvailableNow\":true,\"AvailabilityStatusMessage\":\"" + status +
           "\",\"NumComments\":" + std::to_string(numComments) +
           ",\"NumFavourited\":" + std::to_string(numFavourited) +
           ",\"IsFavourited\":" + (favourited ? "true" : "false") +
           ",\"Distance\":" + std::to_string(distanceKm) + "}";
}

inline std::string shoutoutJson(const std::string& pid, const std::string& authorPid, const std::string& text,
                                double distanceKm, int numComments = 0) {
    return "{\"Pid\":\"" + pid + "\",\"ShoutoutType\":\"text\",\"Description\":\"" + text +
           "\",\"Distance\":" + std::to_string(distanceKm) +
           ",\"NumComments\":" + std::to_string(numComments) +
           ",\"CreatedAt\":\"2026-01-01T11:00:00Z\",\"User\":{\"Pid\":\"" + authorPid + "\",\"Username\":\"" +
           authorPid + "\",\"NumComments\":0}}";
}

inline std::string advertJson(const std::string& pid, const std::string& picture, const std::string& link,
                              double distanceKm) {
    return "{\"Pid\":\"" + pid + "\",\"ShoutoutType\":\"picture\",\"Description\":\"Ad\",\"Distance\":" +
           std::to_string(distanceKm) + ",\"NumComments\":0,\"Details\":{\"PictureUrl\":\"" + picture +
           "\",\"NavigationUrl\":\"" + link + "\"}}";
}

inline std::string driversAnswer(const std::vector<std::string>& people) {
    std::string result = R"({"errorCode":0,"errorMessage":null,"alert":null,"result":[)";
    for (std::size_t i = 0; i < people.size(); ++i) {
        result += (i ? "," : "") + people[i];
    }
    return result + "]}";
}

inline std::string jsonArray(const std::vector<std::string>& records) {
    std::string result = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        result += (i ? "," : "") + records[i];
    }
    return result + "]";
}

}  // namespace ridenear::app::testing
