/*
 * Tests the request layer of the version 1 client against the scripted loopback server set up by
 * `ApiFixture`. It covers URL building, how odd HTTP answers become statuses, logging, the
 * network-failure flag, cancellation, detached and synchronous calls, oversized and endless
 * answers, and base URL rules. Most tests enqueue scripted replies, start a call and drive the
 * manual loop until the callback has run, because answers are delivered only on that loop. The
 * network-failure flag is static and shared by every request, which is why the fixture clears it
 * before each test.
 */
#include <gtest/gtest.h>

#include "ApiFixture.h"

namespace ridenear::app {
namespace {

using test::ScriptedReply;
using Kind = ScriptedReply::Kind;
using testing::ApiFixture;

class ApiRequestTest : public ApiFixture {
  protected:
    // Runs one plain action and returns the status its caller saw; the
    // caller reports the failure as handled unless told otherwise.
    ApiRequestStatus run(const std::string& action = "getlanguages", bool handled = true) {
        std::optional<ApiRequestStatus> seen;
        // The handle is kept in a local because dropping it cancels the request, as a later test
        // shows. Without it the callback would never run.
        auto runActionCall = api.runAction(action, ApiParameters(), [&](const ApiRequestStatus& status) {
            seen = status;
            return handled;
        });
        runUntil([&] { return seen.has_value(); });
        // If `runUntil` fails its assertion it only returns from itself, so the default status
        // stands in and the test goes on to report the mismatch.
        return seen.value_or(ApiRequestStatus{});
    }
};

TEST_F(ApiRequestTest, UrlIsTheEndpointAQuestionMarkAndTheAction) {
    auto request = ApiRequest::create();
    // The fixture points the base URL at the scripted server, so the expected URL is that server's
    // address followed by `/v1/?login`.
    EXPECT_EQ(request->buildUrl("login"), server.url("/v1/?login"));
    // A base URL with a doubled trailing slash still gives a single slash before `v1`.
    services.settings().set("service.baseUrl", "https://ridenear.example//");
    EXPECT_EQ(request->buildUrl("getuser"), "https://ridenear.example/v1/?getuser");
}

TEST_F(ApiRequestTest, OddAnswersBecomeTheStatusesTheRulesExpect) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool ok;
        std::int32_t code;
        bool network;
        const char* messageFragment;  // "" for no message expected
    };
    // This reply has a JSON body but an HTML content type, so the case expects -1016 with
    // "text/html" in the message.
    ScriptedReply html = ScriptedReply::json("<html>hi</html>");
    html.contentType = "text/html; charset=utf-8";
    ScriptedReply textJson = ScriptedReply::json(R"({"errorCode":0})");
    textJson.contentType = "text/javascript";
    ScriptedReply emptyBody = ScriptedReply::json("");
    emptyBody.contentType = "";
    ScriptedReply blankJson = ScriptedReply::json(" \r\n");
    ScriptedReply midAnswer = ScriptedReply::of(Kind::CloseMidBody);
    // The body is padded with 5000 spaces so the server can close the connection partway through
    // sending it.
    midAnswer.body = R"({"result":[)" + std::string(5000, ' ') + "]}";
    const Case cases[] = {
        {"plain success", ScriptedReply::json(R"({"result":null,"errorCode":0})"), true, 0, false, ""},
        {"errorCode null", ScriptedReply::json(R"({"errorCode":null,"errorMessage":null})"), true, 0, false,
         ""},
        {"text/javascript", textJson, true, 0, false, ""},
        {"[] with 200", ScriptedReply::json("[]"), true, 0, false, "not a JSON object"},
        // A blank body is not valid JSON: no content type to accept, or
        // nothing for the JSON reader to read.
        {"empty body without a type", emptyBody, false, -1016, false, "(none)"},
        {"empty JSON body", ScriptedReply::json(""), false, 3840, false, "JSON"},
        {"blank JSON body", blankJson, false, 3840, false, "JSON"},
        {"errorCode of the wrong type", ScriptedReply::json(R"({"errorCode":"30102"})"), true, 0, false,
         "errorCode"},
        {"500 with an envelope", ScriptedReply::json(R"({"errorCode":30102,"errorMessage":"x"})", 500), false,
         -1011, false, "500"},
        {"404", ScriptedReply::json("{}", 404), false, -1011, false, "404"},
        {"wrong content type", html, false, -1016, false, "text/html"},
        {"not JSON", ScriptedReply::json("{\"errorCode\":"), false, 3840, false, "JSON"},
        {"invalid UTF-8", ScriptedReply::json("{\"errorMessage\":\"\xc3\x28\xff\"}"), false, 3840, false,
         "JSON"},
        {"envelope error", ScriptedReply::json(R"({"errorCode":30102,"errorMessage":"Log in again"})"), false,
         30102, false, "Log in again"},
        // Twice: a request whose reused connection closes before any answer
        // is sent again once, on a fresh connection.
        {"closed before answering", ScriptedReply::of(Kind::CloseBeforeAnswer), false, 0, true, ""},
        {"closed mid-answer", midAnswer, false, 0, true, ""},
    };
    // Each case consumes its own reply. `CloseBeforeAnswer` is queued twice because the client
    // sends such a request once more on a fresh connection.
    for (const auto& c : cases) {
        server.enqueue(c.reply);
        if (c.reply.kind == Kind::CloseBeforeAnswer) {
            server.enqueue(c.reply);
        }
        // Each case runs `getlanguages` with the callback reporting the failure as handled.
        const ApiRequestStatus status = run();
        EXPECT_EQ(status.isOK(), c.ok) << c.name;
        EXPECT_EQ(status.errorCode(), c.code) << c.name;
        EXPECT_EQ(status.isNetworkError(), c.network) << c.name;
        // An empty fragment means the message is not checked. An absent message is asserted only
        // for OK, non-network cases such as "plain success"; "[] with 200" is OK but still carries
        // a message.
        if (*c.messageFragment != 0) {
            ASSERT_TRUE(status.errorMessage()) << c.name;
            EXPECT_NE(status.errorMessage()->find(c.messageFragment), std::string::npos)
                << c.name << ": " << *status.errorMessage();
        } else if (!c.network && c.ok) {
            EXPECT_FALSE(status.errorMessage()) << c.name;
        }
    }
}

TEST_F(ApiRequestTest, FailuresAreLoggedWithoutTheFormFields) {
    server.enqueue(ScriptedReply::json("{}", 500));
    std::optional<ApiRequestStatus> seen;
    // The form carries the password, and the check below requires that no captured log line
    // contains any part of it.
    auto loginWithUsernameCall = api.loginWithUsername(
        "ola", "hemmelig-passord", [&](const ApiRequestStatus& s, std::optional<std::string>) {
            seen = s;
            return true;
        });
    runUntil([&] { return seen.has_value(); });
    EXPECT_TRUE(logs.contains("Error: "));
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find("hemmelig"), std::string::npos) << line;
    }
}

// Each test changes only the base URL between runs, so the same client alternates between an
// address that refuses connections and the scripted server.
TEST_F(ApiRequestTest, OnlyTheFirstOfARunOfNetworkFailuresIsNew) {
    const std::string reachable = server.url("");
    const std::string offline = test::closedUrl("");
    auto runAgainst = [&](const std::string& base) {
        services.settings().set("service.baseUrl", base);
        return run();
    };
    // The expected sequence is three offline runs (new, old, old), one success that ends the run,
    // then an offline run that is new again.
    std::vector<std::pair<bool, bool>> seen;  // (isNetworkError, isNetworkErrorNew)
    for (int i = 0; i < 3; ++i) {
        const auto s = runAgainst(offline);
        seen.emplace_back(s.isNetworkError(), s.isNetworkErrorNew());
    }
    EXPECT_TRUE(runAgainst(reachable).isOK());
    const auto again = runAgainst(offline);
    seen.emplace_back(again.isNetworkError(), again.isNetworkErrorNew());

    const std::vector<std::pair<bool, bool>> expected = {
        {true, true}, {true, false}, {true, false}, {true, true}};
    EXPECT_EQ(seen, expected);
    // The flag stays set after the last offline run.
    EXPECT_TRUE(ApiRequest::lastExchangeWasNetworkError());

    // A failure that is not a network failure ends the run too.
    services.settings().set("service.baseUrl", reachable);
    // A 500 answer is a failure but not a network failure. It ends the run, so the next offline
    // failure is new.
    server.enqueue(ScriptedReply::json("{}", 500));
    EXPECT_FALSE(run().isNetworkError());
    EXPECT_TRUE(runAgainst(offline).isNetworkErrorNew());
}

TEST_F(ApiRequestTest, NetworkErrorCodes) {
    // Only these codes count as network errors. Codes near them, the JSON failure 3840, the
    // envelope code 30102 and 0 do not.
    for (std::int64_t code : {-1009, -1006, -1005, -1004, -1003, -1001, -999}) {
        EXPECT_TRUE(ApiRequest::isNetworkErrorCode(code)) << code;
    }
    for (std::int64_t code : {-1002, -1007, -1008, -1011, -1016, -1022, -1103, -1200, 0, 3840, 30102}) {
        EXPECT_FALSE(ApiRequest::isNetworkErrorCode(code)) << code;
    }
}

TEST_F(ApiRequestTest, ARunningRequestIsMarkedUntilItsAnswerIsHandled) {
    bool called = false;
    bool runningInCallback = true;
    ApiService::Request request;
    request = api.runAction("getlanguages", ApiParameters(), [&](const ApiRequestStatus&) {
        called = true;
        // The request is no longer marked as running by the time its own callback runs.
        runningInCallback = request->isRunning();
        return true;
    });
    EXPECT_TRUE(request->isRunning());
    runUntil([&] { return called; });
    EXPECT_FALSE(runningInCallback);
    EXPECT_FALSE(request->isRunning());
}

TEST_F(ApiRequestTest, ACancelledRequestNeverCallsBackAndLeavesTheNetworkFlagSet) {
    // With `Hang` the server never answers, so the exchange can only end by being cancelled.
    server.enqueue(ScriptedReply::of(Kind::Hang));
    bool called = false;
    auto request = api.runAction("getlanguages", ApiParameters(), [&](const ApiRequestStatus&) {
        called = true;
        return false;
    });
    // Waiting until the server holds the request means the cancel aborts an exchange that is
    // really in flight.
    ASSERT_TRUE(server.waitForRequests(1));
    request->cancel();
    EXPECT_TRUE(request->isCancelled());
    // `isRunning` goes false only once the cancellation has been processed on the loop, so the
    // loop must run.
    runUntil([&] { return !request->isRunning(); });
    loop().runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(events.empty());
    // A cancelled exchange leaves the network-failure flag set.
    EXPECT_TRUE(ApiRequest::lastExchangeWasNetworkError());

    // So the next real network failure is not new.
    services.settings().set("service.baseUrl", test::closedUrl(""));
    // Because the flag is set, this first real failure is reported as not new.
    const auto status = run();
    EXPECT_TRUE(status.isNetworkError());
    EXPECT_FALSE(status.isNetworkErrorNew());
}

TEST_F(ApiRequestTest, ACancelledRequestStaysSilentWhenItsAnswerHadAlreadyArrived) {
    server.enqueue(ScriptedReply::json(R"({"errorCode":30001,"alert":"hello"})"));
    bool called = false;
    auto request = api.runAction("getlanguages", ApiParameters(), [&](const ApiRequestStatus&) {
        called = true;
        return false;
    });
    // Wait until the answer waits on the loop, then cancel before it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Spins until the answer has been posted to the loop but not yet run. The 10 second deadline
    // bounds the wait.
    while (loop().pendingTasks() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Cancelling between posting and delivery must stop the posted answer from calling back or
    // reaching the delegates.
    request->cancel();
    loop().runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(request->isRunning());
}

TEST_F(ApiRequestTest, DroppingTheHandleCancelsTheRequestAndADetachedOneRunsToItsEnd) {
    server.enqueue(ScriptedReply::of(Kind::Hang));
    bool called = false;
    std::shared_ptr<ApiRequest> request;
    {
        auto handle = api.runAction("getlanguages", ApiParameters(), [&](const ApiRequestStatus&) {
            called = true;
            return false;
        });
        // The underlying request is kept so it can be inspected after the handle goes out of
        // scope.
        request = handle.request();
        ASSERT_TRUE(server.waitForRequests(1));
    }
    // Destroying the handle at the end of the block cancelled the request.
    EXPECT_TRUE(request->isCancelled());
    EXPECT_FALSE(request->isRunning());
    // The exchange is aborted, not left to run.
    ASSERT_TRUE(server.waitForConnectionsClosed(1));
    loop().runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(events.empty());

    // Detached, a call answers as ever, the shared reporting included.
    server.enqueue(ScriptedReply::json(R"({"errorCode":30001,"errorMessage":"No"})"));
    auto detached = api.runAction("getlanguages", ApiParameters(), [&](const ApiRequestStatus& status) {
        called = true;
        EXPECT_EQ(status.errorCode(), 30001);
        return false;
    });
    // After `detach` the handle's destruction does not cancel. The unhandled 30001 error then
    // reaches the error delegate once.
    detached.detach();
    runUntil([&] { return called; });
    loop().runUntilIdle();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ApiRequestTest, TheSynchronousVariantAnswersAfterItsCallerReturns) {
    bool called = false;
    auto request =
        api.runActionSynchronously("setrealtimelocation", ApiParameters().addString("authkey", "k"),
                                   [&](const ApiRequestStatus& status) {
                                       called = true;
                                       EXPECT_TRUE(status.isOK());
                                       return true;
                                   });
    // The exchange is over when the call returns; the answer waits for the loop.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(called);
    EXPECT_FALSE(request->isRunning());
    loop().runUntilIdle();
    EXPECT_TRUE(called);
}

TEST_F(ApiRequestTest, HostileAnswersNeverCrashOrHang) {
    // Far larger than any answer of this interface.
    server.enqueue(ScriptedReply::json(std::string(50u * 1024 * 1024, ' ')));
    const auto big = run();
    EXPECT_EQ(big.errorCode(), -1103);

    // A chunked answer that never ends runs into the time-out.
    testing::installHttpClient(services, base::Seconds(0.4));
    server.enqueue(ScriptedReply::of(Kind::NeverEndingChunks));
    const auto endless = run();
    EXPECT_TRUE(endless.isNetworkError());
}

TEST_F(ApiRequestTest, WithoutABaseUrlTheFailureSaysSo) {
    // With an empty base URL the status is -1000, and the log names the setting.
    services.settings().set("service.baseUrl", "");
    const auto status = run();
    EXPECT_EQ(status.errorCode(), -1000);
    EXPECT_TRUE(logs.contains("service.baseUrl"));
}

TEST_F(ApiRequestTest, PlainHttpToAnotherHostIsRefused) {
    services.settings().set("service.baseUrl", "http://ridenear.example");
    const auto status = run();
    EXPECT_EQ(status.errorCode(), -1022);
    EXPECT_FALSE(status.isNetworkError());
}

}  // namespace
}  // namespace ridenear::app
