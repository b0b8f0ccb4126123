#pragma once

// The inside of the version 2 resources, shared by the files of its
// resource groups (one file each, registering its routes in Impl::routes).

#include <boost/json.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "service/Form.h"
#include "service/HttpServer.h"
#include "service/Text.h"
#include "service/core/Clock.h"
#include "service/core/People.h"
#include "service/core/Sessions.h"
#include "service/storage/Storage.h"
#include "service/v2/ApiV2.h"

namespace ridenear::service {
class PushRelay;
}

namespace ridenear::service::v2 {

// A refused request: status and client error body.
struct Refusal {
    int status;
    int code;
    std::string message;
};

[[noreturn]] void refuse(int status, int code, std::string message);
[[noreturn]] void missing(std::string_view name);
[[noreturn]] void invalid(std::string_view name);
[[noreturn]] void nothingHere();

struct Currency {
    const char* code;
    const char* name;
};
const std::vector<Currency>& currencyList();
constexpr const char* kDefaultCurrency = "NOK";
const Currency* findCurrency(std::string_view code);
boost::json::value currencyJson(const std::string& code);

// Money is kept in hundredths; amounts travel as texts with two decimals.
constexpr std::int64_t kMinAmountCents = 100;          // 1.00
constexpr std::int64_t kMaxAmountCents = 10000 * 100;  // 10,000.00
// "50", "50.5", "50,50": absent for anything else (no sign, at most two
// decimals, at most 12 digits before the point).
std::optional<std::int64_t> parseCents(std::string_view text);
std::string formatCents(std::int64_t cents);
void checkAmount(std::int64_t cents);

std::string trim(std::string_view s);
std::string upperAscii(std::string s);
std::size_t charCount(std::string_view s);
// The key of an "Authorization: Token token="KEY"" header; empty when the
// header has another form.
std::string tokenFromHeader(std::string_view header);
// The percent-decoded segments of a path; 404 when one cannot be decoded.
std::vector<std::string> splitPath(std::string_view path);
// At most `max` bytes of a text, cut at a character boundary, with "…" when cut.
std::string shortened(const std::string& text, std::size_t max = 120);

}  // namespace ridenear::service::v2

namespace ridenear::service {

using namespace v2;
namespace json = boost::json;

struct ApiV2::Impl {
    Impl(storage::Storage& s, ApiV2Options o, ApiV2Core c)
        : storage(s),
          options(std::move(o)),
          clock(c.clock),
          changes(c.changes),
          persons(c.people),
          sessions(c.sessions),
          pushRelay(c.push) {
        addTest();
        addShoutouts();
        addComments();
        addMessages();
        addPayments();
        addStatistics();
        addPush();
    }

    storage::Storage& storage;
    ApiV2Options options;
    core::Clock& clock;
    core::Changes& changes;
    core::People& persons;
    core::Sessions& sessions;
    PushRelay& pushRelay;

    // Area statistics counted lately, by the position rounded to 0.001 degree.
    struct CountedStatistics {
        std::int64_t countedAt;
        json::object answer;
    };
    std::mutex statisticsMutex;
    std::map<std::pair<std::int64_t, std::int64_t>, CountedStatistics> statisticsCache;

    struct Call {
        const HttpRequest& request;
        const std::vector<std::string>& path;  // after "/v2/"
        // The stores, in the session of this request (it opens
        // transactions step by step).
        storage::UnitOfWork& work;
        std::int64_t now;
        std::optional<core::Caller> caller;
        FormData form;
        FormData query;
        int status = 200;
        bool wrote = false;
        struct Push {
            std::int64_t userId;
            std::string type;
            std::string ref;
            std::string alert;
        };
        // Sent once the write is committed.
        std::vector<Push> pushes;
        std::function<void(std::shared_ptr<EventSink>)> stream;
        // An answer written straight as JSON text, sent instead of the
        // returned document.
        std::optional<std::string> text;
    };
    void sendPushes(Call& call);
    json::value pushStream(Call& call);
    std::string username(Call& call, std::int64_t userId) {
        return call.work.people().usernameOf(userId).value_or(std::string());
    }

    HttpResponse handle(const HttpRequest& request);
    json::value route(Call& call);

    // The resources by the first segment of their path; each file of a
    // resource group registers its own.
    using Route = json::value (*)(Impl&, Call&);
    std::unordered_map<std::string, Route> routes;
    void addTest();
    void addShoutouts();
    void addComments();
    void addMessages();
    void addPayments();
    void addStatistics();
    void addPush();

    // ---- helpers ----
    void signedIn(Call& call) {
        if (!call.caller)
            refuse(401, v2codes::kNotSignedIn, "Please sign in.");
    }

    static void allow(Call& call, std::initializer_list<const char*> methods) {
        for (const char* m : methods) {
            if (call.request.method == m)
                return;
        }
        refuse(405, v2codes::kMethodNotAllowed, "This address does not take " + call.request.method + ".");
    }

    static const std::string& field(const FormData& form, std::string_view name) {
        const std::string* v = form.field(name);
        if (!v)
            missing(name);
        if (!isCleanUtf8(*v))
            invalid(name);
        return *v;
    }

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

    static double number(const FormData& form, std::string_view name, double min, double max) {
        auto v = parseNumber(field(form, name));
        if (!v || !std::isfinite(*v) || *v < min || *v > max)
            invalid(name);
        return *v;
    }

    static int pin(const FormData& form) {
        auto v = parseInteger(field(form, "PinCode"));
        if (!v || *v < 0 || *v > 99999999)
            invalid("PinCode");
        return static_cast<int>(*v);
    }

    json::value person(Call& call, std::int64_t userId) {
        return persons.userJson(call.work.people(), userId, call.caller, call.now);
    }

    std::optional<std::int64_t> userIdByPid(Call& call, const std::string& pid) {
        return call.work.people().idByPid(pid);
    }

    // ---- test ----
    json::value test(Call& call);

    // ---- shoutouts ----
    json::object shoutoutJson(Call& call, const storage::Shoutout& s, double distance);
    json::value shoutouts(Call& call);
    json::value createShoutout(Call& call);
    json::value searchShoutouts(Call& call);
    // The live shoutout of a pid: 404 when unknown, 410 when deleted.
    storage::Shoutout liveShoutout(Call& call, const std::string& pid);

    // ---- comments ----
    json::value comments(Call& call);
    json::object commentJson(Call& call, const storage::Comment& comment);
    // Which thread a pid names: a shoutout or a user; 410 for a deleted
    // shoutout, 404 for neither, 403 for a user the caller may not see.
    storage::CommentThread thread(Call& call, const std::string& threadPid);

    // ---- messages ----
    json::value messages(Call& call);
    json::value sendMessage(Call& call);
    json::value messageJson(Call& call, std::int64_t messageId);
    // One message as its record; the people in it are written by
    // `personOf(out, userId)`.
    template <class Out, class PersonOf>
    void writeMessage(Out& out, Call& call, const storage::Message& m, PersonOf&& personOf);
    // The messages as a JSON array in call.text; each person's record is
    // read once.
    void writeMessages(Call& call, const std::vector<storage::Message>& list);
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

}  // namespace ridenear::service
