// The HTTP side of the service: envelope shape, routing, limits, keep-alive,
// start-up rules and a graceful stop.

#include <gtest/gtest.h>

#include "ServiceHarness.h"
#include "support/TempDir.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

TEST(ServiceServer, EnvelopeHasTheFourKeysOnSuccessAndOnError) {
    ServiceFixture service;
    for (const auto& action : {std::string("getlanguages"), std::string("nosuchaction")}) {
        auto envelope = service.call(action);
        for (const char* key : {"result", "errorCode", "errorMessage", "alert"}) {
            EXPECT_TRUE(envelope.contains(key)) << action << " lacks " << key;
        }
    }
    auto ok = service.call("getlanguages");
    EXPECT_EQ(errorCode(ok), 0);
    EXPECT_TRUE(ok.at("errorMessage").is_null());
    ASSERT_TRUE(ok.at("result").is_array());
    EXPECT_EQ(ok.at("result").as_array().at(0).as_object().at("Code"), "en");

    auto unknown = service.call("nosuchaction");
    EXPECT_EQ(errorCode(unknown), 10001);
    EXPECT_TRUE(unknown.at("result").is_null());
    EXPECT_TRUE(unknown.at("errorMessage").is_string());
}

TEST(ServiceServer, RoutesOtherRequestsWithPlainHttpStatuses) {
    ServiceFixture service;
    auto port = service.process().port();
    EXPECT_EQ(httpRequest(port, "GET", "/v1/?getlanguages").status, 405);
    EXPECT_EQ(httpRequest(port, "GET", "/nowhere").status, 404);
    EXPECT_EQ(httpRequest(port, "GET", "/pictures/../ridenear.sqlite").status, 404);
    EXPECT_EQ(httpRequest(port, "GET", "/pictures/%2e%2e%2fridenear.sqlite").status, 404);
    EXPECT_EQ(httpRequest(port, "GET", "/pictures/0123456789abcdef0123456789abcdef.png").status, 404);
    EXPECT_EQ(httpRequest(port, "GET", "/").status, 200);
}

TEST(ServiceServer, MalformedBodiesAreRefusedInTheEnvelope) {
    ServiceFixture service;
    auto port = service.process().port();
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
    };
    const Case cases[] = {
        {"broken percent escape", "application/x-www-form-urlencoded", "lat=%zz&lon=1"},
        {"truncated escape", "application/x-www-form-urlencoded", "lat=1%2"},
        {"unsupported type", "application/json", "{\"lat\":1}"},
        {"multipart without boundary", "multipart/form-data", "--x\r\n"},
        {"multipart cut short", "multipart/form-data; boundary=abc",
         "--abc\r\nContent-Disposition: form-data; name=\"lat\"\r\n\r\n1"},
    };
    for (const auto& c : cases) {
        auto r = httpRequest(port, "POST", "/v1/?getdriversbyradius", c.contentType, c.body);
        EXPECT_EQ(r.status, 200) << c.name;
        auto envelope = json::parse(r.body).as_object();
        EXPECT_EQ(errorCode(envelope), 10002) << c.name;
    }
}

TEST(ServiceServer, RefusesOversizedBodiesAndGarbage) {
    ServiceFixture service;
    auto port = service.process().port();
    std::string huge(9 * 1024 * 1024, 'a');
    auto r = httpRequest(port, "POST", "/v1/?getlanguages", "application/x-www-form-urlencoded", "x=" + huge);
    // The server may answer 413 or close while the body is still arriving.
    EXPECT_TRUE(r.status == 413 || r.status == 0) << r.status;

    std::string answer = rawExchange(port, "THIS IS NOT HTTP\r\n\r\n");
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 400", 0) == 0) << answer;

    // The service keeps serving afterwards.
    EXPECT_EQ(errorCode(service.call("getlanguages")), 0);
}

TEST(ServiceServer, KeepsTheConnectionOpenBetweenRequests) {
    ServiceFixture service;
    std::string body = "";
    std::string one = "POST /v1/?getlanguages HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    std::string two =
        "POST /v1/?getlanguages HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::string answer = rawExchange(service.process().port(), one + two);
    std::size_t first = answer.find("HTTP/1.1 200");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(answer.find("HTTP/1.1 200", first + 1), std::string::npos) << answer;
}

TEST(ServiceServer, AnswersExpectContinueBeforeTheBody) {
    ServiceFixture service;
    std::string body = "lat=1&lon=2&radius=5";
    std::string request =
        "POST /v1/?getdriversbyradius HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string answer = rawExchange(service.process().port(), request);
    EXPECT_EQ(answer.rfind("HTTP/1.1 100 Continue", 0), 0u) << answer;
    EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
}

TEST(ServiceServer, StopsCleanlyOnSigterm) {
    ServiceFixture service;
    EXPECT_EQ(errorCode(service.call("getlanguages")), 0);
    EXPECT_EQ(service.process().terminate(), 0);
}

TEST(ServiceServer, LogsOneLineARequestWithoutSecrets) {
    ServiceFixture service;
    std::string key = service.signUp("logcheck", "secret password 1");
    service.call("getuserself", {{"authkey", key}});
    service.call("login", {{"username", "logcheck"}, {"password", "wrong password 2"}});
    service.process().terminate();
    std::string log = ridenear::test::readFile(service.logFile());
    EXPECT_NE(log.find("POST /v1/ login"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /v1/ getuserself"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret password"), std::string::npos);
    EXPECT_EQ(log.find("wrong password"), std::string::npos);
    EXPECT_EQ(log.find(key), std::string::npos);
}

TEST(ServiceServer, RefusesToListenBeyondLoopbackUnlessTold) {
    ridenear::test::TempDir dir;
    std::string out;
    int status = runBinary({"--data", (dir / "d").string(), "--listen", "0.0.0.0:0"}, "", &out);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out.find("listening"), std::string::npos);
}

TEST(ServiceServer, RefusesBadCommandLines) {
    ridenear::test::TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "127.0.0.1:0"},                                      // no data dir
        {"--data", (dir / "d").string(), "--listen", "127.0.0.1:99999"},  // bad port
        {"--data", (dir / "d").string(), "--password-cost", "none"},      // unknown cost
        {"seed", "--data", (dir / "d").string(), "--near", "north"},      // bad position
        {"user", "add", "x", "--data", (dir / "d").string()},             // name too short
        {"frobnicate", "--data", (dir / "d").string()},                   // unknown command
    };
    for (const auto& args : cases) {
        EXPECT_EQ(runBinary(args, ""), 2) << args.front();
    }
}

}  // namespace
}  // namespace ridenear::service::test
