#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ridenear::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// What the scripted server does with the next request.
struct ScriptedReply {
    enum class Kind {
        Answer,             // status, headers and body
        CloseBeforeAnswer,  // reads the request, then closes the connection
        CloseMidBody,       // announces the full length, sends half, closes
        NeverEndingChunks,  // a chunked answer that never ends
        Hang,               // never answers (until the server stops)
    };
    Kind kind = Kind::Answer;
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    Fields headers;
    // Waited before answering.
    std::chrono::milliseconds delay{0};

    static ScriptedReply json(std::string body, int status = 200) {
        ScriptedReply reply;
        reply.body = std::move(body);
        reply.status = status;
        return reply;
    }
    static ScriptedReply of(Kind kind) {
        ScriptedReply reply;
        reply.kind = kind;
        return reply;
    }
};

// One part of a multipart/form-data body.
struct ReceivedPart {
    std::string name;
    std::optional<std::string> fileName;
    std::optional<std::string> contentType;
    std::string data;
};

// A request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;  // without the "?"
    Fields headers;
    std::string body;

    std::optional<std::string> header(const std::string& name) const;
    // The fields of an application/x-www-form-urlencoded body, decoded, in order.
    Fields formFields() const;
    // The parts of a multipart/form-data body, in order; empty when the body
    // is not multipart or is malformed.
    std::vector<ReceivedPart> parts() const;
};

// A tiny HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for tests of
// HTTP clients over real sockets. Each request takes the next scripted reply
// (or the default reply when none is queued). Connections are kept alive.
class ScriptedHttpServer {
  public:
    ScriptedHttpServer();
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;

    void enqueue(ScriptedReply reply);
    void setDefaultReply(ScriptedReply reply);
    // Answers by request: a router's reply wins over the queue and the
    // default; none leaves the request to them. It runs on the connection's
    // own thread once the request is recorded, so it may wait (for a test to
    // let an answer go) without holding up other connections; a router that
    // waits must stop waiting before the server stops.
    using Router = std::function<std::optional<ScriptedReply>(const ReceivedRequest&)>;
    void setRouter(Router router);

    std::vector<ReceivedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits (in real time, up to `bound`) until `count` requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
    std::size_t connectionsAccepted() const;
    // Connections that have ended, by either side; waits (in real time, up
    // to `bound`) until `count` have. A hanging answer ends when the client
    // closes its side.
    std::size_t connectionsClosed() const;
    bool waitForConnectionsClosed(std::size_t count,
                                  std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

    // Stops accepting, closes every connection and joins the threads.
    void stop();

  private:
    void acceptLoop();
    void serve(int fd);
    bool readRequest(int fd, std::string& buffer, ReceivedRequest& out);
    ScriptedReply nextReply();
    bool stopping() const;

    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<ScriptedReply> queue_;
    ScriptedReply defaultReply_ = ScriptedReply::json(R"({"errorCode":0})");
    Router router_;
    std::vector<ReceivedRequest> received_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::size_t accepted_ = 0;
    std::size_t closed_ = 0;
    bool stopping_ = false;
    std::thread acceptor_;
};

// Percent-decoding of a form value ("+" is a space).
std::string formDecode(const std::string& text);

// A port on loopback on which nobody listens (bound for a moment, then
// released), for trying connections that are refused.
std::uint16_t closedPort();
// "http://127.0.0.1:<closed port>" followed by `path`.
std::string closedUrl(const std::string& path);

}  // namespace ridenear::test
