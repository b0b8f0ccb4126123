#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ridenear::service {

// One HTTP request as the service's handlers see it.
struct HttpRequest {
    std::string method;              // "GET", "POST", ...
    std::string path;                // the target before '?', not decoded
    std::string query;               // the target after '?', not decoded
    std::string contentType;         // the Content-Type header, as sent
    std::string authorization;       // the Authorization header, as sent (never logged)
    bool authorizationSent = false;  // the header was there, even if empty
    std::string lastEventId;         // the Last-Event-ID header of a reconnecting event stream
    std::string idempotencyKey;      // the Idempotency-Key header of a request safe to repeat
    std::string body;
    std::string peer;  // client address, for throttling and logs
};

// The open end of a server-sent event stream to one client. The server owns
// the connection; the service may write from any thread.
class EventSink {
  public:
    virtual ~EventSink() = default;
    // Queues bytes already in event-stream form; false once the client is
    // gone (then nothing was queued).
    virtual bool send(std::string bytes) = 0;
    virtual bool isOpen() const = 0;
    // Ends the stream: what is queued still goes out, then the connection
    // closes. Safe from any thread, and more than once.
    virtual void close() = 0;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // What the request log shows after the method and path (never a secret).
    std::string logNote;
    // When set, the answer is an event stream: the status line and headers
    // go out without a length, the connection stays open until either side
    // closes it, and this is called with the stream's sink.
    std::function<void(std::shared_ptr<EventSink>)> openStream;
    // When set, the answer is made by this on one of the server's background
    // threads (slow work such as scaling a picture), so that the threads
    // answering ordinary requests are never held up by it. The answer it
    // returns is sent as it is.
    std::function<HttpResponse()> deferred;
};

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    int threads = 4;
    std::size_t maxBodyBytes = 8 * 1024 * 1024;
    std::size_t maxHeaderBytes = 16 * 1024;
    int readTimeoutSeconds = 30;
    bool logRequests = true;
    // Connections open at once; further clients wait in the listen queue
    // until one closes. 0: as many as the descriptor limit allows (see
    // connectionBudget).
    std::size_t maxConnections = 0;
    // Threads for deferred answers (run at a lower priority), and how many
    // such answers may wait for them before further ones get 503.
    int backgroundThreads = 1;
    std::size_t maxQueuedBackground = 64;
};

// Raises the soft limit of open descriptors to the hard one and returns how
// many connections fit below it, leaving room for the descriptors the
// process has open now and those its work opens meanwhile (database
// connections, picture files). `limit` receives the descriptor limit.
std::size_t connectionBudget(std::size_t& limit);

// An HTTP/1.1 server with keep-alive on a small pool of threads. Handlers run
// on the pool's threads and may block briefly (database work).
class HttpServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpServer(HttpServerOptions options, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts listening; returns the port actually bound. Throws
    // std::runtime_error when the address cannot be used.
    unsigned short listen();
    // Serves until SIGINT/SIGTERM or stop(), then lets requests in progress
    // finish and returns.
    void run();
    // Asks a running server to stop; safe from any thread.
    void stop();

    struct Impl;  // defined with the connections in the .cpp

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ridenear::service
