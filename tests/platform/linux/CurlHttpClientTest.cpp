/*
 * Tests CurlHttpClient against a local ScriptedHttpServer, with completions delivered on a
 * ManualRunLoop that the test thread runs. The fixture builds the loop, the server and a client
 * with short timeouts. post() builds a form POST, and exchange() runs one start() until its
 * completion arrives, holding the task handle meanwhile. Tests enqueue scripted replies, or change
 * the default one, then check the HttpResult, what the server received, and its connection counts.
 * They cover statuses passed on unjudged, transport failures mapped to url_error codes, refused
 * addresses, TLS failures, size limits, cancellation and handle lifetime, upload progress,
 * startAndWait, connection reuse, header filtering and destroying the client. Free-standing tests
 * check urlErrorForCurlCode and Options::fromSettings.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "base/Log.h"
#include "base/ManualRunLoop.h"
#include "platform/linux/CurlHttpClient.h"
#include "support/ScriptedHttpServer.h"

namespace ridenear::platform::native {
namespace {

using test::ScriptedHttpServer;
using test::ScriptedReply;
using Kind = ScriptedReply::Kind;

class CurlHttpClientTest : public ::testing::Test {
  protected:
    // 10 s in total and 5 s to connect, below the 60 and 15 defaults checked at the end of the
    // file.
    CurlHttpClient::Options options() {
        CurlHttpClient::Options o;
        o.timeout = base::Seconds(10);
        o.connectTimeout = base::Seconds(5);
        return o;
    }

    // A form-encoded POST to the server's address for `path`; the body defaults to "a=1".
    HttpRequest post(const std::string& path, std::string body = "a=1") {
        HttpRequest request;
        request.method = "POST";
        request.url = server.url(path);
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = std::move(body);
        return request;
    }

    // Runs one exchange to its end on the manual loop.
    HttpResult exchange(HttpRequest request) {
        std::optional<HttpResult> result;
        // Holding `task` until return matters: dropping it cancels the exchange and silences its
        // completion.
        auto task = client->start(std::move(request), [&](HttpResult r) { result = std::move(r); });
        EXPECT_TRUE(loop->runUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
        // A default HttpResult on timeout lets assertions fail instead of value() throwing.
        return result.value_or(HttpResult{});
    }

    // The client is declared last, so it is built after the loop and server and destroyed before
    // them.
    base::ScopedLogCapture logs;
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
    ScriptedHttpServer server;
    std::unique_ptr<CurlHttpClient> client = std::make_unique<CurlHttpClient>(loop, options());
};

TEST_F(CurlHttpClientTest, PostsTheBodyAndDeliversTheAnswerOnTheLoop) {
    ScriptedReply reply = ScriptedReply::json(R"({"result":"ok"})");
    reply.headers = {{"X-Extra", "yes"}};
    server.enqueue(reply);

    std::optional<HttpResult> result;
    bool onLoopThread = false;
    auto task = client->start(post("/v1/?login", "username=a&password=b"), [&](HttpResult r) {
        onLoopThread = loop->isOnLoopThread();
        result = std::move(r);
    });
    ASSERT_TRUE(loop->runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(onLoopThread);
    ASSERT_TRUE(result->ok()) << result->error->description;
    EXPECT_EQ(result->response.status, 200);
    EXPECT_EQ(result->response.body, R"({"result":"ok"})");
    EXPECT_EQ(result->response.mimeType(), "application/json");
    // The header was sent as X-Extra but is found under "x-extra", so findHeader matches
    // regardless of case.
    EXPECT_EQ(findHeader(result->response.headers, "x-extra"), "yes");

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    // The server splits "/v1/?login" into the path "/v1/" and the query "login".
    EXPECT_EQ(received[0].path, "/v1/");
    EXPECT_EQ(received[0].query, "login");
    EXPECT_EQ(received[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The request goes out with no Expect header.
    EXPECT_FALSE(received[0].header("Expect"));
    EXPECT_EQ(received[0].body, "username=a&password=b");
}

// ok() only says the exchange itself succeeded: a 500, an HTML body and invalid UTF-8 all come
// back as received.
TEST_F(CurlHttpClientTest, AnyStatusAndAnyBytesArePassedOnUnjudged) {
    const std::string invalidUtf8 = "{\"result\":\"\xc3\x28\xff\"}";
    ScriptedReply error = ScriptedReply::json(R"({"errorCode":1})", 500);
    ScriptedReply html = ScriptedReply::json("<html>", 200);
    html.contentType = "text/html";
    server.enqueue(error);
    server.enqueue(html);
    server.enqueue(ScriptedReply::json(invalidUtf8));

    HttpResult first = exchange(post("/"));
    // A 500 still counts as ok().
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.response.status, 500);
    EXPECT_EQ(first.response.body, R"({"errorCode":1})");
    HttpResult second = exchange(post("/"));
    EXPECT_EQ(second.response.mimeType(), "text/html");
    HttpResult third = exchange(post("/"));
    EXPECT_EQ(third.response.body, invalidUtf8);
}

TEST_F(CurlHttpClientTest, BrokenAnswersBecomeUrlErrors) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        int code;
    };
    ScriptedReply midBody = ScriptedReply::of(Kind::CloseMidBody);
    midBody.body = std::string(10000, 'x');
    const Case cases[] = {
        {"closed before answering", ScriptedReply::of(Kind::CloseBeforeAnswer),
         url_error::kNetworkConnectionLost},
        {"closed in the middle of the body", midBody, url_error::kNetworkConnectionLost},
        {"never-ending chunked answer", ScriptedReply::of(Kind::NeverEndingChunks), url_error::kTimedOut},
        {"no answer at all", ScriptedReply::of(Kind::Hang), url_error::kTimedOut},
    };
    for (const auto& c : cases) {
        server.enqueue(c.reply);
        HttpRequest request = post("/");
        // The per-request 0.4 s overrides the client's 10 s, so the two timeout cases end quickly.
        request.timeout = base::Seconds(0.4);
        HttpResult result = exchange(request);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error->code, c.code) << c.name;
        // Every failure also carries a readable description.
        EXPECT_FALSE(result.error->description.empty()) << c.name;
    }
}

TEST_F(CurlHttpClientTest, AReusedConnectionClosedBeforeAnyAnswerIsTriedOnceMoreOnAFreshOne) {
    // A keep-alive connection the server closes just as a request is sent
    // looks exactly like this; libcurl then sends the request once more.
    ASSERT_TRUE(exchange(post("/")).ok());
    // This close hits the connection kept alive by the first exchange. The request is sent again
    // on a new connection and gets the default reply: three requests over two connections.
    server.enqueue(ScriptedReply::of(Kind::CloseBeforeAnswer));
    EXPECT_TRUE(exchange(post("/")).ok());
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.connectionsAccepted(), 2u);

    // On the fresh connection the same failure is final.
    server.enqueue(ScriptedReply::of(Kind::CloseBeforeAnswer));
    // Two closes are queued because the first one is used up by the retry's trigger on the reused
    // connection, and the second meets the fresh one.
    server.enqueue(ScriptedReply::of(Kind::CloseBeforeAnswer));
    HttpResult lost = exchange(post("/"));
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error->code, url_error::kNetworkConnectionLost);
}

TEST_F(CurlHttpClientTest, RefusedAddressesFailWithoutTouchingTheNetwork) {
    struct Case {
        std::string url;
        int code;
    };
    // Plain http to non-loopback hosts, other schemes and malformed addresses are refused before
    // any connection is made. The closed port fails at connect, so no request is ever received.
    const Case cases[] = {
        {"http://example.com/v1/?login", url_error::kInsecureConnectionRefused},
        {"http://10.0.0.1/", url_error::kInsecureConnectionRefused},
        {"ftp://127.0.0.1/", url_error::kUnsupportedUrl},
        {"file:///etc/passwd", url_error::kUnsupportedUrl},
        {"not a url", url_error::kBadUrl},
        {"", url_error::kBadUrl},
        {test::closedUrl("/"), url_error::kCannotConnectToHost},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = c.url;
        HttpResult result = exchange(request);
        ASSERT_FALSE(result.ok()) << c.url;
        EXPECT_EQ(result.error->code, c.code) << c.url;
    }
    // Nothing reached the server for any case.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CurlHttpClientTest, HttpsToAServerThatDoesNotSpeakTlsIsASecureConnectionFailure) {
    HttpRequest request;
    // https to a port that only speaks plain HTTP, so the TLS handshake fails.
    request.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    HttpResult result = exchange(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, url_error::kSecureConnectionFailed);
}

TEST_F(CurlHttpClientTest, AnUnreadableExtraCaFileIsAClearErrorForHttps) {
    CurlHttpClient::Options o = options();
    o.extraCaFile = "/nonexistent/extra-ca.pem";
    client = std::make_unique<CurlHttpClient>(loop, o);
    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    HttpResult result = exchange(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, url_error::kSecureConnectionFailed);
    // The error names the unreadable file, so it is clear which setting is wrong.
    EXPECT_NE(result.error->description.find("/nonexistent/extra-ca.pem"), std::string::npos);
    // Plain http to loopback does not need the file.
    EXPECT_TRUE(exchange(post("/")).ok());
}

TEST_F(CurlHttpClientTest, AnswersLargerThanTheLimitFailWithoutBeingKept) {
    // 50 MiB, above the client's default maximum; enqueued twice because both exchanges below
    // receive it.
    ScriptedReply big = ScriptedReply::json(std::string(50u * 1024 * 1024, ' '));
    server.enqueue(big);
    server.enqueue(big);

    HttpResult refused = exchange(post("/"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, url_error::kDataLengthExceedsMaximum);
    // A refused answer keeps none of its bytes.
    EXPECT_TRUE(refused.response.body.empty());

    HttpRequest allowed = post("/");
    // The per-request limit raises the ceiling to 64 MiB for this exchange only.
    allowed.maxResponseBytes = 64u * 1024 * 1024;
    HttpResult whole = exchange(allowed);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.response.body.size(), 50u * 1024 * 1024);
}

TEST_F(CurlHttpClientTest, DroppingTheHandleAbortsTheExchangeAndLetsGoOfTheCompletionAtOnce) {
    server.enqueue(ScriptedReply::of(Kind::Hang));
    bool called = false;
    // The completion takes sole ownership of `held`, so `watch` expires exactly when the
    // completion is destroyed.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    {
        auto task =
            client->start(post("/"), [&called, held = std::move(held)](HttpResult) { called = true; });
        ASSERT_TRUE(server.waitForRequests(1));
        // The exchange is still running when the block ends and the handle is destroyed.
        EXPECT_TRUE(task.isActive());
    }
    // Freed on the spot, before the loop runs, with what it held.
    EXPECT_TRUE(watch.expired());
    // The connection is closed rather than left waiting for the answer.
    ASSERT_TRUE(server.waitForConnectionsClosed(1));
    loop->runUntilIdle();
    // Even after the loop runs, nothing is delivered for the aborted exchange.
    EXPECT_FALSE(called);
    // The client keeps working.
    EXPECT_TRUE(exchange(post("/")).ok());
    // The later exchange does not reach the old completion.
    EXPECT_FALSE(called);
}

TEST_F(CurlHttpClientTest, CancellingTwiceOrAfterTheEndChangesNothing) {
    server.enqueue(ScriptedReply::of(Kind::NeverEndingChunks));
    bool called = false;
    auto task = client->start(post("/"), [&](HttpResult) { called = true; });
    ASSERT_TRUE(server.waitForRequests(1));
    // The second cancel and the isActive check show that cancelling is idempotent.
    task.cancel();
    task.cancel();
    EXPECT_FALSE(task.isActive());
    ASSERT_TRUE(server.waitForConnectionsClosed(1));
    loop->runUntilIdle();
    EXPECT_FALSE(called);

    std::optional<HttpResult> result;
    auto finished = client->start(post("/"), [&](HttpResult r) { result = std::move(r); });
    ASSERT_TRUE(loop->runUntil([&] { return result.has_value(); }));
    // Cancelling after the completion ran leaves its result as it was.
    finished.cancel();
    EXPECT_TRUE(result->ok());
}

TEST_F(CurlHttpClientTest, DroppingTheHandleAfterTheAnswerWasPostedStillSilencesIt) {
    std::optional<HttpResult> result;
    auto task = client->start(post("/"), [&](HttpResult r) { result = std::move(r); });
    // Wait for the completion to reach the loop without running it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loop->pendingTasks() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(loop->pendingTasks(), 1u);
    // Dropping the handle now must cancel the already posted task.
    task = {};
    loop->runUntilIdle();
    EXPECT_FALSE(result);
}

TEST_F(CurlHttpClientTest, ADetachedExchangeRunsToItsCompletion) {
    ScriptedReply slow = ScriptedReply::json(R"({"errorCode":0})");
    // The 20 ms delay makes the exchange outlast the temporary handle that detach() is called on.
    slow.delay = std::chrono::milliseconds(20);
    server.enqueue(slow);
    std::optional<HttpResult> result;
    client->start(post("/"), [&](HttpResult r) { result = std::move(r); }).detach();
    ASSERT_TRUE(loop->runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(result->response.body, R"({"errorCode":0})");
}

TEST_F(CurlHttpClientTest, UploadProgressRisesToTheWholeBodyBeforeTheCompletion) {
    // A 3 MiB body, big enough to be sent in several pieces and so get several progress reports.
    const std::string body(3 * 1024 * 1024, 'u');
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    bool completed = false;
    bool progressAfterCompletion = false;
    auto task = client->start(
        post("/upload", body),
        [&](HttpResult r) {
            EXPECT_TRUE(r.ok());
            completed = true;
        },
        [&](std::uint64_t sent, std::uint64_t total) {
            // Latches true if any report arrives once the completion has run.
            progressAfterCompletion = progressAfterCompletion || completed;
            reports.emplace_back(sent, total);
        });
    ASSERT_TRUE(loop->runUntil([&] { return completed; }));
    EXPECT_FALSE(progressAfterCompletion);
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, body.size());
        EXPECT_LE(reports[i].first, reports[i].second);
        if (i > 0) {
            EXPECT_GE(reports[i].first, reports[i - 1].first);
        }
    }
    // Reports never decrease, always state the whole body as the total, and the last one covers
    // every byte.
    EXPECT_EQ(reports.back().first, body.size());
    EXPECT_EQ(server.requests().at(0).body, body);
}

TEST_F(CurlHttpClientTest, WaitingCallOnTheLoopThreadReturnsBeforeItsCompletionRuns) {
    ScriptedReply slow = ScriptedReply::json(R"({"errorCode":0})");
    slow.delay = std::chrono::milliseconds(50);
    server.enqueue(slow);
    std::optional<HttpResult> result;
    // Called from the loop's own thread, it waits for the exchange but leaves the completion
    // queued on the loop, since the loop is not running.
    client->startAndWait(post("/v1/?setrealtimelocation"), [&](HttpResult r) { result = std::move(r); });
    // The exchange is over, but the completion waits for the loop.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(result);
    loop->runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok());
}

TEST_F(CurlHttpClientTest, WaitingCallFromAnotherThreadDeliversOnTheLoop) {
    std::atomic<bool> returned = false;
    std::optional<HttpResult> result;
    bool onLoopThread = false;
    // From another thread, startAndWait blocks until the completion has run, which needs the main
    // thread to run the loop meanwhile.
    std::thread background([&] {
        client->startAndWait(post("/"), [&](HttpResult r) {
            onLoopThread = loop->isOnLoopThread();
            result = std::move(r);
        });
        returned = true;
    });
    ASSERT_TRUE(loop->runUntil([&] { return result.has_value(); }));
    background.join();
    // The background call returned only once the loop had delivered.
    EXPECT_TRUE(returned);
    EXPECT_TRUE(onLoopThread);
    EXPECT_TRUE(result->ok());
}

TEST_F(CurlHttpClientTest, ConnectionsAreReusedAndExchangesRunSideBySide) {
    EXPECT_TRUE(exchange(post("/")).ok());
    EXPECT_TRUE(exchange(post("/")).ok());
    // Two exchanges in sequence share one kept-alive connection.
    EXPECT_EQ(server.connectionsAccepted(), 1u);

    // Slow answers keep connections busy, so more are opened, up to the
    // per-host limit; the rest wait their turn.
    ScriptedReply slow = ScriptedReply::json("{}");
    slow.delay = std::chrono::milliseconds(30);
    // From here every request gets the slow reply, so all 16 exchanges overlap.
    server.setDefaultReply(slow);
    constexpr int kCount = 16;
    int done = 0;
    std::vector<base::Cancellable> tasks;
    for (int i = 0; i < kCount; ++i) {
        // Appended rather than written as "/" + std::to_string(i): GCC 12
        // at -O3 reports a false -Wrestrict inside std::string for a literal
        // plus a temporary string (GCC bug 105329).
        std::string path = "/";
        path += std::to_string(i);
        tasks.push_back(client->start(post(path), [&](HttpResult r) {
            EXPECT_TRUE(r.ok());
            ++done;
        }));
    }
    ASSERT_TRUE(loop->runUntil([&] { return done == kCount; }));
    // Two earlier requests plus the 16.
    EXPECT_EQ(server.requestCount(), 2u + kCount);
    EXPECT_GT(server.connectionsAccepted(), 1u);
    // No more than six connections in all, however many exchanges wait.
    EXPECT_LE(server.connectionsAccepted(), 6u);
}

TEST_F(CurlHttpClientTest, HeadersWithLineBreaksAreNotSent) {
    HttpRequest request = post("/");
    // A value with CR LF could smuggle in another header line; the whole header is dropped, not
    // split or cleaned.
    request.headers.emplace_back("X-Evil", "a\r\nX-Injected: 1");
    request.headers.emplace_back("X-Good", "b");
    ASSERT_TRUE(exchange(request).ok());
    const auto received = server.requests().at(0);
    EXPECT_FALSE(received.header("X-Injected"));
    EXPECT_FALSE(received.header("X-Evil"));
    // The well-formed header next to it is still sent.
    EXPECT_EQ(received.header("X-Good"), "b");
}

TEST_F(CurlHttpClientTest, DestroyingTheClientEndsExchangesAndReleasesWaiters) {
    // Every request hangs, so both exchanges are still open when the client goes.
    server.setDefaultReply(ScriptedReply::of(Kind::Hang));
    bool called = false;
    auto task = client->start(post("/"), [&](HttpResult) { called = true; });
    // This thread blocks in startAndWait until client.reset() releases it; the join below would
    // hang otherwise.
    std::thread background([&] { client->startAndWait(post("/"), [&](HttpResult) { called = true; }); });
    ASSERT_TRUE(server.waitForRequests(2));
    client.reset();
    background.join();
    loop->runUntilIdle();
    // Neither the started task nor the waiting call reaches its completion.
    EXPECT_FALSE(called);
}

// A caller that keeps its task, with a completion that keeps the caller: when
// the client goes away mid-exchange, that circle must not outlive it.
TEST_F(CurlHttpClientTest, DestroyingTheClientLetsGoOfTheHandlersOfUnfinishedExchanges) {
    server.setDefaultReply(ScriptedReply::of(Kind::Hang));
    struct Caller {
        base::Cancellable task;
    };
    std::weak_ptr<Caller> first;
    std::weak_ptr<Caller> second;
    for (auto* watch : {&first, &second}) {
        auto caller = std::make_shared<Caller>();
        // Each caller holds its task, and both handlers hold the caller: a reference cycle that
        // only the client can break by dropping the handlers.
        caller->task = client->start(
            post("/"), [caller](HttpResult) {}, [caller](std::uint64_t, std::uint64_t) {});
        *watch = caller;
    }
    ASSERT_TRUE(server.waitForRequests(2));
    // The cycle keeps the caller alive while the exchange hangs.
    EXPECT_FALSE(first.expired());
    client.reset();
    loop->runUntilIdle();
    EXPECT_TRUE(first.expired());
    // Both callers are freed once the client is destroyed and the loop has run.
    EXPECT_TRUE(second.expired());
}

TEST(CurlErrorMappingTest, CurlCodesMapToUrlErrors) {
    struct Case {
        CURLcode curl;
        long osErrno;
        int code;
    };
    // The errno narrows CURLE_COULDNT_CONNECT: refused means the host answered, while an
    // unreachable or downed network means no connectivity. Unlisted codes such as out-of-memory
    // map to kUnknown.
    const Case cases[] = {
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, url_error::kCannotConnectToHost},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, url_error::kNotConnectedToInternet},
        {CURLE_COULDNT_CONNECT, ENETDOWN, url_error::kNotConnectedToInternet},
        {CURLE_COULDNT_RESOLVE_HOST, 0, url_error::kCannotFindHost},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, url_error::kDnsLookupFailed},
        {CURLE_OPERATION_TIMEDOUT, 0, url_error::kTimedOut},
        {CURLE_GOT_NOTHING, 0, url_error::kNetworkConnectionLost},
        {CURLE_RECV_ERROR, 0, url_error::kNetworkConnectionLost},
        {CURLE_PARTIAL_FILE, 0, url_error::kNetworkConnectionLost},
        {CURLE_WEIRD_SERVER_REPLY, 0, url_error::kBadServerResponse},
        {CURLE_PEER_FAILED_VERIFICATION, 0, url_error::kServerCertificateUntrusted},
        {CURLE_SSL_CONNECT_ERROR, 0, url_error::kSecureConnectionFailed},
        {CURLE_TOO_MANY_REDIRECTS, 0, url_error::kTooManyRedirects},
        {CURLE_OUT_OF_MEMORY, 0, url_error::kUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlErrorForCurlCode(c.curl, c.osErrno), c.code) << curl_easy_strerror(c.curl);
    }
}

TEST(CurlHttpClientOptionsTest, SettingsAndTheirDefaults) {
    base::Settings settings;
    CurlHttpClient::Options defaults = CurlHttpClient::Options::fromSettings(settings);
    // With no settings the defaults are a 60 s timeout, a 15 s connect timeout and no extra CA
    // file.
    EXPECT_EQ(defaults.timeout.count(), 60);
    EXPECT_EQ(defaults.connectTimeout.count(), 15);
    EXPECT_EQ(defaults.extraCaFile, "");

    settings.set("http.timeoutSeconds", "2.5");
    settings.set("http.connectTimeoutSeconds", "soon");
    settings.set("http.caFile", "/etc/ridenear/ca.pem");
    base::ScopedLogCapture logs;
    CurlHttpClient::Options read = CurlHttpClient::Options::fromSettings(settings);
    // Fractional seconds are accepted.
    EXPECT_EQ(read.timeout.count(), 2.5);
    // An unparseable value falls back to the default and is logged under its setting name.
    EXPECT_EQ(read.connectTimeout.count(), 15);
    EXPECT_TRUE(logs.contains("http.connectTimeoutSeconds"));
    EXPECT_EQ(read.extraCaFile, "/etc/ridenear/ca.pem");
}

}  // namespace
}  // namespace ridenear::platform::native
