// The social-login stand-in over HTTP against the real service: the
// device-login flow (approval page and command line, denial, expiry under
// the test clock), the "me" lookup, and the version 1 actions that sign in
// with or connect its access tokens.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ServiceHarness.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

// Answer holds one HTTP reply in the form the tests read it: the status, the raw text kept for
// failure messages, the headers as the tests look them up by lower-case name, and the body as a
// JSON object when it is one. The helpers below then read fields without checking what kind of
// body came back.
struct Answer {
    int status = 0;
    json::object body;  // empty when the body is not a JSON object
    std::string raw;
    std::map<std::string, std::string> headers;

    // Reads body.error.type. It returns an empty string when there is no error object or it has no
    // type, so a comparison with an expected type fails rather than throws.
    std::string errorType() const {
        auto* e = body.if_contains("error");
        if (!e || !e->is_object() || !e->as_object().contains("type"))
            return {};
        return std::string(e->as_object().at("type").as_string());
    }
    // The same lookup for error.message. The tests match it with find(), so only part of the
    // wording is fixed.
    std::string errorMessage() const {
        auto* e = body.if_contains("error");
        if (!e || !e->is_object() || !e->as_object().contains("message"))
            return {};
        return std::string(e->as_object().at("message").as_string());
    }
    // Returns a top-level string field, or an empty string when the field is missing or not a
    // string. Integer fields such as expires_in are read separately in start().
    std::string text(const char* key) const {
        auto* v = body.if_contains(key);
        return v && v->is_string() ? std::string(v->as_string()) : std::string();
    }
};

// Parses with an error code instead of exceptions. A body that is not JSON, such as the HTML of
// the approval page, or JSON that is not an object, leaves body empty while raw keeps the text.
Answer toAnswer(const HttpResult& r) {
    Answer a;
    a.status = r.status;
    a.raw = r.body;
    a.headers = r.headers;
    boost::system::error_code ec;
    auto value = json::parse(r.body, ec);
    if (!ec && value.is_object())
        a.body = value.as_object();
    return a;
}

// The fields of a device-code reply. The two integers stay 0 when the reply lacks them or they are
// not int64, which the exact checks in the tests then catch.
struct DeviceCode {
    std::string deviceCode;
    std::string userCode;
    std::string verificationUri;
    std::string verificationUriComplete;
    std::int64_t expiresIn = 0;
    std::int64_t interval = 0;
};

// Concatenates the bytes of every regular file under dir, so one search can tell whether a secret
// appears anywhere in the stored data. The iteration order does not matter for such a search.
std::string readFiles(const std::filesystem::path& dir) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        // Binary mode keeps the bytes as stored, so a secret is found even inside non-text
        // database pages.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        all += out.str();
    }
    return all;
}

// Each test gets its own service process, started with --test-clock so that advance() can move the
// service's time forward. The helpers wrap the device-flow endpoints, the "me" lookup and the
// social command of the binary.
class SocialStandIn : public ::testing::Test {
  protected:
    // A member, so it is constructed anew for every test: accounts, codes and tokens never carry
    // over from one test to the next.
    ServiceFixture service{{"--test-clock"}};

    unsigned short port() { return service.process().port(); }

    Answer post(const std::string& path, const Fields& form) {
        return toAnswer(
            httpRequest(port(), "POST", path, "application/x-www-form-urlencoded", formEncode(form)));
    }

    // Asks for a device code as the one client id the tests use. A non-200 answer is reported but
    // not fatal, and it leaves the returned fields empty or zero.
    DeviceCode start(const std::string& scope = "public_profile email user_friends") {
        Answer a = post("/social/device/code", {{"client_id", "ridenear-tests"}, {"scope", scope}});
        EXPECT_EQ(a.status, 200) << a.raw;
        DeviceCode d;
        d.deviceCode = a.text("device_code");
        d.userCode = a.text("user_code");
        d.verificationUri = a.text("verification_uri");
        d.verificationUriComplete = a.text("verification_uri_complete");
        // The if-with-initializer keeps the default 0 unless the reply carries an int64 under that
        // key.
        if (auto* v = a.body.if_contains("expires_in"); v && v->is_int64())
            d.expiresIn = v->as_int64();
        if (auto* v = a.body.if_contains("interval"); v && v->is_int64())
            d.interval = v->as_int64();
        return d;
    }

    // Makes one poll of the token endpoint with the device-code grant type. Depending on the
    // code's state, the answer is pending, a token, or an error.
    Answer poll(const DeviceCode& d) {
        return post("/social/device/token", {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                             {"device_code", d.deviceCode}});
    }

    // Posts the approval page's form. Approval needs the e-mail address and password, and a name
    // only when the address has no account yet. Denial needs none of them. The raw result is
    // returned because the page answers in HTML.
    HttpResult decide(const std::string& userCode, const std::string& email, const std::string& password,
                      const std::string& name = "", const std::string& decision = "approve") {
        return httpRequest(port(), "POST", "/social/device", "application/x-www-form-urlencoded",
                           formEncode({{"user_code", userCode},
                                       {"email", email},
                                       {"password", password},
                                       {"name", name},
                                       {"decision", decision}}));
    }

    // Runs the binary's social subcommand against this service's data directory. For example,
    // {"deny", code} becomes social deny code --data followed by the directory. Returns the exit
    // status.
    int cli(std::vector<std::string> args) {
        args.insert(args.begin(), "social");
        args.push_back("--data");
        args.push_back(service.dataDir().string());
        return runBinary(args, "");
    }

    // A whole flow approved on the page; returns the access token.
    std::string tokenFor(const std::string& email, const std::string& name,
                         const std::string& scope = "public_profile email user_friends",
                         const std::string& password = "ann's secret") {
        // The default password also becomes the password of an account that this approval creates.
        // Later approvals for the same address therefore succeed with it.
        DeviceCode d = start(scope);
        HttpResult page = decide(d.userCode, email, password, name);
        EXPECT_EQ(page.status, 200) << page.body;
        Answer token = poll(d);
        EXPECT_EQ(token.status, 200) << token.raw;
        return token.text("access_token");
    }

    // Sends the Authorization header only when one is given, so the "no header" case really sends
    // none.
    Answer me(const std::string& authorization) {
        Fields headers;
        if (!authorization.empty())
            headers.emplace_back("Authorization", authorization);
        return toAnswer(httpRequest(port(), "GET", "/social/me", "", "", headers));
    }

    // Moves the test clock forward by the given number of seconds. A failed ASSERT here marks the
    // test failed but returns only from this helper.
    void advance(std::int64_t seconds) {
        HttpResult r = httpRequest(port(), "POST", "/test-clock", "application/x-www-form-urlencoded",
                                   "advance=" + std::to_string(seconds));
        ASSERT_EQ(r.status, 200) << r.body;
    }

    // Returns the "result" member of a version 1 action reply, or an empty object when that member
    // is missing or is not an object, as with connectfacebook's null result.
    json::object result(const json::object& envelope) {
        auto* r = envelope.if_contains("result");
        return r && r->is_object() ? r->as_object() : json::object();
    }

    // Like Answer::text, but for any object, such as a result envelope or a profile.
    std::string str(const json::object& o, const char* key) {
        auto* v = o.if_contains(key);
        return v && v->is_string() ? std::string(v->as_string()) : std::string();
    }
};

// Walks the whole approved path in order: issue, pending poll, page, approval with a loosely typed
// code, token, single use, the "me" lookup, and last the absence of secrets from storage and log.
TEST_F(SocialStandIn, DeviceFlowApprovedOnThePage) {
    DeviceCode d = start("public_profile,email user_friends");
    EXPECT_EQ(d.deviceCode.size(), 64u);
    EXPECT_EQ(d.userCode.size(), 9u) << d.userCode;  // "BCDF-GHJK"
    EXPECT_EQ(d.verificationUri, "http://127.0.0.1:" + std::to_string(port()) + "/social/device");
    // rfind with position 0 can only match at the start, so comparing it with 0 is a prefix test.
    EXPECT_EQ(d.verificationUriComplete.rfind(d.verificationUri + "?user_code=", 0), 0u);
    EXPECT_EQ(d.expiresIn, 600);
    EXPECT_EQ(d.interval, 5);

    // Polling before the user has decided is answered with 400 and authorization_pending, not with
    // a token.
    Answer pending = poll(d);
    EXPECT_EQ(pending.status, 400);
    EXPECT_EQ(pending.errorType(), "authorization_pending");

    // The page, opened from the complete address, shows the code and what the app asks for.
    std::string target = d.verificationUriComplete.substr(d.verificationUriComplete.find("/social/"));
    // The request goes to the path and query only, because the host part was cut off the complete
    // address.
    HttpResult page = httpRequest(port(), "GET", target);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    // The page fills in the user code from the query string and lists what the requested scope
    // asks for.
    EXPECT_NE(page.body.find("value=\"" + d.userCode + "\""), std::string::npos);
    EXPECT_NE(page.body.find("your e-mail address"), std::string::npos);
    EXPECT_NE(page.body.find("your list of friends"), std::string::npos);

    // The code may be typed in lower case and without the dash.
    std::string typed = d.userCode.substr(0, 4) + d.userCode.substr(5);
    // The dash at index 4 has been dropped, so a code of the form XXXX-XXXX is typed as eight
    // letters, and here those letters are lower-cased.
    for (auto& c : typed)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    HttpResult approved = decide(typed, "ann@example.com", "ann's secret", "Ann Marie Smith");
    EXPECT_EQ(approved.status, 200) << approved.body;
    EXPECT_NE(approved.body.find("Done."), std::string::npos);

    Answer token = poll(d);
    ASSERT_EQ(token.status, 200) << token.raw;
    std::string accessToken = token.text("access_token");
    EXPECT_EQ(accessToken.size(), 64u);
    EXPECT_EQ(token.text("token_type"), "Bearer");
    EXPECT_EQ(token.text("scope"), "public_profile email user_friends");
    // The token reply must not be cached by anything between the client and the service.
    EXPECT_EQ(token.headers["cache-control"], "no-store");

    // A device code gives one token only.
    Answer again = poll(d);
    // Once its token has been delivered, the code answers invalid_grant rather than pending or
    // expired.
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.errorType(), "invalid_grant");

    Answer who = me("Bearer " + accessToken);
    ASSERT_EQ(who.status, 200) << who.raw;
    EXPECT_EQ(who.text("id").size(), 16u);
    EXPECT_EQ(who.text("name"), "Ann Marie Smith");
    // The first name takes every word but the last: "Ann Marie Smith" gives "Ann Marie" and
    // "Smith".
    EXPECT_EQ(who.text("first_name"), "Ann Marie");
    EXPECT_EQ(who.text("last_name"), "Smith");
    EXPECT_EQ(who.text("email"), "ann@example.com");
    // The list is present because user_friends was asked for, and it is empty because no befriend
    // has been run.
    ASSERT_TRUE(who.body.contains("friends"));
    EXPECT_TRUE(who.body.at("friends").as_array().empty());

    // Secrets are kept only as hashes and never written to the log.
    service.process().terminate();
    // The process is stopped first, so nothing is written while its data files are searched.
    std::string stored = readFiles(service.dataDir());
    EXPECT_EQ(stored.find(accessToken), std::string::npos);
    EXPECT_EQ(stored.find(d.deviceCode), std::string::npos);
    EXPECT_EQ(stored.find("ann's secret"), std::string::npos);
    std::ifstream logFile(service.logFile());
    std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    // The log does record the token request, so the checks below search a log that was written to
    // during the flow.
    EXPECT_NE(log.find("/social/device/token"), std::string::npos);
    for (const std::string& secret : {accessToken, d.deviceCode, std::string("ann's secret"), d.userCode})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(SocialStandIn, DenialOnThePageOrTheCommandLineEndsTheFlow) {
    // Runs the same denial checks once through the page and once through the command line, each
    // time with a fresh code.
    for (bool onPage : {true, false}) {
        SCOPED_TRACE(onPage ? "page" : "command line");
        DeviceCode d = start();
        if (onPage) {
            // Denial needs no address, password or name.
            HttpResult denied = decide(d.userCode, "", "", "", "deny");
            EXPECT_EQ(denied.status, 200) << denied.body;
            EXPECT_NE(denied.body.find("You denied"), std::string::npos);
        } else {
            EXPECT_EQ(cli({"deny", d.userCode}), 0);
        }
        Answer answer = poll(d);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.errorType(), "access_denied");
        // A denied code cannot be approved afterwards.
        EXPECT_EQ(decide(d.userCode, "ann@example.com", "ann's secret", "Ann").status, 400);
        // A non-zero exit status means the command line refuses the denied code as well.
        EXPECT_NE(cli({"approve", d.userCode, "--email", "ann@example.com", "--name", "Ann"}), 0);
        // The failed approvals do not change the code's state: it still answers access_denied.
        EXPECT_EQ(poll(d).errorType(), "access_denied");
    }
}

TEST_F(SocialStandIn, CodeExpiresUnapproved) {
    // The service's clock runs on in real time as well: the steps leave room for a slow run.
    DeviceCode d = start();
    // 570 of the 600 seconds leaves 30 seconds of real time before the end. Advancing 31 more
    // brings the total to 601, past it.
    advance(570);
    EXPECT_EQ(poll(d).errorType(), "authorization_pending");
    advance(31);
    Answer expired = poll(d);
    EXPECT_EQ(expired.status, 400);
    EXPECT_EQ(expired.errorType(), "expired_token");
    // Once the code has ended, the page refuses it with an HTML message and 400.
    HttpResult late = decide(d.userCode, "ann@example.com", "ann's secret", "Ann");
    EXPECT_EQ(late.status, 400);
    EXPECT_NE(late.body.find("not known or has expired"), std::string::npos);
    EXPECT_EQ(poll(d).errorType(), "expired_token");

    // An approved code that is fetched too late is expired as well.
    DeviceCode approvedLate = start();
    // Approval succeeds within the 600 seconds, yet the token is not fetched until the time has
    // passed.
    ASSERT_EQ(decide(approvedLate.userCode, "ann@example.com", "ann's secret", "Ann").status, 200);
    advance(601);
    EXPECT_EQ(poll(approvedLate).errorType(), "expired_token");
}

TEST_F(SocialStandIn, ApprovalNeedsTheAccountsPassword) {
    // tokenFor also makes the account, so this call sets up an account whose password is "ann's
    // secret".
    tokenFor("ann@example.com", "Ann Smith");  // makes the account with "ann's secret"
    DeviceCode d = start();
    // The address differs only in case from the existing account, so the password decides. A wrong
    // password gives 403, and the code stays pending so the user can try again.
    HttpResult wrong = decide(d.userCode, "ANN@example.com", "not her password");
    EXPECT_EQ(wrong.status, 403);
    EXPECT_NE(wrong.body.find("Wrong e-mail address or password."), std::string::npos);
    EXPECT_EQ(poll(d).errorType(), "authorization_pending");

    // Unknown address without a name, a too short password for a new account.
    HttpResult noName = decide(d.userCode, "bob@example.com", "bob's secret");
    // The address has no account and no name is given, so no account can be made.
    EXPECT_EQ(noName.status, 400);
    EXPECT_NE(noName.body.find("Give your name"), std::string::npos);
    // Each of the next three is refused with 400: a password too short for a new account, text
    // that is not an address, and a fixed code that is not the one issued here.
    EXPECT_EQ(decide(d.userCode, "bob@example.com", "short", "Bob").status, 400);
    EXPECT_EQ(decide(d.userCode, "not an address", "bob's secret", "Bob").status, 400);
    EXPECT_EQ(decide("BCDF-GHJK", "ann@example.com", "ann's secret").status, 400);

    // The right password (the address in any case) approves.
    EXPECT_EQ(decide(d.userCode, "Ann@Example.com", "ann's secret").status, 200);
    // The address differs only in case, and the approval still reaches the existing account, whose
    // stored name is kept.
    Answer token = poll(d);
    ASSERT_EQ(token.status, 200);
    EXPECT_EQ(me("Bearer " + token.text("access_token")).text("name"), "Ann Smith");

    // Five wrong passwords in a row lock the address, also for the right one.
    DeviceCode locked = start();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(decide(locked.userCode, "ann@example.com", "guess " + std::to_string(i)).status, 403);
    HttpResult throttled = decide(locked.userCode, "ann@example.com", "ann's secret");
    EXPECT_EQ(throttled.status, 429);
    EXPECT_NE(throttled.body.find("Too many wrong passwords"), std::string::npos);
}

TEST_F(SocialStandIn, PageEscapesWhatItShowsAgain) {
    DeviceCode d = start();
    // The address is invalid, so the page is shown again with the inputs filled back in. The name
    // comes back only in escaped form.
    HttpResult r = decide(d.userCode, "<script>alert(1)</script>", "x", "<b>Eve</b>");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
    EXPECT_EQ(r.body.find("<b>Eve"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;b&gt;Eve&lt;/b&gt;"), std::string::npos);
    // The page may not be shown inside a frame.
    EXPECT_EQ(r.headers["x-frame-options"], "DENY");
    // A code that is not a code is not echoed at all.
    HttpResult page = httpRequest(port(), "GET", "/social/device?user_code=%22%3E%3Cscript%3E");
    // The query decodes to a quote, a > and an opening script tag. It is not a code, so the page
    // is shown without it.
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);
}

TEST_F(SocialStandIn, CommandLineApprovesAndMakesFriends) {
    // The scope leaves out email, so carl's profile from "me" has no address.
    DeviceCode d = start("public_profile user_friends");
    // Without an account and without a name the command refuses.
    EXPECT_NE(cli({"approve", d.userCode, "--email", "carl@example.com"}), 0);
    // With a name, the command makes the account and approves the code, with exit status 0.
    EXPECT_EQ(cli({"approve", d.userCode, "--email", "carl@example.com", "--name", "Carl Berg"}), 0);
    Answer token = poll(d);
    ASSERT_EQ(token.status, 200) << token.raw;
    std::string carl = token.text("access_token");

    // An account made on the command line has no password for the page.
    DeviceCode viaPage = start();
    // Any password is refused for that address: such an account has no password the page could
    // check.
    EXPECT_EQ(decide(viaPage.userCode, "carl@example.com", "any password at all").status, 403);

    // Dina and Emil get accounts through the page, so befriend has addresses to join.
    tokenFor("dina@example.com", "Dina", "public_profile");
    tokenFor("emil@example.com", "Emil");
    EXPECT_EQ(cli({"befriend", "carl@example.com", "dina@example.com"}), 0);
    EXPECT_EQ(cli({"befriend", "emil@example.com", "carl@example.com"}), 0);
    EXPECT_EQ(cli({"befriend", "carl@example.com", "dina@example.com"}), 0);  // again: no change
    // Befriending oneself and befriending an unknown address both fail with a non-zero exit
    // status.
    EXPECT_NE(cli({"befriend", "carl@example.com", "carl@example.com"}), 0);
    EXPECT_NE(cli({"befriend", "carl@example.com", "nobody@example.com"}), 0);

    Answer who = me("Bearer " + carl);
    ASSERT_EQ(who.status, 200);
    EXPECT_FALSE(who.body.contains("email"));  // not asked for
    const auto& friends = who.body.at("friends").as_array();
    // Both friendships reach carl, whichever side named him first. They are listed by name, Dina
    // before Emil.
    ASSERT_EQ(friends.size(), 2u);
    EXPECT_EQ(friends[0].as_object().at("name").as_string(), "Dina");
    EXPECT_EQ(friends[1].as_object().at("name").as_string(), "Emil");

    // Without the friends scope there is no list.
    Answer dina = me("Bearer " + tokenFor("dina@example.com", "", "public_profile"));
    // This second token for dina uses the account that already exists, since the name is empty,
    // and its scope lacks user_friends.
    EXPECT_EQ(dina.status, 200);
    EXPECT_FALSE(dina.body.contains("friends"));
}

TEST_F(SocialStandIn, MeRefusesTokensItCannotUse) {
    std::string token = tokenFor("ann@example.com", "Ann");
    std::string other = tokenFor("bob@example.com", "Bob");
    std::string authKey = service.signUp("frank");
    ASSERT_EQ(me("Bearer " + token).status, 200);
    // The scheme is matched without regard to case, and several spaces may follow it.
    ASSERT_EQ(me("bearer   " + token).status, 200);
    // Revoking by address ends every token of that account, so bob's token becomes the revoked
    // case below.
    ASSERT_EQ(cli({"revoke", "bob@example.com"}), 0);

    struct Case {
        const char* name;
        std::string header;
        const char* type;
        const char* message;
    };
    // Every refusal below is a 401 with a Bearer challenge. The error type tells a missing token
    // from one that cannot be used.
    const Case cases[] = {
        {"no header", "", "invalid_request", "An access token is needed"},
        {"unknown token", "Bearer " + std::string(64, 'a'), "invalid_token", "not valid"},
        {"an auth key of the service", "Bearer " + authKey, "invalid_token", "not valid"},
        {"another scheme", "Token token=\"" + token + "\"", "invalid_token", "not valid"},
        {"revoked", "Bearer " + other, "invalid_token", "revoked"},
    };
    // The unknown token has the same 64 characters as a real one, so only the lookup can tell it
    // apart. The service's own auth key is no access token, and the Token scheme with a real token
    // is not accepted either.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = me(c.header);
        EXPECT_EQ(a.status, 401);
        EXPECT_EQ(a.errorType(), c.type);
        EXPECT_NE(a.errorMessage().find(c.message), std::string::npos) << a.raw;
        EXPECT_EQ(a.headers["www-authenticate"].rfind("Bearer", 0), 0u);
    }

    // Tokens last 60 days.
    advance(60LL * 86400 - 60);
    // Sixty days less one minute after issue (60 × 86400 − 60 = 5,183,940 seconds plus the real
    // time run), the token is still good. Advancing 60 more seconds passes its 60 days.
    EXPECT_EQ(me("Bearer " + token).status, 200);
    advance(60);
    Answer expired = me("Bearer " + token);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.errorType(), "invalid_token");
    EXPECT_NE(expired.errorMessage().find("expired"), std::string::npos);
}

TEST_F(SocialStandIn, RefusesMalformedRequests) {
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        std::string body;
        int status;
        const char* type;
    };
    // Each case is one request with its expected status and error type. POSTs are form encoded and
    // GETs send no body type.
    const Case cases[] = {
        {"unknown scope", "POST", "/social/device/code", "scope=email+publish_actions", 400, "invalid_scope"},
        {"code by GET", "GET", "/social/device/code", "", 405, "invalid_request"},
        {"poll without code", "POST", "/social/device/token", "grant_type=x", 400, "unsupported_grant_type"},
        {"poll without code field", "POST", "/social/device/token", "", 400, "invalid_request"},
        {"unknown device code", "POST", "/social/device/token", "device_code=abc", 400, "invalid_grant"},
        {"broken form", "POST", "/social/device/token", "device_code=%zz", 400, "invalid_request"},
        {"me by POST", "POST", "/social/me", "", 405, "invalid_request"},
        {"unknown address", "GET", "/social/other", "", 404, "not_found"},
    };
    // The cases show that an empty form gives invalid_request, a grant type other than the
    // device-code one gives unsupported_grant_type, a device_code alone gives invalid_grant, and a
    // %zz escape that cannot be decoded gives invalid_request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = toAnswer(httpRequest(
            port(), c.method, c.path, c.method == "POST" ? "application/x-www-form-urlencoded" : "", c.body));
        EXPECT_EQ(a.status, c.status) << a.raw;
        EXPECT_EQ(a.errorType(), c.type) << a.raw;
    }
}

TEST_F(SocialStandIn, LoginFacebookMakesTheAccountOnceThenSignsIn) {
    std::string token = tokenFor("ann@example.com", "Ann Smith");
    // The first sign-in with a token of an account not yet linked makes a user. It returns
    // IsNewUser true and a 64-character key.
    auto first = service.call("loginfacebook", {{"accesstoken", token}});
    ASSERT_EQ(errorCode(first), 0) << json::serialize(first);
    EXPECT_TRUE(result(first).at("IsNewUser").as_bool());
    std::string key = str(result(first), "Key");
    EXPECT_EQ(key.size(), 64u);

    auto profile = result(service.call("getuserprofile", {{"authkey", key}}));
    // The username is made from the name: lower-case words joined by a dot, so "Ann Smith" gives
    // "ann.smith".
    EXPECT_EQ(str(profile, "Username"), "ann.smith");
    EXPECT_EQ(str(profile, "FirstName"), "Ann");
    EXPECT_EQ(str(profile, "LastName"), "Smith");
    EXPECT_EQ(str(profile, "Email"), "ann@example.com");
    EXPECT_TRUE(profile.at("IsConnectedToFacebook").as_bool());

    // Later sign-ins, also with a new token of the same account, reach the same user.
    for (const std::string& t : {token, tokenFor("ann@example.com", "")}) {
        // Both the first token and a fresh one for the same address, from a second flow with an
        // empty name that uses the existing account, sign in to the same user.
        auto again = service.call("loginfacebook", {{"accesstoken", t}});
        ASSERT_EQ(errorCode(again), 0);
        EXPECT_FALSE(result(again).at("IsNewUser").as_bool());
        std::string otherKey = str(result(again), "Key");
        // Each sign-in issues a new key, but it names the same Pid.
        EXPECT_NE(otherKey, key);
        EXPECT_EQ(str(result(service.call("getuserself", {{"authkey", otherKey}})), "Pid"),
                  str(profile, "Pid"));
    }

    // Another account with the same name gets a username of its own; one
    // without the e-mail scope gives no address.
    std::string twin = tokenFor("ann.other@example.com", "Ann Smith", "public_profile");
    // The twin's account has the same name but a different address, so it is a different account
    // and becomes a new user.
    auto twinLogin = service.call("loginfacebook", {{"accesstoken", twin}});
    ASSERT_EQ(errorCode(twinLogin), 0);
    EXPECT_TRUE(result(twinLogin).at("IsNewUser").as_bool());
    auto twinSelf = result(service.call("getuserprofile", {{"authkey", str(result(twinLogin), "Key")}}));
    // "ann.smith" is taken, so the same name gets the suffix 2.
    EXPECT_EQ(str(twinSelf, "Username"), "ann.smith2");
    // Without the email scope the profile's Email is null, not an empty string.
    EXPECT_TRUE(twinSelf.at("Email").is_null());

    // An account made by a social sign-in has no password.
    EXPECT_EQ(errorCode(service.call("login", {{"username", "ann.smith"}, {"password", ""}})), 30001);
}

TEST_F(SocialStandIn, SocialActionsRefuseTokensTheyDidNotIssue) {
    std::string key = service.signUp("gina");
    std::string token = tokenFor("ann@example.com", "Ann");
    std::string revoked = tokenFor("bob@example.com", "Bob");
    std::string expiring = tokenFor("cora@example.com", "Cora");
    ASSERT_EQ(cli({"revoke", "bob@example.com"}), 0);

    struct Case {
        const char* name;
        std::string accessToken;
    };
    const Case cases[] = {
        {"unknown", std::string(64, 'f')},
        {"empty", ""},
        {"an auth key", key},
        {"revoked", revoked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the same error code, 30110, from both actions.
        EXPECT_EQ(errorCode(service.call("loginfacebook", {{"accesstoken", c.accessToken}})), 30110);
        EXPECT_EQ(
            errorCode(service.call("connectfacebook", {{"authkey", key}, {"accesstoken", c.accessToken}})),
            30110);
    }
    // A call with no accesstoken field at all gets a different code, 10003, from the empty one in
    // the cases above.
    EXPECT_EQ(errorCode(service.call("loginfacebook", {})), 10003);
    // An access token is no auth key.
    EXPECT_EQ(errorCode(service.call("getuserself", {{"authkey", token}})), 30102);

    // Expired by the clock; the message is for the user.
    advance(61LL * 86400);
    // Sixty-one days pass the 60-day life of the tokens made above, so the unrevoked one is
    // refused now too.
    auto expired = service.call("loginfacebook", {{"accesstoken", expiring}});
    EXPECT_EQ(errorCode(expired), 30110);
    EXPECT_NE(std::string(expired.at("errorMessage").as_string()).find("sign in with Facebook again"),
              std::string::npos);
}

TEST_F(SocialStandIn, ConnectFacebookLinksTheAccountToTheSignedInUser) {
    std::string bob = service.signUp("bob");
    std::string carol = service.signUp("carol");
    std::string token = tokenFor("bob@example.com", "Robert");
    EXPECT_FALSE(
        result(service.call("getuserprofile", {{"authkey", bob}})).at("IsConnectedToFacebook").as_bool());

    // Without an authkey, connectfacebook refuses before it looks at the token.
    EXPECT_EQ(errorCode(service.call("connectfacebook", {{"accesstoken", token}})), 30102);
    auto connected = service.call("connectfacebook", {{"authkey", bob}, {"accesstoken", token}});
    ASSERT_EQ(errorCode(connected), 0) << json::serialize(connected);
    // A successful connect returns a null result rather than an object.
    EXPECT_TRUE(connected.at("result").is_null());
    // Again (a refreshed token of the same account): no change.
    EXPECT_EQ(errorCode(service.call("connectfacebook", {{"authkey", bob}, {"accesstoken", token}})), 0);
    // After the connect, the bob user reports IsConnectedToFacebook as true, which was false
    // before.
    auto bobProfile = result(service.call("getuserprofile", {{"authkey", bob}}));
    EXPECT_TRUE(bobProfile.at("IsConnectedToFacebook").as_bool());

    // Signing in with that account now reaches bob, whose name stays his.
    auto login = service.call("loginfacebook", {{"accesstoken", token}});
    // The account of the token is now linked to bob, so signing in with it reaches bob instead of
    // making a user.
    ASSERT_EQ(errorCode(login), 0);
    EXPECT_FALSE(result(login).at("IsNewUser").as_bool());
    auto self = result(service.call("getuserself", {{"authkey", str(result(login), "Key")}}));
    EXPECT_EQ(str(self, "Pid"), str(bobProfile, "Pid"));
    // The username stays "bob", not one made from the account's name "Robert".
    EXPECT_EQ(str(self, "Username"), "bob");

    // The account is bob's: carol cannot take it over.
    auto taken = service.call("connectfacebook", {{"authkey", carol}, {"accesstoken", token}});
    // The account is linked to bob, so a connect by another user is refused with 30111, and carol
    // stays unconnected.
    EXPECT_EQ(errorCode(taken), 30111);
    EXPECT_FALSE(
        result(service.call("getuserprofile", {{"authkey", carol}})).at("IsConnectedToFacebook").as_bool());

    // Connecting another account replaces bob's link.
    std::string second = tokenFor("robert.b@example.com", "Robert B");
    // Connecting a second account to bob replaces the first link.
    EXPECT_EQ(errorCode(service.call("connectfacebook", {{"authkey", bob}, {"accesstoken", second}})), 0);
    auto viaOld = service.call("loginfacebook", {{"accesstoken", token}});
    // The first account is no longer linked, so signing in with it makes a new user.
    EXPECT_TRUE(result(viaOld).at("IsNewUser").as_bool());
}

}  // namespace
}  // namespace ridenear::service::test
