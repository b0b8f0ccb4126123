/*
 * Reads gpsd's JSON report stream over TCP and turns it into location fixes and errors for the
 * location services. A Connection owns one socket and one thread: the thread resolves and connects
 * with a timeout, sends the watch command, splits the received bytes into lines and hands each
 * line, and finally the reason the connection ended, to handlers that only post to the run loop.
 * On the loop, GpsdLocationServices checks that a report comes from its current connection, parses
 * it with readGpsdReport and publishes a fix or an error. An ended connection schedules a
 * reconnect for as long as fixes are wanted.
 */
#include "platform/linux/GpsdLocation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <boost/json.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/Log.h"

namespace ridenear::platform::native {

namespace {

constexpr const char* kWatchCommand = "?WATCH={\"enable\":true,\"json\":true};\n";
// Bounds each connect attempt to one address and each wait for room to send the watch command;
// waiting for reports has no limit.
constexpr int kConnectTimeoutMs = 10000;
// Accuracy given to a fix whose report carries no error estimate.
constexpr double kDefaultHorizontalAccuracy = 10.0;

// Reads `key` as a double whichever JSON number type holds it (integers are stored as int64 or
// uint64); a missing key and a non-number such as a string or null both give nullopt, so callers
// cannot tell absence from a wrong type.
std::optional<double> number(const boost::json::object& object, const char* key) {
    const auto* value = object.if_contains(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_double()) {
        return value->get_double();
    }
    if (value->is_int64()) {
        return static_cast<double>(value->get_int64());
    }
    if (value->is_uint64()) {
        return static_cast<double>(value->get_uint64());
    }
    return std::nullopt;
}

// A value that is there but is not a finite number.
bool malformedNumber(const boost::json::object& object, const char* key) {
    const auto* value = object.if_contains(key);
    if (value == nullptr) {
        return false;
    }
    // A key holding a string or null gets nullopt from number and so counts as malformed, just as
    // a present but non-finite number does.
    const auto n = number(object, key);
    return !n || !std::isfinite(*n);
}

// Fits a report line into a log or error message: beyond 80 bytes it keeps the first 80 and
// appends "..." (a 100-byte line gives 83 characters), and control bytes below 0x20 become '?' so
// the text stays on one line.
std::string shorten(std::string_view line) {
    constexpr std::size_t kShown = 80;
    std::string shown =
        line.size() > kShown ? std::string(line.substr(0, kShown)) + "..." : std::string(line);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = '?';
        }
    }
    return shown;
}

}  // namespace

// One connection to the daemon, served by its own thread. The thread posts
// every line and the end of the connection to the main loop; `stop` wakes
// it through a pipe and joins it.
struct GpsdLocationServices::Connection {
    using LineHandler = std::function<void(std::string)>;
    using EndHandler = std::function<void(std::string)>;

    // If the pipe cannot be made, both ends stay -1 and waitFor then polls the socket alone.
    Connection(std::string host, std::uint16_t port, LineHandler onLine, EndHandler onEnd)
        : host_(std::move(host)), port_(port), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)) {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            wake_[0] = wake_[1] = -1;
        }
        // The thread starts last, after every member it reads has been set.
        thread_ = std::thread([this] { run(); });
    }

    ~Connection() { stop(); }

    // Calling it twice is harmless: after the join the thread is no longer joinable, so the second
    // call returns at once.
    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        // The flag is set before the wake byte, so a thread woken by the byte, or one checking
        // between polls, sees it and ends with "stopped".
        stopping_ = true;
        if (wake_[1] >= 0) {
            const char byte = 1;
            // The byte only has to make the pipe readable; if the nonblocking write fails because
            // the pipe is full, the pipe is already readable, so the result is ignored.
            [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
        }
        // After the join no handler runs any more, but tasks it already posted to the loop may
        // still be waiting there.
        thread_.join();
        // The pipe is closed only after the join, because the thread polls its read end until it
        // exits.
        for (int& fd : wake_) {
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }

  private:
    // Runs on the connection's thread. The socket is closed before onEnd_ is called. An end caused
    // by stop is not reported, so a deliberate disconnect never looks like a lost connection.
    void run() {
        std::string reason = serve();
        if (socket_ >= 0) {
            ::close(socket_);
            socket_ = -1;
        }
        if (!stopping_) {
            onEnd_(std::move(reason));
        }
    }

    // Waits until the socket is ready for `events`; false when stopped,
    // timed out or failed.
    bool waitFor(short events, int timeoutMs, std::string& reason) {
        // Slot 1 is the wake pipe and is left out when the pipe could not be made; a timeout of -1
        // waits without limit.
        pollfd fds[2] = {{socket_, events, 0}, {wake_[0], POLLIN, 0}};
        while (true) {
            const int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, timeoutMs);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A stop wins over a ready socket, even when both become ready in the same poll.
            if (stopping_ || (fds[1].revents & POLLIN) != 0) {
                reason = "stopped";
                return false;
            }
            if (n == 0) {
                reason = "timed out";
                return false;
            }
            if (n < 0) {
                reason = std::strerror(errno);
                return false;
            }
            // Any socket event counts as ready, errors and hang-ups included; the connect check,
            // send or recv that follows finds out what happened.
            return true;
        }
    }

    // Tries each resolved address in turn until one connects. It returns an empty string with
    // socket_ left open, or the reason from the last failed address; if there is no address at
    // all, the reason stays "no address".
    std::string connectSocket() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port_);
        if (const int rc = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found); rc != 0) {
            return fmt::format("cannot find host {}: {}", host_, ::gai_strerror(rc));
        }
        std::string reason = "no address";
        for (addrinfo* a = found; a != nullptr && !stopping_; a = a->ai_next) {
            // Nonblocking, so connect returns EINPROGRESS instead of blocking, and the wait for it
            // can be bounded and interrupted by stop.
            socket_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
            if (socket_ < 0) {
                reason = std::strerror(errno);
                continue;
            }
            if (::connect(socket_, a->ai_addr, a->ai_addrlen) == 0) {
                reason.clear();
                break;
            }
            // A pending connect is done when the socket turns writable, and SO_ERROR then tells
            // whether it worked; when waitFor fails it has already set reason.
            if (errno == EINPROGRESS && waitFor(POLLOUT, kConnectTimeoutMs, reason)) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error == 0) {
                    reason.clear();
                    break;
                }
                reason = std::strerror(error);
            } else if (errno != EINPROGRESS) {
                reason = std::strerror(errno);
            }
            ::close(socket_);
            socket_ = -1;
        }
        ::freeaddrinfo(found);
        return reason;
    }

    // Only returns the reason the connection ended; run decides whether that reason reaches
    // onEnd_.
    std::string serve() {
        if (std::string failed = connectSocket(); !failed.empty()) {
            return "cannot connect: " + failed;
        }
        std::string reason;
        std::string_view out = kWatchCommand;
        // send may take only part of the command, so the loop sends the rest, waiting for room on
        // EAGAIN. MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than a SIGPIPE
        // signal.
        while (!out.empty()) {
            const ssize_t n = ::send(socket_, out.data(), out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                out.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!waitFor(POLLOUT, kConnectTimeoutMs, reason)) {
                    return reason;
                }
            } else {
                return std::string("cannot send the watch command: ") + std::strerror(errno);
            }
        }
        std::string buffer;
        char chunk[4096];
        while (true) {
            // No timeout here: a quiet daemon keeps the thread waiting until data arrives, the
            // socket hangs up or stop is called.
            if (!waitFor(POLLIN, -1, reason)) {
                return reason;
            }
            const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
            if (n == 0) {
                return "the daemon closed the connection";
            }
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                return std::strerror(errno);
            }
            // Bytes are kept across reads because a line can be split between chunks: a chunk
            // "ab\ncd" hands on the line "ab" and keeps "cd" for the next read.
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
                std::string line = buffer.substr(start, end - start);
                // A CRLF ending loses its carriage return, and empty lines are skipped, so onLine_
                // only ever gets nonempty lines.
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (!line.empty()) {
                    onLine_(std::move(line));
                }
            }
            // Drops every handled line with a single erase; what remains holds no newline yet.
            buffer.erase(0, start);
            // Only the unfinished remainder is measured, so the limit applies to a line still
            // waiting for its newline.
            if (buffer.size() > kMaxLineBytes) {
                return fmt::format("a report line longer than {} bytes", kMaxLineBytes);
            }
        }
    }

    std::string host_;
    std::uint16_t port_;
    LineHandler onLine_;
    EndHandler onEnd_;
    // The thread polls [0] and stop writes to [1]; both are -1 when the pipe could not be made.
    int wake_[2] = {-1, -1};
    int socket_ = -1;
    // Atomic because stop sets it on the caller's thread while the connection's thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

GpsdLocationServices::GpsdLocationServices(std::shared_ptr<base::RunLoop> loop, Permission permission,
                                           Options options)
    : ConfiguredLocationServices(std::move(loop), permission), options_(std::move(options)) {}

GpsdLocationServices::~GpsdLocationServices() {
    disconnect();
}

void GpsdLocationServices::startReceiving() {
    connect();
}

void GpsdLocationServices::stopReceiving() {
    // Cancelling the reconnect first keeps a pending timer from opening a new connection after
    // receiving has stopped.
    reconnect_.cancel();
    disconnect();
}

void GpsdLocationServices::connect() {
    // Always starts from no connection, so a repeated call replaces the current one; each call
    // counts as one attempt.
    disconnect();
    ++attempts_;
    // The handlers hold only a weak pointer, so a task that runs after the service is gone does
    // nothing.
    auto weak = weak_from_this();
    auto loopPtr = sharedLoop();
    // The handlers run on the connection's thread and only post; the
    // connection is named by its address so that reports of an old one are
    // dropped.
    auto holder = std::make_shared<const Connection*>(nullptr);
    auto onLine = [weak, holder, loopPtr](std::string line) {
        loopPtr->post([weak, holder, line = std::move(line)] {
            if (auto self = std::static_pointer_cast<GpsdLocationServices>(weak.lock())) {
                self->handleLine(*holder, line);
            }
        });
    };
    auto onEnd = [weak, holder, loopPtr](std::string reason) {
        loopPtr->post([weak, holder, reason = std::move(reason)] {
            if (auto self = std::static_pointer_cast<GpsdLocationServices>(weak.lock())) {
                self->handleEnd(*holder, reason);
            }
        });
    };
    // Tasks read the holder when they run, not when they are posted, so a task run after this
    // assignment sees the new connection's address even if its thread posted the task earlier.
    connection_ =
        std::make_shared<Connection>(options_.host, options_.port, std::move(onLine), std::move(onEnd));
    *holder = connection_.get();
}

void GpsdLocationServices::disconnect() {
    if (connection_) {
        // connection_ is already empty while the thread is being joined, so tasks the old
        // connection posted no longer match and are dropped.
        auto old = std::move(connection_);
        old->stop();
    }
}

void GpsdLocationServices::fail(const std::string& description) {
    base::logf("gpsd {}:{}: {}", options_.host, options_.port, description);
    publishError({kLocationErrorDomain, location_error::kLocationUnknown, "gpsd: " + description});
}

void GpsdLocationServices::handleEnd(const Connection* from, const std::string& reason) {
    // Ignores the end of a replaced or stopped connection, so it cannot tear down or reconnect the
    // current one.
    if (from == nullptr || from != connection_.get()) {
        return;
    }
    disconnect();
    fail(fmt::format("connection to {}:{} ended: {}", options_.host, options_.port, reason));
    if (isReceiving()) {
        // Keeping the timer in reconnect_ lets stopReceiving cancel it; the callback still checks
        // that fixes are wanted and that no connection was opened meanwhile.
        reconnect_ = loop().postDelayed(options_.reconnectDelay, [weak = weak_from_this()] {
            if (auto self = std::static_pointer_cast<GpsdLocationServices>(weak.lock())) {
                if (self->isReceiving() && !self->connection_) {
                    self->connect();
                }
            }
        });
    }
}

void GpsdLocationServices::handleLine(const Connection* from, const std::string& line) {
    if (from == nullptr || from != connection_.get()) {
        return;
    }
    // A fix is stamped with the loop's wall clock when it is handled, not with any time inside the
    // report.
    GpsdReport report = readGpsdReport(line, loop().now());
    if (report.kind == GpsdReport::Kind::Failure) {
        fail(report.description);
    } else if (report.kind == GpsdReport::Kind::Fix) {
        publishLocation(report.fix);
    }
}

GpsdReport readGpsdReport(std::string_view line, base::WallTime now) {
    GpsdReport report;
    auto failure = [&report](std::string description) {
        report.kind = GpsdReport::Kind::Failure;
        report.description = std::move(description);
        return report;
    };
    boost::system::error_code ec;
    const boost::json::value value = boost::json::parse(line, ec);
    // A parse error, a JSON value that is not an object, and a missing or non-string "class" all
    // end up as an unreadable report.
    const auto* object = ec ? nullptr : value.if_object();
    const auto* kind = object != nullptr ? object->if_contains("class") : nullptr;
    if (kind == nullptr || !kind->is_string()) {
        return failure(fmt::format("unreadable report \"{}\"", shorten(line)));
    }
    if (kind->get_string() == "ERROR") {
        const auto* message = object->if_contains("message");
        // gpsd may send an empty message; the error still needs words.
        const bool worded = message != nullptr && message->is_string() && !message->get_string().empty();
        return failure(worded ? std::string(message->get_string()) : "an error without a message");
    }
    if (kind->get_string() != "TPV") {
        return report;  // VERSION, DEVICES, WATCH, SKY, ...: nothing for us
    }
    // A missing mode counts as 0, and the negated comparison also treats NaN as no fix.
    const double mode = number(*object, "mode").value_or(0);
    if (!(mode >= 2)) {
        return report;  // no fix yet
    }
    const auto lat = number(*object, "lat");
    const auto lon = number(*object, "lon");
    // A report with mode 2 or more but no usable position is a failure, not nothing.
    if (!lat || !lon || !isValidCoordinate({*lat, *lon})) {
        return failure(fmt::format("TPV report without a valid position \"{}\"", shorten(line)));
    }
    // Optional fields may be absent, but a present one that is not a finite number rejects the
    // whole report, so the reads below see only finite numbers or nothing.
    for (const char* key : {"alt", "altMSL", "eph", "epx", "epy", "epv", "track", "speed"}) {
        if (malformedNumber(*object, key)) {
            return failure(fmt::format("TPV report with a malformed \"{}\"", key));
        }
    }
    Location& fix = report.fix;
    fix.coordinate = {*lat, *lon};
    fix.timestamp = now;
    // Accuracy prefers eph, then the larger of epx and epy, then the default: epx 3.2 and epy 5.1
    // without eph give 5.1 metres.
    if (const auto eph = number(*object, "eph")) {
        fix.horizontalAccuracy = *eph;
    } else if (const auto epx = number(*object, "epx"), epy = number(*object, "epy"); epx && epy) {
        fix.horizontalAccuracy = std::max(*epx, *epy);
    } else {
        fix.horizontalAccuracy = kDefaultHorizontalAccuracy;
    }
    fix.horizontalAccuracy = std::max(0.0, fix.horizontalAccuracy);
    if (mode >= 3) {
        // Altitude is read only for mode 3 or above and prefers altMSL over alt; if neither is
        // present, altitude and vertical accuracy are left unset.
        if (const auto alt = number(*object, "altMSL") ? number(*object, "altMSL") : number(*object, "alt")) {
            fix.altitude = *alt;
            fix.verticalAccuracy = std::max(0.0, number(*object, "epv").value_or(15.0));
        }
    }
    // A negative track or speed is ignored; fmod folds a track of 370 into 10.
    if (const auto track = number(*object, "track"); track && *track >= 0) {
        fix.course = std::fmod(*track, 360.0);
    }
    if (const auto speed = number(*object, "speed"); speed && *speed >= 0) {
        fix.speed = *speed;
    }
    report.kind = GpsdReport::Kind::Fix;
    return report;
}

}  // namespace ridenear::platform::native
