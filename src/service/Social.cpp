#include "service/Social.h"

#include <algorithm>
#include <boost/json.hpp>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "service/Form.h"
#include "service/Text.h"

namespace ridenear::service {

namespace json = boost::json;

namespace {

// Letters that cannot spell words and are hard to mix up.
constexpr std::string_view kUserCodeAlphabet = "BCDFGHJKLMNPQRSTVWXZ";
// With 20 letters and 8 places there are 20^8, about 25.6 billion, user codes.
constexpr std::size_t kUserCodeLength = 8;
// The grant type the device flow standard names. Poll refuses any other given grant but accepts a
// request that names none.
constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

struct Scope {
    const char* name;
    const char* description;
};
// The order here is the canonical order of stored scopes and the order the device page lists them
// in.
constexpr Scope kScopes[] = {
    {"public_profile", "your name and public id"},
    {"email", "your e-mail address"},
    {"user_friends", "your list of friends"},
};

// Lowers only ASCII A to Z; other bytes, including UTF-8 sequences, stay as they are.
std::string lowerAscii(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Strips spaces, tabs, CR and LF from both ends only.
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives code points: "é"
// is 2 bytes but counts 1.
std::size_t charCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Splits on spaces, commas and tabs and drops empty words, so "email,, user_friends" gives
// ["email", "user_friends"].
std::vector<std::string> splitScope(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

bool hasScope(const std::vector<std::string>& scopes, std::string_view name) {
    return std::find(scopes.begin(), scopes.end(), name) != scopes.end();
}

// The scopes asked for, in their fixed order, always with the public
// profile; absent when one of them is unknown.
std::optional<std::vector<std::string>> canonicalScopes(std::string_view text) {
    // Example: "user_friends email email" gives ["public_profile", "email", "user_friends"].
    // Duplicates collapse, empty text gives ["public_profile"], and "photos" gives nullopt.
    auto asked = splitScope(text);
    for (const auto& word : asked) {
        bool known = false;
        for (const auto& s : kScopes)
            known = known || word == s.name;
        if (!known)
            return std::nullopt;
    }
    std::vector<std::string> out;
    for (const auto& s : kScopes) {
        if (std::string_view(s.name) == "public_profile" || hasScope(asked, s.name))
            out.emplace_back(s.name);
    }
    return out;
}

// Joins with single spaces, which splitScope reads back.
std::string joinScopes(const std::vector<std::string>& scopes) {
    std::string out;
    for (const auto& s : scopes)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

// "BCDFGHJK" becomes "BCDF-GHJK"; a code of any other length is returned unchanged.
std::string formatUserCode(const std::string& code) {
    if (code.size() != kUserCodeLength)
        return code;
    return code.substr(0, 4) + "-" + code.substr(4);
}

bool plausibleEmail(const std::string& email) {
    if (email.empty() || email.size() > 254 || !isCleanUtf8(email))
        return false;
    auto at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('@', at + 1) == std::string::npos &&
           email.find('.', at) != std::string::npos && email.back() != '.' &&
           email.find_first_of(" \t\r\n<>\"") == std::string::npos;
}

// "" when acceptable, else the reason.
std::string checkName(const std::string& name) {
    // The limit is 100 code points, not bytes. Tabs and line breaks are refused because the name
    // is shown on pages and returned in JSON.
    if (name.empty())
        return "Please give your name.";
    if (!isCleanUtf8(name) || name.find_first_of("\r\n\t") != std::string::npos)
        return "The name has characters that are not allowed.";
    if (charCount(name) > 100)
        return "The name is too long (at most 100 characters).";
    return {};
}

// Uses the same 8 to 1024 byte limits as the service's own account passwords.
std::string checkNewPassword(const std::string& password) {
    if (password.size() < 8)
        return "A password has at least 8 characters.";
    if (password.size() > 1024)
        return "A password has at most 1024 characters.";
    return {};
}

// Splits at the last space: "Ana Maria Lopez" gives {"Ana Maria", "Lopez"}. A name without a space
// is all first name with an empty last name.
std::pair<std::string, std::string> splitName(const std::string& name) {
    auto space = name.rfind(' ');
    if (space == std::string::npos)
        return {name, ""};
    return {trim(name.substr(0, space)), trim(name.substr(space + 1))};
}

// Escapes the five characters that matter both in text and in double-quoted attribute values,
// since renderPage uses it for both.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The body has the form {"error": {"type", "message"}}. A 401 also gets a Bearer WWW-Authenticate
// header whose error is the same type.
HttpResponse jsonError(int status, const std::string& type, const std::string& message) {
    HttpResponse r;
    r.status = status;
    r.body = json::serialize(json::object{{"error", json::object{{"type", type}, {"message", message}}}});
    r.logNote = "error " + type;
    r.headers.emplace_back("Cache-Control", "no-store");
    if (status == 401)
        r.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"social\", error=\"" + type + "\"");
    return r;
}

HttpResponse jsonAnswer(json::object body, std::string note) {
    HttpResponse r;
    r.body = json::serialize(body);
    r.logNote = std::move(note);
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

// The token of an "Authorization: Bearer TOKEN" header; empty otherwise.
std::string bearerToken(std::string_view header) {
    // "bearer" is matched without regard to case and must be followed by a space or tab; the size
    // check of 8 needs at least one character after it. Extra blanks are trimmed, so "Bearer
    // abc" gives "abc". A token over 4096 bytes or holding a blank, quote or comma gives empty.
    std::string h = trim(header);
    if (h.size() < 8 || lowerAscii(h.substr(0, 6)) != "bearer" || (h[6] != ' ' && h[6] != '\t'))
        return {};
    std::string token = trim(std::string_view(h).substr(7));
    if (token.empty() || token.size() > 4096 || token.find_first_of(" \t\",") != std::string::npos)
        return {};
    return token;
}

// Kept apart so that /me can tell an expired token from a revoked or unknown one.
enum class TokenStatus { Valid, Unknown, Revoked, Expired };

}  // namespace

struct SocialStandIn::Impl {
    storage::Storage& storage;
    SocialOptions options;
    std::function<std::int64_t()> now;
    std::function<std::string()> publicUrl;
    // Shared with the service's own sign-in; e-mail addresses are kept
    // under names of their own kind.
    core::LoginThrottle& throttle;
    // A hash of a random password, made once on first need, that decide checks against when an
    // account has no password.
    std::once_flag dummyOnce;
    std::string dummyHash;

    Impl(storage::Storage& st, SocialOptions o, std::function<std::int64_t()> n, std::function<std::string()> p,
         core::LoginThrottle& t)
        : storage(st), options(std::move(o)), now(std::move(n)), publicUrl(std::move(p)), throttle(t) {}

    HttpResponse handle(const HttpRequest& request);
    HttpResponse startDevice(const HttpRequest& request);
    HttpResponse poll(const HttpRequest& request);
    HttpResponse page(const HttpRequest& request);
    HttpResponse decide(const HttpRequest& request);
    HttpResponse me(const HttpRequest& request);

    TokenStatus lookup(storage::SocialStore& social, std::string_view token, std::int64_t at, SocialIdentity& out);
    std::string newUserCode();

    // The values echoed back into the form so a rejected submission keeps what was typed; done
    // hides the form and shows only the message.
    struct Page {
        int status = 200;
        std::string message;  // plain text
        bool done = false;    // no form, only the message
        std::string code;
        std::string email;
        std::string name;
        std::vector<std::string> scopes;
    };
    HttpResponse renderPage(const Page& p, std::string note);
};

SocialStandIn::SocialStandIn(storage::Storage& storage, SocialOptions options, std::function<std::int64_t()> now,
                             std::function<std::string()> publicUrl, core::LoginThrottle& throttle)
    : impl_(std::make_unique<Impl>(storage, std::move(options), std::move(now), std::move(publicUrl), throttle)) {}

SocialStandIn::~SocialStandIn() = default;

// Drops '-' and ' ', uppercases a to z and refuses any character outside the alphabet; the result
// must be exactly 8 letters. "bcdf-ghjk" gives "BCDFGHJK"; "BCDF-GHJA" gives empty because A is
// not in the alphabet. Long input stops at the ninth letter.
std::string SocialStandIn::normalizeUserCode(std::string_view text) {
    std::string code;
    for (char c : text) {
        if (c == '-' || c == ' ')
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (kUserCodeAlphabet.find(c) == std::string_view::npos)
            return {};
        code += c;
        if (code.size() > kUserCodeLength)
            return {};
    }
    return code.size() == kUserCodeLength ? code : std::string();
}

// Any std::exception becomes a JSON 500 with a fixed message; the reason goes only to the log
// note.
HttpResponse SocialStandIn::handle(const HttpRequest& request) {
    try {
        return impl_->handle(request);
    } catch (const std::exception& e) {
        HttpResponse r = jsonError(500, "server_error", "Something went wrong on the service.");
        r.logNote = std::string("failed: ") + e.what();
        return r;
    }
}

// Routes on the path after "/social/". A known address with the wrong method gets 405 and an Allow
// header listing the methods it takes; any other address gets 404.
HttpResponse SocialStandIn::Impl::handle(const HttpRequest& request) {
    std::string_view rest = std::string_view(request.path).substr(std::string_view("/social/").size());
    auto methodNotAllowed = [](const char* allow) {
        HttpResponse r = jsonError(405, "invalid_request", "This address does not take that method.");
        r.headers.emplace_back("Allow", allow);
        return r;
    };
    if (rest == "device/code")
        return request.method == "POST" ? startDevice(request) : methodNotAllowed("POST");
    if (rest == "device/token")
        return request.method == "POST" ? poll(request) : methodNotAllowed("POST");
    if (rest == "device") {
        if (request.method == "GET" || request.method == "HEAD")
            return page(request);
        if (request.method == "POST")
            return decide(request);
        return methodNotAllowed("GET, HEAD, POST");
    }
    if (rest == "me")
        return request.method == "GET" || request.method == "HEAD" ? me(request)
                                                                   : methodNotAllowed("GET, HEAD");
    return jsonError(404, "not_found", "There is nothing at this address.");
}

std::string SocialStandIn::Impl::newUserCode() {
    std::string code;
    // Each letter is drawn uniformly from the 20 with randomBelow.
    for (std::size_t i = 0; i < kUserCodeLength; ++i)
        code += kUserCodeAlphabet[randomBelow(static_cast<std::uint32_t>(kUserCodeAlphabet.size()))];
    return code;
}

// Unknown scopes get 400 invalid_scope; no scope field means public_profile alone. The device code
// is returned only once and only its hash is stored, so the device must keep it.
HttpResponse SocialStandIn::Impl::startDevice(const HttpRequest& request) {
    std::string error;
    auto form = parseForm(request.contentType, request.body, error);
    if (!form)
        return jsonError(400, "invalid_request", "The request body is not a readable form.");
    const std::string* scopeText = form->field("scope");
    auto scopes = canonicalScopes(scopeText ? *scopeText : std::string());
    if (!scopes) {
        return jsonError(400, "invalid_scope",
                         "Only the scopes public_profile, email and user_friends can be asked for.");
    }
    std::int64_t at = now();
    std::string deviceCode = randomHex(32);
    std::string hash = hashAuthKey(deviceCode);
    std::string userCode;
    auto work = storage.begin(storage::Access::Write);
    storage::SocialStore& social = work->social();
    // Codes are kept an hour past their end, so a late poll still hears
    // that its code expired.
    social.forgetCodes(at - 3600);
    // When addCode refuses the drawn user code, a new one is drawn. After the sixth refusal it
    // throws, and handle turns that into a 500.
    for (int attempt = 0;; ++attempt) {
        userCode = newUserCode();
        if (social.addCode(hash, userCode, joinScopes(*scopes), at, at + options.deviceCodeSeconds))
            break;
        if (attempt >= 5)
            throw std::runtime_error("no free sign-in code after several tries");
    }
    work->commit();
    std::string page = publicUrl() + "/social/device";
    return jsonAnswer(json::object{{"device_code", deviceCode},
                                   {"user_code", formatUserCode(userCode)},
                                   {"verification_uri", page},
                                   {"verification_uri_complete", page + "?user_code=" + userCode},
                                   {"expires_in", options.deviceCodeSeconds},
                                   {"interval", options.pollIntervalSeconds}},
                      "device code issued");
}

HttpResponse SocialStandIn::Impl::poll(const HttpRequest& request) {
    std::string error;
    auto form = parseForm(request.contentType, request.body, error);
    if (!form)
        return jsonError(400, "invalid_request", "The request body is not a readable form.");
    // An absent grant_type is allowed; only a wrong one is refused.
    if (const std::string* grant = form->field("grant_type"); grant && *grant != kDeviceGrant)
        return jsonError(400, "unsupported_grant_type", "Only the device code grant is offered here.");
    const std::string* deviceCode = form->field("device_code");
    // The device code must be 1 to 256 bytes before it is hashed and looked up.
    if (!deviceCode || deviceCode->empty() || deviceCode->size() > 256)
        return jsonError(400, "invalid_request", "The field device_code is missing.");
    std::int64_t at = now();
    std::string hash = hashAuthKey(*deviceCode);
    auto work = storage.begin(storage::Access::Write);
    storage::SocialStore& social = work->social();
    auto found = social.code(hash);
    if (!found)
        return jsonError(400, "invalid_grant", "This sign-in code is not known.");
    const std::string& state = found->state;
    const std::int64_t expiresAt = found->expiresAt;
    const std::optional<std::int64_t> account = found->accountId;
    const std::string& scope = found->scope;
    // The order decides what a device hears. A delivered or denied code says so even after it
    // expires. Expiry is checked before pending, so an unanswered code past its end reports
    // expired_token.
    if (state == "delivered")
        return jsonError(400, "invalid_grant", "This sign-in code was used already.");
    if (state == "denied")
        return jsonError(400, "access_denied", "The sign-in was denied.");
    if (at >= expiresAt)
        return jsonError(400, "expired_token", "The sign-in code expired before it was approved.");
    if (state != "approved" || !account)
        return jsonError(400, "authorization_pending", "The sign-in has not been approved yet.");
    // The token is handed out once: markDelivered makes the next poll for the same code get "used
    // already". Only the token's hash is stored.
    std::string token = newAuthKey();
    std::string tokenHash = hashAuthKey(token);
    social.addToken(tokenHash, *account, scope, at, at + options.tokenSeconds);
    social.markDelivered(hash);
    work->commit();
    return jsonAnswer(json::object{{"access_token", token},
                                   {"token_type", "Bearer"},
                                   {"expires_in", options.tokenSeconds},
                                   {"scope", scope}},
                      "token issued");
}

// The message and every echoed value are HTML-escaped. Requested scopes are listed in kScopes
// order with their descriptions, and X-Frame-Options DENY keeps the page out of frames.
HttpResponse SocialStandIn::Impl::renderPage(const Page& p, std::string note) {
    std::string html =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Social sign-in (local stand-in)</title><style>"
        "body{font-family:sans-serif;background:#f2f4f5;margin:0}"
        "main{max-width:26em;margin:3em auto;background:#fff;padding:1.5em 2em;border-radius:8px}"
        "label{display:block;margin:.8em 0}input{display:block;width:100%;box-sizing:border-box;"
        "padding:.5em;font-size:1em}button{padding:.6em 1.4em;font-size:1em;margin-right:.6em}"
        ".note{padding:.6em;background:#fff4d6;border-radius:4px}small{color:#666}"
        "</style></head><body><main>\n<h1>Sign in on your device</h1>\n";
    if (!p.message.empty())
        html += "<p class=\"note\">" + htmlEscape(p.message) + "</p>\n";
    if (!p.done) {
        html += "<p>Enter the code that your device shows, and sign in to allow it.</p>\n";
        if (!p.scopes.empty()) {
            html += "<p>The app asks for:</p><ul>";
            for (const auto& s : kScopes) {
                if (hasScope(p.scopes, s.name))
                    html += std::string("<li>") + s.description + "</li>";
            }
            html += "</ul>\n";
        }
        html +=
            "<form method=\"post\" action=\"/social/device\">\n"
            "<label>Code <input name=\"user_code\" autocomplete=\"off\" required value=\"" +
            htmlEscape(p.code) +
            "\"></label>\n"
            "<label>E-mail address <input type=\"email\" name=\"email\" required value=\"" +
            htmlEscape(p.email) +
            "\"></label>\n"
            "<label>Password <input type=\"password\" name=\"password\" required></label>\n"
            "<label>Your name <small>(only when you have no account yet: one is made with this name "
            "and password)</small> <input name=\"name\" value=\"" +
            htmlEscape(p.name) +
            "\"></label>\n"
            "<button name=\"decision\" value=\"approve\">Allow</button>"
            "<button name=\"decision\" value=\"deny\" formnovalidate>Deny</button>\n</form>\n";
    }
    html += "</main></body></html>\n";
    HttpResponse r;
    r.status = p.status;
    r.contentType = "text/html; charset=utf-8";
    r.body = std::move(html);
    r.logNote = std::move(note);
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("X-Frame-Options", "DENY");
    return r;
}

// The query string is read as a form. With no usable code the page shows an empty form and no
// message. With a code it shows the pending code's scopes, or a notice, still with status 200,
// when the code is unknown or expired.
HttpResponse SocialStandIn::Impl::page(const HttpRequest& request) {
    std::string error;
    auto query = parseForm("application/x-www-form-urlencoded", request.query, error);
    Page p;
    const std::string* given = query ? query->field("user_code") : nullptr;
    std::string code = given ? normalizeUserCode(*given) : std::string();
    if (!code.empty()) {
        p.code = formatUserCode(code);
        auto work = storage.begin(storage::Access::Read);
        if (auto scope = work->social().pendingScope(code, now()))
            p.scopes = splitScope(*scope);
        else
            p.message = "This code is not known or has expired. Ask your device for a new one.";
    }
    return renderPage(p, "device page");
}

HttpResponse SocialStandIn::Impl::decide(const HttpRequest& request) {
    std::string error;
    auto form = parseForm(request.contentType, request.body, error);
    Page p;
    if (!form) {
        p.status = 400;
        p.message = "The form could not be read. Please try again.";
        return renderPage(p, "unreadable form");
    }
    // A field that is missing or not clean UTF-8 reads as empty, so it fails the checks that
    // follow instead of reaching storage.
    auto get = [&](std::string_view name) {
        const std::string* v = form->field(name);
        return v && isCleanUtf8(*v) ? *v : std::string();
    };
    std::string code = normalizeUserCode(get("user_code"));
    std::string email = trim(get("email"));
    std::string name = trim(get("name"));
    std::string password = get("password");
    // An unusable code is echoed back as typed, trimmed and cut to 20 bytes. Echoed e-mail and
    // name are cut to 254 and 400 bytes.
    p.code = code.empty() ? trim(get("user_code")).substr(0, 20) : formatUserCode(code);
    p.email = email.substr(0, 254);
    p.name = name.substr(0, 400);
    std::int64_t at = now();
    auto unknownCode = [&] {
        p.status = 400;
        p.message = "This code is not known or has expired. Ask your device for a new one.";
        return renderPage(p, "unknown code");
    };
    if (code.empty()) {
        p.status = 400;
        p.message = "Please enter the code that your device shows, like BCDF-GHJK.";
        return renderPage(p, "no code");
    }
    // Denying needs only a code, not an e-mail address or password. The deny only counts if it
    // changed a pending code.
    if (get("decision") == "deny") {
        auto work = storage.begin(storage::Access::Write);
        bool changed = work->social().deny(code, at);
        work->commit();
        if (!changed)
            return unknownCode();
        Page done;
        done.done = true;
        done.message = "You denied the sign-in. Your device will not be signed in.";
        return renderPage(done, "denied");
    }
    {
        // The pending code is checked before any password work, so an unknown or expired code
        // never costs a hash check or a throttle count.
        auto work = storage.begin(storage::Access::Read);
        auto scope = work->social().pendingScope(code, at);
        if (!scope)
            return unknownCode();
        p.scopes = splitScope(*scope);
    }
    if (!plausibleEmail(email)) {
        p.status = 400;
        p.message = "Please enter a valid e-mail address.";
        return renderPage(p, "bad e-mail");
    }
    const std::string throttleKey = "social " + lowerAscii(email);
    if (auto locked = throttle.lockedFor(throttleKey, at)) {
        p.status = 429;
        p.message = "Too many wrong passwords. Please try again in " + core::minutesText(*locked);
        return renderPage(p, "throttled");
    }
    std::optional<std::int64_t> accountId;
    std::optional<std::string> hash;
    {
        auto work = storage.begin(storage::Access::Read);
        if (auto account = work->social().accountByEmail(email)) {
            accountId = account->id;
            hash = account->passwordHash;
        }
    }
    std::string newHash;
    if (accountId) {
        bool ok = false;
        // An account with a password has it verified; a wrong one counts a failure and gets 403,
        // and a right one clears the count.
        if (hash) {
            ok = verifyPassword(*hash, password);
        } else {
            // Same time as a real check: an account made on the command
            // line has no password and cannot be used here.
            std::call_once(dummyOnce,
                           [this] { dummyHash = hashPassword(randomHex(16), options.passwordCost); });
            verifyPassword(dummyHash, password);
        }
        if (!ok) {
            throttle.fail(throttleKey, at);
            p.status = 403;
            p.message = "Wrong e-mail address or password.";
            return renderPage(p, "wrong password");
        }
        throttle.clear(throttleKey);
    } else {
        // Without an account, a name is required to make one. The name is checked first and then
        // the password, and the first problem found is shown.
        if (name.empty()) {
            p.status = 400;
            p.message = "No account has this e-mail address. Give your name as well to make one.";
            return renderPage(p, "no account");
        }
        std::string problem = checkName(name);
        if (problem.empty())
            problem = checkNewPassword(password);
        if (!problem.empty()) {
            p.status = 400;
            p.message = problem;
            return renderPage(p, "refused new account");
        }
        // The hash is made before the write transaction opens.
        newHash = hashPassword(password, options.passwordCost);
    }
    // The account looked up earlier may have been made in the meantime by another request;
    // addAccount then gives nothing and the page answers 409.
    auto work = storage.begin(storage::Access::Write);
    if (!accountId) {
        accountId = work->social().addAccount(randomHex(8), email, name, newHash, at);
        if (!accountId) {
            p.status = 409;
            p.message = "An account with this e-mail address was just made. Please try again.";
            return renderPage(p, "account race");
        }
    }
    // Approval fails when the code stopped being pending since the check above. The page then says
    // the code is unknown and returns without commit.
    if (!work->social().approve(code, *accountId, at))
        return unknownCode();
    work->commit();
    Page done;
    done.done = true;
    done.message = "Done. Your device is signed in; you can go back to it now.";
    return renderPage(done, "approved");
}

// Revoked is reported before expired. out is filled only for a valid token, and the e-mail only
// when the token has the email scope.
TokenStatus SocialStandIn::Impl::lookup(storage::SocialStore& social, std::string_view token, std::int64_t at,
                                        SocialIdentity& out) {
    if (token.empty() || token.size() > 4096)
        return TokenStatus::Unknown;
    auto found = social.token(hashAuthKey(token));
    if (!found)
        return TokenStatus::Unknown;
    if (found->revokedAt)
        return TokenStatus::Revoked;
    if (at >= found->expiresAt)
        return TokenStatus::Expired;
    out.accountId = found->account.id;
    out.scopes = splitScope(found->scope);
    out.id = found->account.sid;
    out.name = found->account.name;
    if (hasScope(out.scopes, "email"))
        out.email = found->account.email;
    return TokenStatus::Valid;
}

// Any status other than Valid reads as no identity, without saying why.
std::optional<SocialIdentity> SocialStandIn::identify(storage::SocialStore& social, std::string_view accessToken,
                                                      std::int64_t now) {
    SocialIdentity identity;
    if (impl_->lookup(social, accessToken, now, identity) != TokenStatus::Valid)
        return std::nullopt;
    return identity;
}

HttpResponse SocialStandIn::Impl::me(const HttpRequest& request) {
    // A missing header gets invalid_request; a malformed one reads as an unknown token and gets
    // invalid_token.
    if (request.authorization.empty())
        return jsonError(401, "invalid_request", "An access token is needed (Authorization: Bearer TOKEN).");
    std::string token = bearerToken(request.authorization);
    SocialIdentity who;
    auto work = storage.begin(storage::Access::Read);
    TokenStatus status = token.empty() ? TokenStatus::Unknown : lookup(work->social(), token, now(), who);
    switch (status) {
        case TokenStatus::Valid:
            break;
        case TokenStatus::Expired:
            return jsonError(401, "invalid_token", "The access token has expired.");
        case TokenStatus::Revoked:
            return jsonError(401, "invalid_token", "The access token was revoked.");
        case TokenStatus::Unknown:
            return jsonError(401, "invalid_token", "The access token is not valid.");
    }
    // first_name and last_name come from splitting at the last space.
    auto [first, last] = splitName(who.name);
    json::object body{{"id", who.id}, {"name", who.name}, {"first_name", first}, {"last_name", last}};
    if (who.email)
        body["email"] = *who.email;
    if (hasScope(who.scopes, "user_friends")) {
        json::array friends;
        // With the user_friends scope, at most 5000 friends are listed, each by id and name.
        for (const auto& [sid, friendName] : work->social().friends(who.accountId, 5000))
            friends.push_back(json::object{{"id", sid}, {"name", friendName}});
        body["friends"] = std::move(friends);
    }
    return jsonAnswer(std::move(body), "me");
}

// ---- Command line --------------------------------------------------------------

std::string SocialStandIn::approve(const std::string& userCode, const std::string& email,
                                   const std::optional<std::string>& name) {
    // Approves from the command line on a person's behalf. An account it makes has no password, so
    // signing in with it on the device page always fails against the dummy hash. It returns the
    // account's public id.
    std::string code = normalizeUserCode(userCode);
    if (code.empty())
        throw std::invalid_argument("\"" + userCode + "\" is not a code like BCDF-GHJK.");
    if (!plausibleEmail(email))
        throw std::invalid_argument("\"" + email + "\" is not an e-mail address.");
    std::int64_t at = impl_->now();
    auto work = impl_->storage.begin(storage::Access::Write);
    storage::SocialStore& social = work->social();
    std::optional<std::int64_t> accountId;
    std::string sid;
    if (auto account = social.accountByEmail(email)) {
        accountId = account->id;
        sid = account->sid;
    }
    if (!accountId) {
        if (!name)
            throw std::invalid_argument("No account has the address " + email + "; give --name to make one.");
        if (auto problem = checkName(trim(*name)); !problem.empty())
            throw std::invalid_argument(problem);
        sid = randomHex(8);
        // A name is trimmed before both the check and the insert, so stored names never start or
        // end with blanks.
        accountId = social.addAccount(sid, email, trim(*name), std::nullopt, at);
        if (!accountId)
            throw std::invalid_argument("An account with the address " + email + " was just made; try again.");
    }
    if (!social.approve(code, *accountId, at))
        throw std::invalid_argument("The code " + formatUserCode(code) + " is not waiting for approval.");
    work->commit();
    return sid;
}

// The code must be waiting for approval; otherwise nothing is committed and a readable reason is
// thrown.
void SocialStandIn::deny(const std::string& userCode) {
    std::string code = normalizeUserCode(userCode);
    if (code.empty())
        throw std::invalid_argument("\"" + userCode + "\" is not a code like BCDF-GHJK.");
    auto work = impl_->storage.begin(storage::Access::Write);
    if (!work->social().deny(code, impl_->now()))
        throw std::invalid_argument("The code " + formatUserCode(code) + " is not waiting for approval.");
    work->commit();
}

// Both addresses must have accounts, and they must be different accounts.
void SocialStandIn::befriend(const std::string& email, const std::string& otherEmail) {
    auto work = impl_->storage.begin(storage::Access::Write);
    auto idOf = [&](const std::string& address) {
        auto account = work->social().accountByEmail(address);
        if (!account)
            throw std::invalid_argument("No account has the address " + address + ".");
        return account->id;
    };
    std::int64_t a = idOf(email);
    std::int64_t b = idOf(otherEmail);
    if (a == b)
        throw std::invalid_argument("An account cannot be its own friend.");
    work->social().befriend(a, b);
    work->commit();
}

// Returns how many tokens revokeTokens reports for the account, marked revoked at the current
// time.
int SocialStandIn::revoke(const std::string& email) {
    auto work = impl_->storage.begin(storage::Access::Write);
    auto account = work->social().accountByEmail(email);
    if (!account)
        throw std::invalid_argument("No account has the address " + email + ".");
    int n = work->social().revokeTokens(account->id, impl_->now());
    work->commit();
    return n;
}

}  // namespace ridenear::service
