#include "service/Service.h"

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "service/v2/ApiV2.h"
#include "service/CardProcessor.h"
#include "service/Form.h"
#include "service/Pictures.h"
#include "service/Push.h"
#include "service/PushRelay.h"
#include "service/Router.h"
#include "service/Text.h"
#include "service/core/Clock.h"
#include "service/core/Drivers.h"
#include "service/core/People.h"
#include "service/core/Sessions.h"
#include "service/storage/SqliteStorage.h"
#include "service/v1/Endpoint.h"
#include "service/v1/Pictures.h"
#include "service/v2/ProfileAdvert.h"

namespace ridenear::service {

// The parts of the service and the addresses they answer.
struct Service::Impl {
    // Members are built in the order they are declared below, not in the order of this list. The
    // declarations put options, db, ownStorage and storage first so every later part gets finished
    // ones. The comma expression creates the data directory only when an own database is made;
    // with a shared storage, db stays null.
    Impl(ServiceOptions o, SharedStorage shared)
        : options(std::move(o)),
          db(shared.storage ? nullptr
                            : std::make_unique<Database>(
                                  (std::filesystem::create_directories(options.dataDir),
                                   options.dataDir / "ridenear.sqlite"),
                                  options.database)),
          ownStorage(shared.storage ? std::move(shared.storage) : std::make_unique<storage::SqliteStorage>(*db)),
          storage(*ownStorage),
          pictures(options.dataDir / "pictures", options.sizedPictureCacheBytes, std::move(shared.pictures)),
          people(options.publicUrl, options.personCacheBytes),
          sessions(shared.throttle ? std::move(shared.throttle)
                                   : std::make_unique<core::MemoryLoginThrottle>(options.loginMaxFailures,
                                                                                 options.loginLockoutSeconds),
                   options.passwordCost),
          drivers(people, options.maxNearbyDrivers),
          pushHub(pushOptions(options)),
          pushRelay(shared.broadcast ? std::unique_ptr<PushRelay>(std::make_unique<SharedPushRelay>(pushHub, shared.broadcast))
                                     : std::make_unique<LocalPushRelay>(pushHub)),
          v2(storage, v2Options(options), {clock, changes, people, sessions, *pushRelay}),
          social(
              storage, socialOptions(options), [this] { return clock.now(); },
              [this] { return people.publicUrl(); }, sessions.throttle()),
          v1Context{options, clock, people, sessions, drivers, pictures, social, *pushRelay},
          v1(v1Context, changes, storage),
          adverts(storage, clock, sessions, pictures) {
        // Both spellings of the version 1 address reach the same endpoint.
        router.exact("/v1/", [this](const HttpRequest& r) { return v1.handle(r); });
        router.exact("/v1", [this](const HttpRequest& r) { return v1.handle(r); });
        // The more specific ProfileAdGenerator prefix is registered ahead of the wider /v2/
        // prefix, which takes the rest of version 2.
        router.prefix("/pictures/", [this](const HttpRequest& r) { return v1::servePicture(pictures, r); });
        router.prefix("/v2/ProfileAdGenerator/", [this](const HttpRequest& r) { return adverts.handle(r); });
        router.prefix("/social/", [this](const HttpRequest& r) { return social.handle(r); });
        router.prefix("/v2/", [this](const HttpRequest& r) { return v2.handle(r); });
        router.exact("/push/stream", [this](const HttpRequest& r) { return v2.handle(r); });
        // The card token handler gets the service clock's current time, so a test clock moves it
        // too.
        router.exact(std::string(kCardTokenPath), [this](const HttpRequest& r) {
            return handleCardToken(r, storage, options.cardPublishableKey, clock.now());
        });
        // The test clock address exists only when the option is set; otherwise the router has no
        // entry for it.
        if (options.testClock)
            router.exact("/test-clock", [this](const HttpRequest& r) { return handleTestClock(r); });
        // The root answers GET and HEAD with the service name as plain text; any other method gets
        // 404.
        router.exact("/", [](const HttpRequest& r) {
            HttpResponse response;
            response.contentType = "text/plain; charset=utf-8";
            if (r.method == "GET" || r.method == "HEAD") {
                response.body = "ridenear-service\n";
            } else {
                response.status = 404;
                response.body = "not found\n";
            }
            return response;
        });
    }

    // A configured count below 1 is raised to 1, so pushDevicesPerUser 0 or -3 still allows one
    // stream per user.
    static PushHub::Options pushOptions(const ServiceOptions& o) {
        PushHub::Options p;
        p.maxStreamsPerUser = static_cast<std::size_t>(std::max(1, o.pushDevicesPerUser));
        return p;
    }
    static ApiV2Options v2Options(const ServiceOptions& o) {
        ApiV2Options v;
        v.dealTimeoutSeconds = o.dealTimeoutSeconds;
        // PIN tries are fixed at 3 here, and PINs are hashed at the same cost as passwords.
        v.pinAttempts = 3;
        v.pinCost = o.passwordCost;
        v.maxDevicesPerUser = std::max(1, o.pushDevicesPerUser);
        return v;
    }
    static SocialOptions socialOptions(const ServiceOptions& o) {
        SocialOptions s = o.social;
        s.passwordCost = o.passwordCost;
        return s;
    }

    // Ends push streams that are too old or whose key or registration is
    // gone, and drops payloads kept for devices that changed hands.
    void checkPushStreams();
    void pushCheckLoop();
    // The mutex guards pushCheckStop. The condition variable lets the destructor wake the loop
    // before its interval ends.
    std::mutex pushCheckMutex;
    std::condition_variable pushCheckWake;
    bool pushCheckStop = false;
    std::thread pushCheckThread;
    // The body runs before any member is destroyed, so the check thread is joined while storage
    // and the push hub still exist. The stop flag is set under the mutex so the loop cannot test
    // the predicate and then miss the notification.
    ~Impl() {
        {
            std::lock_guard lock(pushCheckMutex);
            pushCheckStop = true;
        }
        pushCheckWake.notify_all();
        if (pushCheckThread.joinable())
            pushCheckThread.join();
    }

    HttpResponse handleTestClock(const HttpRequest& request);

    ServiceOptions options;
    std::unique_ptr<Database> db;  // none with a shared storage
    // This holds either the shared storage that was handed in or a SqliteStorage over *db;
    // `storage` below is a reference into it.
    std::unique_ptr<storage::Storage> ownStorage;
    storage::Storage& storage;
    PictureStore pictures;
    core::Clock clock;
    core::Changes changes;
    core::People people;
    core::Sessions sessions;
    core::Drivers drivers;
    PushHub pushHub;
    std::unique_ptr<PushRelay> pushRelay;
    ApiV2 v2;
    SocialStandIn social;
    v1::Context v1Context;
    v1::Endpoint v1;
    v2::ProfileAdverts adverts;
    Router router;
};

// Only POST is taken; anything else gets 405. An unreadable form, a missing "advance" field, a
// negative number and anything above ten years (315,360,000 seconds) all get the same 400.
HttpResponse Service::Impl::handleTestClock(const HttpRequest& request) {
    HttpResponse response;
    response.contentType = "text/plain; charset=utf-8";
    if (request.method != "POST") {
        response.status = 405;
        response.body = "method not allowed\n";
        return response;
    }
    std::string error;
    auto form = parseForm(request.contentType, request.body, error);
    const std::string* seconds = form ? form->field("advance") : nullptr;
    auto n = seconds ? parseInteger(*seconds) : std::nullopt;
    if (!n || *n < 0 || *n > 10LL * 365 * 86400) {
        response.status = 400;
        response.body = "advance is a number of seconds\n";
        return response;
    }
    // The clock moves first, so the following sweep judges stream ages against the new time.
    clock.advance(*n);
    changes.bump();
    checkPushStreams();
    // The answer is the clock's new time in UTC, so a test can read back where it landed.
    response.body = formatUtc(clock.now()) + "\n";
    return response;
}

// ---- Service -------------------------------------------------------------------------

Service::Service(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options), SharedStorage{})) {}

// Refuses to build without a shared storage. Missing throttle or broadcast parts fall back to a
// local throttle and a LocalPushRelay in Impl.
Service::Service(ServiceOptions options, SharedStorage shared) {
    if (!shared.storage)
        throw std::invalid_argument("a shared storage is needed");
    // Other instances write too: an answer kept here would not hear of it.
    options.nearbyCacheMs = 0;
    impl_ = std::make_unique<Impl>(std::move(options), std::move(shared));
}
Service::~Service() = default;

// Calling this again does nothing while the thread exists. The raw Impl pointer stays valid
// because ~Impl joins the thread before anything is freed.
void Service::startPushChecks() {
    if (!impl_->pushCheckThread.joinable())
        impl_->pushCheckThread = std::thread([impl = impl_.get()] { impl->pushCheckLoop(); });
}

void Service::Impl::pushCheckLoop() {
    std::unique_lock lock(pushCheckMutex);
    // wait_for returns false on timeout while stop is unset, which runs one sweep; it returns true
    // once stop is set, which ends the loop. The interval is at least 1 s, so pushCheckSeconds 0
    // checks every second.
    while (!pushCheckWake.wait_for(lock, std::chrono::seconds(std::max(1, options.pushCheckSeconds)),
                                   [this] { return pushCheckStop; })) {
        // The lock is released during the sweep so the destructor can set the stop flag without
        // waiting for it.
        lock.unlock();
        try {
            checkPushStreams();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "checking push streams failed: %s\n", e.what());
        }
        lock.lock();
    }
}

// Sweeps with the current time and a cutoff of that time minus pushStreamMaxSeconds (at 10000 with
// 3600 the cutoff is 6400). It also passes a check of each stream's key hash, device token and
// user against the registered devices, and a lookup of a token's current owner.
void Service::Impl::checkPushStreams() {
    // Each question on its own, outside a transaction.
    auto work = storage.session();
    storage::PushDeviceStore& devices = work->pushDevices();
    std::int64_t at = clock.now();
    pushHub.sweep(
        at, at - options.pushStreamMaxSeconds,
        [&](const PushHub::StreamInfo& info) {
            return devices.streamValid(info.keyHash, info.deviceToken, info.userId);
        },
        [&](const std::string& token) { return devices.owner(token); });
}

void Service::setPublicUrl(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    impl_->people.setPublicUrl(std::move(url));
}

HttpResponse Service::handle(const HttpRequest& request) {
    try {
        // Only std::exception is caught. The reason goes to the log note, never to the client,
        // whose body just says "internal error".
        return impl_->router.route(request);
    } catch (const std::exception& e) {
        HttpResponse response;
        response.status = 500;
        response.contentType = "text/plain; charset=utf-8";
        response.body = "internal error\n";
        response.logNote = std::string("failed: ") + e.what();
        return response;
    }
}

Database& Service::database() {
    // With a shared storage no SQLite database exists, so asking for it is a programming error.
    if (!impl_->db)
        throw std::logic_error("the service keeps its data in a shared database, not in SQLite");
    return *impl_->db;
}
storage::Storage& Service::storage() {
    return impl_->storage;
}
PictureStore& Service::pictures() {
    return impl_->pictures;
}
SocialStandIn& Service::social() {
    return impl_->social;
}
const ServiceOptions& Service::options() const {
    return impl_->options;
}

// Lengths are counted in bytes, 3 to 32. Only ASCII letters, digits, '.', '_' and '-' pass. The
// result is a readable reason, or empty when the name is fine.
std::string Service::checkUsername(const std::string& username) {
    if (username.size() < 3 || username.size() > 32)
        return "A username has 3 to 32 characters.";
    if (username.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
        std::string::npos) {
        return "A username has only letters a to z, digits, '.', '_' and '-'.";
    }
    return {};
}

// The limits are 8 to 1024 bytes; the content itself is not checked.
std::string Service::checkPassword(const std::string& password) {
    if (password.size() < 8)
        return "A password has at least 8 characters.";
    if (password.size() > 1024)
        return "A password has at most 1024 characters.";
    return {};
}

std::string Service::addUser(const std::string& username, const std::string& password) {
    if (auto problem = checkUsername(username); !problem.empty())
        throw std::invalid_argument(problem);
    if (auto problem = checkPassword(password); !problem.empty())
        throw std::invalid_argument(problem);
    // The hash and the pid are made before the write transaction opens.
    std::string hash = hashPassword(password, impl_->options.passwordCost);
    std::string pid = randomHex(8);
    auto work = impl_->storage.begin(storage::Access::Write);
    try {
        work->accounts().addUser(pid, username, hash, core::systemSeconds());
    } catch (const storage::UsernameTaken& e) {
        throw std::invalid_argument(e.what());
    }
    work->commit();
    return pid;
}

// The user is looked up by name and the keys are revoked in one write transaction; an unknown name
// throws before anything changes.
int Service::revokeKeys(const std::string& username) {
    auto work = impl_->storage.begin(storage::Access::Write);
    auto id = work->accounts().userIdByName(username);
    if (!id)
        throw std::invalid_argument("There is no user " + username + ".");
    int n = work->accounts().revokeKeys(*id, core::systemSeconds());
    work->commit();
    return n;
}

}  // namespace ridenear::service
