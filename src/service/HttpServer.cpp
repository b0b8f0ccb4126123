/*
 * Runs an HTTP/1.1 server on Boost.Asio and Beast. An acceptor on one strand hands each accepted
 * socket to a Connection with a strand of its own; the Connection reads a request, passes it to
 * the handler and writes the answer, then loops while keep-alive holds. A handler's answer is sent
 * at once, handed to a separate background io_context whose lower-priority threads build it, or
 * opened as an event stream that any thread feeds through a Sink. Impl holds the shared state:
 * atomic counters of open connections and queued background jobs, a pause flag for accepting at
 * the connection limit, and a weak list of connections that doStop walks. listen must precede run;
 * stop() or SIGINT/SIGTERM leads to doStop, which closes the acceptor so run returns once the
 * remaining work ends.
 */
#include "service/HttpServer.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace ridenear::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {
class Connection;
}

struct HttpServer::Impl {
    // The io_context gets the thread count, at least 1, as its concurrency hint. The acceptor, the
    // signal set and the accept timer share one strand, so their handlers never overlap each other
    // or doStop. The work guard keeps background.run() from returning while no deferred job is
    // queued; run() releases it once the request threads have finished.
    Impl(HttpServerOptions o, Handler h)
        : options(std::move(o)),
          handler(std::move(h)),
          ioc(options.threads > 0 ? options.threads : 1),
          strand(asio::make_strand(ioc)),
          acceptor(strand),
          signals(strand, SIGINT, SIGTERM),
          acceptTimer(strand),
          backgroundWork(asio::make_work_guard(background)) {
        // Zero asks for a limit derived from the process's descriptor limit; the limit itself,
        // written to the local, is not kept.
        if (options.maxConnections == 0) {
            std::size_t limit = 0;
            options.maxConnections = connectionBudget(limit);
        }
    }

    void doAccept();
    // After a connection was accepted: accept the next one, unless the
    // connection limit is reached.
    void acceptNext();
    // Called from each Connection's constructor and matched by connectionClosed in its destructor,
    // so the count is of Connection objects alive, whatever state their sockets are in.
    void connectionOpened() { ++openConnections; }
    void connectionClosed();
    void doStop();
    void track(const std::shared_ptr<Connection>& c);
    void logLine(const std::string& line);
    // At most one line per `every` for one kind of trouble.
    void logNow(std::chrono::steady_clock::time_point& last, const std::string& line,
                std::chrono::seconds every = std::chrono::seconds(10));

    // Declared first: connections still alive while the members below are
    // destroyed only read them.
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> openConnections{0};
    // Set when acceptNext stopped accepting at the limit. Whichever caller exchanges it back to
    // false restarts accepting, so a pause ends with a single new doAccept.
    std::atomic<bool> acceptPaused{false};
    // Deferred jobs posted to the background context that no background thread has started yet;
    // defer compares it with maxQueuedBackground.
    std::atomic<std::size_t> queuedBackground{0};

    HttpServerOptions options;
    Handler handler;
    asio::io_context ioc;
    asio::strand<asio::io_context::executor_type> strand;  // the acceptor's and the signals' operations
    tcp::acceptor acceptor;
    asio::signal_set signals;
    asio::steady_timer acceptTimer;
    // Zero after a successful accept. Each failure doubles it, clamped to 10 ms..1 s: 0 becomes
    // 10, then 20, 40 and so on up to 640, then 1000 ms from there on.
    std::chrono::milliseconds acceptBackoff{0};
    // A default time_point means nothing has been logged yet, so logNow always prints the first
    // message of its kind.
    std::chrono::steady_clock::time_point lastAcceptLog{};
    std::chrono::steady_clock::time_point lastLimitLog{};
    // Deferred answers run here, on threads of their own.
    asio::io_context background;
    asio::executor_work_guard<asio::io_context::executor_type> backgroundWork;
    std::mutex mutex;  // guards connections
    // Weak, so the list never keeps a connection alive; doStop locks the ones still there.
    std::vector<std::weak_ptr<Connection>> connections;
    std::mutex logMutex;
};

namespace {

// Keeps only visible ASCII (0x21 to 0x7e); spaces, control bytes and non-ASCII bytes become '?',
// so a logged value stays on one line. Longer text is cut: a 100-byte path logs as its first 80
// bytes followed by "...".
std::string safeForLog(std::string_view text, std::size_t max = 80) {
    std::string out;
    for (char c : text.substr(0, std::min(text.size(), max))) {
        auto u = static_cast<unsigned char>(c);
        out += (u >= 0x21 && u < 0x7f) ? c : '?';
    }
    if (text.size() > max)
        out += "...";
    return out;
}

// Kept alive only by the shared_ptrs its pending handlers capture; when the last handler finishes
// the object is destroyed, which calls connectionClosed. Its socket was accepted onto a new
// strand, so all handlers of one connection run one at a time.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    // peer_ stays "-" when the remote endpoint cannot be read, for example when the client has
    // already gone.
    Connection(tcp::socket socket, HttpServer::Impl& server) : stream_(std::move(socket)), server_(server) {
        server_.connectionOpened();
        error_code ec;
        auto endpoint = stream_.socket().remote_endpoint(ec);
        if (!ec)
            peer_ = endpoint.address().to_string();
    }

    ~Connection() { server_.connectionClosed(); }

    void start() {
        // The first read starts on the connection's strand, like every later operation on stream_.
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->doRead(); });
    }

    // Called when the server stops: a connection waiting for its next request
    // is closed now; one that is busy closes after its answer.
    void stopWhenIdle() {
        // Runs on the strand so idle_ is read in step with doRead and onHeader. Cancelling a
        // waiting header read completes it with operation_aborted, which onReadError turns into
        // close(); a busy connection is left to respond, which drops keep-alive once stopping is
        // set.
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            if (self->idle_)
                self->stream_.cancel();
        });
    }

  private:
    // Each request gets a fresh parser, since one Beast parser reads one message. The one deadline
    // set here covers the whole request: header, an optional 100 Continue and body.
    void doRead() {
        if (server_.stopping)
            return close();
        // Idle means waiting for a request to begin; only then does stopWhenIdle cut the
        // connection.
        idle_ = true;
        parser_.emplace();
        parser_->body_limit(server_.options.maxBodyBytes);
        parser_->header_limit(static_cast<std::uint32_t>(server_.options.maxHeaderBytes));
        stream_.expires_after(std::chrono::seconds(server_.options.readTimeoutSeconds));
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(error_code ec) {
        if (ec)
            return onReadError(ec);
        idle_ = false;
        auto& req = parser_->get();
        // Only the header has been read, so a client that waits for 100 Continue can be told to
        // send its body; cont lives in the handler until that write completes.
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            auto cont =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
            http::async_write(stream_, *cont, [self = shared_from_this(), cont](error_code wec, std::size_t) {
                if (wec)
                    return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code ec, std::size_t) { self->onRead(ec); });
    }

    // Oversized requests get 413 or 431 and a closing answer; a closed, reset, timed-out or
    // cancelled connection, or one still idle, closes without an answer.
    void onReadError(error_code ec) {
        if (ec == http::error::body_limit)
            return sendError(http::status::payload_too_large, "request too large");
        if (ec == http::error::header_limit) {
            return sendError(http::status::request_header_fields_too_large, "request header too large");
        }
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
            ec == asio::error::eof || idle_) {
            return close();
        }
        sendError(http::status::bad_request, "malformed request");
    }

    // Always a closing answer: keep-alive is off and write(false) closes after it. Method and path
    // log as "-" because the request was not read.
    void sendError(http::status status, const std::string& text) {
        idle_ = false;
        res_ = {};
        res_.result(status);
        res_.version(11);
        res_.set(http::field::content_type, "text/plain; charset=utf-8");
        res_.set("X-Content-Type-Options", "nosniff");
        res_.body() = text + "\n";
        res_.keep_alive(false);
        res_.prepare_payload();
        log("-", "-", static_cast<int>(status), res_.body().size(), 0.0, "");
        write(false);
    }

    // A failed body read: 413 for an oversized body, a quiet close on timeout or cancel, 400 for
    // anything else.
    void onRead(error_code ec) {
        if (ec) {
            idle_ = false;
            if (ec == http::error::body_limit)
                return sendError(http::status::payload_too_large, "request too large");
            if (ec == beast::error::timeout || ec == asio::error::operation_aborted)
                return close();
            return sendError(http::status::bad_request, "malformed request");
        }
        auto started = std::chrono::steady_clock::now();
        auto& req = parser_->get();
        HttpRequest request;
        request.method = std::string(req.method_string());
        std::string_view target = req.target();
        // The target splits at the first '?': "/rides?near=1" gives path "/rides" and query
        // "near=1"; with no '?' the whole target is the path and the query stays empty.
        auto q = target.find('?');
        request.path = std::string(target.substr(0, q));
        if (q != std::string_view::npos)
            request.query = std::string(target.substr(q + 1));
        request.contentType = std::string(req[http::field::content_type]);
        // Distinguishes an empty Authorization header from none at all, since both yield an empty
        // string on the next line.
        request.authorizationSent = req.find(http::field::authorization) != req.end();
        request.authorization = std::string(req[http::field::authorization]);
        request.lastEventId = std::string(req["Last-Event-ID"]);
        request.idempotencyKey = std::string(req["Idempotency-Key"]);
        // The body leaves the parser here; respond still reads the parser's version, method and
        // keep-alive.
        request.body = std::move(req.body());
        request.peer = peer_;

        // An event stream takes precedence over a deferred answer when a handler sets both.
        HttpResponse response = handle(server_.handler, request);
        if (response.openStream)
            return startStream(request, std::move(response), started);
        if (response.deferred)
            return defer(std::move(request), std::move(response.deferred), started);
        respond(request, std::move(response), started);
    }

    // Only std::exception is caught; its message goes to the log note, never to the client, who
    // gets a plain 500.
    static HttpResponse handle(const std::function<HttpResponse(const HttpRequest&)>& handler,
                               const HttpRequest& request) {
        try {
            return handler(request);
        } catch (const std::exception& e) {
            HttpResponse response;
            response.status = 500;
            response.contentType = "text/plain; charset=utf-8";
            response.body = "internal error\n";
            response.logNote = std::string("internal error: ") + e.what();
            return response;
        }
    }

    // Runs slow work on a background thread and answers when it is done;
    // this connection reads nothing meanwhile.
    void defer(HttpRequest request, std::function<HttpResponse()> work,
               std::chrono::steady_clock::time_point started) {
        // Incrementing before the comparison means two connections cannot both take the last free
        // place. With the limit at 64 and 64 jobs waiting, the count becomes 65, is undone, and
        // the client gets 503 with Retry-After.
        if (++server_.queuedBackground > server_.options.maxQueuedBackground) {
            --server_.queuedBackground;
            HttpResponse busy;
            busy.status = 503;
            busy.contentType = "text/plain; charset=utf-8";
            busy.body = "busy, try again shortly\n";
            busy.headers.emplace_back("Retry-After", "2");
            busy.logNote = "(background work queue full)";
            return respond(request, std::move(busy), started);
        }
        // The guard keeps the server running until the answer is back.
        asio::post(server_.background, [self = shared_from_this(), request = std::move(request),
                                        work = std::move(work), started,
                                        guard = asio::make_work_guard(stream_.get_executor())]() mutable {
            // The job now runs, so it no longer counts against the queue limit.
            --self->server_.queuedBackground;
            // The job goes through handle as well, so an exception in it becomes a 500 answer.
            HttpResponse response = handle([&](const HttpRequest&) { return work(); }, request);
            response.deferred = nullptr;
            // The answer goes back to the connection's strand, the only place stream_, parser_ and
            // res_ are touched.
            auto executor = self->stream_.get_executor();
            asio::post(executor, [self, request = std::move(request), response = std::move(response), started,
                                  guard = std::move(guard)]() mutable {
                self->respond(request, std::move(response), started);
            });
        });
    }

    void respond(const HttpRequest& request, HttpResponse response,
                 std::chrono::steady_clock::time_point started) {
        auto& req = parser_->get();
        // Once the server is stopping every answer closes its connection, which is how busy
        // connections end after their answer.
        bool keepAlive = req.keep_alive() && !server_.stopping;
        res_ = {};
        res_.result(static_cast<unsigned>(response.status));
        res_.version(req.version());
        res_.set(http::field::server, "ridenear-service");
        res_.set(http::field::content_type, response.contentType);
        // No answer is ever to be taken for another type than it says.
        res_.set("X-Content-Type-Options", "nosniff");
        // Handler headers come after the defaults and replace any of the same name, Content-Type
        // and Server included.
        for (auto& [name, value] : response.headers)
            res_.set(name, value);
        res_.body() = std::move(response.body);
        res_.keep_alive(keepAlive);
        // For HEAD the length of the body a GET would have sent is kept and the body dropped, so
        // the log shows 0 bytes.
        if (req.method() == http::verb::head) {
            res_.content_length(res_.body().size());
            res_.body().clear();
        } else {
            res_.prepare_payload();
        }
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        log(request.method, request.path, response.status, res_.body().size(), ms, response.logNote);
        // The parser is no longer needed; doRead creates the next one.
        parser_.reset();
        write(keepAlive);
    }

    void write(bool keepAlive) {
        // The write gets the same time limit as a read; after it, a keep-alive connection waits
        // for its next request.
        stream_.expires_after(std::chrono::seconds(server_.options.readTimeoutSeconds));
        http::async_write(stream_, res_, [self = shared_from_this(), keepAlive](error_code ec, std::size_t) {
            if (ec || !keepAlive)
                return self->close();
            self->doRead();
        });
    }

    // ---- Event streams ----

    class Sink : public EventSink {
      public:
        // Holds the connection weakly, so a service that keeps the sink does not keep the
        // connection alive.
        explicit Sink(std::weak_ptr<Connection> c) : c_(std::move(c)) {}
        bool send(std::string bytes) override {
            if (!open_)
                return false;
            auto c = c_.lock();
            if (!c)
                return false;
            // Bytes are handed to the strand, since outbox_ is only touched there. true means they
            // were posted; queue still drops them if the stream ended meanwhile.
            asio::post(c->stream_.get_executor(),
                       [c, bytes = std::move(bytes)]() mutable { c->queue(std::move(bytes)); });
            return true;
        }
        bool isOpen() const override { return open_; }
        void close() override {
            // Only the first close posts finishStream; later calls find open_ already false.
            if (!open_.exchange(false))
                return;
            if (auto c = c_.lock())
                asio::post(c->stream_.get_executor(), [c] { c->finishStream(); });
        }
        // Public so endStream can mark the sink closed.
        std::atomic<bool> open_{true};

      private:
        std::weak_ptr<Connection> c_;
    };

    void startStream(const HttpRequest& request, HttpResponse response,
                     std::chrono::steady_clock::time_point started) {
        // Written by hand because an event stream has no Content-Length; Connection: close ensures
        // nothing follows the stream on this connection.
        std::string head = "HTTP/1.1 " + std::to_string(response.status) +
                           " OK\r\nServer: ridenear-service\r\nContent-Type: text/event-stream\r\n"
                           "Cache-Control: no-cache\r\nConnection: close\r\n"
                           "X-Content-Type-Options: nosniff\r\n";
        for (auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += "\r\n";
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        // Logged when the stream opens, with 0 bytes; what is sent later is not logged.
        log(request.method, request.path, response.status, 0, ms, response.logNote + " (stream)");
        parser_.reset();
        // A stream has no time limit; a waiting read notices when the client
        // goes away, and a stopping server cancels it like an idle wait.
        stream_.expires_never();
        // The stream's probe read counts as idle, so stopWhenIdle cancels it and the stream ends.
        idle_ = true;
        sink_ = std::make_shared<Sink>(weak_from_this());
        // When the server is already stopping the service never sees the sink, and its open_ is
        // set to false.
        if (server_.stopping)
            return endStream();
        // The service takes the stream before its head goes out (what it
        // sends meanwhile is queued after the head), so a client that has
        // the head knows the stream is in place.
        response.openStream(sink_);
        queue(std::move(head));
        // Any bytes from the client, its closing, or a cancel complete this read, and each ends
        // the stream; what is read is discarded.
        stream_.socket().async_read_some(
            asio::buffer(probe_),
            [self = shared_from_this()](error_code, std::size_t) { self->endStream(); });
    }

    void queue(std::string bytes) {
        // Bytes the service sent before it ended the stream still go out.
        if (!sink_ || streamEnded_)
            return;
        // Only one write is in flight at a time: with three sends, the first starts a write and
        // the other two wait, each completion starting the next.
        outbox_.push_back(std::move(bytes));
        if (outbox_.size() == 1)
            writeNext();
    }

    void writeNext() {
        asio::async_write(stream_.socket(), asio::buffer(outbox_.front()),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              // A failed write ends the stream; otherwise the sent piece leaves
                              // the outbox, and once the outbox is empty after finishStream the
                              // stream ends.
                              if (ec)
                                  return self->endStream();
                              self->outbox_.pop_front();
                              if (!self->outbox_.empty())
                                  self->writeNext();
                              else if (self->closing_)
                                  self->endStream();
                          });
    }

    // The service ended the stream: what is queued goes out first.
    void finishStream() {
        // When writes are pending, writeNext's completion calls endStream after the last one.
        closing_ = true;
        if (outbox_.empty())
            endStream();
    }

    void endStream() {
        // A write in flight still refers to the front of the outbox; it ends
        // with an error once the socket is closed.
        if (sink_)
            sink_->open_ = false;
        streamEnded_ = true;
        close();
    }

    // One line per answer: peer, method, path, note, status, bytes and time, for example "- GET
    // /rides 200 512B 3.2ms". The Authorization header is never part of it.
    void log(std::string_view method, std::string_view path, int status, std::size_t bytes, double ms,
             const std::string& note) {
        if (!server_.options.logRequests)
            return;
        char timing[32];
        std::snprintf(timing, sizeof timing, "%.1fms", ms);
        std::string line = peer_ + " " + safeForLog(method, 10) + " " + safeForLog(path) +
                           (note.empty() ? "" : " " + note) + " " + std::to_string(status) + " " +
                           std::to_string(bytes) + "B " + timing;
        server_.logLine(line);
    }

    void close() {
        error_code ec;
        // A failed shutdown is ignored; closing the stream makes any pending operation complete
        // with operation_aborted.
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> res_;
    HttpServer::Impl& server_;
    std::string peer_ = "-";
    // True while waiting for a request header or during an event stream; false while a request is
    // read or answered.
    bool idle_ = true;
    std::shared_ptr<Sink> sink_;
    std::deque<std::string> outbox_;
    bool closing_ = false;
    bool streamEnded_ = false;
    // Receives whatever a stream client sends; its contents are never used.
    char probe_[512];
};

}  // namespace

void HttpServer::Impl::logLine(const std::string& line) {
    // Lines from different threads never interleave.
    std::lock_guard lock(logMutex);
    std::fprintf(stderr, "%s\n", line.c_str());
}

void HttpServer::Impl::track(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex);
    // Expired entries are pruned on every call, so the list holds only live connections plus the
    // new one.
    std::erase_if(connections, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
    connections.push_back(c);
}

void HttpServer::Impl::logNow(std::chrono::steady_clock::time_point& last, const std::string& line,
                              std::chrono::seconds every) {
    auto now = std::chrono::steady_clock::now();
    // With the default 10 s: a message logged at 0 s, further failures at 3 s and 9 s are dropped,
    // one at 12 s is printed.
    if (last != std::chrono::steady_clock::time_point{} && now - last < every)
        return;
    last = now;
    logLine(line);
}

void HttpServer::Impl::doAccept() {
    // Each accepted socket gets a new strand; this handler runs on the acceptor's strand.
    acceptor.async_accept(asio::make_strand(ioc), [this](error_code ec, tcp::socket socket) {
        // After doStop closes the acceptor the pending accept completes here and is not rearmed.
        if (stopping || !acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors, or another passing trouble: trying again at
            // once would only spin. Wait, longer each time, until it passes.
            acceptBackoff =
                std::clamp(acceptBackoff * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
            logNow(lastAcceptLog, "accepting a connection failed (" + ec.message() + "); trying again in " +
                                      std::to_string(acceptBackoff.count()) + " ms");
            acceptTimer.expires_after(acceptBackoff);
            acceptTimer.async_wait([this](error_code tec) {
                if (!tec && !stopping)
                    doAccept();
            });
            return;
        }
        // Success resets the backoff, so the next failure waits 10 ms again.
        acceptBackoff = std::chrono::milliseconds(0);
        // Disables Nagle so small answers go out at once; an error here is ignored.
        socket.set_option(tcp::no_delay(true), ec);
        auto c = std::make_shared<Connection>(std::move(socket), *this);
        // Tracked before it starts, so a doStop that runs next still finds it.
        track(c);
        c->start();
        // acceptNext rather than doAccept, so the connection limit is checked after each accept.
        acceptNext();
    });
}

void HttpServer::Impl::acceptNext() {
    if (openConnections.load() < options.maxConnections)
        return doAccept();
    // With a limit of 100 and 100 open, accepting pauses. A connection that closed before the flag
    // was set saw no pause and restarted nothing, so the count is checked again below; the
    // exchange lets only one caller restart.
    acceptPaused = true;
    logNow(lastLimitLog, "at the limit of " + std::to_string(options.maxConnections) +
                             " open connections; new ones wait until one closes");
    // A connection that closed meanwhile may have missed the pause.
    if (openConnections.load() < options.maxConnections && acceptPaused.exchange(false))
        doAccept();
}

// Runs on whatever thread drops the last reference to a Connection, so the restart is posted to
// the acceptor's strand instead of calling doAccept here.
void HttpServer::Impl::connectionClosed() {
    --openConnections;
    if (stopping || !acceptPaused.load() || openConnections.load() >= options.maxConnections)
        return;
    // A concurrent acceptNext may take the flag first; then it restarts accepting and this call
    // does nothing.
    if (acceptPaused.exchange(false)) {
        asio::post(strand, [this] {
            if (!stopping)
                doAccept();
        });
    }
}

void HttpServer::Impl::doStop() {
    // Runs on the strand, from stop() or the signal handler, and only once.
    if (stopping.exchange(true))
        return;
    error_code ec;
    // Closing the acceptor and cancelling the signal wait and the timer removes their pending
    // work, so ioc.run can return once the connections end.
    acceptor.close(ec);
    signals.cancel(ec);
    acceptTimer.cancel();
    // Live connections are copied out under the lock and told to stop outside it.
    std::vector<std::shared_ptr<Connection>> live;
    {
        std::lock_guard lock(mutex);
        for (auto& w : connections) {
            if (auto c = w.lock())
                live.push_back(std::move(c));
        }
        connections.clear();
    }
    for (auto& c : live)
        c->stopWhenIdle();
}

HttpServer::HttpServer(HttpServerOptions options, Handler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

HttpServer::~HttpServer() {
    impl_->stopping = true;
}

unsigned short HttpServer::listen() {
    error_code ec;
    // The host must be a literal IP address; no name lookup is done.
    auto address = asio::ip::make_address(impl_->options.host, ec);
    if (ec)
        throw std::runtime_error("not an IP address: " + impl_->options.host);
    tcp::endpoint endpoint(address, impl_->options.port);
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        throw std::runtime_error("cannot listen on " + impl_->options.host + ":" +
                                 std::to_string(impl_->options.port) + ": " + ec.message());
    }
    // Any one signal triggers doStop; the cancel in doStop completes this wait with an error,
    // which is ignored.
    impl_->signals.async_wait([impl = impl_.get()](error_code sec, int) {
        if (!sec)
            impl->doStop();
    });
    // Accepting is armed before run(); without pending work ioc.run would return at once.
    impl_->doAccept();
    // With port 0 the system chooses one, and this is the way to learn it.
    return acceptor.local_endpoint().port();
}

void HttpServer::run() {
    std::vector<std::thread> background;
    // At least one background thread, even when the option is 0 or negative.
    for (int i = 0; i < std::max(1, impl_->options.backgroundThreads); ++i) {
        background.emplace_back([this] {
            // Slow work gives way to the threads that answer requests.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
            impl_->background.run();
        });
    }
    std::vector<std::thread> workers;
    // threads - 1 extra threads plus the calling thread serve requests; with 0 or less only the
    // calling thread does.
    for (int i = 1; i < impl_->options.threads; ++i) {
        workers.emplace_back([this] { impl_->ioc.run(); });
    }
    // Returns once the acceptor is closed and every connection and deferred job has finished.
    impl_->ioc.run();
    for (auto& t : workers)
        t.join();
    // Only after the request threads are done: releasing the guard lets the background threads
    // finish their queue and return.
    impl_->backgroundWork.reset();
    for (auto& t : background)
        t.join();
}

std::size_t connectionBudget(std::size_t& limit) {
    rlimit rl{};
    // Without the limit, 1024 descriptors are assumed.
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) {
        limit = 1024;
    } else {
        // The soft limit is raised to the hard one when it is lower; if that fails the old soft
        // limit stands.
        if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < rl.rlim_max) {
            rlimit raised = rl;
            raised.rlim_cur = rl.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                rl = raised;
        }
        // An unlimited soft limit counts as 2^20 descriptors.
        limit = rl.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(rl.rlim_cur);
    }
    std::size_t inUse = 0;
    // The count includes the "." and ".." entries and the descriptor opendir holds, so it is a few
    // above the descriptors open; 32 is assumed when the directory cannot be read.
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr)
            ++inUse;
        ::closedir(d);
    } else {
        inUse = 32;
    }
    // Room for the database connections, picture files and the like that
    // requests open while they run.
    std::size_t reserve = std::max<std::size_t>(64, limit / 16);
    // With a limit of 1024 and 10 in use, the reserve is 64 and the budget 950; with 65536 and 20
    // in use, the reserve is 4096 and the budget 61420. When the limit leaves too little, 8
    // connections are still allowed.
    if (limit < inUse + reserve + 8)
        return 8;
    return limit - inUse - reserve;
}

void HttpServer::stop() {
    // Posted to the strand, so doStop never runs alongside the acceptor's or signal set's
    // handlers.
    asio::post(impl_->strand, [impl = impl_.get()] { impl->doStop(); });
}

}  // namespace ridenear::service
