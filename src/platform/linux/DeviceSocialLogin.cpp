/*
 * Runs a device-code sign-in against a social-login service: it asks for a device code, hands the
 * user a code and address through a prompt handler, then polls the token endpoint until the user
 * approves, denies or the code expires. All state lives in Impl, held by shared_ptr. Callbacks
 * from the HTTP client and the run loop keep only a weak reference plus a flow id, so answers for
 * a gone client or an ended flow are dropped. The access token is cached in a SecureStore: it is
 * loaded at construction, written on success, and removed on close or on a 401 from /me. State
 * changes update `state` at once but reach the handler through a post to the loop.
 */
#include "platform/linux/DeviceSocialLogin.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <cstdint>

#include "base/Log.h"

namespace ridenear::platform::native {

namespace json = boost::json;

namespace {

// Sent as grant_type on every poll of /device/token.
constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";
// Cap on every answer body, 4 MiB (4194304 bytes).
constexpr std::size_t kMaxAnswerBytes = 4u * 1024 * 1024;
// Longest access token accepted, whether read from the store or from a token answer.
constexpr std::size_t kMaxTokenBytes = 4096;
// Poll interval used when the device-code answer has no "interval"; each slow_down adds
// kSlowDownStep, and kMaxInterval caps both.
const base::Seconds kDefaultInterval{5};
const base::Seconds kSlowDownStep{5};
const base::Seconds kMaxInterval{300};

// Bytes are passed as unsigned char, since std::tolower on a negative char is undefined.
std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isHttpAddress(const std::string& text) {
    std::string lower = lowerAscii(text.substr(0, 8));
    return (lower.rfind("http://", 0) == 0 && text.size() > 7) ||
           (lower.rfind("https://", 0) == 0 && text.size() > 8);
}

// True for space, any byte below it, and DEL; bytes of 0x80 and above pass. Used to keep codes,
// tokens and addresses fit for form fields, headers and display.
bool hasControlOrSpace(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// A parse error gives nullopt instead of throwing; valid JSON that is not an object still comes
// back as a value.
std::optional<json::value> parseJson(const std::string& text) {
    boost::system::error_code ec;
    json::value value = json::parse(text, ec);
    if (ec)
        return std::nullopt;
    return value;
}

// The pointer points into `value`, so it is valid only while that optional lives.
const json::object* asObject(const std::optional<json::value>& value) {
    return value && value->is_object() ? &value->as_object() : nullptr;
}

// A missing, non-string, empty or over-long field all give nullopt, so callers treat an empty
// string as absent.
std::optional<std::string> stringField(const json::object* object, std::string_view key,
                                       std::size_t maxBytes) {
    if (!object)
        return std::nullopt;
    const json::value* v = object->if_contains(key);
    if (!v || !v->is_string() || v->as_string().empty() || v->as_string().size() > maxBytes)
        return std::nullopt;
    return std::string(v->as_string());
}

// Only integers that fit int64 count. A JSON double such as 5.0, or a string "5", gives nullopt.
std::optional<std::int64_t> integerField(const json::object* object, std::string_view key) {
    if (!object)
        return std::nullopt;
    const json::value* v = object->if_contains(key);
    if (!v)
        return std::nullopt;
    if (v->is_int64())
        return v->as_int64();
    if (v->is_uint64() && v->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v->as_uint64());
    return std::nullopt;
}

// The {"error": {"type", "message"}} of an error answer.
struct ServiceError {
    std::string type;
    std::string message;
};

// Over-long fields (type over 200 bytes, message over 2000) read as empty. An error object with
// both fields empty counts as no service error.
std::optional<ServiceError> readServiceError(const std::optional<json::value>& body) {
    const json::object* object = asObject(body);
    const json::value* error = object ? object->if_contains("error") : nullptr;
    if (!error || !error->is_object())
        return std::nullopt;
    ServiceError out;
    out.type = stringField(&error->as_object(), "type", 200).value_or("");
    out.message = stringField(&error->as_object(), "message", 2000).value_or("");
    if (out.type.empty() && out.message.empty())
        return std::nullopt;
    return out;
}

// The parsed answer as the app reads it: {"code": status, "body": answer}.
std::string wrapParsed(int status, const std::optional<json::value>& body) {
    // An unparsed body leaves parsedJsonResponse empty. For example, status 400 with {"a":1} gives
    // {"code":400,"body":{"a":1}}.
    if (!body)
        return {};
    return json::serialize(json::object{{"code", status}, {"body", *body}});
}

// shouldNotifyUser follows only from userMessage being non-empty.
SocialLoginError makeError(SocialErrorCategory category, std::string description,
                           std::string userMessage = {}, std::string parsed = {}) {
    SocialLoginError e;
    e.category = category;
    e.shouldNotifyUser = !userMessage.empty();
    e.userMessage = std::move(userMessage);
    e.description = std::move(description);
    e.parsedJsonResponse = std::move(parsed);
    return e;
}

// Transport failures are always Retry and always shown to the user; the description adds the
// numeric URL error code.
SocialLoginError transportError(const HttpError& error) {
    std::string text = "The social-login service could not be reached: " + describeUrlError(error.code);
    return makeError(SocialErrorCategory::Retry, text + " (" + std::to_string(error.code) + ")", text);
}

SocialLoginError unreadableAnswer(int status, const std::optional<json::value>& body) {
    const std::string text = "The social-login service gave an answer that could not be read.";
    return makeError(SocialErrorCategory::Server, text + " (HTTP " + std::to_string(status) + ")", text,
                     wrapParsed(status, body));
}

// An error answer of the service. When it carries its own message the app
// shows that in its own words; otherwise the user gets ours.
SocialLoginError errorFromAnswer(int status, const std::optional<json::value>& body) {
    auto serviceError = readServiceError(body);
    SocialErrorCategory category = SocialErrorCategory::Server;
    // The order of checks matters. 401 is tested first, so a 401 carrying invalid_scope stays
    // AuthenticationReopenSession, while invalid_scope with, say, 500 becomes Permissions. 429
    // comes before the general 4xx case. Every other status, 5xx included, stays Server. Example:
    // 400 with type "invalid_request" gives Invalid and "HTTP 400 invalid_request".
    if (status == 401)
        category = SocialErrorCategory::AuthenticationReopenSession;
    else if (status == 403 || (serviceError && serviceError->type == "invalid_scope"))
        category = SocialErrorCategory::Permissions;
    else if (status == 429)
        category = SocialErrorCategory::Throttling;
    else if (status >= 400 && status < 500)
        category = SocialErrorCategory::Invalid;
    std::string description = "HTTP " + std::to_string(status);
    if (serviceError && !serviceError->type.empty())
        description += " " + serviceError->type;
    if (serviceError && !serviceError->message.empty())
        description += ": " + serviceError->message;
    // A 401 never gets a user message, so shouldNotifyUser is false for it.
    std::string userMessage;
    if ((!serviceError || serviceError->message.empty()) &&
        category != SocialErrorCategory::AuthenticationReopenSession) {
        userMessage = "The social-login service refused the request (HTTP " + std::to_string(status) + ").";
    }
    return makeError(category, std::move(description), std::move(userMessage), wrapParsed(status, body));
}

// Used both when the local deadline passes and when the service answers expired_token.
SocialLoginError expiredCode() {
    const std::string text = "The sign-in code expired before it was approved. Please try again.";
    SocialLoginError e = makeError(SocialErrorCategory::Retry, "the device code expired", text);
    e.end = SocialLoginEnd::Expired;
    return e;
}

// Space-separated scope, e.g. {"email","profile"} becomes "email profile"; an empty list sends an
// empty scope.
std::string joinPermissions(const std::vector<std::string>& permissions) {
    std::string out;
    for (const auto& p : permissions)
        out += (out.empty() ? "" : " ") + p;
    return out;
}

}  // namespace

DeviceSocialLogin::Options DeviceSocialLogin::Options::fromSettings(const base::Settings& settings) {
    Options options;
    try {
        std::string endpoint = settings.getString("social.endpoint");
        while (!endpoint.empty() && endpoint.back() == '/')
            endpoint.pop_back();
        if (!endpoint.empty() && (!isHttpAddress(endpoint) || hasControlOrSpace(endpoint))) {
            base::log(
                "social login: the setting social.endpoint is not an http or https address; social login is "
                "off");
            endpoint.clear();
        }
        options.endpoint = std::move(endpoint);
    } catch (const base::SettingsError& e) {
        base::logf("social login: {}; social login is off", e.what());
    }
    try {
        // An empty value keeps the default client id.
        std::string clientId = settings.getString("social.clientId", options.clientId);
        if (!clientId.empty())
            options.clientId = std::move(clientId);
    } catch (const base::SettingsError& e) {
        base::logf("social login: {}; the default is used", e.what());
    }
    return options;
}

// A login flow in progress. (Outside Impl so that its default member
// initialisers are known where std::optional<Flow> needs them; clang insists.)
struct DeviceLoginFlow {
    // Checked by every callback to tell this flow from a later one. Ids start at 1, so 0 never
    // names a live flow.
    std::uint64_t id = 0;
    std::string deviceCode;
    base::Seconds interval = kDefaultInterval;
    // Monotonic time, set once the device code arrives.
    base::MonoTime deadline{};
    // Consecutive failed polls; authorization_pending and slow_down reset it.
    int failures = 0;
    // The prompt once shown. It is used to show it again and to decide whether an end of prompt
    // must be sent.
    std::optional<DeviceLoginPrompt> shown;
    // The pending poll, cancelled by endFlow.
    base::ScopedTimer timer;
    // The exchange in flight; ends with the flow.
    base::Cancellable task;
};

// Shared so that callbacks can hold weak_from_this. Once the last owner is gone, their lock fails
// and they do nothing.
struct DeviceSocialLogin::Impl : std::enable_shared_from_this<Impl> {
    Impl(std::shared_ptr<base::RunLoop> l, std::shared_ptr<HttpClient> h, std::shared_ptr<SecureStore> s,
         Options o, PromptHandler p)
        : loop(std::move(l)),
          http(std::move(h)),
          store(std::move(s)),
          options(std::move(o)),
          prompt(std::move(p)) {}

    std::shared_ptr<base::RunLoop> loop;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<SecureStore> store;
    Options options;
    PromptHandler prompt;
    // The app's own prompt handler; while set, it takes the prompts.
    SocialPromptHandler appPrompt;

    // Starts as Created, or CreatedTokenLoaded when load() finds a usable cached token.
    SocialSessionState state = SocialSessionState::Created;
    // Empty whenever no session is open or cached.
    std::string token;
    SocialStateHandler handler;

    // The login flow in progress.
    using Flow = DeviceLoginFlow;
    // Empty when no sign-in is running; there is at most one at a time.
    std::optional<Flow> flow;
    std::uint64_t nextFlowId = 1;

    void load();
    // Hands the prompt (or its end) to whoever shows it.
    void showPrompt(const std::optional<DeviceLoginPrompt>& shown) const;
    void setState(SocialSessionState next, std::optional<SocialLoginError> error);
    // Writes a line with every token it may hold replaced.
    void log(const std::string& line, const std::string& otherToken = {}) const;

    HttpRequest request(const std::string& method, const std::string& path) const;
    void startFlow(const std::vector<std::string>& permissions);
    void onDeviceCode(std::uint64_t id, HttpResult result);
    void schedulePoll();
    void poll(std::uint64_t id);
    void onPoll(std::uint64_t id, HttpResult result);
    void pollFailed(const SocialLoginError& error);
    void endFlow();
    void failFlow(const SocialLoginError& error);
    void finishFlow(std::string accessToken);

    void requestMe(std::function<void(const SocialMeResult&)> completion);
    void onMe(const std::string& sentToken, HttpResult result,
              const std::function<void(const SocialMeResult&)>& completion);
    void close();
};

// A cached value that is empty, longer than 4096 bytes, or holds spaces or control bytes is
// ignored, and the state stays Created.
void DeviceSocialLogin::Impl::load() {
    if (options.endpoint.empty())
        return;  // without a social network a cached token is of no use
    auto cached = store->get(options.tokenItem);
    if (cached && !cached->empty() && cached->size() <= kMaxTokenBytes && !hasControlOrSpace(*cached)) {
        token = *cached;
        state = SocialSessionState::CreatedTokenLoaded;
    }
}

// appPrompt wins over prompt; nullopt tells the handler to close the prompt.
void DeviceSocialLogin::Impl::showPrompt(const std::optional<DeviceLoginPrompt>& shown) const {
    if (appPrompt) {
        appPrompt(shown);
    } else if (prompt) {
        prompt(shown);
    }
}

// Both the session token and otherToken are masked, the latter being the token sent with a
// request, which may no longer be current; empty ones are skipped.
void DeviceSocialLogin::Impl::log(const std::string& line, const std::string& otherToken) const {
    // An answer from outside may echo a token: it never reaches the log.
    std::string text = line;
    for (const std::string* secret : {&token, &otherToken}) {
        if (secret->empty())
            continue;
        for (auto at = text.find(*secret); at != std::string::npos; at = text.find(*secret))
            text.replace(at, secret->size(), "[token]");
    }
    base::log("social login: " + text);
}

// `state` changes at once, so state() already reports it before the handler runs. The handler is
// copied now, so replacing it later does not redirect this change.
void DeviceSocialLogin::Impl::setState(SocialSessionState next, std::optional<SocialLoginError> error) {
    state = next;
    if (error)
        log(std::string(toString(next)) + ": " + error->description);
    if (!handler)
        return;
    // Told from the loop, after the caller's own work; not once this client is gone.
    loop->post([weak = weak_from_this(), h = handler, next, error = std::move(error)] {
        if (weak.lock())
            h(next, error);
    });
}

// Every request goes to endpoint + path with its answer capped. POSTs are declared as
// form-encoded, matching formEncode in the callers.
HttpRequest DeviceSocialLogin::Impl::request(const std::string& method, const std::string& path) const {
    HttpRequest r;
    r.method = method;
    r.url = options.endpoint + path;
    r.headers = {{"Accept", "application/json"}};
    if (method == "POST")
        r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.maxResponseBytes = kMaxAnswerBytes;
    return r;
}

// The flow and its id exist before the exchange starts, so the callback's id matches. The
// Cancellable is kept in flow->task so endFlow can stop the exchange.
void DeviceSocialLogin::Impl::startFlow(const std::vector<std::string>& permissions) {
    flow.emplace();
    flow->id = nextFlowId++;
    setState(SocialSessionState::CreatedOpening, std::nullopt);
    HttpRequest r = request("POST", "/device/code");
    r.body = formEncode({{"client_id", options.clientId}, {"scope", joinPermissions(permissions)}});
    flow->task = http->start(std::move(r), [weak = weak_from_this(), id = flow->id](HttpResult result) {
        if (auto self = weak.lock())
            self->onDeviceCode(id, std::move(result));
    });
}

// Answers for an ended or newer flow are dropped by the id check.
void DeviceSocialLogin::Impl::onDeviceCode(std::uint64_t id, HttpResult result) {
    if (!flow || flow->id != id)
        return;
    flow->task.detach();  // answered
    if (!result.ok()) {
        failFlow(transportError(*result.error));
        return;
    }
    const int status = result.response.status;
    auto body = parseJson(result.response.body);
    if (status != 200) {
        failFlow(errorFromAnswer(status, body));
        return;
    }
    const json::object* object = asObject(body);
    auto deviceCode = stringField(object, "device_code", 1024);
    auto userCode = stringField(object, "user_code", 64);
    auto uri = stringField(object, "verification_uri", 2048);
    auto uriComplete = stringField(object, "verification_uri_complete", 2048);
    auto expiresIn = integerField(object, "expires_in");
    // An "interval" present but not a fitting integer fails the answer; an absent one keeps 5 s.
    // In the check below, object is non-null whenever deviceCode was found.
    auto interval = integerField(object, "interval");
    // The addresses are shown to the user (and may be opened): only web addresses.
    if (!deviceCode || !userCode || !uri || !isHttpAddress(*uri) || hasControlOrSpace(*uri) || !expiresIn ||
        *expiresIn <= 0 || hasControlOrSpace(*deviceCode) || (object->contains("interval") && !interval)) {
        failFlow(unreadableAnswer(status, body));
        return;
    }
    flow->deviceCode = *deviceCode;
    // Example: an interval of 0 becomes 1 s, and 900 becomes 300 s.
    if (interval)
        flow->interval =
            std::clamp(base::Seconds(static_cast<double>(*interval)), base::Seconds(1), kMaxInterval);
    // expires_in is capped at one day: 900 gives a deadline 900 s ahead, while 1000000 gives 86400
    // s.
    const base::Seconds lifetime(static_cast<double>(std::min<std::int64_t>(*expiresIn, 86400)));
    flow->deadline = loop->monotonicNow() + std::chrono::duration_cast<base::MonoTime::duration>(lifetime);
    DeviceLoginPrompt shown;
    shown.verificationUri = *uri;
    // The complete address is offered only if it passes the same checks as verification_uri;
    // otherwise the prompt omits it and the flow goes on.
    if (uriComplete && isHttpAddress(*uriComplete) && !hasControlOrSpace(*uriComplete))
        shown.verificationUriComplete = *uriComplete;
    shown.userCode = *userCode;
    shown.expiresIn = lifetime;
    flow->shown = shown;
    log("waiting for the user to approve this device");
    // The poll is scheduled before the prompt is shown, because the prompt handler may end the
    // flow (cancelLogin), after which `flow` must not be touched.
    schedulePoll();
    showPrompt(shown);
}

// Needs a live flow. Waits flow->interval, then polls with this flow's id.
void DeviceSocialLogin::Impl::schedulePoll() {
    flow->timer = loop->postDelayed(flow->interval, [weak = weak_from_this(), id = flow->id] {
        if (auto self = weak.lock())
            self->poll(id);
    });
}

// The deadline is checked before each request, so an expired code ends the flow without asking the
// service.
void DeviceSocialLogin::Impl::poll(std::uint64_t id) {
    if (!flow || flow->id != id)
        return;
    if (loop->monotonicNow() >= flow->deadline) {
        failFlow(expiredCode());
        return;
    }
    HttpRequest r = request("POST", "/device/token");
    r.body = formEncode(
        {{"grant_type", kDeviceGrant}, {"device_code", flow->deviceCode}, {"client_id", options.clientId}});
    flow->task = http->start(std::move(r), [weak = weak_from_this(), id](HttpResult result) {
        if (auto self = weak.lock())
            self->onPoll(id, std::move(result));
    });
}

// On 200, token_type may be absent, but if present it must be "bearer" in any case.
void DeviceSocialLogin::Impl::onPoll(std::uint64_t id, HttpResult result) {
    if (!flow || flow->id != id)
        return;
    flow->task.detach();  // answered
    if (!result.ok()) {
        pollFailed(transportError(*result.error));
        return;
    }
    const int status = result.response.status;
    auto body = parseJson(result.response.body);
    if (status == 200) {
        const json::object* object = asObject(body);
        auto accessToken = stringField(object, "access_token", kMaxTokenBytes);
        auto type = stringField(object, "token_type", 100);
        if (!accessToken || hasControlOrSpace(*accessToken) || (type && lowerAscii(*type) != "bearer")) {
            failFlow(unreadableAnswer(status, std::nullopt));  // the body may hold a token: not kept
            return;
        }
        finishFlow(std::move(*accessToken));
        return;
    }
    // A non-200 without an error type is treated as a failed poll and retried: 5xx reads as a
    // server error, anything else as an unreadable answer.
    auto serviceError = readServiceError(body);
    if (!serviceError || serviceError->type.empty()) {
        pollFailed(status >= 500 ? errorFromAnswer(status, body) : unreadableAnswer(status, body));
        return;
    }
    const std::string& type = serviceError->type;
    // Each slow_down adds 5 s: 5, 10, 15 and so on, up to 300 s.
    if (type == "authorization_pending" || type == "slow_down") {
        flow->failures = 0;
        if (type == "slow_down")
            flow->interval = std::min(flow->interval + kSlowDownStep, kMaxInterval);
        schedulePoll();
    } else if (type == "access_denied") {
        // A denial carries no user message, so the user is not notified.
        SocialLoginError denied = makeError(SocialErrorCategory::UserCancelled, "the user denied the sign-in",
                                            {}, wrapParsed(status, body));
        denied.end = SocialLoginEnd::Denied;
        failFlow(denied);
    } else if (type == "expired_token") {
        failFlow(expiredCode());
    } else {
        // Any other error type, such as invalid_grant, ends the flow.
        failFlow(errorFromAnswer(status, body));
    }
}

// Failures are counted in a row; with maxPollFailures at 3, the third consecutive failure ends the
// flow with that error.
void DeviceSocialLogin::Impl::pollFailed(const SocialLoginError& error) {
    if (++flow->failures >= options.maxPollFailures) {
        failFlow(error);
        return;
    }
    log("asking for the approval failed, trying again: " + error.description);
    schedulePoll();
}

// The timer and exchange are stopped before the flow is reset. The reset comes before the end of
// prompt is sent, so a handler calling back in sees no flow. A prompt never shown is not closed.
void DeviceSocialLogin::Impl::endFlow() {
    if (!flow)
        return;
    flow->timer.cancel();
    flow->task.cancel();
    bool wasShown = flow->shown.has_value();
    flow.reset();
    if (wasShown)
        showPrompt(std::nullopt);
}

void DeviceSocialLogin::Impl::failFlow(const SocialLoginError& error) {
    endFlow();
    setState(SocialSessionState::ClosedLoginFailed, error);
}

// A failed store write is only logged; the session still opens with the token held in memory.
void DeviceSocialLogin::Impl::finishFlow(std::string accessToken) {
    endFlow();
    token = std::move(accessToken);
    if (!store->set(options.tokenItem, token))
        log("the access token could not be kept; the next start will ask for a new sign-in");
    log("session open");
    setState(SocialSessionState::Open, std::nullopt);
}

void DeviceSocialLogin::Impl::requestMe(std::function<void(const SocialMeResult&)> completion) {
    // Without an open session the error is posted, not called inline, so the completion always
    // comes later.
    if (!isOpen(state) || token.empty()) {
        SocialMeResult result;
        result.error = makeError(SocialErrorCategory::Invalid, "no social-login session is open");
        loop->post([completion = std::move(completion), result] {
            if (completion)
                completion(result);
        });
        return;
    }
    // The token is captured as sent so that onMe can tell whether the session changed in the
    // meantime.
    HttpRequest r = request("GET", "/me");
    r.headers.emplace_back("Authorization", "Bearer " + token);
    // The completion is always called, so the exchange runs to its end.
    http->start(
            std::move(r),
            [weak = weak_from_this(), sent = token, completion = std::move(completion)](HttpResult result) {
                if (auto self = weak.lock())
                    self->onMe(sent, std::move(result), completion);
            })
        .detach();
}

// A 200 with an object body gives its JSON. A 200 with anything else is unreadable and keeps no
// body. Other statuses map through errorFromAnswer.
void DeviceSocialLogin::Impl::onMe(const std::string& sentToken, HttpResult result,
                                   const std::function<void(const SocialMeResult&)>& completion) {
    SocialMeResult me;
    if (!result.ok()) {
        me.error = transportError(*result.error);
    } else {
        const int status = result.response.status;
        auto body = parseJson(result.response.body);
        if (status == 200 && asObject(body)) {
            me.json = json::serialize(*body);
        } else if (status == 200) {
            me.error = unreadableAnswer(status, std::nullopt);
        } else {
            me.error = errorFromAnswer(status, body);
            // The token is no good any more: the session ends, and so does
            // the cached token, so the next start asks for a new sign-in.
            if (status == 401 && sentToken == token && isOpen(state)) {
                if (!store->remove(options.tokenItem))
                    log("the cached access token could not be removed");
                setState(SocialSessionState::ClosedLoginFailed, me.error);
                token.clear();
            }
        }
    }
    // sentToken is masked too, since it may differ from the current token.
    if (me.error)
        log("the request for the signed-in user failed: " + me.error->description, sentToken);
    if (completion)
        completion(me);
}

// Always removes the cached and in-memory token, even when no session was open; Closed is reported
// only when the state changes.
void DeviceSocialLogin::Impl::close() {
    endFlow();
    if (!store->remove(options.tokenItem))
        log("the cached access token could not be removed");
    token.clear();
    if (state != SocialSessionState::Closed)
        setState(SocialSessionState::Closed, std::nullopt);
}

// ---- DeviceSocialLogin ------------------------------------------------------------

DeviceSocialLogin::DeviceSocialLogin(std::shared_ptr<base::RunLoop> mainLoop,
                                     std::shared_ptr<HttpClient> http, std::shared_ptr<SecureStore> store,
                                     Options options, PromptHandler prompt)
    : impl_(std::make_shared<Impl>(std::move(mainLoop), std::move(http), std::move(store), std::move(options),
                                   std::move(prompt))) {
    // Loading at construction lets state() report CreatedTokenLoaded before any call.
    impl_->load();
}

// The prompt handlers are cleared first, so ending the flow sends no end of prompt to them.
DeviceSocialLogin::~DeviceSocialLogin() {
    impl_->prompt = nullptr;
    impl_->appPrompt = nullptr;
    impl_->endFlow();
}

SocialSessionState DeviceSocialLogin::state() const {
    return impl_->state;
}

std::string DeviceSocialLogin::accessToken() const {
    return impl_->token;
}

// Checks run in this order: a running flow is kept and its prompt shown again; a cached token
// opens the session without asking the service; otherwise the login screen must be allowed and an
// endpoint set before a flow starts. The handler is replaced in every case.
void DeviceSocialLogin::openActiveSession(const std::vector<std::string>& readPermissions, bool allowLoginUI,
                                          SocialStateHandler handler) {
    Impl& d = *impl_;
    d.handler = std::move(handler);
    if (d.flow) {
        // Opening already: the new handler hears how it ends; the prompt
        // is shown again in case it was closed.
        if (d.flow->shown)
            d.showPrompt(d.flow->shown);
        return;
    }
    if (!d.token.empty()) {
        d.setState(SocialSessionState::Open, std::nullopt);
        return;
    }
    if (!allowLoginUI) {
        d.setState(SocialSessionState::ClosedLoginFailed,
                   makeError(SocialErrorCategory::AuthenticationReopenSession,
                             "no cached access token, and the login screen is not allowed"));
        return;
    }
    if (d.options.endpoint.empty()) {
        const std::string text =
            "Signing in with a social network is not set up on this computer (the setting social.endpoint is "
            "missing).";
        d.setState(SocialSessionState::ClosedLoginFailed,
                   makeError(SocialErrorCategory::Invalid, "no social-login endpoint is configured", text));
        return;
    }
    d.startFlow(readPermissions);
}

// Affects only later changes; changes already posted keep the handler they captured.
void DeviceSocialLogin::setStateChangeHandler(SocialStateHandler handler) {
    impl_->handler = std::move(handler);
}

void DeviceSocialLogin::closeAndClearTokenInformation() {
    impl_->close();
}

// A new handler gets the current prompt at once; clearing it falls back to `prompt`.
void DeviceSocialLogin::setLoginPromptHandler(SocialPromptHandler handler) {
    impl_->appPrompt = std::move(handler);
    if (impl_->appPrompt && impl_->flow && impl_->flow->shown)
        impl_->appPrompt(impl_->flow->shown);
}

// Does nothing without a flow. The cancellation carries no user message, and end is Cancelled.
void DeviceSocialLogin::cancelLogin() {
    if (!impl_->flow)
        return;
    SocialLoginError cancelled =
        makeError(SocialErrorCategory::UserCancelled, "the user stopped the sign-in");
    cancelled.end = SocialLoginEnd::Cancelled;
    impl_->failFlow(cancelled);
}

void DeviceSocialLogin::requestMe(std::function<void(const SocialMeResult&)> completion) {
    impl_->requestMe(std::move(completion));
}

// This login never takes a redirect address, so no URL is handled.
bool DeviceSocialLogin::handleOpenURL(const std::string&) {
    return false;
}

// Polling is timer-driven, so becoming active changes nothing.
void DeviceSocialLogin::handleDidBecomeActive() {}

}  // namespace ridenear::platform::native
