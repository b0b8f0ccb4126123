/*
 * Shared helpers and the request pipeline of the version 2 resources. Handlers stop with refuse(),
 * which throws a Refusal that ApiV2::Impl::handle turns into a {"Code","Message"} answer; any
 * other exception becomes a 500 with a fixed body. handle splits the path, parses the query and
 * the body, resolves an Authorization header, and dispatches on the first path segment through the
 * routes table filled by the add functions. It then sends queued pushes and, after a successful
 * write, bumps changes. The helpers cover amounts in cents, currencies, header and path parsing,
 * and text trimming.
 */
#include <cmath>
#include <stdexcept>

#include "service/storage/Storage.h"
#include "service/v2/Resources.h"

namespace ridenear::service::v2 {

// Throwing lets a handler stop at any depth without returning; the Refusal carries the status,
// code and message.
[[noreturn]] void refuse(int status, int code, std::string message) {
    throw Refusal{status, code, std::move(message)};
}

[[noreturn]] void missing(std::string_view name) {
    refuse(400, v2codes::kMissingField, "The field " + std::string(name) + " is missing.");
}

[[noreturn]] void nothingHere() {
    refuse(404, v2codes::kNotFound, "There is nothing at this address.");
}

[[noreturn]] void invalid(std::string_view name) {
    refuse(400, v2codes::kInvalidField, "The field " + std::string(name) + " is not valid.");
}

const std::vector<Currency>& currencyList() {
    static const std::vector<Currency> list = {
    {"NOK", "Norwegian krone"}, {"SEK", "Swedish krona"}, {"DKK", "Danish krone"}, {"EUR", "Euro"},
    {"GBP", "Pound sterling"},  {"USD", "US dollar"},
    };
    return list;
}

const Currency* findCurrency(std::string_view code) {
    // Codes are compared exactly, so "nok" is not found.
    for (const auto& c : currencyList()) {
        if (code == c.code)
            return &c;
    }
    return nullptr;
}

json::value currencyJson(const std::string& code) {
    const Currency* c = findCurrency(code);
    // An unknown code still answers with its Code and a null Name.
    return json::object{{"Code", code}, {"Name", c ? json::value(c->name) : json::value(nullptr)}};
}

std::optional<std::int64_t> parseCents(std::string_view text) {
    std::size_t point = text.find_first_of(".,");
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Accepts a point or a comma: "12.5" gives 1250 and "12,05" gives 1205. Refused: an empty
    // whole part (".5"), a separator with no decimals ("12."), more than two decimals, any
    // non-digit, and more than 12 whole digits, which keeps the result far inside int64.
    if (whole.empty() || whole.size() > 12 || fraction.size() > 2 ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    std::int64_t cents = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        cents = cents * 10 + (c - '0');
    }
    cents *= 100;
    std::int64_t scale = 10;
    for (char c : fraction) {
        if (c < '0' || c > '9')
            return std::nullopt;
        cents += (c - '0') * scale;
        // scale goes 10 then 1, so the first decimal counts tens of cents.
        scale /= 10;
    }
    return cents;
}

std::string formatCents(std::int64_t cents) {
    const std::string digits = std::to_string(cents % 100);
    // Pads a one-digit cent value: 105 gives "1.05" and 150 gives "1.50".
    return std::to_string(cents / 100) + (digits.size() < 2 ? ".0" : ".") + digits;
}

void checkAmount(std::int64_t cents) {
    // Both bounds are inclusive: an amount equal to either limit passes.
    if (cents < kMinAmountCents)
        refuse(400, v2codes::kAmountTooSmall, "The amount must be at least 1.00.");
    if (cents > kMaxAmountCents)
        refuse(400, v2codes::kAmountTooLarge, "The amount can be at most 10000.00.");
}

// Trims only space, tab, newline and carriage return.
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return std::string(s);
}

std::string upperAscii(std::string s) {
    for (auto& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

std::size_t charCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string tokenFromHeader(std::string_view header) {
    std::string h = trim(header);
    std::string_view v = h;
    // The scheme is matched without regard to case and must be followed by a space or tab;
    // "token=" itself must be lower case.
    if (v.size() < 6 || upperAscii(std::string(v.substr(0, 5))) != "TOKEN" || (v[5] != ' ' && v[5] != '\t'))
        return {};
    v.remove_prefix(6);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    if (!v.starts_with("token="))
        return {};
    v.remove_prefix(6);
    // Quotes are stripped only as a pair, so token="abc" and token=abc both give abc; a value that
    // still holds a quote, space or comma gives an empty key.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    if (v.find_first_of("\" ,") != std::string_view::npos)
        return {};
    return std::string(v);
}

std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        // A trailing slash adds no empty last segment, because the loop stops once the rest is
        // empty.
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        // Path segments are percent-escaped, never '+'-escaped.
        std::string raw(part);
        std::string plusKept;
        // Each '+' is rewritten as %2B before form decoding, so it stays a '+' instead of becoming
        // a space.
        for (char c : raw)
            plusKept += c == '+' ? std::string("%2B") : std::string(1, c);
        auto decoded = formDecode(plusKept);
        // An undecodable segment answers 404, like an unknown address.
        if (!decoded)
            refuse(404, v2codes::kNotFound, "There is nothing at this address.");
        segments.push_back(std::move(*decoded));
    }
    return segments;
}

std::string shortened(const std::string& text, std::size_t max) {
    if (text.size() <= max)
        return text;
    std::size_t n = max;
    // Backs up over continuation bytes so the cut falls at the start of a character; the ellipsis
    // adds three bytes beyond max.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n) + "\u2026";
}

}  // namespace ridenear::service::v2

namespace ridenear::service {

std::string authTokenFromHeader(std::string_view header) {
    return tokenFromHeader(header);
}

HttpResponse ApiV2::Impl::handle(const HttpRequest& request) {
    HttpResponse response;
    response.contentType = "application/json; charset=utf-8";
    auto clientError = [&](int status, int code, const std::string& message) {
        response.status = status;
        response.body = serializeJson(json::object{{"Code", code}, {"Message", message}});
        response.logNote = "error " + std::to_string(code);
        if (status == 401)
            response.headers.emplace_back("WWW-Authenticate", "Token");
    };
    bool wrote = false;
    try {
        // substr(4) drops the "/v2/" prefix; the push stream is routed as the single segment
        // "push-stream".
        std::vector<std::string> path = request.path == "/push/stream"
                                            ? std::vector<std::string>{"push-stream"}
                                            : splitPath(std::string_view(request.path).substr(4));
        if (path.empty())
            refuse(404, v2codes::kNotFound, "There is nothing at this address.");
        std::string formError;
        auto query = parseForm("application/x-www-form-urlencoded", request.query, formError);
        if (!query)
            refuse(400, v2codes::kMalformedBody, "The address has a broken query.");
        // Methods other than POST and PUT get an empty form, and their body is never read.
        std::optional<FormData> form = FormData{};
        if (request.method == "POST" || request.method == "PUT") {
            form = parseForm(request.contentType, request.body, formError);
            if (!form)
                refuse(400, v2codes::kMalformedBody, "The request body is not a readable form.");
        }
        auto session = storage.session();
        storage::UnitOfWork& work = *session;
        Call call{request, path, work, clock.now(), std::nullopt, std::move(*form), std::move(*query), 200, false,
                  {},      {},   std::nullopt};
        // A header that is sent must be right, also where signing in is
        // optional.
        if (request.authorizationSent) {
            std::string key = tokenFromHeader(request.authorization);
            // An unreadable header and an unknown key both lead to 401.
            call.caller = key.empty() ? std::nullopt : sessions.lookup(work.accounts(), key);
            if (!call.caller)
                refuse(401, v2codes::kNotSignedIn, "Your session has ended. Please sign in again.");
        }
        json::value result = route(call);
        // wrote is taken only after route returns, so a handler that throws after committing does
        // not bump changes.
        wrote = call.wrote;
        response.status = call.status;
        response.openStream = std::move(call.stream);
        // Pushes go out after the handler has committed, and a failure here leaves the status as
        // it is.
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
        clientError(r.status, r.code, r.message);
    } catch (const std::exception& e) {
        // The cause stays in the log; the answer says nothing of the inside.
        response.status = 500;
        response.body = serializeJson(json::object{{"Message", "Something went wrong on the service."},
                                                   {"ExceptionMessage", nullptr},
                                                   {"ExceptionType", nullptr},
                                                   {"StackTrace", nullptr}});
        response.logNote = std::string("failed: ") + e.what();
    }
    // Bumped even when the pushes failed, since the write itself stands.
    if (wrote)
        changes.bump();
    return response;
}

json::value ApiV2::Impl::route(Call& call) {
    // path[0] always exists, because handle refuses an empty path before calling route.
    auto it = routes.find(call.path[0]);
    if (it == routes.end())
        nothingHere();
    return it->second(*this, call);
}

json::value ApiV2::Impl::test(Call& call) {
    const auto& p = call.path;
    std::string rest;
    for (std::size_t i = 1; i < p.size(); ++i)
        rest += (i > 1 ? "/" : "") + p[i];
    if (rest == "ping") {
        allow(call, {"GET", "HEAD"});
        return nullptr;
    }
    // Checked before the general get/X case below, which would otherwise answer 200 for it.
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
        // A plain exception, so this resource exercises the 500 path.
        throw std::runtime_error("test server error");
    }
    if (rest == "error/auth") {
        allow(call, {"GET", "HEAD"});
        signedIn(call);
        return nullptr;
    }
    refuse(404, v2codes::kNotFound, "There is nothing at this address.");
}

void ApiV2::Impl::addTest() {
    routes["test"] = [](Impl& api, Call& call) { return api.test(call); };
}

ApiV2::ApiV2(storage::Storage& storage, ApiV2Options options, ApiV2Core core)
    : impl_(std::make_unique<Impl>(storage, std::move(options), core)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
ApiV2::~ApiV2() = default;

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
