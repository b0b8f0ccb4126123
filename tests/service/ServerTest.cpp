// The HTTP side of the service: envelope shape, routing, limits, keep-alive,
// start-up rules and a graceful stop.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServiceHarness.h"
#include "service/Seed.h"
#include "support/TempDir.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

// Asks for one known action and one unknown action and checks that both answers carry the same
// four envelope keys; the success has error code 0, a null message and an array result whose first
// language is "en".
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
    // at(0) throws on an empty array, which fails the test instead of reading past the end.
    EXPECT_EQ(ok.at("result").as_array().at(0).as_object().at("Code"), "en");

    auto unknown = service.call("nosuchaction");
    // An unknown action is answered in the envelope with code 10001, a null result and a text
    // message.
    EXPECT_EQ(errorCode(unknown), 10001);
    EXPECT_TRUE(unknown.at("result").is_null());
    EXPECT_TRUE(unknown.at("errorMessage").is_string());
}

// Anything outside the POST actions gets a plain HTTP status, not an envelope: version 1 over GET
// gets 405, and picture paths that climb out of the directory, plain or percent-encoded, get the
// same 404 as a well-formed picture name that does not exist.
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

// Bodies that cannot be decoded still get HTTP 200, with code 10002 in the envelope.
TEST(ServiceServer, MalformedBodiesAreRefusedInTheEnvelope) {
    ServiceFixture service;
    auto port = service.process().port();
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
    };
    // Bad percent escapes, a type the form reader does not take, and multipart bodies with no
    // boundary or cut off before their closing boundary.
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
        // json::parse throws on a body that is not JSON, which ends the test with that case's
        // error.
        auto envelope = json::parse(r.body).as_object();
        EXPECT_EQ(errorCode(envelope), 10002) << c.name;
    }
}

TEST(ServiceServer, RefusesOversizedBodiesAndGarbage) {
    ServiceFixture service;
    auto port = service.process().port();
    // 9 MiB is 9,437,184 bytes, plus the two characters of "x=" in front.
    std::string huge(9 * 1024 * 1024, 'a');
    auto r = httpRequest(port, "POST", "/v1/?getlanguages", "application/x-www-form-urlencoded", "x=" + huge);
    // The server may answer 413 or close while the body is still arriving.
    EXPECT_TRUE(r.status == 413 || r.status == 0) << r.status;

    std::string answer = rawExchange(port, "THIS IS NOT HTTP\r\n\r\n");
    // Either the connection closes with no answer, or the answer starts with a 400 status line.
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 400", 0) == 0) << answer;

    // The service keeps serving afterwards.
    EXPECT_EQ(errorCode(service.call("getlanguages")), 0);
}

// Two requests are written back to back on one connection; the second asks the server to close, so
// the exchange ends after its answer.
TEST(ServiceServer, KeepsTheConnectionOpenBetweenRequests) {
    ServiceFixture service;
    std::string body = "";
    std::string one = "POST /v1/?getlanguages HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    std::string two =
        "POST /v1/?getlanguages HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::string answer = rawExchange(service.process().port(), one + two);
    // Finding a second 200 status line after the first shows that both requests were answered on
    // the same connection.
    std::size_t first = answer.find("HTTP/1.1 200");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(answer.find("HTTP/1.1 200", first + 1), std::string::npos) << answer;
}

// The body is sent together with the headers, without waiting, and the answer must still start
// with the interim 100 Continue before the final 200.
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

// One request is served first; then terminate() must report exit status 0.
TEST(ServiceServer, StopsCleanlyOnSigterm) {
    ServiceFixture service;
    EXPECT_EQ(errorCode(service.call("getlanguages")), 0);
    EXPECT_EQ(service.process().terminate(), 0);
}

// After a login and an action, the log holds one line for each request, naming the method, path
// and action, and neither password nor the session key appears in it.
TEST(ServiceServer, LogsOneLineARequestWithoutSecrets) {
    ServiceFixture service;
    std::string key = service.signUp("logcheck", "secret password 1");
    service.call("getuserself", {{"authkey", key}});
    service.call("login", {{"username", "logcheck"}, {"password", "wrong password 2"}});
    // The process is stopped before the log is read, so the log file holds everything the process
    // wrote.
    service.process().terminate();
    std::string log = ridenear::test::readFile(service.logFile());
    EXPECT_NE(log.find("POST /v1/ login"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /v1/ getuserself"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret password"), std::string::npos);
    EXPECT_EQ(log.find("wrong password"), std::string::npos);
    EXPECT_EQ(log.find(key), std::string::npos);
}

// Listening on every interface without being told to is refused with exit status 2, and the
// service never reports that it is listening.
TEST(ServiceServer, RefusesToListenBeyondLoopbackUnlessTold) {
    ridenear::test::TempDir dir;
    std::string out;
    int status = runBinary({"--data", (dir / "d").string(), "--listen", "0.0.0.0:0"}, "", &out);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out.find("listening"), std::string::npos);
}

// Each of these command lines must exit with status 2; the first argument names the case when one
// does not.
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

// Every kind of answer, from actions, resources, client errors, unknown paths, missing pictures
// and the social path, carries X-Content-Type-Options: nosniff.
TEST(ServiceServer, NoAnswerIsToBeSniffedForAnotherType) {
    ServiceFixture service;
    const unsigned short port = service.process().port();
    std::string key = service.signUp("sniffer");
    std::vector<std::pair<std::string, HttpResult>> answers = {
        {"action", httpRequest(port, "POST", "/v1/?getlanguages", "application/x-www-form-urlencoded", "")},
        {"resource", httpRequest(port, "GET", "/v2/currencies")},
        {"client error", httpRequest(port, "GET", "/v2/nothing/here")},
        {"unknown path", httpRequest(port, "GET", "/nothing")},
        {"picture missing", httpRequest(port, "GET", "/pictures/0123456789abcdef0123456789abcdef.png")},
        {"social", httpRequest(port, "GET", "/social/device")},
    };
    for (auto& [name, r] : answers) {
        // A status of 0 would leave the header check below without meaning, so each case must
        // first have been answered.
        EXPECT_NE(r.status, 0) << name;
        EXPECT_EQ(r.headers["x-content-type-options"], "nosniff") << name;
    }
    // Also on a request the server refuses before any handler sees it, and
    // on an event stream.
    std::string refused =
        rawExchange(port, "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n");
    // A single 20,000-character header is refused with 431 before any handler sees the request,
    // and that answer carries nosniff too.
    EXPECT_EQ(refused.rfind("HTTP/1.1 431", 0), 0u) << refused;
    EXPECT_NE(refused.find("X-Content-Type-Options: nosniff"), std::string::npos) << refused;
    // Registers the hex token "abcd" for this user, since the stream request below names that
    // token.
    HttpResult reg = httpRequest(port, "POST", "/v2/push/apple", "application/x-www-form-urlencoded",
                                 "DeviceToken=abcd", {{"Authorization", "Token token=\"" + key + "\""}});
    ASSERT_EQ(reg.status, 201);
    // A raw socket is used because the event stream stays open; only its response head is read,
    // and then the socket is closed.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string request = "GET /push/stream?token=abcd HTTP/1.1\r\nHost: x\r\nAuthorization: Token token=\"" +
                          key + "\"\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string head;
    char buf[4096];
    // Reads until the blank line that ends the headers, or until the server stops sending.
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_NE(head.find("X-Content-Type-Options: nosniff"), std::string::npos) << head;
}

// The search resumes one character after each match, so overlapping matches count; for example
// "aa" occurs 3 times in "aaaa".
std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// A loopback connection kept open by the test.
int openConnection(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If socket() itself failed, fd is already -1, the connect is skipped, and -1 is returned
    // after a setsockopt that fails.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // A 60-second receive timeout makes a stalled server end a recv with an error instead of
    // hanging the test.
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// One request on a kept connection; the answer's status line and body.
std::string exchangeOn(int fd, const std::string& request) {
    // A partial send counts as failure and gives an empty answer.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    std::string in;
    char buf[65536];
    for (;;) {
        // The answer is complete once the headers have ended and Content-Length bytes have
        // followed; for example, headers ending at offset 100 with a length of 20 need 124 bytes.
        // With no Content-Length, the body is taken as empty.
        auto end = in.find("\r\n\r\n");
        if (end != std::string::npos) {
            auto at = in.find("Content-Length: ");
            std::size_t length = at == std::string::npos ? 0 : std::stoul(in.substr(at + 16));
            if (in.size() >= end + 4 + length)
                return in;
        }
        // On a close or a timeout, whatever has arrived so far is returned.
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return in;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

// Caps the service at 128 descriptors and then opens more idle connections than that, checking
// that a busy client is still served, including operations that open files.
TEST(ServiceServer, IdleClientsBeyondTheDescriptorLimitLeaveTheServiceWorking) {
    // The service may open 128 descriptors at most; it says how many
    // connections it serves at once below that.
    ServiceFixture service({}, 128);
    const unsigned short port = service.process().port();
    std::string key = service.signUp("busy");

    // A connection of a client that keeps working...
    int worker = openConnection(port);
    ASSERT_GE(worker, 0);
    const std::string ping = "GET /v2/test/ping HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(exchangeOn(worker, ping).rfind("HTTP/1.1 200", 0), 0u);
    // ...and more idle clients than the service has descriptors.
    std::vector<int> idle;
    // 160 idle connections, more than the 128 descriptors the service may open.
    for (int i = 0; i < 160; ++i) {
        int fd = openConnection(port);
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    // The working client can still store a picture (a new file) and read
    // its copies (more files).
    Multipart upload = multipart({{"authkey", key}}, "file", drawDemoPicture(0, 3, "FD"));
    std::string stored = exchangeOn(
        worker, "POST /v1/?updateprofilepicture HTTP/1.1\r\nHost: x\r\nContent-Type: " + upload.contentType +
                    "\r\nContent-Length: " + std::to_string(upload.body.size()) + "\r\n\r\n" + upload.body);
    ASSERT_EQ(stored.rfind("HTTP/1.1 200", 0), 0u) << stored;
    EXPECT_NE(stored.find("\"errorCode\":0"), std::string::npos) << stored;
    auto at = stored.find("/pictures/");
    ASSERT_NE(at, std::string::npos);
    // The picture path runs from /pictures/ to the closing quote of its JSON string.
    std::string picture = stored.substr(at, stored.find('"', at) - at);
    // Asking for a scaled copy makes the service open more files while the idle clients are still
    // connected.
    std::string copy = exchangeOn(worker, "GET " + picture + "?w=64&h=64 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(copy.rfind("HTTP/1.1 200", 0), 0u) << copy;

    // Once the idle clients go, new ones are served again.
    for (int fd : idle)
        ::close(fd);
    ::close(worker);
    EXPECT_EQ(httpRequest(port, "GET", "/v2/test/ping").status, 200);
    service.process().terminate();
    // It waited for connections to close instead of failing to accept
    // them over and over.
    std::string log = ridenear::test::readFile(service.logFile());
    // "serving at most " is 16 characters long, so stoi reads the number that follows it; that
    // number must lie strictly between 8 and 128.
    auto said = log.find("serving at most ");
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_NE(log.find("(descriptor limit 128)"), std::string::npos) << log;
    const int cap = std::stoi(log.substr(said + 16));
    EXPECT_GT(cap, 8);
    EXPECT_LT(cap, 128);
    EXPECT_NE(log.find("new ones wait until one closes"), std::string::npos);
    // At most two accept failures show up in the log.
    EXPECT_LE(countOf(log, "accepting a connection failed"), 2u);
}

// Lowers the running service's descriptor limit below what it counted on at start-up, so accept()
// fails, and checks that it waits between tries rather than looping.
TEST(ServiceServer, RunningOutOfDescriptorsWhileAcceptingMakesItWaitNotSpin) {
    ServiceFixture service;
    const unsigned short port = service.process().port();
    int worker = openConnection(port);
    ASSERT_GE(worker, 0);
    const std::string ping = "GET /v2/test/ping HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(exchangeOn(worker, ping).rfind("HTTP/1.1 200", 0), 0u);
    // The limit drops below what the service counted on when it started, so
    // accepting fails for want of descriptors.
    rlimit low{64, 64};
    // prlimit sets both the soft and the hard limit of the already-running service process to 64.
    ASSERT_EQ(::prlimit(service.process().pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        int fd = openConnection(port);
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    // The service says so once it gets there (waited for, not timed).
    const std::string failed = "accepting a connection failed";
    std::string log;
    // Checks the log every 10 ms, up to 3000 times (about 30 seconds), until the failure line
    // appears.
    for (int i = 0; i < 3000 && log.find(failed) == std::string::npos; ++i) {
        ::poll(nullptr, 0, 10);
        log = ridenear::test::readFile(service.logFile());
    }
    ASSERT_NE(log.find(failed), std::string::npos) << log;
    // It still answers on the connection it has...
    EXPECT_EQ(exchangeOn(worker, ping).rfind("HTTP/1.1 200", 0), 0u);
    // ...and new ones once descriptors are free again.
    for (int fd : idle)
        ::close(fd);
    ::close(worker);
    EXPECT_EQ(httpRequest(port, "GET", "/v2/test/ping").status, 200);
    service.process().terminate();
    // It waited between tries instead of trying again at once: the failure
    // is reported a few times at most, not on every try.
    EXPECT_LE(countOf(ridenear::test::readFile(service.logFile()), failed), 3u);
}

}  // namespace
}  // namespace ridenear::service::test
