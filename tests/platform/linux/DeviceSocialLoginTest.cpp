// The social-login client: the device-login flow and "me" against the real
// reference service (its social-login stand-in), and odd answers from a
// scripted server. Real HTTP on loopback and a real secure-store directory;
// the poll timers run on virtual time.

#include "platform/linux/DeviceSocialLogin.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/Log.h"
#include "base/ManualRunLoop.h"
#include "platform/linux/CurlHttpClient.h"
#include "platform/linux/FileStores.h"
#include "service/ServiceHarness.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"

namespace ridenear::platform::native {
namespace {

namespace json = boost::json;
namespace svc = ridenear::service::test;
using ridenear::test::ScriptedHttpServer;
using ridenear::test::ScriptedReply;
using Kind = ScriptedReply::Kind;
using platform::SocialLoginEnd;

// Sent joined by spaces as the scope form field, "public_profile email user_friends", as the
// device-code request check expects.
const std::vector<std::string> kPermissions = {"public_profile", "email", "user_friends"};
// Item name in the secure store. The tests read it directly to see when the client keeps or clears
// its token.
constexpr const char* kTokenItem = "SocialAccessToken";

// One call of the state handler. error stays empty on successful transitions such as opening or
// Open.
struct Change {
    SocialSessionState state;
    std::optional<SocialLoginError> error;
};

// What one client reported: state changes, prompts, "me" answers.
class Recorder {
  public:
    // The handler captures this. Every test declares its Recorder before its client, so the client
    // is destroyed first.
    SocialStateHandler handler() {
        return [this](SocialSessionState state, const std::optional<SocialLoginError>& error) {
            changes.push_back({state, error});
        };
    }
    // A nullopt entry records the prompt being withdrawn, as at the end of a flow.
    DeviceSocialLogin::PromptHandler promptHandler() {
        return [this](const std::optional<DeviceLoginPrompt>& prompt) { prompts.push_back(prompt); };
    }
    bool sawState(SocialSessionState state) const {
        return std::any_of(changes.begin(), changes.end(), [&](const Change& c) { return c.state == state; });
    }
    // Only valid when at least one change was recorded.
    const Change& last() const { return changes.back(); }

    std::vector<Change> changes;
    std::vector<std::optional<DeviceLoginPrompt>> prompts;
};

// Members are built in order, so the store's directory lives under temp, and every client a test
// makes shares one loop, HTTP client and store. A second client therefore sees the token the first
// one saved.
class SocialClientBase : public ::testing::Test {
  protected:
    std::unique_ptr<DeviceSocialLogin> makeClient(const std::string& endpoint, Recorder& recorder) {
        DeviceSocialLogin::Options options;
        options.endpoint = endpoint;
        options.clientId = "ridenear-tests";
        return std::make_unique<DeviceSocialLogin>(loop, http, store, options, recorder.promptHandler());
    }

    // After the answer arrives, runUntilIdle lets follow-up work finish, such as closing the
    // session after a 401, before the test checks state. A default result is returned if no answer
    // came within 20 seconds.
    SocialMeResult me(DeviceSocialLogin& client) {
        std::optional<SocialMeResult> result;
        client.requestMe([&](const SocialMeResult& r) { result = r; });
        EXPECT_TRUE(loop->runUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
        loop->runUntilIdle();
        return result.value_or(SocialMeResult{});
    }

    // Waits for the answer to a poll: then the next poll is scheduled, or
    // the flow has ended.
    bool waitForPollAnswer(const Recorder& recorder, std::size_t changesBefore) {
        // One pending timer means the next poll is scheduled. A new state change means the flow
        // has ended. This relies on the client having no other timers pending.
        return loop->runUntil(
            [&] { return loop->pendingTimers() == 1 || recorder.changes.size() > changesBefore; },
            std::chrono::seconds(20));
    }

    // Used to check that a token never reaches the captured log lines.
    bool logsMention(const std::string& text) const {
        for (const auto& line : logs.lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    base::ScopedLogCapture logs;
    ridenear::test::TempDir temp;
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
    // An immediately invoked lambda fills in the options, so the shared client can be built in its
    // member initializer.
    std::shared_ptr<CurlHttpClient> http = std::make_shared<CurlHttpClient>(loop, [] {
        CurlHttpClient::Options o;
        o.timeout = base::Seconds(20);
        o.connectTimeout = base::Seconds(5);
        return o;
    }());
    std::shared_ptr<FileSecureStore> store = std::make_shared<FileSecureStore>(temp / "secure");
};

// ---- Against the reference service --------------------------------------------

class SocialClientWithService : public SocialClientBase {
  protected:
    // --test-clock lets the tests move the service's clock through POST /test-clock, independently
    // of the loop's virtual time.
    svc::ServiceFixture service{{"--test-clock"}};

    std::string endpoint() {
        return "http://127.0.0.1:" + std::to_string(service.process().port()) + "/social";
    }

    // Opens with the login UI and waits for the prompt.
    DeviceLoginPrompt begin(DeviceSocialLogin& client, Recorder& recorder) {
        // true asks for the login UI. The state must already be CreatedOpening when the call
        // returns, before the loop runs.
        client.openActiveSession(kPermissions, true, recorder.handler());
        EXPECT_EQ(client.state(), SocialSessionState::CreatedOpening);
        // The wait also ends on a second state change, so a flow that fails at once does not use
        // up the full 20 seconds.
        EXPECT_TRUE(loop->runUntil([&] { return !recorder.prompts.empty() || recorder.changes.size() > 1; },
                                   std::chrono::seconds(20)));
        EXPECT_FALSE(recorder.prompts.empty());
        // A failed start yields an empty prompt, so later expectations fail rather than
        // dereference nothing.
        return recorder.prompts.empty() || !recorder.prompts[0] ? DeviceLoginPrompt{} : *recorder.prompts[0];
    }

    // Lets the next poll run and waits for its answer.
    void nextPoll(const Recorder& recorder) {
        std::size_t before = recorder.changes.size();
        // Five virtual seconds is taken to reach the poll interval the service gives. The answer
        // itself arrives over real HTTP, hence the wait that follows.
        loop->advance(5);
        EXPECT_TRUE(waitForPollAnswer(recorder, before));
        loop->runUntilIdle();
    }

    // Runs the service binary's social subcommand against the running service's data directory, so
    // deny, approve and revoke act on the live flow.
    int cli(std::vector<std::string> args) {
        args.insert(args.begin(), "social");
        args.push_back("--data");
        args.push_back(service.dataDir().string());
        return svc::runBinary(args, "");
    }

    // Submits the same form a person would send from the verification page.
    void approveOnPage(const std::string& userCode, const std::string& email, const std::string& name) {
        svc::HttpResult r = svc::httpRequest(service.process().port(), "POST", "/social/device",
                                             "application/x-www-form-urlencoded",
                                             svc::formEncode({{"user_code", userCode},
                                                              {"email", email},
                                                              {"password", "a long password"},
                                                              {"name", name},
                                                              {"decision", "approve"}}));
        ASSERT_EQ(r.status, 200) << r.body;
    }

    // Moves only the service's clock. The client's timers run on the loop and stay where they are.
    void advanceServiceClock(int seconds) {
        svc::HttpResult r =
            svc::httpRequest(service.process().port(), "POST", "/test-clock",
                             "application/x-www-form-urlencoded", "advance=" + std::to_string(seconds));
        ASSERT_EQ(r.status, 200);
    }
};

TEST_F(SocialClientWithService, DeviceFlowOpensTheSessionAndKeepsTheToken) {
    Recorder recorder;
    auto client = makeClient(endpoint(), recorder);
    EXPECT_EQ(client->state(), SocialSessionState::Created);
    EXPECT_EQ(client->accessToken(), "");

    DeviceLoginPrompt prompt = begin(*client, recorder);
    EXPECT_EQ(prompt.verificationUri, endpoint() + "/device");
    // rfind with position 0 is a starts-with check: the complete URI is the plain URI followed by
    // ?user_code=.
    EXPECT_EQ(prompt.verificationUriComplete.rfind(prompt.verificationUri + "?user_code=", 0), 0u);
    EXPECT_EQ(prompt.userCode.size(), 9u);
    EXPECT_EQ(prompt.expiresIn, base::Seconds(600));

    // Not approved yet: the client keeps asking.
    nextPoll(recorder);
    EXPECT_EQ(client->state(), SocialSessionState::CreatedOpening);
    // One pending timer means another poll is scheduled.
    EXPECT_EQ(loop->pendingTimers(), 1u);

    approveOnPage(prompt.userCode, "ann@example.com", "Ann Smith");
    nextPoll(recorder);
    ASSERT_EQ(client->state(), SocialSessionState::Open);
    // Exactly two changes: pending polls report nothing, so only opening and Open appear.
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes[0].state, SocialSessionState::CreatedOpening);
    EXPECT_EQ(recorder.changes[1].state, SocialSessionState::Open);
    EXPECT_FALSE(recorder.changes[1].error);
    ASSERT_EQ(recorder.prompts.size(), 2u);
    EXPECT_FALSE(recorder.prompts[1]);  // the prompt goes away
    // No timer is left once the session is open, so polling has stopped.
    EXPECT_EQ(loop->pendingTimers(), 0u);

    const std::string token = client->accessToken();
    EXPECT_EQ(token.size(), 64u);
    // The token is saved to the secure store as soon as the session opens.
    EXPECT_EQ(store->get(kTokenItem), token);

    SocialMeResult who = me(*client);
    ASSERT_TRUE(who.json) << (who.error ? who.error->description : "");
    json::object person = json::parse(*who.json).as_object();
    EXPECT_EQ(person.at("name").as_string(), "Ann Smith");
    EXPECT_EQ(person.at("email").as_string(), "ann@example.com");
    EXPECT_TRUE(person.at("friends").is_array());

    // The next start finds the token and opens without any login screen.
    Recorder later;
    // The token is read from the store at construction, so the state starts at CreatedTokenLoaded.
    auto restarted = makeClient(endpoint(), later);
    EXPECT_EQ(restarted->state(), SocialSessionState::CreatedTokenLoaded);
    EXPECT_EQ(restarted->accessToken(), token);
    // With false, no login UI is requested, and the session opens from the loaded token with
    // exactly one change and no prompt.
    restarted->openActiveSession(kPermissions, false, later.handler());
    loop->runUntilIdle();
    EXPECT_EQ(restarted->state(), SocialSessionState::Open);
    ASSERT_EQ(later.changes.size(), 1u);
    EXPECT_EQ(later.changes[0].state, SocialSessionState::Open);
    EXPECT_TRUE(later.prompts.empty());
    EXPECT_TRUE(me(*restarted).json);

    // Closing forgets the token, here and for the next start.
    restarted->closeAndClearTokenInformation();
    EXPECT_EQ(restarted->state(), SocialSessionState::Closed);
    EXPECT_EQ(restarted->accessToken(), "");
    EXPECT_FALSE(store->get(kTokenItem));
    loop->runUntilIdle();
    // The Closed change is delivered through the loop, hence the runUntilIdle before it is
    // checked.
    EXPECT_EQ(later.last().state, SocialSessionState::Closed);
    Recorder third;
    // The store is empty after closing, so a fresh client starts from Created.
    EXPECT_EQ(makeClient(endpoint(), third)->state(), SocialSessionState::Created);

    // Neither the flow, "me" nor closing may write the token to the log.
    EXPECT_FALSE(logsMention(token));
}

TEST_F(SocialClientWithService, DenialEndsTheFlowAsCancelledByTheUser) {
    Recorder recorder;
    auto client = makeClient(endpoint(), recorder);
    DeviceLoginPrompt prompt = begin(*client, recorder);
    // Denying through the CLI rather than the page reaches the same state in the service.
    ASSERT_EQ(cli({"deny", prompt.userCode}), 0);
    nextPoll(recorder);
    EXPECT_EQ(client->state(), SocialSessionState::ClosedLoginFailed);
    ASSERT_TRUE(recorder.last().error);
    EXPECT_EQ(recorder.last().error->category, SocialErrorCategory::UserCancelled);
    EXPECT_EQ(recorder.last().error->end, SocialLoginEnd::Denied);
    // The user chose to deny, so there is no message to show them.
    EXPECT_FALSE(recorder.last().error->shouldNotifyUser);
    EXPECT_FALSE(recorder.prompts.back());
    EXPECT_FALSE(store->get(kTokenItem));
    EXPECT_EQ(loop->pendingTimers(), 0u);
}

TEST_F(SocialClientWithService, CodeThatExpiresEndsTheFlowWithAMessage) {
    // The service says the code expired...
    {
        Recorder recorder;
        auto client = makeClient(endpoint(), recorder);
        begin(*client, recorder);
        // 601 seconds is one past the 600-second lifetime the prompt announced, so the service
        // reports the code as expired on the next poll.
        advanceServiceClock(601);
        nextPoll(recorder);
        EXPECT_EQ(client->state(), SocialSessionState::ClosedLoginFailed);
        ASSERT_TRUE(recorder.last().error);
        EXPECT_EQ(recorder.last().error->category, SocialErrorCategory::Retry);
        EXPECT_TRUE(recorder.last().error->shouldNotifyUser);
        EXPECT_EQ(recorder.last().error->end, SocialLoginEnd::Expired);
        EXPECT_NE(recorder.last().error->userMessage.find("expired"), std::string::npos);
    }
    // ...or the client sees its time run out on its own clock and asks no more.
    {
        Recorder recorder;
        auto client = makeClient(endpoint(), recorder);
        begin(*client, recorder);
        // The service's clock is not moved in this block. After one poll, 600 more virtual seconds
        // pass, then 5 more, so the expiry can only come from the client's own deadline.
        nextPoll(recorder);
        loop->advance(600);
        EXPECT_TRUE(waitForPollAnswer(recorder, recorder.changes.size()));
        loop->advance(5);
        EXPECT_EQ(client->state(), SocialSessionState::ClosedLoginFailed);
        ASSERT_TRUE(recorder.last().error);
        EXPECT_NE(recorder.last().error->userMessage.find("expired"), std::string::npos);
        EXPECT_EQ(recorder.last().error->end, SocialLoginEnd::Expired);
        // Once the deadline has passed, no poll timer remains.
        EXPECT_EQ(loop->pendingTimers(), 0u);
    }
}

TEST_F(SocialClientWithService, TokenThatIsNoLongerValidClosesTheSession) {
    Recorder recorder;
    auto client = makeClient(endpoint(), recorder);
    DeviceLoginPrompt prompt = begin(*client, recorder);
    ASSERT_EQ(cli({"approve", prompt.userCode, "--email", "bob@example.com", "--name", "Bob"}), 0);
    nextPoll(recorder);
    ASSERT_EQ(client->state(), SocialSessionState::Open);
    ASSERT_TRUE(me(*client).json);

    // Revoking on the service makes the token the client holds fail on the next "me".
    ASSERT_EQ(cli({"revoke", "bob@example.com"}), 0);
    SocialMeResult refused = me(*client);
    EXPECT_FALSE(refused.json);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->category, SocialErrorCategory::AuthenticationReopenSession);
    EXPECT_FALSE(refused.error->shouldNotifyUser);
    // The network's own text travels as the app reads it: body -> error -> message.
    json::value parsed = json::parse(refused.error->parsedJsonResponse);
    EXPECT_EQ(parsed.at("body").at("error").at("message").as_string(), "The access token was revoked.");

    EXPECT_EQ(client->state(), SocialSessionState::ClosedLoginFailed);
    EXPECT_EQ(recorder.last().state, SocialSessionState::ClosedLoginFailed);
    ASSERT_TRUE(recorder.last().error);
    EXPECT_EQ(recorder.last().error->category, SocialErrorCategory::AuthenticationReopenSession);
    // A 401 on "me" clears the token both in memory and in the store.
    EXPECT_EQ(client->accessToken(), "");
    EXPECT_FALSE(store->get(kTokenItem));

    // Expired tokens (the service's clock moves 60 days) end the same way.
    Recorder second;
    auto again = makeClient(endpoint(), second);
    DeviceLoginPrompt next = begin(*again, second);
    approveOnPage(next.userCode, "cora@example.com", "Cora");
    nextPoll(second);
    ASSERT_EQ(again->state(), SocialSessionState::Open);
    advanceServiceClock(60 * 86400);
    SocialMeResult expired = me(*again);
    ASSERT_TRUE(expired.error);
    EXPECT_EQ(expired.error->category, SocialErrorCategory::AuthenticationReopenSession);
    EXPECT_EQ(again->state(), SocialSessionState::ClosedLoginFailed);
}

// ---- Without an endpoint -------------------------------------------------------

TEST_F(SocialClientBase, WithoutAnEndpointThereIsNoSessionAndLoginFailsClearly) {
    // A stored token is ignored without an endpoint: the state stays Created instead of
    // CreatedTokenLoaded, and accessToken is empty.
    ASSERT_TRUE(store->set(kTokenItem, std::string(64, 'a')));
    Recorder recorder;
    auto client = makeClient("", recorder);
    EXPECT_EQ(client->state(), SocialSessionState::Created);
    EXPECT_EQ(client->accessToken(), "");

    // Without the login UI, the failure asks for the session to be reopened. With the UI, the
    // failure is Invalid and tells the user which setting to fill in.
    client->openActiveSession(kPermissions, false, recorder.handler());
    loop->runUntilIdle();
    EXPECT_EQ(client->state(), SocialSessionState::ClosedLoginFailed);
    ASSERT_EQ(recorder.changes.size(), 1u);
    ASSERT_TRUE(recorder.last().error);
    EXPECT_EQ(recorder.last().error->category, SocialErrorCategory::AuthenticationReopenSession);

    client->openActiveSession(kPermissions, true, recorder.handler());
    loop->runUntilIdle();
    EXPECT_EQ(client->state(), SocialSessionState::ClosedLoginFailed);
    ASSERT_EQ(recorder.changes.size(), 2u);
    ASSERT_TRUE(recorder.last().error);
    EXPECT_EQ(recorder.last().error->category, SocialErrorCategory::Invalid);
    EXPECT_TRUE(recorder.last().error->shouldNotifyUser);
    EXPECT_NE(recorder.last().error->userMessage.find("social.endpoint"), std::string::npos);
    // No flow starts, so no prompt is ever shown.
    EXPECT_TRUE(recorder.prompts.empty());

    SocialMeResult result = me(*client);
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.json);
}

// Trailing slashes are stripped, non-HTTP schemes and blanks give an empty endpoint, and clientId
// falls back to "ridenear" when it is not set.
TEST(DeviceSocialLoginOptions, ReadsTheSettings) {
    struct Case {
        const char* name;
        std::optional<std::string> endpoint;
        std::string expected;
    };
    const Case cases[] = {
        {"absent", std::nullopt, ""},
        {"trailing slashes", "https://social.example.com/v1//", "https://social.example.com/v1"},
        {"loopback", "http://127.0.0.1:8080/social", "http://127.0.0.1:8080/social"},
        {"not a web address", "ftp://social.example.com", ""},
        {"a blank inside", "https://social example.com", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::Settings settings;
        if (c.endpoint)
            settings.set("social.endpoint", *c.endpoint);
        auto options = DeviceSocialLogin::Options::fromSettings(settings);
        EXPECT_EQ(options.endpoint, c.expected);
        EXPECT_EQ(options.clientId, "ridenear");
    }
    // A separate Settings object, so that only clientId is set here.
    base::Settings settings;
    settings.set("social.clientId", "app-42");
    EXPECT_EQ(DeviceSocialLogin::Options::fromSettings(settings).clientId, "app-42");
}

// ---- Odd answers ---------------------------------------------------------------

class SocialClientOddAnswers : public SocialClientBase {
  protected:
    ScriptedHttpServer server;

    // Every answer closes its connection: libcurl sends a request once more
    // when a kept-alive connection drops before answering, which would hand
    // the scripted answers out of turn.
    static ScriptedReply closing(ScriptedReply reply) {
        reply.headers.emplace_back("Connection", "close");
        return reply;
    }
    // Every queued answer is sent with Connection: close, for the reason given above.
    void enqueue(const ScriptedReply& reply) { server.enqueue(closing(reply)); }
    // Any request beyond the queued answers gets a JSON 404.
    void SetUp() override { server.setDefaultReply(closing(ScriptedReply::json("{}", 404))); }

    std::string endpoint() { return server.url("/social"); }

    // The interval lets each test choose how far to advance the clock between polls.
    static ScriptedReply deviceCode(int interval = 2) {
        return ScriptedReply::json(R"({"device_code":"dc-1","user_code":"BCDF-GHJK",)"
                                   R"("verification_uri":"http://127.0.0.1/social/device","expires_in":600,)"
                                   R"("interval":)" +
                                   std::to_string(interval) + "}");
    }
    // A 400 with an error type. The default is the ordinary waiting answer, and other types such
    // as slow_down or invalid_client are passed in.
    static ScriptedReply pending(const char* type = "authorization_pending") {
        return ScriptedReply::json(std::string(R"({"error":{"type":")") + type + R"(","message":"wait"}})",
                                   400);
    }
    // A non-JSON reply, for answers the client cannot parse.
    static ScriptedReply text(int status, std::string body) {
        ScriptedReply r;
        r.status = status;
        r.contentType = "text/plain";
        r.body = std::move(body);
        return r;
    }

    // Opens with the login UI and runs until the device-code answer is handled.
    void open(DeviceSocialLogin& client, Recorder& recorder) {
        // Unlike begin, it asserts and then runs until idle, so failures that end the opening at
        // once are fully reported before the checks.
        client.openActiveSession(kPermissions, true, recorder.handler());
        ASSERT_TRUE(loop->runUntil([&] { return !recorder.prompts.empty() || recorder.changes.size() > 1; },
                                   std::chrono::seconds(20)));
        loop->runUntilIdle();
    }

    void poll(const Recorder& recorder, double seconds) {
        std::size_t before = recorder.changes.size();
        // The seconds are chosen to reach the interval currently in force, so each call triggers
        // exactly one poll.
        loop->advance(seconds);
        ASSERT_TRUE(waitForPollAnswer(recorder, before));
        loop->runUntilIdle();
    }
};

TEST_F(SocialClientOddAnswers, BadDeviceCodeAnswersEndTheOpeningWithAClearError) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        SocialErrorCategory category;
        // When false, the network's own message is expected in parsedJsonResponse as body, then
        // error, then message.
        bool toldByUs;  // our own message, rather than the network's
    };
    const Case cases[] = {
        {"garbage JSON", ScriptedReply::json("{not json"), SocialErrorCategory::Server, true},
        {"an array", ScriptedReply::json("[]"), SocialErrorCategory::Server, true},
        {"fields missing", ScriptedReply::json(R"({"device_code":"x","user_code":"y"})"),
         SocialErrorCategory::Server, true},
        {"a script address",
         ScriptedReply::json(
             R"js({"device_code":"x","user_code":"y","verification_uri":"javascript:alert(1)",)js"
             R"("expires_in":600})"),
         SocialErrorCategory::Server, true},
        {"500 in plain text", text(500, "oops"), SocialErrorCategory::Server, true},
        {"500 with a message",
         ScriptedReply::json(R"({"error":{"type":"server_error","message":"down"}})", 500),
         SocialErrorCategory::Server, false},
        {"unknown scope", ScriptedReply::json(R"({"error":{"type":"invalid_scope","message":"no"}})", 400),
         SocialErrorCategory::Permissions, false},
        {"dropped connection", ScriptedReply::of(Kind::CloseBeforeAnswer), SocialErrorCategory::Retry, true},
    };
    // Each case queues a single answer, which the device-code request consumes, and builds a new
    // client.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enqueue(c.reply);
        Recorder recorder;
        auto client = makeClient(endpoint(), recorder);
        open(*client, recorder);
        EXPECT_EQ(client->state(), SocialSessionState::ClosedLoginFailed);
        EXPECT_TRUE(recorder.prompts.empty());
        // Exactly two changes: opening, then the failure.
        ASSERT_EQ(recorder.changes.size(), 2u);
        const auto& error = recorder.last().error;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->category, c.category);
        EXPECT_EQ(error->shouldNotifyUser, c.toldByUs);
        EXPECT_FALSE(error->description.empty());
        if (!c.toldByUs) {
            json::value parsed = json::parse(error->parsedJsonResponse);
            EXPECT_FALSE(parsed.at("body").at("error").at("message").as_string().empty());
        }
        // A failed opening leaves no poll timer behind.
        EXPECT_EQ(loop->pendingTimers(), 0u);
    }
    // All cases send the same request, so only the first is checked.
    auto sent = server.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].path, "/social/device/code");
    EXPECT_EQ(sent[0].formFields(), (ridenear::test::Fields{{"client_id", "ridenear-tests"},
                                                            {"scope", "public_profile email user_friends"}}));
}

TEST_F(SocialClientOddAnswers, PollingSlowsDownWhenAskedAndSurvivesPassingFailures) {
    enqueue(deviceCode(2));
    enqueue(pending("slow_down"));
    enqueue(text(500, "busy"));
    enqueue(ScriptedReply::of(Kind::CloseBeforeAnswer));
    enqueue(pending());
    enqueue(text(502, "<html>bad gateway</html>"));
    enqueue(ScriptedReply::json("{garbage", 400));
    enqueue(ScriptedReply::json(R"({"access_token":"tok-123","token_type":"bearer","expires_in":60})"));
    Recorder recorder;
    auto client = makeClient(endpoint(), recorder);
    open(*client, recorder);
    ASSERT_EQ(recorder.prompts.size(), 1u);

    // 2 seconds reaches the first poll. After slow_down, the interval grows from 2 to 7 seconds.
    poll(recorder, 2);  // slow_down: the interval becomes 7 seconds
    // At 6.9 seconds the poll has not fired: still one timer and only 2 requests. 0.1 more reaches
    // 7.
    loop->advance(6.9);
    EXPECT_EQ(loop->pendingTimers(), 1u);
    EXPECT_EQ(server.requestCount(), 2u);
    poll(recorder, 0.1);  // 500
    poll(recorder, 7);    // dropped
    // Two failures (500, dropped), then a pending answer, then two more (502, unreadable). Fewer
    // than three failures come in a row, so the flow survives.
    poll(recorder, 7);    // pending: the count of failures starts again
    poll(recorder, 7);    // 502
    poll(recorder, 7);    // unreadable
    EXPECT_EQ(client->state(), SocialSessionState::CreatedOpening);
    poll(recorder, 7);
    EXPECT_EQ(client->state(), SocialSessionState::Open);
    EXPECT_EQ(client->accessToken(), "tok-123");
    EXPECT_EQ(store->get(kTokenItem), "tok-123");

    auto sent = server.requests();
    // Eight requests: one device-code request and seven polls.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[1].path, "/social/device/token");
    auto fields = sent[1].formFields();
    // The grant type and device code must be the first two form fields, in this order.
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{
                             "grant_type", "urn:ietf:params:oauth:grant-type:device_code"}));
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"device_code", "dc-1"}));
}

TEST_F(SocialClientOddAnswers, RepeatedOrFinalPollFailuresEndTheFlow) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> polls;
        SocialErrorCategory category;
    };
    // Three failures in a row end the flow. An unreadable token answer, a token that is not
    // bearer, or an unknown error type ends it on the first poll.
    const Case cases[] = {
        {"three failures in a row",
         {text(500, "a"), ScriptedReply::of(Kind::CloseBeforeAnswer), text(503, "c")},
         SocialErrorCategory::Server},
        {"three dropped connections",
         {ScriptedReply::of(Kind::CloseBeforeAnswer), ScriptedReply::of(Kind::CloseBeforeAnswer),
          ScriptedReply::of(Kind::CloseBeforeAnswer)},
         SocialErrorCategory::Retry},
        {"a token answer that cannot be read",
         {ScriptedReply::json(R"({"access_token":42})")},
         SocialErrorCategory::Server},
        {"a token of another type",
         {ScriptedReply::json(R"({"access_token":"t","token_type":"mac"})")},
         SocialErrorCategory::Server},
        {"an error the flow does not know", {pending("invalid_client")}, SocialErrorCategory::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An interval of 1 makes each one-second poll call reach exactly one poll.
        enqueue(deviceCode(1));
        for (const auto& reply : c.polls)
            enqueue(reply);
        Recorder recorder;
        auto client = makeClient(endpoint(), recorder);
        open(*client, recorder);
        for (std::size_t i = 0; i < c.polls.size(); ++i)
            poll(recorder, 1);
        EXPECT_EQ(client->state(), SocialSessionState::ClosedLoginFailed);
        ASSERT_TRUE(recorder.last().error);
        EXPECT_EQ(recorder.last().error->category, c.category);
        EXPECT_FALSE(recorder.last().error->description.empty());
        EXPECT_FALSE(recorder.prompts.back());
        EXPECT_EQ(loop->pendingTimers(), 0u);
        EXPECT_FALSE(store->get(kTokenItem));
    }
}

TEST_F(SocialClientOddAnswers, ClosingDuringTheFlowStopsIt) {
    enqueue(deviceCode(3));
    Recorder recorder;
    auto client = makeClient(endpoint(), recorder);
    open(*client, recorder);
    // Opening again while the flow runs shows the same prompt; it does not start another flow.
    client->openActiveSession(kPermissions, true, recorder.handler());
    ASSERT_EQ(recorder.prompts.size(), 2u);
    EXPECT_EQ(recorder.prompts[1]->userCode, "BCDF-GHJK");
    client->closeAndClearTokenInformation();
    EXPECT_EQ(client->state(), SocialSessionState::Closed);
    EXPECT_FALSE(recorder.prompts.back());
    // Ten seconds spans three 3-second intervals, yet only the first request was ever sent, so
    // closing cancelled the poll timer.
    loop->advance(10);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(recorder.last().state, SocialSessionState::Closed);
}

TEST_F(SocialClientOddAnswers, TheAppShowsThePromptWhileItAsksAndCanStopTheFlow) {
    enqueue(deviceCode(3));
    Recorder host;
    auto client = makeClient(endpoint(), host);
    // Cancelling with no flow does nothing.
    client->cancelLogin();
    loop->runUntilIdle();
    EXPECT_TRUE(host.changes.empty());

    open(*client, host);
    ASSERT_EQ(host.prompts.size(), 1u);
    // The app takes the prompt: the one shown is handed over at once, and
    // its end goes to the app, not to the host.
    std::vector<std::optional<DeviceLoginPrompt>> shown;
    // Setting the handler hands it the current prompt at once.
    client->setLoginPromptHandler([&](const std::optional<DeviceLoginPrompt>& p) { shown.push_back(p); });
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown[0]);
    EXPECT_EQ(shown[0]->userCode, "BCDF-GHJK");

    client->cancelLogin();
    // The state changes at once, the app's handler gets the withdrawal, and the host's prompt list
    // is left unchanged. The host's state change arrives only after the loop runs.
    EXPECT_EQ(client->state(), SocialSessionState::ClosedLoginFailed);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[1]);
    EXPECT_EQ(host.prompts.size(), 1u);
    loop->runUntilIdle();
    ASSERT_TRUE(host.last().error);
    EXPECT_EQ(host.last().state, SocialSessionState::ClosedLoginFailed);
    EXPECT_EQ(host.last().error->category, SocialErrorCategory::UserCancelled);
    EXPECT_EQ(host.last().error->end, SocialLoginEnd::Cancelled);
    EXPECT_FALSE(host.last().error->shouldNotifyUser);
    // No more asking once stopped.
    loop->advance(10);
    EXPECT_EQ(server.requestCount(), 1u);

    // Without the app's handler the host shows the prompt again.
    client->setLoginPromptHandler(nullptr);
    enqueue(deviceCode(3));
    client->openActiveSession(kPermissions, true, host.handler());
    ASSERT_TRUE(loop->runUntil([&] { return host.prompts.size() == 2u; }, std::chrono::seconds(20)));
    EXPECT_TRUE(host.prompts.back());
    EXPECT_EQ(shown.size(), 2u);
    // Closing stops the new flow's poll timer before the test ends.
    client->closeAndClearTokenInformation();
}

TEST_F(SocialClientOddAnswers, MeAnswersThatCannotBeUsed) {
    const std::string token = "cached-token-0123456789";
    ScriptedReply midBody = ScriptedReply::of(Kind::CloseMidBody);
    // The connection is cut partway through this 1000-character body, so the answer is incomplete.
    midBody.body = R"({"id":"1","name":")" + std::string(1000, 'x') + R"("})";
    struct Case {
        const char* name;
        ScriptedReply reply;
        SocialErrorCategory category;
        bool sessionEnds;
    };
    // Only 401 answers end the session and clear the stored token. Server errors, throttling and
    // cut connections leave the session Open.
    const Case cases[] = {
        {"garbage JSON", ScriptedReply::json("{nope"), SocialErrorCategory::Server, false},
        {"an array", ScriptedReply::json("[]"), SocialErrorCategory::Server, false},
        {"500", text(500, "down"), SocialErrorCategory::Server, false},
        {"throttled", ScriptedReply::json(R"({"error":{"type":"rate","message":"later"}})", 429),
         SocialErrorCategory::Throttling, false},
        {"dropped connection", ScriptedReply::of(Kind::CloseBeforeAnswer), SocialErrorCategory::Retry, false},
        {"cut in the middle", midBody, SocialErrorCategory::Retry, false},
        {"401 echoing the token",
         ScriptedReply::json(R"({"error":{"type":"invalid_token","message":"bad token )" + token + R"("}})",
                             401),
         SocialErrorCategory::AuthenticationReopenSession, true},
        {"401 without a body", text(401, ""), SocialErrorCategory::AuthenticationReopenSession, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The token is stored again for each case, since a previous 401 case removed it.
        ASSERT_TRUE(store->set(kTokenItem, token));
        Recorder recorder;
        auto client = makeClient(endpoint(), recorder);
        client->openActiveSession(kPermissions, false, recorder.handler());
        loop->runUntilIdle();
        // Opening from the stored token sends no request, so the first request the server records
        // is /social/me.
        ASSERT_EQ(client->state(), SocialSessionState::Open);
        enqueue(c.reply);
        SocialMeResult result = me(*client);
        EXPECT_FALSE(result.json);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->category, c.category);
        EXPECT_EQ(client->state(),
                  c.sessionEnds ? SocialSessionState::ClosedLoginFailed : SocialSessionState::Open);
        EXPECT_EQ(store->get(kTokenItem).has_value(), !c.sessionEnds);
        EXPECT_EQ(recorder.last().state,
                  c.sessionEnds ? SocialSessionState::ClosedLoginFailed : SocialSessionState::Open);
    }
    auto sent = server.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].path, "/social/me");
    // The cached token is sent as a Bearer credential.
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
    // The 401 case echoes the token in its message, and it still must not reach the log.
    EXPECT_FALSE(logsMention(token));
}

}  // namespace
}  // namespace ridenear::platform::native
