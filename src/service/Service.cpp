#include "service/Service.h"

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <variant>

#include "service/ApiV2.h"
#include "service/CardProcessor.h"
#include "service/Form.h"
#include "service/Geo.h"
#include "service/JsonBuilder.h"
#include "service/JsonText.h"
#include "service/PersonCache.h"
#include "service/Pictures.h"
#include "service/ProfileAd.h"
#include "service/Push.h"
#include "service/Text.h"

namespace ridenear::service {

namespace json = boost::json;

namespace {

// An error answered in the envelope.
struct ApiError {
    int code;
    std::string message;
};

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string lowerAscii(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// ---- Reading form fields -------------------------------------------------

const std::string& required(const FormData& form, std::string_view name) {
    const std::string* v = form.field(name);
    if (!v)
        throw ApiError{codes::kMissingParameter, "missing parameter \"" + std::string(name) + "\""};
    return *v;
}

void checkClean(std::string_view name, const std::string& value) {
    if (!isCleanUtf8(value)) {
        throw ApiError{codes::kInvalidParameter,
                       "parameter \"" + std::string(name) + "\" is not clean UTF-8 text"};
    }
}

// A free text of the user: absent when not sent; too long texts are refused
// with a message for the user.
std::optional<std::string> optionalText(const FormData& form, std::string_view name, std::size_t maxChars,
                                        const char* label) {
    const std::string* v = form.field(name);
    if (!v)
        return std::nullopt;
    checkClean(name, *v);
    std::size_t chars = 0;
    for (unsigned char c : *v)
        chars += (c & 0xC0) != 0x80;
    if (chars > maxChars) {
        throw ApiError{codes::kInvalidInput, std::string(label) + " is too long (at most " +
                                                 std::to_string(maxChars) + " characters)."};
    }
    return *v;
}

double numberField(const FormData& form, std::string_view name, double min, double max) {
    const std::string& text = required(form, name);
    auto v = parseNumber(text);
    if (!v)
        throw ApiError{codes::kInvalidParameter, "parameter \"" + std::string(name) + "\" is not a number"};
    if (*v < min || *v > max) {
        throw ApiError{codes::kInvalidParameter, "parameter \"" + std::string(name) + "\" is out of range"};
    }
    return *v;
}

std::optional<double> optionalNumber(const FormData& form, std::string_view name, double min, double max) {
    if (!form.field(name))
        return std::nullopt;
    return numberField(form, name, min, max);
}

std::int64_t integerField(const FormData& form, std::string_view name, std::int64_t min, std::int64_t max) {
    const std::string& text = required(form, name);
    auto v = parseInteger(text);
    if (!v)
        throw ApiError{codes::kInvalidParameter, "parameter \"" + std::string(name) + "\" is not an integer"};
    if (*v < min || *v > max) {
        throw ApiError{codes::kInvalidParameter, "parameter \"" + std::string(name) + "\" is out of range"};
    }
    return *v;
}

bool boolField(const FormData& form, std::string_view name) {
    auto v = parseBool(required(form, name));
    if (!v)
        throw ApiError{codes::kInvalidParameter, "parameter \"" + std::string(name) + "\" is not 1 or 0"};
    return *v;
}

std::optional<bool> optionalBool(const FormData& form, std::string_view name) {
    if (!form.field(name))
        return std::nullopt;
    return boolField(form, name);
}

std::optional<std::int64_t> optionalUtc(const FormData& form, std::string_view name) {
    const std::string* v = form.field(name);
    if (!v)
        return std::nullopt;
    auto t = parseUtc(*v);
    if (!t) {
        throw ApiError{codes::kInvalidParameter,
                       "parameter \"" + std::string(name) + "\" is not a date like 2014-05-17T08:30:00Z"};
    }
    return t;
}

// ---- People as JSON --------------------------------------------------------

// Columns of a person row, in the order of kPersonColumns.
enum Col {
    cId,
    cPid,
    cUsername,
    cFirstName,
    cLastName,
    cEmail,
    cPhone,
    cDescription,
    cDateOfBirth,
    cCreatedAt,
    cIsDriver,
    cLicense,
    cLocationName,
    cLocationLat,
    cLocationLon,
    cRealtimeLat,
    cRealtimeLon,
    cGender,
    cVisibility,
    cStatus,
    cFrom,
    cTo,
    cPicture,
    cAllowEmail,
    cAllowPhone,
    cLanguage,
    cNumFavourited,
    cIsFavourited,
    cFavouritesViewer,
    cVehicleUser,
    cMake,
    cModel,
    cSeats,
    cVehicleDescription,
    cVehiclePicture,
    cNumComments,
    cRecordVersion,
};

// ?1 is the viewer's id (-1 when anonymous: nobody's favourite, and nothing
// to look up).
const std::string kPersonColumns =
    "u.id, u.pid, u.username, u.first_name, u.last_name, u.email, u.phone_number, u.description, "
    "u.date_of_birth, u.created_at, u.is_driver, u.drivers_license_received_at, u.location_name, "
    "u.location_lat, "
    "u.location_lon, u.realtime_lat, u.realtime_lon, u.gender, u.visibility, u.status_message, "
    "u.available_from, "
    "u.available_to, u.profile_picture, u.allow_contact_by_email, u.allow_contact_by_phone, u.language_code, "
    "(SELECT COUNT(*) FROM favourites f WHERE f.favourite_id = u.id), "
    "CASE WHEN ?1 >= 0 THEN "
    "EXISTS(SELECT 1 FROM favourites f WHERE f.user_id = ?1 AND f.favourite_id = u.id) ELSE 0 END, "
    "CASE WHEN ?1 >= 0 THEN "
    "EXISTS(SELECT 1 FROM favourites f WHERE f.user_id = u.id AND f.favourite_id = ?1) ELSE 0 END, "
    "v.user_id, v.make, v.model, v.num_seats, v.description, v.picture, u.num_comments, u.record_version ";
const std::string kPersonSelect =
    "SELECT " + kPersonColumns + "FROM users u LEFT JOIN vehicles v ON v.user_id = u.id ";
// What the nearby query checks of a driver before it needs his record, in
// the order of kDriverChecksByIds.
enum DriverCheckCol {
    dId,
    dPid,
    dRecordVersion,
    dIsDriver,
    dFrom,
    dTo,
    dLocationLat,
    dLocationLon,
    dRealtimeLat,
    dRealtimeLon,
    dVisibility,
    dFavouritesViewer,
};
// The drivers whose ids are in the JSON array ?2, in no particular order,
// leaving out at once those who are not available at ?3 or whom an anonymous
// viewer ?1 may not see (the caller still checks every row it gets).
const std::string kDriverChecksByIds =
    "SELECT u.id, u.pid, u.record_version, u.is_driver, u.available_from, u.available_to, u.location_lat, "
    "u.location_lon, u.realtime_lat, u.realtime_lon, u.visibility, "
    "CASE WHEN ?1 >= 0 AND u.visibility = 'friends' THEN "
    "EXISTS(SELECT 1 FROM favourites f WHERE f.user_id = u.id AND f.favourite_id = ?1) ELSE 0 END "
    "FROM json_each(?2) AS j CROSS JOIN users u ON u.id = j.value "
    "WHERE u.is_driver != 0 AND u.available_from <= ?3 AND ?3 < u.available_to "
    "AND (?1 >= 0 OR u.visibility = 'everyone')";

const std::string kPersonById = kPersonSelect + "WHERE u.id = ?2";
// The users whose ids are in the JSON array ?2, in no particular order.
const std::string kPeopleByIds = "SELECT " + kPersonColumns +
                                 "FROM json_each(?2) AS j CROSS JOIN users u ON u.id = j.value "
                                 "LEFT JOIN vehicles v ON v.user_id = u.id";
const std::string kPersonByPid = kPersonSelect + "WHERE u.pid = ?2";

template <class Out>
void textOrNull(Out& out, const Statement& s, int col) {
    if (s.isNull(col))
        out.null();
    else
        out.string(s.textView(col));
}

template <class Out>
void realOrNull(Out& out, const Statement& s, int col) {
    if (s.isNull(col))
        out.null();
    else
        out.number(s.real(col));
}

template <class Out>
void timeOrNull(Out& out, const Statement& s, int col) {
    if (s.isNull(col))
        out.null();
    else
        out.string(formatUtc(s.integer(col)));
}

struct Caller {
    std::int64_t id;
    std::string pid;
};

// Whether the viewer may see the profile of a user whose visibility is
// `visibility`; `favouritesViewer` tells whether the user has the viewer
// among his favourites.
bool visibleTo(std::int64_t userId, std::string_view visibility, bool favouritesViewer,
               const std::optional<Caller>& viewer) {
    if (viewer && viewer->id == userId)
        return true;
    if (visibility == "everyone")
        return true;
    if (!viewer)
        return false;
    if (visibility == "friends")
        return favouritesViewer;
    return true;  // "loggedin"
}

bool visibleTo(const Statement& row, const std::optional<Caller>& viewer) {
    return visibleTo(row.integer(cId), row.textView(cVisibility), row.integer(cFavouritesViewer) != 0,
                     viewer);
}

// Distances are shown to the metre.
double shownDistance(double km) {
    return std::round(km * 1000.0) / 1000.0;
}

struct Languages {
    const char* code;
    const char* name;
};
constexpr Languages kLanguages[] = {
    {"en", "English"}, {"nb", "Norsk bokmål"}, {"sv", "Svenska"}, {"da", "Dansk"},
    {"de", "Deutsch"}, {"fr", "Français"},     {"es", "Español"}, {"pl", "Polski"},
};

const char* languageName(const std::string& code) {
    for (const auto& l : kLanguages) {
        if (code == l.code)
            return l.name;
    }
    return nullptr;
}

// One login throttle entry per username.
struct Throttle {
    int failures = 0;
    std::int64_t lockedUntil = 0;
};

}  // namespace

struct Service::Impl {
    explicit Impl(ServiceOptions o)
        : options(std::move(o)),
          db((std::filesystem::create_directories(options.dataDir), options.dataDir / "ridenear.sqlite"),
             options.database),
          pictures(options.dataDir / "pictures", options.sizedPictureCacheBytes),
          publicUrl(options.publicUrl),
          personCache(options.personCacheBytes),
          pushHub(pushOptions(options)),
          v2(db, v2Options(options), v2Hooks()),
          social(
              db, socialOptions(options), [this] { return now(); }, [this] { return publicUrl; }) {}

    static PushHub::Options pushOptions(const ServiceOptions& o) {
        PushHub::Options p;
        p.maxStreamsPerUser = static_cast<std::size_t>(std::max(1, o.pushDevicesPerUser));
        return p;
    }
    static ApiV2Options v2Options(const ServiceOptions& o) {
        ApiV2Options v;
        v.dealTimeoutSeconds = o.dealTimeoutSeconds;
        v.pinAttempts = 3;
        v.pinCost = o.passwordCost;
        v.maxDevicesPerUser = std::max(1, o.pushDevicesPerUser);
        return v;
    }
    // Ends push streams that are too old or whose key or registration is
    // gone, and drops payloads kept for devices that changed hands.
    void checkPushStreams();
    void pushCheckLoop();
    std::mutex pushCheckMutex;
    std::condition_variable pushCheckWake;
    bool pushCheckStop = false;
    std::thread pushCheckThread;
    ~Impl() {
        {
            std::lock_guard lock(pushCheckMutex);
            pushCheckStop = true;
        }
        pushCheckWake.notify_all();
        if (pushCheckThread.joinable())
            pushCheckThread.join();
    }

    static SocialOptions socialOptions(const ServiceOptions& o) {
        SocialOptions s = o.social;
        s.passwordCost = o.passwordCost;
        s.maxFailures = o.loginMaxFailures;
        s.lockoutSeconds = o.loginLockoutSeconds;
        return s;
    }

    ServiceOptions options;
    Database db;
    PictureStore pictures;
    std::string publicUrl;
    PersonCache personCache;
    // Seconds added to the system clock; moved forward only through the
    // test clock address, which exists only with options.testClock.
    std::atomic<std::int64_t> clockOffset{0};
    std::int64_t now() const { return nowSeconds() + clockOffset.load(); }
    PushHub pushHub;
    ApiV2 v2;
    SocialStandIn social;
    ProfileAdCache adCache;
    ApiV2Hooks v2Hooks();
    HttpResponse handleTestClock(const HttpRequest& request);
    // Verified against for unknown usernames, so that both cases take as
    // long; made on the first sign-in.
    std::once_flag dummyOnce;
    std::string dummyHash;
    std::mutex throttleMutex;
    std::unordered_map<std::string, Throttle> throttles;

    // Bumped by every write, so a cached answer never outlives a change
    // made through this process.
    std::atomic<std::uint64_t> generation{0};
    struct CachedAnswer {
        std::uint64_t generation;
        std::chrono::steady_clock::time_point expires;
        std::string body;
    };
    std::mutex cacheMutex;
    std::unordered_map<std::string, CachedAnswer> nearbyCache;
    static const std::set<std::string_view>& readOnlyActions() {
        static const std::set<std::string_view> names = {
            "getdriversbyradius", "getmutualfriends", "getuser",      "getvehicle",
            "getuserself",        "getuserprofile",   "getlanguages", "login"};
        return names;
    }

    struct Call {
        const FormData& form;
        Connection& c;
        std::int64_t now;
        std::optional<Caller> caller;
    };

    // An action answers with a document, or writes its answer's JSON text
    // directly where the answer is large and asked for often.
    using DocumentAction = json::value (Impl::*)(Call&);
    using TextAction = void (Impl::*)(Call&, JsonText&);
    using Action = std::variant<DocumentAction, TextAction>;
    static const std::unordered_map<std::string_view, Action>& actions();

    HttpResponse handle(const HttpRequest& request);
    HttpResponse handleAction(const HttpRequest& request);
    HttpResponse handlePicture(const HttpRequest& request);
    HttpResponse handleProfileAd(const HttpRequest& request);

    std::string pictureUrl(const std::string& name) const { return publicUrl + "/pictures/" + name; }

    // Sessions
    std::optional<Caller> lookupKey(Connection& c, const std::string& key);
    Caller requireCaller(Call& call);
    void optionalCaller(Call& call);

    // People
    json::object personJson(const Statement& row, const std::optional<Caller>& viewer, std::int64_t now,
                            std::optional<double> distance);
    json::object profileJson(const Statement& row, const std::optional<Caller>& viewer, std::int64_t now);
    json::value vehicleJson(const Statement& row);
    // The records written once for both forms: a JsonBuilder or a JsonText.
    template <class Out>
    void writePerson(Out& out, const Statement& row, const std::optional<Caller>& viewer, std::int64_t now,
                     std::optional<double> distance);
    template <class Out>
    void writeVehicle(Out& out, const Statement& row);
    // A user by id as a version 2 viewer may see him: his person record, only
    // Pid and Username when his profile is hidden, null when unknown.
    template <class Out>
    void writeUserOf(Out& out, Connection& c, std::int64_t userId, const std::optional<ApiV2User>& viewer,
                     std::int64_t at);
    template <class Out>
    void writeUserRow(Out& out, const Statement& row, const std::optional<Caller>& viewer, std::int64_t at);
    // The records of several users at once as `who` sees them (the "Distance"
    // cut out), given to `each` in no particular order; users that do not
    // exist are left out. Records kept from the same version are reused.
    void personRecords(Connection& c, const std::vector<ApiV2PersonRef>& refs,
                       const std::optional<Caller>& who, std::int64_t at,
                       const std::function<void(std::int64_t, std::shared_ptr<const PersonRecord>)>& each);
    json::object selfPerson(Call& call);
    // Finds a user by pid that the caller may see, or throws.
    std::int64_t visibleUserId(Call& call, const std::string& pid);

    // Actions
    void getDriversByRadius(Call& call, JsonText& out);
    json::value getMutualFriends(Call& call);
    json::value getUser(Call& call);
    json::value getVehicle(Call& call);
    json::value login(Call& call);
    json::value loginFacebook(Call& call);
    json::value connectFacebook(Call& call);
    SocialIdentity requireSocialIdentity(Call& call);
    json::value getUserSelf(Call& call);
    json::value setDriverAvailability(Call& call);
    json::value setRealtimeLocation(Call& call);
    json::value favouriteUser(Call& call);
    json::value unfavouriteUser(Call& call);
    json::value getUserProfile(Call& call);
    json::value updateUserProfile(Call& call);
    json::value updateProfilePicture(Call& call);
    json::value getLanguages(Call& call);
    json::value saveVehicle(Call& call);
    json::value updateVehiclePicture(Call& call);

    std::string acceptPicture(Call& call);
};

const std::unordered_map<std::string_view, Service::Impl::Action>& Service::Impl::actions() {
    static const std::unordered_map<std::string_view, Action> table = {
        {"getdriversbyradius", TextAction{&Impl::getDriversByRadius}},
        {"getmutualfriends", &Impl::getMutualFriends},
        {"getuser", &Impl::getUser},
        {"getvehicle", &Impl::getVehicle},
        {"login", &Impl::login},
        {"loginfacebook", &Impl::loginFacebook},
        {"connectfacebook", &Impl::connectFacebook},
        {"getuserself", &Impl::getUserSelf},
        {"setdriveravailability", &Impl::setDriverAvailability},
        {"setrealtimelocation", &Impl::setRealtimeLocation},
        {"favouriteuser", &Impl::favouriteUser},
        {"unfavouriteuser", &Impl::unfavouriteUser},
        {"getuserprofile", &Impl::getUserProfile},
        {"updateuserprofile", &Impl::updateUserProfile},
        {"updateprofilepicture", &Impl::updateProfilePicture},
        {"getlanguages", &Impl::getLanguages},
        {"savevehicle", &Impl::saveVehicle},
        {"updatevehiclepicture", &Impl::updateVehiclePicture},
    };
    return table;
}

// ---- HTTP ------------------------------------------------------------------

HttpResponse Service::Impl::handle(const HttpRequest& request) {
    if (request.path == "/v1/" || request.path == "/v1")
        return handleAction(request);
    if (request.path.starts_with("/pictures/"))
        return handlePicture(request);
    if (request.path.starts_with("/v2/ProfileAdGenerator/"))
        return handleProfileAd(request);
    if (request.path.starts_with("/social/"))
        return social.handle(request);
    if (request.path.starts_with("/v2/") || request.path == "/push/stream")
        return v2.handle(request);
    if (request.path == kCardTokenPath) {
        auto lease = db.acquire();
        return handleCardToken(request, *lease, options.cardPublishableKey, now());
    }
    if (request.path == "/test-clock" && options.testClock)
        return handleTestClock(request);
    HttpResponse response;
    response.contentType = "text/plain; charset=utf-8";
    if (request.path == "/" && (request.method == "GET" || request.method == "HEAD")) {
        response.body = "ridenear-service\n";
        return response;
    }
    response.status = 404;
    response.body = "not found\n";
    return response;
}

HttpResponse Service::Impl::handlePicture(const HttpRequest& request) {
    HttpResponse response;
    response.contentType = "text/plain; charset=utf-8";
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        response.headers.emplace_back("Allow", "GET, HEAD");
        response.body = "method not allowed\n";
        return response;
    }
    std::string_view name = std::string_view(request.path).substr(std::string_view("/pictures/").size());
    // "w" and "h" ask for a scaled copy; anything unreadable in them is
    // ignored and the original is sent.
    int width = 0;
    int height = 0;
    std::string_view query = request.query;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        auto value = parseInteger(pair.substr(std::min(pair.size(), std::size_t{2})));
        if (pair.starts_with("w=") && value)
            width = static_cast<int>(std::clamp<std::int64_t>(*value, 0, kMaxResizedSide));
        if (pair.starts_with("h=") && value)
            height = static_cast<int>(std::clamp<std::int64_t>(*value, 0, kMaxResizedSide));
    }
    // Copies are made at a few sizes only: the box is rounded up to them.
    width = sizedStep(width);
    height = width > 0 ? sizedStep(height) : 0;
    auto answer = [](std::optional<std::string> bytes, std::string_view pictureName) {
        HttpResponse r;
        if (!bytes || bytes->empty()) {
            r.status = 404;
            r.contentType = "text/plain; charset=utf-8";
            r.body = "not found\n";
            return r;
        }
        r.contentType = PictureStore::contentTypeOf(pictureName);
        // Names are never reused, so a picture never changes.
        r.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
        r.body = std::move(*bytes);
        return r;
    };
    bool mustScale = false;
    auto bytes = pictures.readReady(name, width, height, mustScale);
    if (!mustScale)
        return answer(std::move(bytes), name);
    // Scaling decodes the whole picture: it runs on the server's background
    // threads, not on those that answer everyone else.
    response.deferred = [this, answer, pictureName = std::string(name), width, height] {
        HttpResponse r = answer(pictures.read(pictureName, width, height), pictureName);
        r.logNote = "scaled";
        return r;
    };
    return response;
}

HttpResponse Service::Impl::handleProfileAd(const HttpRequest& request) {
    HttpResponse response;
    auto clientError = [&](int status, int code, const std::string& message) {
        response.status = status;
        response.contentType = "application/json; charset=utf-8";
        response.body = serializeJson(json::object{{"Code", code}, {"Message", message}});
        response.logNote = "error " + std::to_string(code);
        if (status == 401)
            response.headers.emplace_back("WWW-Authenticate", "Token");
        return response;
    };
    if (request.method != "GET" && request.method != "HEAD") {
        response.headers.emplace_back("Allow", "GET, HEAD");
        return clientError(405, v2codes::kMethodNotAllowed,
                           "This address does not take " + request.method + ".");
    }
    // The pid is one path segment, percent-escaped ('+' is itself).
    std::string raw(
        std::string_view(request.path).substr(std::string_view("/v2/ProfileAdGenerator/").size()));
    std::string plusKept;
    for (char ch : raw)
        plusKept += ch == '+' ? std::string("%2B") : std::string(1, ch);
    auto pid = formDecode(plusKept);
    if (!pid || pid->empty() || raw.find('/') != std::string::npos || pid->size() > 200)
        return clientError(404, v2codes::kNotFound, "This user does not exist.");
    auto lease = db.acquire();
    // No key is needed; one that is sent must be right, and lets a user see
    // the advert of a profile that is hidden from strangers.
    std::optional<Caller> viewer;
    if (request.authorizationSent) {
        std::string key = authTokenFromHeader(request.authorization);
        viewer = key.empty() ? std::nullopt : lookupKey(*lease, key);
        if (!viewer)
            return clientError(401, v2codes::kNotSignedIn, "Your session has ended. Please sign in again.");
    }
    std::int64_t at = now();
    ProfileAdContent content;
    std::string profilePictureName;
    std::string vehiclePictureName;
    {
        auto row = lease->prepare(kPersonByPid);
        row.bind(1, viewer ? viewer->id : -1).bind(2, *pid);
        if (!row.step())
            return clientError(404, v2codes::kNotFound, "This user does not exist.");
        if (!visibleTo(row, viewer))
            return clientError(403, v2codes::kForbidden, "This profile is not public.");
        content.username = row.text(cUsername);
        std::string full = row.text(cFirstName);
        if (!row.isNull(cLastName))
            full += (full.empty() ? "" : " ") + row.text(cLastName);
        content.name = full.empty() ? content.username : full;
        content.statusText = row.isNull(cStatus) ? row.text(cDescription) : row.text(cStatus);
        content.isDriver = row.integer(cIsDriver) != 0;
        content.availableNow =
            !row.isNull(cFrom) && !row.isNull(cTo) && row.integer(cFrom) <= at && at < row.integer(cTo);
        if (!row.isNull(cVehicleUser)) {
            content.vehicleTitle = row.text(cMake);
            if (!row.isNull(cModel))
                content.vehicleTitle += (content.vehicleTitle.empty() ? "" : " ") + row.text(cModel);
            std::int64_t seats = row.integer(cSeats);
            if (seats > 0)
                content.vehicleDetails = std::to_string(seats) + (seats == 1 ? " seat" : " seats");
            vehiclePictureName = row.text(cVehiclePicture);
        }
        profilePictureName = row.text(cPicture);
    }
    // Everything the picture shows, so that any change to the profile
    // draws it anew.
    std::string shown = serializeJson(json::array{
        content.name, content.username, content.statusText, content.vehicleTitle, content.vehicleDetails,
        content.availableNow, content.isDriver, profilePictureName, vehiclePictureName});
    std::string fingerprint = toHex(hashAuthKey(shown));
    response.contentType = "image/jpeg";
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.headers.emplace_back("ETag", "\"" + fingerprint.substr(0, 32) + "\"");
    response.logNote = "profile advert";
    auto picture = adCache.find(*pid, fingerprint);
    if (picture) {
        response.body = std::move(*picture);
        return response;
    }
    // Drawing (and scaling the pictures in it) runs on the server's
    // background threads.
    response.deferred = [this, response, content, profilePictureName, vehiclePictureName, pid = *pid,
                         fingerprint]() mutable {
        // Pictures are read as scaled copies: they are drawn small, and a
        // copy bounds the memory a huge upload could take.
        if (!profilePictureName.empty())
            content.profilePicture = pictures.read(profilePictureName, 640, 640).value_or("");
        if (!vehiclePictureName.empty())
            content.vehiclePicture = pictures.read(vehiclePictureName, 420, 280).value_or("");
        std::string drawn = renderProfileAd(content);
        adCache.put(pid, fingerprint, drawn);
        response.body = std::move(drawn);
        response.deferred = nullptr;
        return response;
    };
    return response;
}

HttpResponse Service::Impl::handleAction(const HttpRequest& request) {
    HttpResponse response;
    response.contentType = "application/json";
    std::string_view action = std::string_view(request.query).substr(0, request.query.find('&'));
    // The result is written in place by `writeResult`; anything it wrote
    // before it threw is dropped by the next envelope.
    auto writeEnvelope = [&](const std::function<void(JsonText&)>& writeResult, int code,
                             const std::optional<std::string>& message) {
        response.body.clear();
        JsonText out(response.body);
        out.beginObject();
        out.plainKey("result");
        writeResult(out);
        out.plainKey("errorCode");
        out.integer(code);
        out.plainKey("errorMessage");
        if (message)
            out.string(*message);
        else
            out.null();
        out.plainKey("alert");
        out.null();
        out.endObject();
    };
    auto envelope = [&](std::nullptr_t, int code, const std::optional<std::string>& message) {
        writeEnvelope([](JsonText& out) { out.null(); }, code, message);
    };
    const auto& table = actions();
    auto it = table.find(action);
    response.logNote = it == table.end() ? "(unknown action)" : std::string(action);
    if (request.method != "POST") {
        response.status = 405;
        response.headers.emplace_back("Allow", "POST");
        envelope(nullptr, codes::kMalformedBody, "version 1 actions are sent with POST");
        return response;
    }
    if (it == table.end()) {
        envelope(nullptr, codes::kUnknownAction, "unknown action");
        return response;
    }
    std::string formError;
    auto form = parseForm(request.contentType, request.body, formError);
    if (!form) {
        envelope(nullptr, codes::kMalformedBody, formError);
        return response;
    }
    // Signed-out nearby queries repeat a lot (everyone at the same spot asks
    // the same question); their answers do not depend on the caller.
    std::string cacheKey;
    std::uint64_t generationBefore = generation.load();
    if (action == "getdriversbyradius" && options.nearbyCacheMs > 0) {
        const std::string* key = form->field("authkey");
        const std::string* lat = form->field("lat");
        const std::string* lon = form->field("lon");
        const std::string* radius = form->field("radius");
        if ((!key || key->empty()) && lat && lon && radius &&
            lat->size() + lon->size() + radius->size() < 100) {
            cacheKey = *lat + "|" + *lon + "|" + *radius;
            std::lock_guard lock(cacheMutex);
            auto hit = nearbyCache.find(cacheKey);
            if (hit != nearbyCache.end() && hit->second.generation == generationBefore &&
                hit->second.expires > std::chrono::steady_clock::now()) {
                response.body = hit->second.body;
                response.logNote += " (cached)";
                return response;
            }
        }
    }
    bool writes = !readOnlyActions().contains(action);
    try {
        auto lease = db.acquire();
        Call call{*form, *lease, now(), std::nullopt};
        if (const auto* text = std::get_if<TextAction>(&it->second)) {
            writeEnvelope([&](JsonText& out) { (this->*(*text))(call, out); }, 0, std::nullopt);
            if (writes)
                ++generation;
        } else {
            json::value result = (this->*std::get<DocumentAction>(it->second))(call);
            if (writes)
                ++generation;
            std::string resultText = serializeJson(result);
            writeEnvelope([&](JsonText& out) { out.rawValue(resultText); }, 0, std::nullopt);
        }
        if (!cacheKey.empty()) {
            std::lock_guard lock(cacheMutex);
            if (nearbyCache.size() >= 1000)
                nearbyCache.clear();
            nearbyCache[cacheKey] = {
                generationBefore,
                std::chrono::steady_clock::now() + std::chrono::milliseconds(options.nearbyCacheMs),
                response.body};
        }
    } catch (const ApiError& e) {
        envelope(nullptr, e.code, e.message);
        response.logNote += " error " + std::to_string(e.code);
    } catch (const std::exception& e) {
        if (writes)
            ++generation;
        response.status = 500;
        envelope(nullptr, codes::kInternal, "internal error");
        response.logNote += std::string(" failed: ") + e.what();
    }
    return response;
}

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
    clockOffset += *n;
    ++generation;
    checkPushStreams();
    response.body = formatUtc(now()) + "\n";
    return response;
}

ApiV2Hooks Service::Impl::v2Hooks() {
    ApiV2Hooks hooks;
    hooks.lookupKey = [this](Connection& c, const std::string& key) -> std::optional<ApiV2User> {
        auto caller = lookupKey(c, key);
        if (!caller)
            return std::nullopt;
        return ApiV2User{caller->id, caller->pid};
    };
    hooks.person = [this](Connection& c, std::int64_t userId, const std::optional<ApiV2User>& viewer,
                          std::int64_t at) -> json::value {
        JsonBuilder out;
        writeUserOf(out, c, userId, viewer, at);
        return std::move(out.result());
    };
    hooks.peopleText =
        [this](Connection& c, const std::vector<ApiV2PersonRef>& refs, const std::optional<ApiV2User>& viewer,
               std::int64_t at,
               const std::function<void(std::int64_t, std::shared_ptr<const PersonRecord>)>& each) {
            std::optional<Caller> who;
            if (viewer)
                who = Caller{viewer->id, viewer->pid};
            personRecords(c, refs, who, at, each);
        };
    hooks.pictureUrl = [this](const std::string& name) { return pictureUrl(name); };
    hooks.now = [this] { return now(); };
    hooks.changed = [this] { ++generation; };
    hooks.push = [this](const std::string& token, std::int64_t userId, const std::string& payload) {
        pushHub.deliver(token, userId, payload, now());
    };
    hooks.attachPush = [this](const std::string& token, std::int64_t userId, const std::string& keyHash,
                              std::shared_ptr<EventSink> sink, std::optional<std::uint64_t> lastEventId) {
        pushHub.attach(token, userId, keyHash, std::move(sink), now(), lastEventId);
    };
    hooks.forgetPush = [this](const std::string& token) { pushHub.forget(token); };
    return hooks;
}

// ---- Sessions ----------------------------------------------------------------

std::optional<Caller> Service::Impl::lookupKey(Connection& c, const std::string& key) {
    if (key.empty() || key.size() > 256)
        return std::nullopt;
    std::string hash = hashAuthKey(key);
    auto s = c.prepare(
        "SELECT u.id, u.pid FROM auth_keys k JOIN users u ON u.id = k.user_id "
        "WHERE k.key_hash = ?1 AND k.revoked_at IS NULL");
    s.bindBlob(1, hash.data(), hash.size());
    if (!s.step())
        return std::nullopt;
    return Caller{s.integer(0), s.text(1)};
}

Caller Service::Impl::requireCaller(Call& call) {
    const std::string* key = call.form.field("authkey");
    std::optional<Caller> caller = key ? lookupKey(call.c, *key) : std::nullopt;
    if (!caller)
        throw ApiError{codes::kAuthKeyInvalid, "Your session has ended. Please sign in again."};
    call.caller = caller;
    return *caller;
}

void Service::Impl::optionalCaller(Call& call) {
    const std::string* key = call.form.field("authkey");
    if (key && !key->empty())
        requireCaller(call);
}

// ---- People as JSON ------------------------------------------------------------

template <class Out>
void Service::Impl::writeVehicle(Out& out, const Statement& row) {
    if (row.isNull(cVehicleUser)) {
        out.null();
        return;
    }
    out.beginObject();
    out.plainKey("UserPid");
    out.string(row.textView(cPid));
    out.plainKey("Make");
    textOrNull(out, row, cMake);
    out.plainKey("Model");
    textOrNull(out, row, cModel);
    out.plainKey("NumSeats");
    out.integer(row.integer(cSeats));
    out.plainKey("Description");
    textOrNull(out, row, cVehicleDescription);
    out.plainKey("VehiclePictureUrl");
    if (row.isNull(cVehiclePicture))
        out.null();
    else
        out.string(pictureUrl(row.text(cVehiclePicture)));
    out.endObject();
}

template <class Out>
void Service::Impl::writePerson(Out& out, const Statement& row, const std::optional<Caller>& viewer,
                                std::int64_t now, std::optional<double> distance) {
    bool self = viewer && viewer->id == row.integer(cId);
    out.beginObject();
    out.plainKey("Pid");
    out.string(row.textView(cPid));
    out.plainKey("Username");
    out.string(row.textView(cUsername));
    out.plainKey("FirstName");
    textOrNull(out, row, cFirstName);
    out.plainKey("LastName");
    textOrNull(out, row, cLastName);
    // Contact details only for the user himself or when he allows contact.
    out.plainKey("Email");
    if (self || row.integer(cAllowEmail))
        textOrNull(out, row, cEmail);
    else
        out.null();
    out.plainKey("PhoneNumber");
    if (self || row.integer(cAllowPhone))
        textOrNull(out, row, cPhone);
    else
        out.null();
    out.plainKey("Description");
    textOrNull(out, row, cDescription);
    out.plainKey("DateOfBirth");
    textOrNull(out, row, cDateOfBirth);
    out.plainKey("CreatedAt");
    timeOrNull(out, row, cCreatedAt);
    out.plainKey("IsDriver");
    out.boolean(row.integer(cIsDriver) != 0);
    out.plainKey("DriversLicenseReceivedAt");
    textOrNull(out, row, cLicense);
    out.plainKey("LocationName");
    textOrNull(out, row, cLocationName);
    out.plainKey("LocationLat");
    realOrNull(out, row, cLocationLat);
    out.plainKey("LocationLon");
    realOrNull(out, row, cLocationLon);
    out.plainKey("RealtimeLocationLat");
    realOrNull(out, row, cRealtimeLat);
    out.plainKey("RealtimeLocationLon");
    realOrNull(out, row, cRealtimeLon);
    out.plainKey("Gender");
    textOrNull(out, row, cGender);
    out.plainKey("VisibleOnlyToLoggedInUsers");
    out.boolean(row.textView(cVisibility) != "everyone");
    out.plainKey("IsAvailableNow");
    out.boolean(!row.isNull(cFrom) && !row.isNull(cTo) && row.integer(cFrom) <= now &&
                now < row.integer(cTo));
    out.plainKey("AvailabilityStatusMessage");
    textOrNull(out, row, cStatus);
    out.plainKey("IsFacebookFriend");
    out.boolean(false);
    out.plainKey("IsFavourited");
    out.boolean(viewer.has_value() && row.integer(cIsFavourited) != 0);
    out.plainKey("NumFavourited");
    out.integer(row.integer(cNumFavourited));
    out.plainKey("NumMutualFriends");
    out.integer(0);
    out.plainKey("NumComments");
    out.integer(row.integer(cNumComments));
    out.plainKey("TimeAvailableFrom");
    timeOrNull(out, row, cFrom);
    out.plainKey("TimeAvailableTo");
    timeOrNull(out, row, cTo);
    out.plainKey("ProfilePictureUrl");
    if (row.isNull(cPicture))
        out.null();
    else
        out.string(pictureUrl(row.text(cPicture)));
    out.plainKey("Distance");
    out.number(distance ? shownDistance(*distance) : 0.0);
    out.plainKey("Vehicle");
    writeVehicle(out, row);
    out.endObject();
}

void Service::Impl::personRecords(
    Connection& c, const std::vector<ApiV2PersonRef>& refs, const std::optional<Caller>& who, std::int64_t at,
    const std::function<void(std::int64_t, std::shared_ptr<const PersonRecord>)>& each) {
    const std::int64_t viewerId = who ? who->id : PersonCache::kAnonymous;
    // Records written before from the same version are used as they are;
    // the rest are read in one statement, their ids bound as one JSON array
    // of numbers.
    std::vector<PersonCache::Lookup> lookups;
    std::vector<std::size_t> lookupRef;  // the ref of each lookup
    lookups.reserve(refs.size());
    lookupRef.reserve(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (refs[i].version) {
            lookups.push_back({refs[i].id, refs[i].pid, *refs[i].version});
            lookupRef.push_back(i);
        }
    }
    std::vector<std::shared_ptr<const PersonRecord>> found;
    personCache.findAll(viewerId, at, lookups, found);
    std::vector<bool> done(refs.size(), false);
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        if (found[i]) {
            done[lookupRef[i]] = true;
            each(lookups[i].userId, std::move(found[i]));
        }
    }
    std::string list = "[";
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (done[i])
            continue;
        list += std::to_string(refs[i].id);
        list += ',';
    }
    if (list.size() == 1)
        return;
    list.back() = ']';
    auto s = c.prepare(kPeopleByIds);
    s.bind(1, viewerId).bind(2, list);
    // One writer for every record, each written alone into the emptied
    // text (complete values at the top level take no separator).
    std::string text;
    text.reserve(4096);
    JsonText out(text);
    while (s.step()) {
        text.clear();
        writeUserRow(out, s, who, at);
        // The record reads the same until the availability window opens or
        // closes next.
        std::int64_t from = std::numeric_limits<std::int64_t>::min();
        std::int64_t until = std::numeric_limits<std::int64_t>::max();
        if (!s.isNull(cFrom) && !s.isNull(cTo)) {
            std::int64_t open = s.integer(cFrom);
            std::int64_t close = s.integer(cTo);
            if (at < open)
                until = open;
            else if (at < close)
                from = open, until = close;
            else
                from = std::max(open, close);
        }
        std::int64_t id = s.integer(cId);
        auto record = std::make_shared<const PersonRecord>(PersonRecord::cut(text));
        personCache.put(id, viewerId, s.textView(cPid), s.integer(cRecordVersion), from, until, record);
        each(id, std::move(record));
    }
}

template <class Out>
void Service::Impl::writeUserOf(Out& out, Connection& c, std::int64_t userId,
                                const std::optional<ApiV2User>& viewer, std::int64_t at) {
    std::optional<Caller> who;
    if (viewer)
        who = Caller{viewer->id, viewer->pid};
    auto s = c.prepare(kPersonById);
    s.bind(1, who ? who->id : -1).bind(2, userId);
    if (s.step())
        writeUserRow(out, s, who, at);
    else
        out.null();
}

template <class Out>
void Service::Impl::writeUserRow(Out& out, const Statement& row, const std::optional<Caller>& viewer,
                                 std::int64_t at) {
    // Someone whose profile the viewer may not see is shown by name only.
    if (!visibleTo(row, viewer)) {
        out.beginObject();
        out.plainKey("Pid");
        out.string(row.textView(cPid));
        out.plainKey("Username");
        out.string(row.textView(cUsername));
        out.endObject();
        return;
    }
    writePerson(out, row, viewer, at, std::nullopt);
}

json::value Service::Impl::vehicleJson(const Statement& row) {
    JsonBuilder out;
    writeVehicle(out, row);
    return std::move(out.result());
}

json::object Service::Impl::personJson(const Statement& row, const std::optional<Caller>& viewer,
                                       std::int64_t now, std::optional<double> distance) {
    JsonBuilder out;
    writePerson(out, row, viewer, now, distance);
    return std::move(out.result().as_object());
}

json::object Service::Impl::profileJson(const Statement& row, const std::optional<Caller>& viewer,
                                        std::int64_t now) {
    json::object p = personJson(row, viewer, now, std::nullopt);
    if (row.isNull(cLanguage)) {
        p["Language"] = nullptr;
    } else {
        std::string code = row.text(cLanguage);
        const char* name = languageName(code);
        p["Language"] =
            json::object{{"Code", code}, {"Name", name ? json::value(name) : json::value(nullptr)}};
    }
    p["Visibility"] = row.text(cVisibility);
    p["IsConnectedToFacebook"] = false;  // set by the caller, who has the connection
    p["AllowContactByEmail"] = row.integer(cAllowEmail) != 0;
    p["AllowContactByPhone"] = row.integer(cAllowPhone) != 0;
    return p;
}

json::object Service::Impl::selfPerson(Call& call) {
    auto s = call.c.prepare(kPersonById);
    s.bind(1, call.caller->id).bind(2, call.caller->id);
    if (!s.step())
        throw ApiError{codes::kAuthKeyInvalid, "Your session has ended. Please sign in again."};
    return personJson(s, call.caller, call.now, std::nullopt);
}

std::int64_t Service::Impl::visibleUserId(Call& call, const std::string& pid) {
    auto s = call.c.prepare(kPersonByPid);
    s.bind(1, call.caller ? call.caller->id : -1).bind(2, pid);
    if (!s.step())
        throw ApiError{codes::kUserNotFound, "This user does not exist."};
    if (!visibleTo(s, call.caller)) {
        throw ApiError{codes::kNotVisible, call.caller ? "This profile is visible only to the user's friends."
                                                       : "Sign in to see this profile."};
    }
    return s.integer(cId);
}

void Service::reindexDriver(Connection& c, std::int64_t userId) {
    c.prepare("DELETE FROM driver_index WHERE id = ?1").bind(1, userId).run();
    auto s = c.prepare(
        "SELECT is_driver, available_from, available_to, "
        "CASE WHEN realtime_lat IS NOT NULL THEN realtime_lat ELSE location_lat END, "
        "CASE WHEN realtime_lat IS NOT NULL THEN realtime_lon ELSE location_lon END "
        "FROM users WHERE id = ?1");
    s.bind(1, userId);
    if (!s.step())
        return;
    if (!s.integer(0) || s.isNull(1) || s.isNull(2) || s.isNull(3) || s.isNull(4))
        return;
    // Only drivers with a window can ever be available; the window itself
    // is checked on the user row.
    if (s.integer(2) <= s.integer(1))
        return;
    double lat = s.real(3);
    double lon = s.real(4);
    c.prepare("INSERT INTO driver_index VALUES (?1, ?2, ?2, ?3, ?3)")
        .bind(1, userId)
        .bind(2, lat)
        .bind(3, lon)
        .run();
}

// ---- Actions ---------------------------------------------------------------------

void Service::Impl::getDriversByRadius(Call& call, JsonText& out) {
    double lat = numberField(call.form, "lat", -90, 90);
    double lon = numberField(call.form, "lon", -180, 180);
    double radius = numberField(call.form, "radius", 0, 1e9);
    if (radius <= 0)
        throw ApiError{codes::kInvalidParameter, "parameter \"radius\" must be above 0"};
    radius = std::min(radius, static_cast<double>(options.maxRadiusKm));
    optionalCaller(call);

    // Candidates come from the index alone (its coordinates are within a
    // few metres) and are ranked by a quick spherical distance that is
    // within 0.6% of the geodesic one. Only those that can be among the
    // nearest are then read, a few at a time, checked against their user
    // row (position, window, visibility) and measured exactly; the person
    // records of those that pass are reused while their record version
    // stands, and written from their full rows otherwise. The search
    // starts with a small circle and widens it until the nearest drivers are
    // known to be inside, so a dense neighbourhood costs no more than a
    // sparse one.
    constexpr double kApprox = 1.006;
    constexpr double kSlackKm = 0.05;
    struct Candidate {
        std::int64_t id;
        double approx;
    };
    // A driver read so far: his exact distance and his person record, or
    // no distance when he is not to be listed.
    struct Checked {
        std::optional<double> distance;
        std::shared_ptr<const PersonRecord> record;
    };
    struct Found {
        double distance;
        const Checked* person;
    };
    const std::size_t limit = static_cast<std::size_t>(options.maxNearbyDrivers);
    const std::int64_t viewerId = call.caller ? call.caller->id : -1;
    auto query = call.c.prepare(
        "SELECT id, min_lat, min_lon FROM driver_index "
        "WHERE max_lat >= ?1 AND min_lat <= ?2 AND max_lon >= ?3 AND min_lon <= ?4");
    auto checks = call.c.prepare(kDriverChecksByIds);
    checks.bind(1, viewerId).bind(3, call.now);
    std::unordered_map<std::int64_t, Checked> checked;
    std::vector<ApiV2PersonRef> listed;
    // Checks the given drivers in one statement (the ids are numbers this
    // function wrote, bound as a JSON array), then gets the records of
    // those to be listed.
    auto read = [&](const std::vector<std::int64_t>& ids) {
        std::string list = "[";
        for (std::int64_t id : ids) {
            checked.try_emplace(id);
            list += std::to_string(id);
            list += ',';
        }
        list.back() = ']';
        checks.reset();
        checks.bind(2, list);
        listed.clear();
        while (checks.step()) {
            std::int64_t id = checks.integer(dId);
            if (!checks.integer(dIsDriver) || checks.isNull(dFrom) || checks.isNull(dTo))
                continue;
            if (!(checks.integer(dFrom) <= call.now && call.now < checks.integer(dTo)))
                continue;
            bool realtime = !checks.isNull(dRealtimeLat) && !checks.isNull(dRealtimeLon);
            int latCol = realtime ? dRealtimeLat : dLocationLat;
            int lonCol = realtime ? dRealtimeLon : dLocationLon;
            if (checks.isNull(latCol) || checks.isNull(lonCol) ||
                !visibleTo(id, checks.textView(dVisibility), checks.integer(dFavouritesViewer) != 0,
                           call.caller))
                continue;
            checked[id].distance = distanceKm(lat, lon, checks.real(latCol), checks.real(lonCol));
            listed.push_back({id, std::string(checks.textView(dPid)), checks.integer(dRecordVersion)});
        }
        checks.reset();
        if (!listed.empty()) {
            personRecords(call.c, listed, call.caller, call.now,
                          [&](std::int64_t id, std::shared_ptr<const PersonRecord> record) {
                              checked[id].record = std::move(record);
                          });
        }
    };
    Transaction transaction(call.c, Transaction::Read);
    std::vector<Found> found;
    std::vector<Candidate> candidates;
    std::vector<std::int64_t> batch;
    for (double reach = std::min(radius, 4.0);;) {
        candidates.clear();
        for (const auto& box : boxesAround(lat, lon, reach)) {
            query.reset();
            query.bind(1, box.minLat).bind(2, box.maxLat).bind(3, box.minLon).bind(4, box.maxLon);
            while (query.step()) {
                std::int64_t id = query.integer(0);
                if (id == viewerId)
                    continue;
                double approx = sphericalDistanceKm(lat, lon, query.real(1), query.real(2));
                if (approx <= reach * kApprox + kSlackKm)
                    candidates.push_back({id, approx});
            }
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.approx < b.approx; });
        found.clear();
        double farthest = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            // Nobody further down the list can be nearer than what we have.
            if (found.size() >= limit && candidates[i].approx > farthest * kApprox + kSlackKm)
                break;
            if (!checked.contains(candidates[i].id)) {
                // This one and the next unread ones, about as many as are
                // still missing: few are read in vain.
                std::size_t want = std::max<std::size_t>(limit > found.size() ? limit - found.size() : 0, 8);
                batch.clear();
                for (std::size_t j = i; j < candidates.size() && batch.size() < want; ++j) {
                    if (!checked.contains(candidates[j].id))
                        batch.push_back(candidates[j].id);
                }
                read(batch);
            }
            const Checked& c = checked.at(candidates[i].id);
            if (!c.distance || !c.record || *c.distance > reach)
                continue;
            found.push_back({*c.distance, &c});
            if (found.size() <= limit)
                farthest = std::max(farthest, *c.distance);
        }
        // Every driver within `reach` has been seen; done when that covers
        // the whole radius or already holds enough of the nearest.
        if (reach >= radius || found.size() >= limit)
            break;
        // Otherwise widen the circle to where about enough drivers should be
        // at the density seen so far (the answer does not depend on how the
        // circle grows, only the work does).
        double grow = std::sqrt(static_cast<double>(limit) /
                                static_cast<double>(std::max<std::size_t>(found.size(), 1)));
        reach = std::min(radius, reach * std::clamp(grow * 1.2, 1.5, 4.0));
    }
    query.reset();
    transaction.commit();
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.distance < b.distance; });
    out.beginArray();
    std::string distance;
    JsonText distanceOut(distance);
    std::string person;
    for (std::size_t i = 0; i < found.size() && i < limit; ++i) {
        distance.clear();
        distanceOut.number(shownDistance(found[i].distance));
        person.clear();
        found[i].person->record->appendTo(person, distance);
        out.rawValue(person);
    }
    out.endArray();
}

json::value Service::Impl::getMutualFriends(Call& call) {
    requireCaller(call);
    visibleUserId(call, required(call.form, "pid"));
    // Accounts here are not linked to a social network, so nobody has
    // mutual friends.
    return json::array();
}

json::value Service::Impl::getUser(Call& call) {
    const std::string& pid = required(call.form, "pid");
    optionalCaller(call);
    std::int64_t id = visibleUserId(call, pid);
    auto s = call.c.prepare(kPersonById);
    s.bind(1, call.caller ? call.caller->id : -1).bind(2, id);
    if (!s.step())
        throw ApiError{codes::kUserNotFound, "This user does not exist."};
    return personJson(s, call.caller, call.now, std::nullopt);
}

json::value Service::Impl::getVehicle(Call& call) {
    const std::string& pid = required(call.form, "userpid");
    optionalCaller(call);
    std::int64_t id = visibleUserId(call, pid);
    auto s = call.c.prepare(kPersonById);
    s.bind(1, call.caller ? call.caller->id : -1).bind(2, id);
    if (!s.step())
        throw ApiError{codes::kUserNotFound, "This user does not exist."};
    return vehicleJson(s);
}

json::value Service::Impl::login(Call& call) {
    const std::string& username = required(call.form, "username");
    const std::string& password = required(call.form, "password");
    if (username.size() > 256 || password.size() > 1024) {
        throw ApiError{codes::kLoginFailed, "Wrong username or password."};
    }
    std::string throttleKey = lowerAscii(username);
    {
        // The attempt counts as failed before the password is checked, in
        // the same step as the lock is checked: parallel attempts cannot
        // all pass the check before any of them is counted. A right
        // password clears the count below.
        std::lock_guard lock(throttleMutex);
        if (throttles.size() > 100000) {
            std::erase_if(throttles, [&](const auto& e) { return e.second.lockedUntil <= call.now; });
        }
        auto& t = throttles[throttleKey];
        if (t.lockedUntil > call.now) {
            std::int64_t minutes = (t.lockedUntil - call.now + 59) / 60;
            throw ApiError{codes::kLoginThrottled, "Too many failed sign-in attempts. Please try again in " +
                                                       std::to_string(minutes) +
                                                       (minutes == 1 ? " minute." : " minutes.")};
        }
        if (t.lockedUntil != 0)
            t = Throttle{};
        if (++t.failures >= options.loginMaxFailures)
            t.lockedUntil = call.now + options.loginLockoutSeconds;
    }
    std::optional<std::int64_t> userId;
    std::string hash;
    {
        auto s = call.c.prepare("SELECT id, password_hash FROM users WHERE username = ?1");
        s.bind(1, username);
        if (s.step() && !s.isNull(1)) {
            userId = s.integer(0);
            hash = s.text(1);
        }
    }
    bool ok = false;
    if (userId) {
        ok = verifyPassword(hash, password);
    } else {
        std::call_once(dummyOnce, [this] { dummyHash = hashPassword(randomHex(16), options.passwordCost); });
        verifyPassword(dummyHash, password);
    }
    if (!ok)
        throw ApiError{codes::kLoginFailed, "Wrong username or password."};
    {
        std::lock_guard lock(throttleMutex);
        throttles.erase(throttleKey);
    }
    std::string key = newAuthKey();
    std::string keyHash = hashAuthKey(key);
    Transaction tx(call.c);
    call.c.prepare("INSERT INTO auth_keys (key_hash, user_id, created_at) VALUES (?1, ?2, ?3)")
        .bindBlob(1, keyHash.data(), keyHash.size())
        .bind(2, *userId)
        .bind(3, call.now)
        .run();
    tx.commit();
    return json::object{{"Key", key}, {"IsNewUser", false}};
}

SocialIdentity Service::Impl::requireSocialIdentity(Call& call) {
    const std::string& token = required(call.form, "accesstoken");
    auto identity = social.identify(call.c, token, call.now);
    if (!identity) {
        throw ApiError{
            codes::kFacebookTokenInvalid,
            "Your Facebook sign-in has ended or is not valid. Please sign in with Facebook again."};
    }
    return *identity;
}

namespace {

// A username made from a display name: lower-case letters and digits, other
// runs of characters as one '.', at most 24 characters; "member" when too
// little is left.
std::string usernameBase(const std::string& name) {
    std::string base;
    for (char ch : lowerAscii(name)) {
        bool keep = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        if (keep)
            base += ch;
        else if (!base.empty() && base.back() != '.')
            base += '.';
    }
    while (!base.empty() && base.back() == '.')
        base.pop_back();
    if (base.size() > 24)
        base.resize(24);
    while (!base.empty() && base.back() == '.')
        base.pop_back();
    return base.size() < 3 ? std::string("member") : base;
}

}  // namespace

json::value Service::Impl::loginFacebook(Call& call) {
    SocialIdentity who = requireSocialIdentity(call);
    Transaction tx(call.c);
    std::optional<std::int64_t> userId;
    {
        auto s = call.c.prepare("SELECT user_id FROM social_links WHERE account_id = ?1");
        s.bind(1, who.accountId);
        if (s.step())
            userId = s.integer(0);
    }
    bool isNew = !userId;
    if (isNew) {
        // First sign-in with this account: a new user without a password,
        // named after the account. Accounts are never joined to existing
        // users by e-mail address (the stand-in does not prove addresses).
        std::string base = usernameBase(who.name);
        std::string username;
        for (int n = 1; username.empty(); ++n) {
            std::string candidate = n == 1    ? base
                                    : n <= 50 ? base + std::to_string(n)
                                              : base + "." + randomHex(3);
            auto taken = call.c.prepare("SELECT 1 FROM users WHERE username = ?1");
            taken.bind(1, candidate);
            if (!taken.step())
                username = candidate;
        }
        auto space = who.name.rfind(' ');
        std::string first = space == std::string::npos ? who.name : who.name.substr(0, space);
        std::string last = space == std::string::npos ? std::string() : who.name.substr(space + 1);
        call.c
            .prepare(
                "INSERT INTO users (pid, username, first_name, last_name, email, created_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, randomHex(8))
            .bind(2, username)
            .bind(3, first.empty() ? std::nullopt : std::optional<std::string>(first))
            .bind(4, last.empty() ? std::nullopt : std::optional<std::string>(last))
            .bind(5, who.email)
            .bind(6, call.now)
            .run();
        userId = call.c.lastInsertId();
        call.c.prepare("INSERT INTO social_links (user_id, account_id, linked_at) VALUES (?1, ?2, ?3)")
            .bind(1, *userId)
            .bind(2, who.accountId)
            .bind(3, call.now)
            .run();
    }
    std::string key = newAuthKey();
    std::string keyHash = hashAuthKey(key);
    call.c.prepare("INSERT INTO auth_keys (key_hash, user_id, created_at) VALUES (?1, ?2, ?3)")
        .bindBlob(1, keyHash.data(), keyHash.size())
        .bind(2, *userId)
        .bind(3, call.now)
        .run();
    tx.commit();
    return json::object{{"Key", key}, {"IsNewUser", isNew}};
}

json::value Service::Impl::connectFacebook(Call& call) {
    requireCaller(call);
    SocialIdentity who = requireSocialIdentity(call);
    Transaction tx(call.c);
    {
        auto s = call.c.prepare("SELECT user_id FROM social_links WHERE account_id = ?1");
        s.bind(1, who.accountId);
        if (s.step() && s.integer(0) != call.caller->id) {
            throw ApiError{codes::kFacebookAccountTaken,
                           "This Facebook account is already connected to another user."};
        }
    }
    // A user has one linked account: connecting another replaces it.
    call.c
        .prepare(
            "INSERT INTO social_links (user_id, account_id, linked_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (user_id) DO UPDATE SET account_id = excluded.account_id, linked_at = "
            "excluded.linked_at")
        .bind(1, call.caller->id)
        .bind(2, who.accountId)
        .bind(3, call.now)
        .run();
    tx.commit();
    return nullptr;
}

json::value Service::Impl::getUserSelf(Call& call) {
    requireCaller(call);
    return selfPerson(call);
}

json::value Service::Impl::setDriverAvailability(Call& call) {
    requireCaller(call);
    bool available = boolField(call.form, "isavailable");
    auto message = optionalText(call.form, "message", 500, "The status message");
    auto from = optionalUtc(call.form, "availablefrom");
    auto to = optionalUtc(call.form, "availableto");
    Transaction tx(call.c);
    std::int64_t id = call.caller->id;
    if (message) {
        call.c.prepare("UPDATE users SET status_message = ?1 WHERE id = ?2")
            .bind(1, message->empty() ? std::nullopt : message)
            .bind(2, id)
            .run();
    }
    if (available) {
        std::int64_t start = from.value_or(call.now);
        std::int64_t end;
        if (to) {
            end = *to;
        } else {
            // Without a window: keep a running one, or open one for 12 hours.
            auto s = call.c.prepare("SELECT available_from, available_to FROM users WHERE id = ?1");
            s.bind(1, id);
            s.step();
            bool running = !s.isNull(0) && !s.isNull(1) && s.integer(1) > call.now;
            if (running && !from)
                start = s.integer(0);
            end = running ? s.integer(1) : start + 12 * 3600;
        }
        if (end <= call.now) {
            throw ApiError{codes::kAvailabilityWindow, "The end of your availability must be in the future."};
        }
        if (end <= start) {
            throw ApiError{codes::kAvailabilityWindow,
                           "The end of your availability must come after its start."};
        }
        if (end - start > 7 * 24 * 3600) {
            throw ApiError{codes::kAvailabilityWindow, "You can be available for at most 7 days at a time."};
        }
        call.c.prepare("UPDATE users SET is_driver = 1, available_from = ?1, available_to = ?2 WHERE id = ?3")
            .bind(1, start)
            .bind(2, end)
            .bind(3, id)
            .run();
    } else {
        call.c.prepare("UPDATE users SET available_from = NULL, available_to = NULL WHERE id = ?1")
            .bind(1, id)
            .run();
    }
    Service::reindexDriver(call.c, id);
    json::object person = selfPerson(call);
    tx.commit();
    if (available) {
        // News for those who keep him as a favourite: he can drive now.
        auto devices = call.c.prepare(
            "SELECT d.token, d.user_id FROM favourites f JOIN push_devices d ON d.user_id = f.user_id WHERE "
            "f.favourite_id = ?1");
        devices.bind(1, id);
        std::string payload = serializeJson(
            json::object{{"type", "User"},
                         {"ref", call.caller->pid},
                         {"aps", json::object{{"alert", std::string(person["Username"].as_string()) +
                                                            " is available for rides now"}}}});
        while (devices.step())
            pushHub.deliver(devices.text(0), devices.integer(1), payload, call.now);
    }
    return person;
}

json::value Service::Impl::setRealtimeLocation(Call& call) {
    requireCaller(call);
    double lat = numberField(call.form, "lat", -90, 90);
    double lon = numberField(call.form, "lon", -180, 180);
    Transaction tx(call.c);
    call.c.prepare("UPDATE users SET realtime_lat = ?1, realtime_lon = ?2, realtime_at = ?3 WHERE id = ?4")
        .bind(1, lat)
        .bind(2, lon)
        .bind(3, call.now)
        .bind(4, call.caller->id)
        .run();
    Service::reindexDriver(call.c, call.caller->id);
    tx.commit();
    return nullptr;
}

json::value Service::Impl::favouriteUser(Call& call) {
    requireCaller(call);
    std::int64_t id = visibleUserId(call, required(call.form, "pid"));
    if (id == call.caller->id)
        throw ApiError{codes::kFavouriteSelf, "You cannot add yourself to your favourites."};
    Transaction tx(call.c);
    call.c.prepare("INSERT OR IGNORE INTO favourites (user_id, favourite_id, created_at) VALUES (?1, ?2, ?3)")
        .bind(1, call.caller->id)
        .bind(2, id)
        .bind(3, call.now)
        .run();
    tx.commit();
    return nullptr;
}

json::value Service::Impl::unfavouriteUser(Call& call) {
    requireCaller(call);
    const std::string& pid = required(call.form, "pid");
    Transaction tx(call.c);
    auto s = call.c.prepare("SELECT id FROM users WHERE pid = ?1");
    s.bind(1, pid);
    if (!s.step())
        throw ApiError{codes::kUserNotFound, "This user does not exist."};
    std::int64_t id = s.integer(0);
    call.c.prepare("DELETE FROM favourites WHERE user_id = ?1 AND favourite_id = ?2")
        .bind(1, call.caller->id)
        .bind(2, id)
        .run();
    tx.commit();
    return nullptr;
}

json::value Service::Impl::getUserProfile(Call& call) {
    requireCaller(call);
    auto s = call.c.prepare(kPersonById);
    s.bind(1, call.caller->id).bind(2, call.caller->id);
    if (!s.step())
        throw ApiError{codes::kAuthKeyInvalid, "Your session has ended. Please sign in again."};
    json::object profile = profileJson(s, call.caller, call.now);
    s.reset();
    auto link = call.c.prepare("SELECT 1 FROM social_links WHERE user_id = ?1");
    link.bind(1, call.caller->id);
    profile["IsConnectedToFacebook"] = link.step();
    return profile;
}

json::value Service::Impl::updateUserProfile(Call& call) {
    requireCaller(call);
    const FormData& f = call.form;
    // Column names below are fixed texts of this program; values are bound.
    std::vector<std::pair<const char*, std::function<void(Statement&)>>> updates;
    auto setText = [&](const char* column, std::optional<std::string> value) {
        if (!value)
            return;
        std::optional<std::string> stored = value->empty() ? std::nullopt : value;
        updates.emplace_back(column, [stored](Statement& s) { s.bind(1, stored); });
    };
    if (auto username = optionalText(f, "username", 64, "The username")) {
        std::string problem = Service::checkUsername(*username);
        if (!problem.empty())
            throw ApiError{codes::kInvalidInput, problem};
        updates.emplace_back("username", [u = *username](Statement& s) { s.bind(1, u); });
    }
    setText("first_name", optionalText(f, "firstname", 100, "The first name"));
    setText("last_name", optionalText(f, "lastname", 100, "The last name"));
    setText("description", optionalText(f, "description", 2000, "The description"));
    if (auto email = optionalText(f, "email", 254, "The e-mail address")) {
        auto at = email->find('@');
        bool ok = email->empty() ||
                  (at != std::string::npos && at > 0 && email->find('@', at + 1) == std::string::npos &&
                   email->find('.', at) != std::string::npos && email->back() != '.' &&
                   email->find_first_of(" \t\r\n") == std::string::npos);
        if (!ok)
            throw ApiError{codes::kInvalidInput, "Please enter a valid e-mail address."};
        setText("email", email);
    }
    if (auto phone = optionalText(f, "phonenumber", 40, "The phone number")) {
        if (phone->find_first_not_of("0123456789+-() ") != std::string::npos) {
            throw ApiError{codes::kInvalidInput, "Please enter a valid phone number."};
        }
        setText("phone_number", phone);
    }
    if (auto gender = optionalText(f, "gender", 20, "The gender")) {
        std::string g = lowerAscii(*gender);
        if (!g.empty() && g != "male" && g != "female") {
            throw ApiError{codes::kInvalidParameter, "parameter \"gender\" must be male or female"};
        }
        setText("gender", g);
    }
    std::string today = formatUtc(call.now).substr(0, 10);
    for (auto [field, column] : {std::pair{"dateofbirth", "date_of_birth"},
                                 std::pair{"driverslicensereceivedat", "drivers_license_received_at"}}) {
        const std::string* day = f.field(field);
        if (!day)
            continue;
        if (!day->empty() && !isCalendarDay(*day)) {
            throw ApiError{codes::kInvalidParameter,
                           "parameter \"" + std::string(field) + "\" is not a date like 2014-05-17"};
        }
        if (!day->empty() && *day > today)
            throw ApiError{codes::kInvalidInput, "A date in the future is not allowed."};
        setText(column, *day);
    }
    setText("location_name", optionalText(f, "locationname", 200, "The place name"));
    if (auto lat = optionalNumber(f, "locationlat", -90, 90)) {
        updates.emplace_back("location_lat", [v = *lat](Statement& s) { s.bind(1, v); });
    }
    if (auto lon = optionalNumber(f, "locationlon", -180, 180)) {
        updates.emplace_back("location_lon", [v = *lon](Statement& s) { s.bind(1, v); });
    }
    for (auto [field, column] :
         {std::pair{"isdriver", "is_driver"}, std::pair{"allowcontactbyemail", "allow_contact_by_email"},
          std::pair{"allowcontactbyphone", "allow_contact_by_phone"}}) {
        if (auto b = optionalBool(f, field)) {
            updates.emplace_back(column, [v = *b](Statement& s) { s.bind(1, static_cast<std::int64_t>(v)); });
        }
    }
    if (const std::string* visibility = f.field("visibility")) {
        if (*visibility != "everyone" && *visibility != "loggedin" && *visibility != "friends") {
            throw ApiError{codes::kInvalidParameter,
                           "parameter \"visibility\" must be everyone, loggedin or friends"};
        }
        updates.emplace_back("visibility", [v = *visibility](Statement& s) { s.bind(1, v); });
    }
    if (const std::string* currency = f.field("currency")) {
        std::string code = *currency;
        for (auto& c : code) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        if (code.size() != 3 || code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
            throw ApiError{codes::kInvalidParameter, "parameter \"currency\" is not a currency code"};
        }
        updates.emplace_back("currency", [code](Statement& s) { s.bind(1, code); });
    }

    Transaction tx(call.c);
    for (auto& [column, bindValue] : updates) {
        auto s = call.c.prepare(std::string("UPDATE users SET ") + column + " = ?1 WHERE id = ?2");
        bindValue(s);
        s.bind(2, call.caller->id);
        try {
            s.run();
        } catch (const DatabaseError& e) {
            if (e.isConstraint() && std::string_view(column) == "username") {
                throw ApiError{codes::kUsernameTaken, "That username is taken. Please choose another one."};
            }
            throw;
        }
    }
    Service::reindexDriver(call.c, call.caller->id);
    json::value profile = getUserProfile(call);
    tx.commit();
    return profile;
}

std::string Service::Impl::acceptPicture(Call& call) {
    requireCaller(call);
    const UploadedFile* file = call.form.file("file");
    if (!file)
        throw ApiError{codes::kMissingParameter, "missing file part \"file\""};
    if (file->data.size() > options.maxPictureBytes) {
        throw ApiError{codes::kPictureRejected, "The picture is too large (at most " +
                                                    std::to_string(options.maxPictureBytes / (1024 * 1024)) +
                                                    " MB)."};
    }
    auto info = inspectPicture(file->data);
    if (!info)
        throw ApiError{codes::kPictureRejected,
                       "The picture could not be read. Please send a JPEG or PNG picture."};
    return pictures.store(file->data, *info);
}

json::value Service::Impl::updateProfilePicture(Call& call) {
    std::string name = acceptPicture(call);
    Transaction tx(call.c);
    call.c.prepare("UPDATE users SET profile_picture = ?1 WHERE id = ?2")
        .bind(1, name)
        .bind(2, call.caller->id)
        .run();
    tx.commit();
    return json::string(pictureUrl(name));
}

json::value Service::Impl::updateVehiclePicture(Call& call) {
    std::string name = acceptPicture(call);
    Transaction tx(call.c);
    call.c
        .prepare(
            "INSERT INTO vehicles (user_id, picture) VALUES (?1, ?2) "
            "ON CONFLICT (user_id) DO UPDATE SET picture = excluded.picture")
        .bind(1, call.caller->id)
        .bind(2, name)
        .run();
    tx.commit();
    return json::string(pictureUrl(name));
}

json::value Service::Impl::getLanguages(Call&) {
    json::array out;
    for (const auto& l : kLanguages)
        out.push_back(json::object{{"Code", l.code}, {"Name", l.name}});
    return out;
}

json::value Service::Impl::saveVehicle(Call& call) {
    requireCaller(call);
    auto make = optionalText(call.form, "make", 100, "The make");
    std::optional<std::int64_t> seats;
    if (call.form.field("numseats"))
        seats = integerField(call.form, "numseats", 0, 99);
    auto model = optionalText(call.form, "model", 100, "The model");
    auto description = optionalText(call.form, "description", 2000, "The description");
    auto orNull = [](const std::optional<std::string>& v) { return v && v->empty() ? std::nullopt : v; };
    std::int64_t id = call.caller->id;
    Transaction tx(call.c);
    call.c.prepare("INSERT OR IGNORE INTO vehicles (user_id) VALUES (?1)").bind(1, id).run();
    if (make)
        call.c.prepare("UPDATE vehicles SET make = ?1 WHERE user_id = ?2")
            .bind(1, orNull(make))
            .bind(2, id)
            .run();
    if (seats)
        call.c.prepare("UPDATE vehicles SET num_seats = ?1 WHERE user_id = ?2")
            .bind(1, *seats)
            .bind(2, id)
            .run();
    if (model) {
        call.c.prepare("UPDATE vehicles SET model = ?1 WHERE user_id = ?2")
            .bind(1, orNull(model))
            .bind(2, id)
            .run();
    }
    if (description) {
        call.c.prepare("UPDATE vehicles SET description = ?1 WHERE user_id = ?2")
            .bind(1, orNull(description))
            .bind(2, id)
            .run();
    }
    auto s = call.c.prepare(kPersonById);
    s.bind(1, id).bind(2, id);
    s.step();
    json::value vehicle = vehicleJson(s);
    while (s.step()) {
    }
    tx.commit();
    return vehicle;
}

// ---- Service -------------------------------------------------------------------------

Service::Service(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Service::~Service() = default;

void Service::startPushChecks() {
    if (!impl_->pushCheckThread.joinable())
        impl_->pushCheckThread = std::thread([impl = impl_.get()] { impl->pushCheckLoop(); });
}

void Service::Impl::pushCheckLoop() {
    std::unique_lock lock(pushCheckMutex);
    while (!pushCheckWake.wait_for(lock, std::chrono::seconds(std::max(1, options.pushCheckSeconds)),
                                   [this] { return pushCheckStop; })) {
        lock.unlock();
        try {
            checkPushStreams();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "checking push streams failed: %s\n", e.what());
        }
        lock.lock();
    }
}

void Service::Impl::checkPushStreams() {
    auto lease = db.acquire();
    Connection& c = *lease;
    std::int64_t at = now();
    auto valid = c.prepare(
        "SELECT 1 FROM auth_keys k JOIN push_devices d ON d.user_id = k.user_id "
        "WHERE k.key_hash = ?1 AND k.revoked_at IS NULL AND d.token = ?2 AND d.user_id = ?3");
    auto owner = c.prepare("SELECT user_id FROM push_devices WHERE token = ?1");
    pushHub.sweep(
        at, at - options.pushStreamMaxSeconds,
        [&](const PushHub::StreamInfo& info) {
            valid.reset();
            valid.bindBlob(1, info.keyHash.data(), info.keyHash.size())
                .bind(2, info.deviceToken)
                .bind(3, info.userId);
            bool ok = valid.step();
            valid.reset();
            return ok;
        },
        [&](const std::string& token) -> std::optional<std::int64_t> {
            owner.reset();
            owner.bind(1, token);
            std::optional<std::int64_t> id;
            if (owner.step())
                id = owner.integer(0);
            owner.reset();
            return id;
        });
}

void Service::setPublicUrl(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    impl_->publicUrl = std::move(url);
    // Records written before name pictures at the old address.
    impl_->personCache.clear();
}

HttpResponse Service::handle(const HttpRequest& request) {
    try {
        return impl_->handle(request);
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
    return impl_->db;
}
SocialStandIn& Service::social() {
    return impl_->social;
}
const ServiceOptions& Service::options() const {
    return impl_->options;
}

std::string Service::checkUsername(const std::string& username) {
    if (username.size() < 3 || username.size() > 32)
        return "A username has 3 to 32 characters.";
    if (username.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
        std::string::npos) {
        return "A username has only letters a to z, digits, '.', '_' and '-'.";
    }
    return {};
}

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
    std::string hash = hashPassword(password, impl_->options.passwordCost);
    std::string pid = randomHex(8);
    auto lease = impl_->db.acquire();
    Transaction tx(*lease);
    try {
        lease->prepare("INSERT INTO users (pid, username, password_hash, created_at) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, pid)
            .bind(2, username)
            .bind(3, hash)
            .bind(4, nowSeconds())
            .run();
    } catch (const DatabaseError& e) {
        if (e.isConstraint())
            throw std::invalid_argument("The username " + username + " is taken.");
        throw;
    }
    tx.commit();
    return pid;
}

int Service::revokeKeys(const std::string& username) {
    auto lease = impl_->db.acquire();
    Transaction tx(*lease);
    auto s = lease->prepare("SELECT id FROM users WHERE username = ?1");
    s.bind(1, username);
    if (!s.step())
        throw std::invalid_argument("There is no user " + username + ".");
    std::int64_t id = s.integer(0);
    lease->prepare("UPDATE auth_keys SET revoked_at = ?1 WHERE user_id = ?2 AND revoked_at IS NULL")
        .bind(1, nowSeconds())
        .bind(2, id)
        .run();
    int n = lease->changes();
    // His devices hear nothing more; a running service ends their streams
    // at its next check.
    lease->prepare("DELETE FROM push_devices WHERE user_id = ?1").bind(1, id).run();
    tx.commit();
    return n;
}

}  // namespace ridenear::service
