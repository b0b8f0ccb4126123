/*
 * Serves a JSON HTTP API over one database connection per request, covering shoutouts, comments,
 * messages with deals, payment cards, payments, currencies, area statistics and push devices.
 * ApiV2::handle passes each request to Impl::handle, which splits the path, parses the query and
 * form, resolves the caller from the Authorization header and dispatches on the first path segment
 * through route. Handlers refuse a request by throwing Refusal, which handle turns into a
 * {"Code","Message"} body; any other exception becomes a generic 500. Each handler reports through
 * its Call: the status, whether it wrote, push notifications queued until after commit, an event
 * stream to open, or prebuilt JSON text. The only state shared between requests is the statistics
 * cache, which a mutex guards.
 */
#include "service/ApiV2.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "service/Form.h"
#include "service/Geo.h"
#include "service/JsonBuilder.h"
#include "service/JsonText.h"
#include "service/Text.h"

namespace ridenear::service {

namespace json = boost::json;

namespace {

// A refused request: status and client error body.
struct Refusal {
    // The HTTP status of the answer; code is the v2codes value sent to the client as "Code".
    int status;
    int code;
    std::string message;
};

// Throws rather than returns, so a helper at any depth can end the request; Refusal has no
// std::exception base, so only handle's Refusal clause catches it.
[[noreturn]] void refuse(int status, int code, std::string message) {
    throw Refusal{status, code, std::move(message)};
}

// A field that is absent from the form, answered with 400 and kMissingField.
[[noreturn]] void missing(std::string_view name) {
    refuse(400, v2codes::kMissingField, "The field " + std::string(name) + " is missing.");
}

// A field that is present but unusable (bad UTF-8, out of range, wrong format), answered with 400
// and kInvalidField.
[[noreturn]] void invalid(std::string_view name) {
    refuse(400, v2codes::kInvalidField, "The field " + std::string(name) + " is not valid.");
}

struct Currency {
    const char* code;
    const char* name;
};
// The only currencies that deals and payments accept; GET currencies lists them in this order.
constexpr Currency kCurrencies[] = {
    {"NOK", "Norwegian krone"}, {"SEK", "Swedish krona"}, {"DKK", "Danish krone"}, {"EUR", "Euro"},
    {"GBP", "Pound sterling"},  {"USD", "US dollar"},
};
// The currency of a "DEAL <amount>" message that names none.
constexpr const char* kDefaultCurrency = "NOK";

// Linear, case-sensitive match on the code, so callers uppercase user input first; nullptr for an
// unknown code.
const Currency* findCurrency(std::string_view code) {
    for (const auto& c : kCurrencies) {
        if (code == c.code)
            return &c;
    }
    return nullptr;
}

// An unknown code is not refused here: it is kept and answered with a null Name.
json::value currencyJson(const std::string& code) {
    const Currency* c = findCurrency(code);
    return json::object{{"Code", code}, {"Name", c ? json::value(c->name) : json::value(nullptr)}};
}

// Money is kept in hundredths; amounts travel as texts with two decimals.
constexpr std::int64_t kMinAmountCents = 100;          // 1.00
// Both bounds are inclusive in checkAmount: 100 cents (1.00) and 1000000 cents (10000.00) both
// pass.
constexpr std::int64_t kMaxAmountCents = 10000 * 100;  // 10,000.00

// "50", "50.5", "50,50": absent for anything else (no sign, at most two
// decimals, at most 12 digits before the point).
std::optional<std::int64_t> parseCents(std::string_view text) {
    // Splits at the first '.' or ','. "50,5" gives whole "50" and fraction "5"; "50." and ".5"
    // fail because one side is empty, and "1.2.3" fails because its fraction "2.3" is three long.
    std::size_t point = text.find_first_of(".,");
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || whole.size() > 12 || fraction.size() > 2 ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    // At most 12 whole digits keeps the value far inside int64 range even after the times-100
    // scaling below.
    std::int64_t cents = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        cents = cents * 10 + (c - '0');
    }
    // Moves the whole part into hundredths: "50" becomes 5000.
    cents *= 100;
    // The first fraction digit counts tens of cents and the second counts single cents: "50,5"
    // gives 5000 + 50 = 5050, and "50.05" gives 5000 + 0 + 5 = 5005.
    std::int64_t scale = 10;
    for (char c : fraction) {
        if (c < '0' || c > '9')
            return std::nullopt;
        cents += (c - '0') * scale;
        scale /= 10;
    }
    return cents;
}

// Pads the cents to two digits: 5005 gives "5", then "05", then "50.05"; 100 gives "1.00". Every
// caller here passes a value that came from parseCents.
std::string formatCents(std::int64_t cents) {
    std::string fraction = std::to_string(cents % 100);
    if (fraction.size() < 2)
        fraction.insert(0, "0");
    return std::to_string(cents / 100) + "." + fraction;
}

// Called only after parsing and the currency check, so a malformed amount is reported as invalid
// before it can be reported as too small.
void checkAmount(std::int64_t cents) {
    if (cents < kMinAmountCents)
        refuse(400, v2codes::kAmountTooSmall, "The amount must be at least 1.00.");
    if (cents > kMaxAmountCents)
        refuse(400, v2codes::kAmountTooLarge, "The amount can be at most 10000.00.");
}

// Strips ASCII space, tab, CR and LF only; other Unicode spaces stay.
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return std::string(s);
}

// Changes only a-z; every other byte, including UTF-8 sequences, passes through unchanged.
std::string upperAscii(std::string s) {
    for (auto& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each code point counts
// once: "é", two bytes, counts 1. The limits in text() are therefore in characters, not bytes.
std::size_t charCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The key of an "Authorization: Token token="KEY"" header; empty when the
// header has another form.
std::string tokenFromHeader(std::string_view header) {
    // Trace: `Token token="abc"` keeps `token="abc"` after the scheme and its blanks, then
    // `"abc"`, then abc. The scheme is matched without regard to case, but "token=" must be
    // lowercase.
    std::string h = trim(header);
    std::string_view v = h;
    // The size check comes first so that v[5] is in range; the scheme must be followed by a space
    // or tab, so "TokenX" fails.
    if (v.size() < 6 || upperAscii(std::string(v.substr(0, 5))) != "TOKEN" || (v[5] != ' ' && v[5] != '\t'))
        return {};
    v.remove_prefix(6);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    if (!v.starts_with("token="))
        return {};
    v.remove_prefix(6);
    // Quotes are removed only as a matched pair around the whole rest.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    // Anything still holding a quote, space or comma, such as `"abc", realm=x`, is refused, so
    // only a single bare key is accepted.
    if (v.find_first_of("\" ,") != std::string_view::npos)
        return {};
    return std::string(v);
}

// Splits on '/' and decodes each segment. "a//b" gives "a", "", "b"; a trailing slash adds no
// empty last segment.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        // Path segments are percent-escaped, never '+'-escaped.
        std::string raw(part);
        // Each '+' becomes %2B before form decoding, so a literal plus survives instead of being
        // read as an escaped space.
        std::string plusKept;
        for (char c : raw)
            plusKept += c == '+' ? std::string("%2B") : std::string(1, c);
        auto decoded = formDecode(plusKept);
        // A segment that does not decode is answered as a missing address (404), not as a bad
        // request.
        if (!decoded)
            refuse(404, v2codes::kNotFound, "There is nothing at this address.");
        segments.push_back(std::move(*decoded));
    }
    return segments;
}

}  // namespace

// Public entry to the same header parsing that handle uses to sign callers in.
std::string authTokenFromHeader(std::string_view header) {
    return tokenFromHeader(header);
}

// One per ApiV2. It holds the database, the options and the hooks, and statisticsMutex is held
// only around reads and writes of statisticsCache.
struct ApiV2::Impl {
    Impl(Database& d, ApiV2Options o, ApiV2Hooks h) : db(d), options(std::move(o)), hooks(std::move(h)) {}

    Database& db;
    ApiV2Options options;
    ApiV2Hooks hooks;

    // Area statistics counted lately, by the position rounded to 0.001 degree.
    struct CountedStatistics {
        // The call time of the count; an entry is reused only while now - countedAt stays below
        // options.statisticsCacheSeconds.
        std::int64_t countedAt;
        json::object answer;
    };
    std::mutex statisticsMutex;
    // Keyed by lat and lon times 1000, rounded: 59.91234, 10.75 gives (59912, 10750).
    std::map<std::pair<std::int64_t, std::int64_t>, CountedStatistics> statisticsCache;

    // State of one request. It holds references to the request and the split path, so it must not
    // outlive handle.
    struct Call {
        const HttpRequest& request;
        const std::vector<std::string>& path;  // after "/v2/"
        // The leased connection; every handler query runs on it, and transactions are opened on
        // it.
        Connection& c;
        std::int64_t now;
        // Set only when an Authorization header was sent and its key was accepted; without the
        // header the caller stays anonymous.
        std::optional<ApiV2User> caller;
        FormData form;
        FormData query;
        // Copied to the response; handlers set 201 or 204 where needed.
        int status = 200;
        // Set by handlers that changed data; handle calls hooks.changed when it is true.
        bool wrote = false;
        // One notification: the user who receives it, its type, an optional ref (omitted from the
        // payload when empty) and the alert text.
        struct Push {
            std::int64_t userId;
            std::string type;
            std::string ref;
            std::string alert;
        };
        // Sent once the write is committed.
        std::vector<Push> pushes;
        // Set only by pushStream; handle moves it into response.openStream.
        std::function<void(std::shared_ptr<EventSink>)> stream;
        // An answer written straight as JSON text, sent instead of the
        // returned document.
        std::optional<std::string> text;
    };
    void sendPushes(Call& call);
    json::value pushStream(Call& call);
    // An empty string when the user row is gone.
    std::string username(Call& call, std::int64_t userId) {
        auto s = call.c.prepare("SELECT username FROM users WHERE id = ?1");
        s.bind(1, userId);
        return s.step() ? s.text(0) : std::string();
    }

    HttpResponse handle(const HttpRequest& request);
    json::value route(Call& call);

    // ---- helpers ----
    void signedIn(Call& call) {
        // The 401 this throws also gets a WWW-Authenticate header from handle.
        if (!call.caller)
            refuse(401, v2codes::kNotSignedIn, "Please sign in.");
    }

    // Methods are matched exactly and case-sensitively, and HEAD is accepted only where it is
    // listed; anything else gives 405.
    static void allow(Call& call, std::initializer_list<const char*> methods) {
        for (const char* m : methods) {
            if (call.request.method == m)
                return;
        }
        refuse(405, v2codes::kMethodNotAllowed, "This address does not take " + call.request.method + ".");
    }

    // Checks presence before encoding: an absent field is kMissingField, a field with bad UTF-8 is
    // kInvalidField. The reference points into form.
    static const std::string& field(const FormData& form, std::string_view name) {
        const std::string* v = form.field(name);
        if (!v)
            missing(name);
        if (!isCleanUtf8(*v))
            invalid(name);
        return *v;
    }

    // Trims first, so a value of only blanks counts as empty; the length is checked in characters,
    // so 1000 two-byte characters still fit a limit of 1000.
    static std::string text(const FormData& form, std::string_view name, std::size_t maxChars,
                            bool allowEmpty = false) {
        std::string v = trim(field(form, name));
        if (v.empty() && !allowEmpty)
            refuse(400, v2codes::kInvalidField, "Please write something in " + std::string(name) + ".");
        if (charCount(v) > maxChars) {
            refuse(400, v2codes::kInvalidField,
                   std::string(name) + " is too long (at most " + std::to_string(maxChars) + " characters).");
        }
        return v;
    }

    // Bounds are inclusive; NaN and infinities are refused even where the range would not catch
    // them.
    static double number(const FormData& form, std::string_view name, double min, double max) {
        auto v = parseNumber(field(form, name));
        if (!v || !std::isfinite(*v) || *v < min || *v > max)
            invalid(name);
        return *v;
    }

    // Accepts 0 to 99999999; verifyPin and PUT paymentcard hash std::to_string of this number, so
    // the number, not the typed text, is what gets hashed and compared.
    static int pin(const FormData& form) {
        auto v = parseInteger(field(form, "PinCode"));
        if (!v || *v < 0 || *v > 99999999)
            invalid("PinCode");
        return static_cast<int>(*v);
    }

    // Which record comes back is up to hooks.person, which is given the caller and the call time.
    json::value person(Call& call, std::int64_t userId) {
        return hooks.person(call.c, userId, call.caller, call.now);
    }

    // The internal row id of a public user pid, or nullopt when no user has it.
    std::optional<std::int64_t> userIdByPid(Call& call, const std::string& pid) {
        auto s = call.c.prepare("SELECT id FROM users WHERE pid = ?1");
        s.bind(1, pid);
        if (!s.step())
            return std::nullopt;
        return s.integer(0);
    }

    // ---- test ----
    json::value test(Call& call);

    // ---- shoutouts ----
    static constexpr const char* kShoutoutSelect =
        "SELECT id, pid, user_id, description, location_name, lat, lon, created_at, kind, picture_url, "
        "navigation_url, num_comments, deleted_at FROM shoutouts ";
    // s must be on a row of kShoutoutSelect; the column numbers used inside follow that SELECT's
    // order.
    json::object shoutoutJson(Call& call, const Statement& s, double distance);
    json::value shoutouts(Call& call);
    json::value createShoutout(Call& call);
    json::value searchShoutouts(Call& call);
    // The live shoutout row id of a pid: 404 when unknown, 410 when deleted.
    std::int64_t liveShoutout(Call& call, const std::string& pid, std::int64_t* authorId = nullptr);

    // ---- comments ----
    json::value comments(Call& call);
    // s must be on a row of the comments SELECT in comments(), whose first five columns this reads
    // by position.
    json::object commentJson(Call& call, const Statement& s);
    // Which thread a pid names: a shoutout or a user.
    struct Thread {
        std::optional<std::int64_t> shoutoutId;
        std::optional<std::int64_t> userId;
    };
    Thread thread(Call& call, const std::string& threadPid);
    // delta is +1 or -1 from the callers shown; the table updated depends on which field of t is
    // set.
    void countComment(Call& call, const Thread& t, int delta);

    // ---- messages ----
    json::value messages(Call& call);
    json::value sendMessage(Call& call);
    json::value messageJson(Call& call, std::int64_t messageId);
    // One message row (the columns of kMessageColumns) as its record; the
    // people in it are written by `personOf(out, userId)`.
    template <class Out, class PersonOf>
    void writeMessage(Out& out, Call& call, const Statement& s, PersonOf&& personOf);
    // The messages of `list` (its rows hold the columns of kMessageColumns)
    // as a JSON array in call.text; each person's record is read once.
    void writeMessages(Call& call, Statement& list);
    // Times out open offers in both directions between users a and b.
    void expireDeals(Call& call, std::int64_t a, std::int64_t b);
    // Inserts one message with a fresh pid and returns its row id; dealId and paymentId link a
    // Deal or Pay message to its record.
    std::int64_t insertMessage(Call& call, std::int64_t from, std::int64_t to, const std::string& text,
                               const char* kind, std::optional<std::int64_t> dealId,
                               std::optional<std::int64_t> paymentId);

    // ---- payments ----
    json::value paymentCard(Call& call);
    json::value checkPin(Call& call);
    json::value pay(Call& call);
    json::value currencies(Call& call);
    json::value statistics(Call& call);
    json::value push(Call& call);
    // Checks the PIN against the stored card, counting attempts.
    void verifyPin(Call& call, int pinCode);
};

// ---- Routing -------------------------------------------------------------------

HttpResponse ApiV2::Impl::handle(const HttpRequest& request) {
    // The content type is set before anything can fail, so error answers are JSON too.
    HttpResponse response;
    response.contentType = "application/json; charset=utf-8";
    // Turns a refusal into the client error body; the code also goes to the log note.
    auto clientError = [&](int status, int code, const std::string& message) {
        response.status = status;
        response.body = serializeJson(json::object{{"Code", code}, {"Message", message}});
        response.logNote = "error " + std::to_string(code);
        if (status == 401)
            response.headers.emplace_back("WWW-Authenticate", "Token");
    };
    // Copied from call only when route returns normally; hooks.changed runs after the answer is
    // built.
    bool wrote = false;
    try {
        // "/push/stream" is routed by name; every other path has its first four characters, the
        // "/v2/" prefix, removed: "/v2/shoutouts/ab12" gives {"shoutouts", "ab12"}.
        std::vector<std::string> path = request.path == "/push/stream"
                                            ? std::vector<std::string>{"push-stream"}
                                            : splitPath(std::string_view(request.path).substr(4));
        // An empty path such as "/v2/" stops here, which route relies on because it reads p[0]
        // unchecked.
        if (path.empty())
            refuse(404, v2codes::kNotFound, "There is nothing at this address.");
        std::string formError;
        // The query is always read as URL-encoded form data, whatever the method.
        auto query = parseForm("application/x-www-form-urlencoded", request.query, formError);
        if (!query)
            refuse(400, v2codes::kMalformedBody, "The address has a broken query.");
        // Methods other than POST and PUT get an empty form, so field() reports any field read
        // from it as missing.
        std::optional<FormData> form = FormData{};
        if (request.method == "POST" || request.method == "PUT") {
            form = parseForm(request.contentType, request.body, formError);
            if (!form)
                refuse(400, v2codes::kMalformedBody, "The request body is not a readable form.");
        }
        // The lease is held for the whole request, including the push sending after the handler.
        auto lease = db.acquire();
        // Aggregate initialisation: the values must follow Call's member order.
        Call call{request,           path, *lease, hooks.now(), std::nullopt, std::move(*form),
                  std::move(*query), 200,  false,  {},          {},           std::nullopt};
        // A header that is sent must be right, also where signing in is
        // optional.
        if (request.authorizationSent) {
            // A header in another form yields an empty key, which is refused here rather than
            // treated as anonymous.
            std::string key = tokenFromHeader(request.authorization);
            call.caller = key.empty() ? std::nullopt : hooks.lookupKey(call.c, key);
            if (!call.caller)
                refuse(401, v2codes::kNotSignedIn, "Your session has ended. Please sign in again.");
        }
        json::value result = route(call);
        wrote = call.wrote;
        response.status = call.status;
        response.openStream = std::move(call.stream);
        // Pushes are sent only after route returned, so after the handler's transaction committed.
        if (!call.pushes.empty()) {
            try {
                sendPushes(call);
            } catch (const std::exception& e) {
                // The write stands; only its notifications are lost.
                response.logNote = std::string("push failed: ") + e.what();
            }
        }
        // Answers without a record have an empty body.
        if (call.status != 204 && call.text)
            response.body = std::move(*call.text);
        else if (call.status != 204 && !result.is_null())
            response.body = serializeJson(result);
    } catch (const Refusal& r) {
        // Overwrites whatever status was set before the throw; openStream is never set, because it
        // is assigned only after route returns.
        clientError(r.status, r.code, r.message);
    } catch (const std::exception& e) {
        // The cause stays in the log; the answer says nothing of the inside.
        response.status = 500;
        // Fixed body; the exception text goes only to logNote.
        response.body = serializeJson(json::object{{"Message", "Something went wrong on the service."},
                                                   {"ExceptionMessage", nullptr},
                                                   {"ExceptionType", nullptr},
                                                   {"StackTrace", nullptr}});
        response.logNote = std::string("failed: ") + e.what();
    }
    // Runs after the try, so a refused request still counts when handle's wrote was set before the
    // throw.
    if (wrote && hooks.changed)
        hooks.changed();
    return response;
}

// Segment groups whose handlers check the rest of the path themselves are passed on whatever their
// length; the others must match their full shape here, or fall through to 404.
json::value ApiV2::Impl::route(Call& call) {
    const auto& p = call.path;
    const std::string& top = p[0];
    if (top == "test")
        return test(call);
    if (top == "shoutouts")
        return shoutouts(call);
    if (top == "comments")
        return comments(call);
    if (top == "messages")
        return messages(call);
    if (top == "paymentcard")
        return paymentCard(call);
    if (top == "payments" && p.size() == 1)
        return pay(call);
    if (top == "currencies" && p.size() == 1)
        return currencies(call);
    if (top == "statistics" && p.size() == 2 && p[1] == "users")
        return statistics(call);
    if (top == "push" && p.size() >= 2 && p[1] == "apple")
        return push(call);
    if (top == "push-stream")
        return pushStream(call);
    refuse(404, v2codes::kNotFound, "There is nothing at this address.");
}

// rest joins the segments after "test" with '/': /v2/test/get/abc gives "get/abc".
json::value ApiV2::Impl::test(Call& call) {
    const auto& p = call.path;
    std::string rest;
    for (std::size_t i = 1; i < p.size(); ++i)
        rest += (i > 1 ? "/" : "") + p[i];
    if (rest == "ping") {
        allow(call, {"GET", "HEAD"});
        return nullptr;
    }
    // Checked before the generic get/<x> case below, so get/gone answers 410 instead of 200.
    if (rest == "get/gone") {
        allow(call, {"GET", "HEAD"});
        refuse(410, v2codes::kGone, "This test resource is gone.");
    }
    if (p.size() == 3 && p[1] == "get") {
        allow(call, {"GET", "HEAD"});
        return nullptr;
    }
    if (rest == "create") {
        allow(call, {"POST"});
        call.status = 201;
        return nullptr;
    }
    if (rest == "delete") {
        allow(call, {"DELETE"});
        call.status = 204;
        return nullptr;
    }
    if (rest == "error/client") {
        allow(call, {"GET", "HEAD"});
        refuse(400, v2codes::kTestClientError, "This is a test client error.");
    }
    if (rest == "error/server") {
        allow(call, {"GET", "HEAD"});
        // Not a Refusal, so this takes handle's 500 path.
        throw std::runtime_error("test server error");
    }
    if (rest == "error/auth") {
        allow(call, {"GET", "HEAD"});
        signedIn(call);
        return nullptr;
    }
    refuse(404, v2codes::kNotFound, "There is nothing at this address.");
}

// ---- Push -------------------------------------------------------------------------

namespace {
// At most `max` bytes of a text, cut at a character boundary, with "…" when cut.
std::string shortened(const std::string& text, std::size_t max = 120) {
    // max counts bytes. When text[max] is a continuation byte, n moves back to its lead byte so no
    // character is split: with a two-byte character at bytes 119 and 120, 119 bytes are kept. The
    // ellipsis adds three bytes beyond max.
    if (text.size() <= max)
        return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n) + "\u2026";
}
}  // namespace

// One statement is rebound for each push, and every device of the recipient gets the same payload,
// {"type", "aps": {"alert"}, "ref"}. This runs outside any transaction, and handle catches its
// exceptions.
void ApiV2::Impl::sendPushes(Call& call) {
    if (!hooks.push)
        return;
    auto tokens = call.c.prepare("SELECT token FROM push_devices WHERE user_id = ?1");
    for (const auto& p : call.pushes) {
        json::object payload{{"type", p.type}, {"aps", json::object{{"alert", p.alert}}}};
        if (!p.ref.empty())
            payload["ref"] = p.ref;
        std::string text = serializeJson(payload);
        tokens.reset();
        tokens.bind(1, p.userId);
        while (tokens.step())
            hooks.push(tokens.text(0), p.userId, text);
    }
    // Releases the statement's last read before it goes out of scope.
    tokens.reset();
}

// GET only, signed in, and the token in the query must be a device registered to this caller; the
// stream itself opens later, through call.stream.
json::value ApiV2::Impl::pushStream(Call& call) {
    allow(call, {"GET"});
    signedIn(call);
    const std::string* token = call.query.field("token");
    if (!token)
        missing("token");
    auto s = call.c.prepare("SELECT 1 FROM push_devices WHERE token = ?1 AND user_id = ?2");
    s.bind(1, *token).bind(2, call.caller->id);
    if (!s.step())
        refuse(404, v2codes::kNotFound, "This device is not registered for push.");
    s.reset();
    std::optional<std::uint64_t> lastEventId;
    // A Last-Event-ID that is missing, unparsable or negative gives no resume point.
    if (auto id = parseInteger(call.request.lastEventId); id && *id >= 0)
        lastEventId = static_cast<std::uint64_t>(*id);
    // The hook is copied into the lambda, which therefore holds no reference to Impl or Call when
    // the server calls it later.
    auto attach = hooks.attachPush;
    // The stream lasts only while the key it was opened with does.
    std::string keyHash = hashAuthKey(tokenFromHeader(call.request.authorization));
    call.stream = [attach, device = *token, user = call.caller->id, keyHash,
                   lastEventId](std::shared_ptr<EventSink> sink) {
        if (attach)
            attach(device, user, keyHash, std::move(sink), lastEventId);
    };
    // Null result and status 200: no body is written, and the event stream carries the answer.
    return nullptr;
}

// ---- Shoutouts --------------------------------------------------------------------

json::object ApiV2::Impl::shoutoutJson(Call& call, const Statement& s, double distance) {
    // The columns by position are 1 pid, 2 user_id, 3 description, 4 location_name, 5 lat, 6 lon,
    // 7 created_at, 8 kind, 9 picture_url, 10 navigation_url, 11 num_comments.
    json::object o;
    o["Pid"] = s.text(1);
    o["Description"] = s.text(3);
    o["LocationName"] = s.isNull(4) ? json::value(nullptr) : json::value(json::string(s.text(4)));
    o["LocationLat"] = s.real(5);
    o["LocationLon"] = s.real(6);
    o["CreatedAt"] = formatUtc(s.integer(7));
    // Rounded to three decimals: 1.23456 becomes 1.235.
    o["Distance"] = std::round(distance * 1000.0) / 1000.0;
    o["NumComments"] = s.integer(11);
    std::string kind = s.text(8);
    o["ShoutoutType"] = kind;
    o["User"] = s.isNull(2) ? json::value(nullptr) : person(call, s.integer(2));
    // Only picture shoutouts get a Details key; other kinds leave it out.
    if (kind == "picture") {
        o["Details"] = json::object{
            {"PictureUrl",
             s.isNull(9) ? json::value(nullptr) : json::value(json::string(hooks.pictureUrl(s.text(9))))},
            {"NavigationUrl", s.isNull(10) ? json::value(nullptr) : json::value(json::string(s.text(10)))}};
    }
    return o;
}

// Unknown pid gives 404 and a deleted row gives 410, both before authorId is written; authorId is
// -1 when the row has no user_id.
std::int64_t ApiV2::Impl::liveShoutout(Call& call, const std::string& pid, std::int64_t* authorId) {
    auto s = call.c.prepare("SELECT id, user_id, deleted_at FROM shoutouts WHERE pid = ?1");
    s.bind(1, pid);
    if (!s.step())
        refuse(404, v2codes::kNotFound, "This shoutout does not exist.");
    if (!s.isNull(2))
        refuse(410, v2codes::kGone, "This shoutout has been deleted.");
    if (authorId)
        *authorId = s.isNull(1) ? -1 : s.integer(1);
    return s.integer(0);
}

json::value ApiV2::Impl::shoutouts(Call& call) {
    const auto& p = call.path;
    // POST to /v2/shoutouts creates; the single pid segment below serves GET, HEAD and DELETE.
    if (p.size() == 1) {
        allow(call, {"POST"});
        return createShoutout(call);
    }
    if (p.size() == 3 && p[1] == "search") {
        allow(call, {"GET", "HEAD"});
        if (p[2] != "geocircle")
            refuse(404, v2codes::kNotFound, "There is no such search.");
        return searchShoutouts(call);
    }
    if (p.size() != 2)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"GET", "HEAD", "DELETE"});
    if (call.request.method == "DELETE") {
        signedIn(call);
        // The check and the two writes share one transaction. The row is kept with deleted_at set,
        // so later lookups answer 410, while removing its index row keeps it out of searches.
        Transaction tx(call.c);
        std::int64_t author = -1;
        std::int64_t id = liveShoutout(call, p[1], &author);
        // A shoutout without a user has author -1 and so can be deleted by nobody here.
        if (author != call.caller->id)
            refuse(403, v2codes::kForbidden, "Only the author can delete a shoutout.");
        call.c.prepare("UPDATE shoutouts SET deleted_at = ?1 WHERE id = ?2")
            .bind(1, call.now)
            .bind(2, id)
            .run();
        call.c.prepare("DELETE FROM shoutout_index WHERE id = ?1").bind(1, id).run();
        tx.commit();
        call.wrote = true;
        call.status = 204;
        return nullptr;
    }
    // Answers 404 or 410 first; the full row is then read by pid, outside any transaction.
    liveShoutout(call, p[1]);
    auto s = call.c.prepare(std::string(kShoutoutSelect) + "WHERE pid = ?1");
    s.bind(1, p[1]);
    s.step();
    return shoutoutJson(call, s, 0);
}

json::value ApiV2::Impl::createShoutout(Call& call) {
    signedIn(call);
    // Description is required and at most 1000 characters; LocationName is optional, and a blank
    // one is stored as null.
    std::string description = text(call.form, "Description", 1000);
    std::optional<std::string> locationName;
    if (call.form.field("LocationName")) {
        std::string name = text(call.form, "LocationName", 200, true);
        if (!name.empty())
            locationName = name;
    }
    double lat = number(call.form, "LocationLat", -90, 90);
    double lon = number(call.form, "LocationLon", -180, 180);
    std::string pid = randomHex(8);
    // The row and its index entry are written together, so a shoutout is never searchable without
    // a row, or the other way round.
    Transaction tx(call.c);
    call.c
        .prepare(
            "INSERT INTO shoutouts (pid, user_id, description, location_name, lat, lon, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, pid)
        .bind(2, call.caller->id)
        .bind(3, description)
        .bind(4, locationName)
        .bind(5, lat)
        .bind(6, lon)
        .bind(7, call.now)
        .run();
    std::int64_t id = call.c.lastInsertId();
    // A point as a box: lat is bound for both latitude bounds and lon for both longitude bounds.
    call.c.prepare("INSERT INTO shoutout_index VALUES (?1, ?2, ?2, ?3, ?3)")
        .bind(1, id)
        .bind(2, lat)
        .bind(3, lon)
        .run();
    // Committed before the notification query, which runs outside the transaction.
    tx.commit();
    {
        // Users near the place (their real-time position, else home) hear of it.
        constexpr double kNearKm = 10;
        // Only users with at least one push device, not the author, at most 5000; the 10 km test
        // is done in C++ below.
        auto near = call.c.prepare(
            "SELECT u.id, COALESCE(u.realtime_lat, u.location_lat), COALESCE(u.realtime_lon, u.location_lon) "
            "FROM users u JOIN push_devices d ON d.user_id = u.id "
            "WHERE u.id != ?1 GROUP BY u.id LIMIT 5000");
        near.bind(1, call.caller->id);
        std::string alert = shortened(username(call, call.caller->id) + ": " + description);
        while (near.step()) {
            // Users with neither a real-time nor a home position are skipped.
            if (near.isNull(1) || near.isNull(2) ||
                distanceKm(lat, lon, near.real(1), near.real(2)) > kNearKm)
                continue;
            call.pushes.push_back({near.integer(0), "Shoutout", pid, alert});
        }
    }
    call.wrote = true;
    call.status = 201;
    // Reread through kShoutoutSelect so that creating answers in the same shape as GET, with
    // distance 0.
    auto s = call.c.prepare(std::string(kShoutoutSelect) + "WHERE id = ?1");
    s.bind(1, id);
    s.step();
    return shoutoutJson(call, s, 0);
}

// radius is in the units of distanceKm. Any positive value is accepted but cut to 500, so
// radius=2000 searches 500.
json::value ApiV2::Impl::searchShoutouts(Call& call) {
    double lat = number(call.query, "lat", -90, 90);
    double lon = number(call.query, "lon", -180, 180);
    double radius = number(call.query, "radius", 0, 1e9);
    if (radius <= 0)
        invalid("radius");
    radius = std::min(radius, 500.0);
    constexpr std::size_t kLimit = 100;
    struct Hit {
        std::int64_t id;
        double distance;
        std::int64_t createdAt;
    };
    std::vector<Hit> hits;
    // One read transaction keeps the box queries and the row reads on the same data.
    Transaction read(call.c, Transaction::Read);
    auto q = call.c.prepare(
        "SELECT s.id, s.lat, s.lon, s.created_at FROM shoutout_index i JOIN shoutouts s ON s.id = i.id "
        "WHERE i.max_lat >= ?1 AND i.min_lat <= ?2 AND i.max_lon >= ?3 AND i.min_lon <= ?4");
    // Each box from boxesAround is queried with the same statement, reset and rebound.
    for (const auto& box : boxesAround(lat, lon, radius)) {
        q.reset();
        q.bind(1, box.minLat).bind(2, box.maxLat).bind(3, box.minLon).bind(4, box.maxLon);
        while (q.step()) {
            double d = distanceKm(lat, lon, q.real(1), q.real(2));
            // The boxes only bound the circle; the exact distance decides.
            if (d <= radius)
                hits.push_back({q.integer(0), d, q.integer(3)});
        }
    }
    q.reset();
    // Newest first; the same instant nearest first.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        if (a.distance != b.distance)
            return a.distance < b.distance;
        return a.id > b.id;
    });
    // The limit applies after sorting, so the answer holds the 100 newest in range, not the first
    // 100 found.
    if (hits.size() > kLimit)
        hits.resize(kLimit);
    json::array out;
    auto s = call.c.prepare(std::string(kShoutoutSelect) + "WHERE id = ?1");
    for (const auto& hit : hits) {
        s.reset();
        s.bind(1, hit.id);
        if (s.step())
            out.push_back(shoutoutJson(call, s, hit.distance));
    }
    s.reset();
    read.commit();
    return out;
}

// ---- Comments ----------------------------------------------------------------------

json::object ApiV2::Impl::commentJson(Call& call, const Statement& s) {
    // Columns by position: 0 pid, 1 thread_pid, 2 message, 3 created_at, 4 user_id.
    json::object o;
    o["Pid"] = s.text(0);
    o["ThreadPid"] = s.text(1);
    o["Message"] = s.text(2);
    o["CreatedAt"] = formatUtc(s.integer(3));
    o["User"] = person(call, s.integer(4));
    return o;
}

// A shoutout pid is tried first, then a user pid. A deleted shoutout gives 410, an unknown pid
// 404.
ApiV2::Impl::Thread ApiV2::Impl::thread(Call& call, const std::string& threadPid) {
    Thread t;
    auto s = call.c.prepare("SELECT id, deleted_at FROM shoutouts WHERE pid = ?1");
    s.bind(1, threadPid);
    if (s.step()) {
        if (!s.isNull(1))
            refuse(410, v2codes::kGone, "This shoutout has been deleted.");
        t.shoutoutId = s.integer(0);
        return t;
    }
    // The statement is reset before the connection runs the user lookup.
    s.reset();
    t.userId = userIdByPid(call, threadPid);
    if (!t.userId)
        refuse(404, v2codes::kNotFound, "There is no such shoutout or user.");
    // A user's thread is open to those who may see his profile.
    json::value who = person(call, *t.userId);
    // Whether a user thread is open depends only on the record hooks.person returns: a record
    // without "CreatedAt" counts as hidden, and the request is refused with 403.
    if (!who.is_object() || !who.as_object().contains("CreatedAt"))
        refuse(403, v2codes::kForbidden, "This profile is not visible to you.");
    return t;
}

// MAX(0, ...) keeps a counter from going below zero when deletes outnumber counted comments.
void ApiV2::Impl::countComment(Call& call, const Thread& t, int delta) {
    if (t.shoutoutId) {
        call.c.prepare("UPDATE shoutouts SET num_comments = MAX(0, num_comments + ?1) WHERE id = ?2")
            .bind(1, delta)
            .bind(2, *t.shoutoutId)
            .run();
    } else if (t.userId) {
        call.c.prepare("UPDATE users SET num_comments = MAX(0, num_comments + ?1) WHERE id = ?2")
            .bind(1, delta)
            .bind(2, *t.userId)
            .run();
    }
}

json::value ApiV2::Impl::comments(Call& call) {
    const auto& p = call.path;
    constexpr const char* kSelect = "SELECT pid, thread_pid, message, created_at, user_id, id FROM comments ";
    if (p.size() == 1) {
        allow(call, {"POST"});
        signedIn(call);
        // ThreadPid is only trimmed; thread() decides whether it names anything. Message is
        // required and at most 2000 characters.
        std::string threadPid = trim(field(call.form, "ThreadPid"));
        std::string message = text(call.form, "Message", 2000);
        // The thread check, the insert and the count change commit together.
        Transaction tx(call.c);
        Thread t = thread(call, threadPid);
        std::string pid = randomHex(8);
        call.c
            .prepare(
                "INSERT INTO comments (pid, thread_pid, user_id, message, created_at) VALUES (?1, ?2, ?3, "
                "?4, ?5)")
            .bind(1, pid)
            .bind(2, threadPid)
            .bind(3, call.caller->id)
            .bind(4, message)
            .bind(5, call.now)
            .run();
        countComment(call, t, +1);
        tx.commit();
        {
            // The thread's owner and everyone who wrote in it hear of it.
            std::set<std::int64_t> to;
            if (t.userId) {
                to.insert(*t.userId);
            } else {
                auto owner = call.c.prepare("SELECT user_id FROM shoutouts WHERE id = ?1");
                owner.bind(1, *t.shoutoutId);
                if (owner.step() && !owner.isNull(0))
                    to.insert(owner.integer(0));
            }
            auto writers = call.c.prepare("SELECT DISTINCT user_id FROM comments WHERE thread_pid = ?1");
            writers.bind(1, threadPid);
            while (writers.step())
                to.insert(writers.integer(0));
            writers.reset();
            to.erase(call.caller->id);
            // For example "shoutout/ab12" or "user/cd34", naming the kind of thread the comment is
            // in.
            std::string ref = (t.userId ? "user/" : "shoutout/") + threadPid;
            std::string alert = shortened(username(call, call.caller->id) + ": " + message);
            for (auto id : to)
                call.pushes.push_back({id, "Comment", ref, alert});
        }
        call.wrote = true;
        call.status = 201;
        auto s = call.c.prepare(std::string(kSelect) + "WHERE pid = ?1");
        s.bind(1, pid);
        s.step();
        return commentJson(call, s);
    }
    // The thread check runs for reads too, so hidden profiles and deleted shoutouts refuse their
    // comment lists.
    if (p.size() == 3 && p[1] == "forthread") {
        allow(call, {"GET", "HEAD"});
        Transaction read(call.c, Transaction::Read);
        thread(call, p[2]);
        json::array out;
        // Newest first, as the app shows them from the bottom up: a long
        // thread answers with its newest 500.
        auto s = call.c.prepare(std::string(kSelect) + "WHERE thread_pid = ?1 ORDER BY id DESC LIMIT 500");
        s.bind(1, p[2]);
        while (s.step())
            out.push_back(commentJson(call, s));
        s.reset();
        read.commit();
        return out;
    }
    if (p.size() != 2)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    // Deleting needs sign-in, and only the author may do it.
    allow(call, {"DELETE"});
    signedIn(call);
    Transaction tx(call.c);
    auto s = call.c.prepare("SELECT id, user_id, thread_pid FROM comments WHERE pid = ?1");
    s.bind(1, p[1]);
    if (!s.step())
        refuse(404, v2codes::kNotFound, "This comment does not exist.");
    std::int64_t id = s.integer(0);
    std::int64_t author = s.integer(1);
    std::string threadPid = s.text(2);
    s.reset();
    if (author != call.caller->id)
        refuse(403, v2codes::kForbidden, "Only the author can delete a comment.");
    call.c.prepare("DELETE FROM comments WHERE id = ?1").bind(1, id).run();
    Thread t;
    // Matches the shoutout by pid without looking at deleted_at, so a deleted shoutout's counter
    // still goes down. When the pid names neither a shoutout nor a user, countComment changes
    // nothing.
    auto so = call.c.prepare("SELECT id FROM shoutouts WHERE pid = ?1");
    so.bind(1, threadPid);
    if (so.step())
        t.shoutoutId = so.integer(0);
    else
        t.userId = userIdByPid(call, threadPid);
    so.reset();
    countComment(call, t, -1);
    tx.commit();
    call.wrote = true;
    call.status = 204;
    return nullptr;
}

// ---- Messages and deals ---------------------------------------------------------------

void ApiV2::Impl::expireDeals(Call& call, std::int64_t a, std::int64_t b) {
    // state_changed_at becomes expires_at, the moment the offer ran out, not the time of this
    // call; writeMessage shows the same values for offers not yet marked.
    call.c
        .prepare(
            "UPDATE deals SET state = 'TimedOut', state_changed_at = expires_at WHERE state = 'Offered' "
            "AND expires_at <= ?1 AND ((from_id = ?2 AND to_id = ?3) OR (from_id = ?3 AND to_id = ?2))")
        .bind(1, call.now)
        .bind(2, a)
        .bind(3, b)
        .run();
}

std::int64_t ApiV2::Impl::insertMessage(Call& call, std::int64_t from, std::int64_t to,
                                        const std::string& text, const char* kind,
                                        std::optional<std::int64_t> dealId,
                                        std::optional<std::int64_t> paymentId) {
    // Each message gets its own random pid; the caller's transaction must be open for the insert
    // and the returned id to belong together.
    call.c
        .prepare(
            "INSERT INTO messages (pid, from_id, to_id, text, created_at, kind, deal_id, payment_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(1, randomHex(8))
        .bind(2, from)
        .bind(3, to)
        .bind(4, text)
        .bind(5, call.now)
        .bind(6, kind)
        .bind(7, dealId)
        .bind(8, paymentId)
        .run();
    return call.c.lastInsertId();
}

namespace {

// The columns of a message record; its users are joined as uf and ut.
constexpr const char* kMessageColumns =
    "m.pid, m.text, m.created_at, m.from_id, m.to_id, m.kind, uf.pid, ut.pid, "
    "d.pid, d.amount, d.currency, d.created_at, d.state, d.state_changed_at, d.expires_at, "
    "p.reference, p.amount, p.currency, p.created_at, p.to_id, uf.record_version, ut.record_version ";
// LEFT JOINs keep a message row even when its users, deal or payment are missing; writeMessage
// reads the resulting nulls.
constexpr const char* kMessageJoins =
    "LEFT JOIN users uf ON uf.id = m.from_id LEFT JOIN users ut ON ut.id = m.to_id "
    "LEFT JOIN deals d ON d.id = m.deal_id LEFT JOIN payments p ON p.id = m.payment_id ";

// The streaming form of currencyJson: an unknown code is written with Name null.
template <class Out>
void writeCurrency(Out& out, std::string_view code) {
    const Currency* c = findCurrency(code);
    out.beginObject();
    out.plainKey("Code");
    out.string(code);
    out.plainKey("Name");
    if (c)
        out.string(c->name);
    else
        out.null();
    out.endObject();
}

}  // namespace

// Reads kMessageColumns by position: 0 to 5 the message, 6 and 7 the user pids, 8 to 14 the deal,
// 15 to 19 the payment, 20 and 21 the record versions. Out needs beginObject, plainKey, string and
// null.
template <class Out, class PersonOf>
void ApiV2::Impl::writeMessage(Out& out, Call& call, const Statement& s, PersonOf&& personOf) {
    // A message whose sender or recipient is gone has no record.
    if (s.isNull(6) || s.isNull(7)) {
        out.null();
        return;
    }
    // textView results are read while s stays on its row; kind is used to pick the Details form
    // below.
    std::string_view kind = s.textView(5);
    out.beginObject();
    out.plainKey("Id");
    out.string(s.textView(0));
    out.plainKey("Text");
    out.string(s.textView(1));
    out.plainKey("CreatedAt");
    out.string(formatUtc(s.integer(2)));
    out.plainKey("FromUserId");
    out.string(s.textView(6));
    out.plainKey("ToUserId");
    out.string(s.textView(7));
    out.plainKey("MessageType");
    out.string(kind);
    out.plainKey("Details");
    // Deal details need a Deal message and a joined deal; any other case writes null Details.
    if (kind == "Deal" && !s.isNull(8)) {
        std::string_view state = s.textView(12);
        std::int64_t changed = s.integer(13);
        // An offer past its time reads as timed out even before a write
        // has marked it so.
        if (state == "Offered" && s.integer(14) <= call.now) {
            state = "TimedOut";
            changed = s.integer(14);
        }
        out.beginObject();
        out.plainKey("Id");
        out.string(s.textView(8));
        out.plainKey("Amount");
        // Deal amounts are stored by sendMessage as formatCents text, which parseCents reads back.
        out.string(formatCents(*parseCents(s.textView(9))));
        out.plainKey("Currency");
        writeCurrency(out, s.textView(10));
        out.plainKey("CreatedAt");
        out.string(formatUtc(s.integer(11)));
        out.plainKey("State");
        out.string(state);
        out.plainKey("StateChangedAt");
        out.string(formatUtc(changed));
        out.endObject();
    } else if (kind == "Pay" && !s.isNull(15)) {
        out.beginObject();
        out.plainKey("Reference");
        out.string(s.textView(15));
        out.plainKey("Amount");
        out.string(formatCents(*parseCents(s.textView(16))));
        out.plainKey("Currency");
        writeCurrency(out, s.textView(17));
        out.plainKey("CreatedAt");
        out.string(formatUtc(s.integer(18)));
        out.plainKey("Recipient");
        // The recipient comes from the payment row, not from the message.
        personOf(out, s.integer(19));
        out.endObject();
    } else {
        out.null();
    }
    out.plainKey("FromUser");
    // personOf either writes the record at once (messageJson) or leaves a gap to fill later
    // (writeMessages).
    personOf(out, s.integer(3));
    out.plainKey("ToUser");
    personOf(out, s.integer(4));
    out.endObject();
}

// One message as a json::value, with persons built inline by hooks.person; null when the id has no
// row.
json::value ApiV2::Impl::messageJson(Call& call, std::int64_t messageId) {
    auto s = call.c.prepare(std::string("SELECT ") + kMessageColumns + "FROM messages m " + kMessageJoins +
                            "WHERE m.id = ?1");
    s.bind(1, messageId);
    if (!s.step())
        return nullptr;
    JsonBuilder out;
    // Each person is written as a ready value, so this path leaves no gaps.
    writeMessage(out, call, s, [&](JsonBuilder& o, std::int64_t userId) { o.value(person(call, userId)); });
    return std::move(out.result());
}

// For example, a caller named in 200 messages gets one entry in people and 200 gaps. Gaps are
// recorded in writing order, so their offsets only grow, which the assembly loop below depends on.
void ApiV2::Impl::writeMessages(Call& call, Statement& list) {
    // The messages are written with a gap for every person in them; the
    // people (few, named many times: the caller is in every message) are
    // then asked for at once and put into the gaps.
    struct Gap {
        // A byte offset into body, taken just after the place is written.
        std::size_t at;
        std::size_t person;  // index into people
    };
    std::vector<Gap> gaps;
    // Everyone named, once; sender and recipient come with the version of
    // their records, which lets the service reuse records it wrote before.
    std::vector<ApiV2PersonRef> people;
    std::vector<std::shared_ptr<const PersonRecord>> records;
    std::unordered_map<std::int64_t, std::size_t> personIndex;
    // The first sighting fixes a person's index. A later sighting with a version replaces an entry
    // that has none, such as one first made for a payment recipient.
    auto refer = [&](std::int64_t userId, std::optional<std::int64_t> version, std::string_view pid) {
        auto [it, added] = personIndex.try_emplace(userId, people.size());
        if (added)
            people.push_back({userId, std::string(pid), version});
        else if (version && !people[it->second].version)
            people[it->second] = {userId, std::string(pid), version};
        return it->second;
    };
    std::string body;
    // A starting capacity only; the body grows past it when it needs to.
    body.reserve(16 * 1024);
    JsonText out(body);
    auto personOf = [&](JsonText& o, std::int64_t userId) {
        o.rawValue({});
        gaps.push_back({body.size(), refer(userId, std::nullopt, {})});
    };
    out.beginArray();
    while (list.step()) {
        // Only when both pids are present, since writeMessage writes null, with no gaps, for the
        // other rows.
        if (!list.isNull(6) && !list.isNull(7)) {
            refer(list.integer(3), list.integer(20), list.textView(6));
            refer(list.integer(4), list.integer(21), list.textView(7));
        }
        writeMessage(out, call, list, personOf);
    }
    // Releases the statement's last read; the caller commits its read transaction next.
    list.reset();
    out.endArray();

    // Aligned with people by index; a slot left empty by the hook is written as null.
    records.resize(people.size());
    if (!people.empty()) {
        // One call for everyone named. The callback may come in any order and is matched back by
        // userId; ids not in the index are ignored.
        hooks.peopleText(call.c, people, call.caller, call.now,
                         [&](std::int64_t userId, std::shared_ptr<const PersonRecord> record) {
                             if (auto it = personIndex.find(userId); it != personIndex.end())
                                 records[it->second] = std::move(record);
                         });
    }
    // People in messages are at no distance.
    static const std::string zero = [] {
        std::string z;
        JsonText(z).number(0.0);
        return z;
    }();
    // The exact size is reserved first: with a 1000-byte body and two gaps filled by 300 and 250
    // bytes, 1550; an empty slot counts 4 for "null".
    std::size_t size = body.size();
    for (const Gap& g : gaps)
        size += records[g.person] ? records[g.person]->size(zero) : 4;
    std::string text;
    text.reserve(size);
    std::size_t done = 0;
    for (const Gap& g : gaps) {
        // Copies the body up to the gap, then the gap's record.
        text.append(body, done, g.at - done);
        if (records[g.person])
            records[g.person]->appendTo(text, zero);
        else
            text += "null";
        done = g.at;
    }
    // The rest of the body after the last gap.
    text.append(body, done);
    // Sent in place of the returned document, which is why the callers return nullptr.
    call.text = std::move(text);
}

json::value ApiV2::Impl::messages(Call& call) {
    const auto& p = call.path;
    // Sign-in is checked before the method or the shape of the path, so an anonymous caller gets
    // 401 on any messages address.
    signedIn(call);
    std::int64_t me = call.caller->id;
    if (p.size() == 1) {
        allow(call, {"POST"});
        return sendMessage(call);
    }
    // The caller's conversations, each given by its last_id, newest first and at most 200.
    if (p.size() == 2 && p[1] == "inbox") {
        allow(call, {"GET", "HEAD"});
        Transaction read(call.c, Transaction::Read);
        // The newest message of every conversation, newest first.
        auto s = call.c.prepare(std::string("SELECT ") + kMessageColumns +
                                "FROM conversations c JOIN messages m ON m.id = c.last_id " + kMessageJoins +
                                "WHERE c.user_id = ?1 ORDER BY c.last_id DESC LIMIT 200");
        s.bind(1, me);
        writeMessages(call, s);
        read.commit();
        return nullptr;
    }
    // The inner query picks the 500 newest ids and the outer one orders them upward: with 600
    // messages, ids 101 to 600 come back oldest first.
    if (p.size() == 3 && p[1] == "conversations") {
        allow(call, {"GET", "HEAD"});
        Transaction read(call.c, Transaction::Read);
        auto other = userIdByPid(call, p[2]);
        if (!other)
            refuse(404, v2codes::kNotFound, "This user does not exist.");
        // The newest 500, oldest first.
        auto s = call.c.prepare(std::string("SELECT ") + kMessageColumns +
                                "FROM (SELECT id FROM messages WHERE (from_id = ?1 AND to_id = ?2) OR "
                                "(from_id = ?2 AND to_id = ?1) ORDER BY id DESC LIMIT 500) AS l "
                                "JOIN messages m ON m.id = l.id " +
                                kMessageJoins + "ORDER BY l.id");
        s.bind(1, me).bind(2, *other);
        writeMessages(call, s);
        read.commit();
        return nullptr;
    }
    // Only DELETE remains for a single pid.
    if (p.size() != 2)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"DELETE"});
    Transaction tx(call.c);
    auto s = call.c.prepare("SELECT id, from_id, to_id, kind FROM messages WHERE pid = ?1");
    s.bind(1, p[1]);
    if (!s.step())
        refuse(404, v2codes::kNotFound, "This message does not exist.");
    std::int64_t id = s.integer(0);
    std::int64_t from = s.integer(1);
    std::int64_t to = s.integer(2);
    std::string kind = s.text(3);
    s.reset();
    // A message the caller neither sent nor received gets the same 404 as an unknown pid.
    if (from != me && to != me)
        refuse(404, v2codes::kNotFound, "This message does not exist.");
    if (from != me)
        refuse(403, v2codes::kForbidden, "Only the sender can delete a message.");
    // Only plain Text messages can be deleted; Deal and Pay messages stay.
    if (kind != "Text")
        refuse(403, v2codes::kForbidden, "Deals and payments stay in the conversation.");
    call.c.prepare("DELETE FROM messages WHERE id = ?1").bind(1, id).run();
    tx.commit();
    call.wrote = true;
    call.status = 204;
    return nullptr;
}

// The user lookup, the deal expiry, any deal change and the message insert share one transaction;
// the push and the answer follow after commit.
json::value ApiV2::Impl::sendMessage(Call& call) {
    std::int64_t me = call.caller->id;
    std::string toPid = trim(field(call.form, "ToUserId"));
    std::string text = this->text(call.form, "Text", 2000);
    Transaction tx(call.c);
    auto other = userIdByPid(call, toPid);
    if (!other)
        refuse(404, v2codes::kNotFound, "This user does not exist.");
    // Sending to oneself is refused, so every conversation has two different ends.
    if (*other == me)
        refuse(400, v2codes::kInvalidField, "You cannot send a message to yourself.");
    // Expires old offers first, so a timed-out offer is never cancelled or accepted below.
    expireDeals(call, me, *other);
    std::int64_t messageId = 0;
    bool settled = false;
    // text is already trimmed. "DEAL 250.50 eur" gives amount "250.50", currency EUR and 25050
    // cents; "DEAL 150" gives NOK; "DEAL 5 euro x" names the currency "EURO X" and is refused.
    if (text.starts_with("DEAL ")) {
        // "DEAL 250" or "DEAL 250.50 EUR": an offer from the sender.
        std::string rest = trim(std::string_view(text).substr(5));
        // When the rest holds no space, all of it is the amount.
        std::string amountText = rest.substr(0, rest.find(' '));
        std::string currency = rest.size() > amountText.size()
                                   ? upperAscii(trim(rest.substr(amountText.size())))
                                   : std::string(kDefaultCurrency);
        auto cents = parseCents(amountText);
        if (!cents)
            refuse(400, v2codes::kInvalidField,
                   "Write an offer as DEAL and the amount, for example DEAL 150.");
        if (!findCurrency(currency))
            refuse(400, v2codes::kUnknownCurrency, "The currency " + currency + " is not known.");
        checkAmount(*cents);
        // A new offer replaces the sender's open one.
        call.c
            .prepare(
                "UPDATE deals SET state = 'Cancelled', state_changed_at = ?1 WHERE state = 'Offered' "
                "AND from_id = ?2 AND to_id = ?3")
            .bind(1, call.now)
            .bind(2, me)
            .bind(3, *other)
            .run();
        // ?6 is bound once and used for both created_at and state_changed_at; expires_at is now
        // plus options.dealTimeoutSeconds.
        call.c
            .prepare(
                "INSERT INTO deals (pid, from_id, to_id, amount, currency, created_at, state, "
                "state_changed_at, "
                "expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'Offered', ?6, ?7)")
            .bind(1, randomHex(8))
            .bind(2, me)
            .bind(3, *other)
            .bind(4, formatCents(*cents))
            .bind(5, currency)
            .bind(6, call.now)
            .bind(7, call.now + options.dealTimeoutSeconds)
            .run();
        // lastInsertId is read before insertMessage, so it is the new deal's id.
        messageId = insertMessage(call, me, *other, text, "Deal", call.c.lastInsertId(), std::nullopt);
    } else {
        std::string answer = upperAscii(trim(text));
        // The check ignores case and surrounding blanks: "ok" and " No " both count. Without an
        // open offer from the other side, nothing is settled, but the text is still sent.
        if (answer == "OK" || answer == "NO") {
            // The answer settles the newest open offer the other party made.
            auto d = call.c.prepare(
                "SELECT id FROM deals WHERE state = 'Offered' AND from_id = ?1 AND to_id = ?2 "
                "ORDER BY id DESC LIMIT 1");
            d.bind(1, *other).bind(2, me);
            if (d.step()) {
                std::int64_t dealId = d.integer(0);
                d.reset();
                call.c.prepare("UPDATE deals SET state = ?1, state_changed_at = ?2 WHERE id = ?3")
                    .bind(1, answer == "OK" ? "Accepted" : "Declined")
                    .bind(2, call.now)
                    .bind(3, dealId)
                    .run();
                settled = true;
            }
        }
        messageId = insertMessage(call, me, *other, text, "Text", std::nullopt, std::nullopt);
    }
    tx.commit();
    // The push type is "Deal" for an offer or a settling answer and "Message" otherwise; ref is
    // the sender's pid.
    call.pushes.push_back({*other, settled || text.starts_with("DEAL ") ? "Deal" : "Message",
                           call.caller->pid, shortened(username(call, me) + ": " + text)});
    call.wrote = true;
    call.status = 201;
    // Answers with the stored record, read back in the same shape as the inbox.
    return messageJson(call, messageId);
}

// ---- Payments ------------------------------------------------------------------------

void ApiV2::Impl::verifyPin(Call& call, int pinCode) {
    // 404 without a card and 403 once no attempts are left. With 3 left, a wrong PIN stores 2 and
    // says "Attempts left: 2."; with 1 left, it stores 0 and asks for the card again. A right PIN
    // resets the count to options.pinAttempts.
    auto s = call.c.prepare("SELECT pin_hash, pin_retries_left FROM payment_cards WHERE user_id = ?1");
    s.bind(1, call.caller->id);
    if (!s.step())
        refuse(404, v2codes::kNoCard, "You have no payment card yet.");
    std::string hash = s.text(0);
    std::int64_t left = s.integer(1);
    s.reset();
    if (left <= 0)
        refuse(403, v2codes::kPinLocked, "Too many wrong PINs. Enter your card again to set a new PIN.");
    if (!verifyPassword(hash, std::to_string(pinCode))) {
        call.c.prepare("UPDATE payment_cards SET pin_retries_left = pin_retries_left - 1 WHERE user_id = ?1")
            .bind(1, call.caller->id)
            .run();
        // Thrown directly so the message can carry the count. The decrement above stays only if
        // the caller commits.
        throw Refusal{403, v2codes::kWrongPin,
                      left - 1 > 0 ? "Wrong PIN. Attempts left: " + std::to_string(left - 1) + "."
                                   : "Wrong PIN. Enter your card again to set a new PIN."};
    }
    call.c.prepare("UPDATE payment_cards SET pin_retries_left = ?1 WHERE user_id = ?2")
        .bind(1, options.pinAttempts)
        .bind(2, call.caller->id)
        .run();
}

json::value ApiV2::Impl::paymentCard(Call& call) {
    const auto& p = call.path;
    signedIn(call);
    // A wrong or locked PIN is answered as data with status 200, and the decremented count is
    // committed. Other refusals, such as having no card, propagate without a commit.
    if (p.size() == 2 && p[1] == "checkpin") {
        allow(call, {"POST"});
        int pinCode = pin(call.form);
        // The attempt is counted even though the answer is not an error.
        Transaction tx(call.c);
        bool correct = true;
        try {
            verifyPin(call, pinCode);
        } catch (const Refusal& r) {
            if (r.code != v2codes::kWrongPin && r.code != v2codes::kPinLocked)
                throw;
            correct = false;
        }
        // The card row exists: verifyPin raises the two codes caught above only after it has found
        // the row.
        auto s = call.c.prepare("SELECT pin_retries_left FROM payment_cards WHERE user_id = ?1");
        s.bind(1, call.caller->id);
        s.step();
        std::int64_t left = s.integer(0);
        s.reset();
        tx.commit();
        call.wrote = true;
        return json::object{{"PinCorrect", correct}, {"NumRetriesLeft", left}};
    }
    if (p.size() != 1)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"GET", "HEAD", "PUT"});
    // Sets or replaces the card from a card token that has not been used yet. INSERT OR REPLACE
    // also restores the full PIN attempts, which is how a locked PIN is reset.
    if (call.request.method == "PUT") {
        std::string token = trim(field(call.form, "Token"));
        int pinCode = pin(call.form);
        // Hashed before the transaction opens, so the transaction is not held during the hashing.
        std::string hash = hashPassword(std::to_string(pinCode), options.pinCost);
        Transaction tx(call.c);
        auto t =
            call.c.prepare("SELECT brand, last_four FROM card_tokens WHERE token = ?1 AND used_at IS NULL");
        t.bind(1, token);
        if (!t.step())
            refuse(400, v2codes::kCardToken, "The card could not be saved. Please enter it again.");
        std::string brand = t.text(0);
        std::string lastFour = t.text(1);
        t.reset();
        // Marking the token used in the same transaction means the token can save a card only
        // once.
        call.c.prepare("UPDATE card_tokens SET used_at = ?1 WHERE token = ?2")
            .bind(1, call.now)
            .bind(2, token)
            .run();
        call.c
            .prepare(
                "INSERT OR REPLACE INTO payment_cards (user_id, brand, last_four, pin_hash, "
                "pin_retries_left, "
                "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, call.caller->id)
            .bind(2, brand)
            .bind(3, lastFour)
            .bind(4, hash)
            .bind(5, options.pinAttempts)
            .bind(6, call.now)
            .run();
        tx.commit();
        call.wrote = true;
        return json::object{{"LastFour", lastFour}, {"Brand", brand}};
    }
    // GET and HEAD read the stored card; without one, 404.
    auto s = call.c.prepare("SELECT brand, last_four FROM payment_cards WHERE user_id = ?1");
    s.bind(1, call.caller->id);
    if (!s.step())
        refuse(404, v2codes::kNoCard, "You have no payment card yet.");
    json::object card{{"LastFour", s.text(1)}, {"Brand", s.text(0)}};
    s.reset();
    return card;
}

// Checks the form first, then inside the transaction: the recipient exists, is not the caller, and
// the PIN is right. Amount "12,5" is 1250 cents and reads back as "12.50".
json::value ApiV2::Impl::pay(Call& call) {
    allow(call, {"POST"});
    signedIn(call);
    std::string recipientPid = trim(field(call.form, "RecipientPid"));
    auto cents = parseCents(trim(field(call.form, "Amount")));
    if (!cents)
        invalid("Amount");
    std::string currency = upperAscii(trim(field(call.form, "CurrencyCode")));
    int pinCode = pin(call.form);
    if (!findCurrency(currency))
        refuse(400, v2codes::kUnknownCurrency, "The currency " + currency + " is not known.");
    checkAmount(*cents);
    Transaction tx(call.c);
    auto recipient = userIdByPid(call, recipientPid);
    if (!recipient)
        refuse(404, v2codes::kNotFound, "This user does not exist.");
    if (*recipient == call.caller->id)
        refuse(400, v2codes::kPaySelf, "You cannot pay yourself.");
    // A wrong PIN still commits the counted attempt before the refusal goes on to handle.
    try {
        verifyPin(call, pinCode);
    } catch (const Refusal&) {
        // The counted attempt is kept.
        tx.commit();
        call.wrote = true;
        throw;
    }
    // "RN-" plus random hex, uppercased.
    std::string reference = "RN-" + upperAscii(randomHex(5));
    call.c
        .prepare(
            "INSERT INTO payments (reference, from_id, to_id, amount, currency, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, reference)
        .bind(2, call.caller->id)
        .bind(3, *recipient)
        .bind(4, formatCents(*cents))
        .bind(5, currency)
        .bind(6, call.now)
        .run();
    std::int64_t paymentId = call.c.lastInsertId();
    // The payment also appears in the conversation as a Pay message linked to its row, for example
    // "Paid 12.50 EUR".
    insertMessage(call, call.caller->id, *recipient, "Paid " + formatCents(*cents) + " " + currency, "Pay",
                  std::nullopt, paymentId);
    tx.commit();
    call.wrote = true;
    call.status = 201;
    // Unlike the other alerts, this one is not shortened.
    call.pushes.push_back(
        {*recipient, "Payment", call.caller->pid,
         username(call, call.caller->id) + " paid you " + formatCents(*cents) + " " + currency});
    return json::object{{"Reference", reference},
                        {"Amount", formatCents(*cents)},
                        {"Currency", currencyJson(currency)},
                        {"CreatedAt", formatUtc(call.now)},
                        {"Recipient", person(call, *recipient)}};
}

// Lists the fixed table with no database access.
json::value ApiV2::Impl::currencies(Call& call) {
    allow(call, {"GET", "HEAD"});
    json::array out;
    for (const auto& c : kCurrencies)
        out.push_back(json::object{{"Code", c.code}, {"Name", c.name}});
    return out;
}

// Counts users within 25 km of the point: all of them, those created in the last 30 days, and
// drivers not available now. Answers are cached per rounded point while
// options.statisticsCacheSeconds allows.
json::value ApiV2::Impl::statistics(Call& call) {
    allow(call, {"GET", "HEAD"});
    double lat = number(call.query, "lat", -90, 90);
    double lon = number(call.query, "lon", -180, 180);
    constexpr double kRadiusKm = 25;
    constexpr std::int64_t kNewSeconds = 30 * 86400;
    const std::pair<std::int64_t, std::int64_t> place{std::llround(lat * 1000), std::llround(lon * 1000)};
    if (options.statisticsCacheSeconds > 0) {
        // The lock covers only the lookup; the count runs unlocked, so two requests for one place
        // may both count, and the later store wins.
        std::lock_guard lock(statisticsMutex);
        auto hit = statisticsCache.find(place);
        // countedAt <= now keeps an entry stamped in the future from being reused.
        if (hit != statisticsCache.end() && hit->second.countedAt <= call.now &&
            call.now - hit->second.countedAt < options.statisticsCacheSeconds) {
            // Returns a copy, so the cached object is not shared with the answer.
            return hit->second.answer;
        }
    }
    std::int64_t users = 0;
    std::int64_t fresh = 0;
    std::int64_t inactive = 0;
    Transaction read(call.c, Transaction::Read);
    // Read from the users_position index alone (the expressions match it).
    auto s = call.c.prepare(
        "SELECT COALESCE(realtime_lat, location_lat), COALESCE(realtime_lon, location_lon), created_at, "
        "is_driver, available_from, available_to FROM users "
        "WHERE COALESCE(realtime_lat, location_lat) BETWEEN ?1 AND ?2 "
        "AND COALESCE(realtime_lon, location_lon) BETWEEN ?3 AND ?4");
    for (const auto& box : boxesAround(lat, lon, kRadiusKm)) {
        s.reset();
        s.bind(1, box.minLat).bind(2, box.maxLat).bind(3, box.minLon).bind(4, box.maxLon);
        while (s.step()) {
            double ulon = s.real(1);
            if (distanceKm(lat, lon, s.real(0), ulon) > kRadiusKm)
                continue;
            ++users;
            // A user is new when created after now minus 30 days.
            if (s.integer(2) > call.now - kNewSeconds)
                ++fresh;
            // Available means both bounds are set and available_from <= now < available_to; a
            // driver with either bound null counts as inactive.
            bool available =
                !s.isNull(4) && !s.isNull(5) && s.integer(4) <= call.now && call.now < s.integer(5);
            if (s.integer(3) && !available)
                ++inactive;
        }
    }
    s.reset();
    read.commit();
    json::object answer{{"NumUsers", users}, {"NumNewUsers", fresh}, {"NumInactiveDrivers", inactive}};
    if (options.statisticsCacheSeconds > 0) {
        std::lock_guard lock(statisticsMutex);
        // Past 4096 places the whole cache is dropped, not single entries.
        if (statisticsCache.size() >= 4096) {
            statisticsCache.clear();
        }
        statisticsCache[place] = {call.now, answer};
    }
    return answer;
}

json::value ApiV2::Impl::push(Call& call) {
    const auto& p = call.path;
    signedIn(call);
    // A token must be 1 to 200 hex digits.
    auto validToken = [](const std::string& t) {
        return !t.empty() && t.size() <= 200 &&
               t.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    };
    // POST /v2/push/apple registers a device; DELETE /v2/push/apple/<token> removes one.
    if (p.size() == 2) {
        allow(call, {"POST"});
        std::string token = trim(field(call.form, "DeviceToken"));
        if (!validToken(token))
            invalid("DeviceToken");
        Transaction tx(call.c);
        // The previous owner is read before the replace, to know whether the token changes hands.
        auto before = call.c.prepare("SELECT user_id FROM push_devices WHERE token = ?1");
        before.bind(1, token);
        std::optional<std::int64_t> previousOwner;
        if (before.step())
            previousOwner = before.integer(0);
        before.reset();
        // A device belongs to the user who registered it last.
        call.c.prepare("INSERT OR REPLACE INTO push_devices (token, user_id, created_at) VALUES (?1, ?2, ?3)")
            .bind(1, token)
            .bind(2, call.caller->id)
            .bind(3, call.now)
            .run();
        // Beyond the most devices a user may have, his oldest go.
        std::vector<std::string> dropped;
        {
            // The new token sorts first, then the newest; OFFSET skips the devices that may be
            // kept, and LIMIT -1 returns all the rest. With a limit of 5 and 7 devices, the 2
            // oldest are dropped.
            auto extra = call.c.prepare(
                "SELECT token FROM push_devices WHERE user_id = ?1 "
                "ORDER BY token = ?2 DESC, created_at DESC, token LIMIT -1 OFFSET ?3");
            // Converted to int64 for binding.
            extra.bind(1, call.caller->id).bind(2, token).bind(3, std::int64_t{options.maxDevicesPerUser});
            while (extra.step())
                dropped.push_back(extra.text(0));
        }
        for (const auto& t : dropped)
            call.c.prepare("DELETE FROM push_devices WHERE token = ?1").bind(1, t).run();
        tx.commit();
        // What was kept for the device's former owner is not for the new
        // one, and his stream on it ends.
        if (hooks.forgetPush) {
            if (previousOwner && *previousOwner != call.caller->id)
                hooks.forgetPush(token);
            for (const auto& t : dropped)
                hooks.forgetPush(t);
        }
        call.wrote = true;
        call.status = 201;
        return json::object{{"DeviceToken", token}};
    }
    if (p.size() != 3)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"DELETE"});
    Transaction tx(call.c);
    // Only a token the caller owns is removed; the answer is 204 even when nothing matched.
    call.c.prepare("DELETE FROM push_devices WHERE token = ?1 AND user_id = ?2")
        .bind(1, p[2])
        .bind(2, call.caller->id)
        .run();
    // Read before commit, from this DELETE alone; forgetPush runs only when a row went.
    bool removed = call.c.changes() > 0;
    tx.commit();
    if (removed && hooks.forgetPush)
        hooks.forgetPush(p[2]);
    call.wrote = true;
    call.status = 204;
    return nullptr;
}

ApiV2::ApiV2(Database& db, ApiV2Options options, ApiV2Hooks hooks)
    : impl_(std::make_unique<Impl>(db, std::move(options), std::move(hooks))) {}
ApiV2::~ApiV2() = default;

// Catches anything Impl::handle lets out, including failures while it builds its own 500 answer;
// the body here is a literal, so producing it needs no JSON serialisation.
HttpResponse ApiV2::handle(const HttpRequest& request) {
    try {
        return impl_->handle(request);
    } catch (...) {
        HttpResponse response;
        response.status = 500;
        response.body = R"({"Message":"Something went wrong on the service.","ExceptionMessage":null,)"
                        R"("ExceptionType":null,"StackTrace":null})";
        return response;
    }
}

}  // namespace ridenear::service
