/*
 * Serves scripted HTTP/1.1 replies on a loopback port for tests. The constructor binds a
 * kernel-chosen port and starts an accept thread, which starts one thread per connection. Each
 * connection thread reads requests, records them, and answers from a router if one is set,
 * otherwise from a FIFO queue of replies, and otherwise from a default reply. Reply kinds can
 * delay, close early, hang, stream endless chunks or cut a body short. One mutex guards the queue,
 * the recorded requests, the router and the counters, and one condition variable wakes waiters on
 * every change and on stop().
 */
#include "support/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace ridenear::test {

namespace {

// Sizes are compared first, then each character after tolower.
bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Removes leading and trailing whitespace, e.g. "  a b \r" becomes "a b".
std::string trim(std::string s) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// Loops until every byte is sent and retries on EINTR. MSG_NOSIGNAL makes writing to a closed peer
// return an error instead of raising SIGPIPE. A zero or a failed send returns false.
bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The client has closed its side (or reset the connection): nothing more
// will come and nothing sent would be read.
bool peerHasClosed(int fd) {
    // Peeks without blocking or consuming. A return of 0 means an orderly close. EAGAIN, or
    // pending data, means the connection is still open.
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Reason phrase for the status line; codes not listed get the generic "Status".
const char* reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// The value of a parameter in a header such as
// `form-data; name="file"; filename="a.data"`.
std::optional<std::string> headerParameter(const std::string& header, const std::string& name) {
    // Trace with name "filename" on `form-data; name="file"; filename="a.data"`: the first ';'
    // gives key "name" with quoted value "file", and the search resumes at the closing quote. The
    // next ';' gives key "filename" and value "a.data". Text before the first ';' is never a key,
    // and key matching ignores case.
    std::size_t pos = 0;
    while ((pos = header.find(';', pos)) != std::string::npos) {
        ++pos;
        while (pos < header.size() && header[pos] == ' ') {
            ++pos;
        }
        const auto eq = header.find('=', pos);
        if (eq == std::string::npos) {
            return std::nullopt;
        }
        const std::string key = header.substr(pos, eq - pos);
        std::string value;
        std::size_t end;
        // A quoted value runs to the next quote, with no escape handling.
        if (eq + 1 < header.size() && header[eq + 1] == '"') {
            end = header.find('"', eq + 2);
            if (end == std::string::npos) {
                return std::nullopt;
            }
            value = header.substr(eq + 2, end - eq - 2);
        } else {
            // An unquoted value runs to the next ';' or the end, trimmed.
            end = header.find(';', eq);
            value = trim(header.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1));
        }
        if (iequals(key, name)) {
            return value;
        }
        pos = end == std::string::npos ? header.size() : end;
    }
    return std::nullopt;
}

}  // namespace

// '+' becomes a space and %XX becomes that byte, e.g. "a+b%2Fc" gives "a b/c". A '%' without two
// hex digits after it is kept as it is.
std::string formDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Returns the first header whose name matches, ignoring case; later duplicates are never returned.
std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Splits on '&', then each pair at its first '='. For example, "a=1&b" gives (a,"1") and (b,""),
// and "a=x=y" gives (a,"x=y"). A trailing '&' adds nothing, since the loop stops at the end of the
// body.
Fields ReceivedRequest::formFields() const {
    Fields fields;
    std::size_t start = 0;
    while (start < body.size()) {
        auto end = body.find('&', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        const std::string pair = body.substr(start, end - start);
        const auto eq = pair.find('=');
        if (eq == std::string::npos) {
            fields.emplace_back(formDecode(pair), "");
        } else {
            fields.emplace_back(formDecode(pair.substr(0, eq)), formDecode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

// Parses only multipart/form-data with a non-empty boundary. Any malformed structure yields an
// empty list rather than the parts found so far.
std::vector<ReceivedPart> ReceivedRequest::parts() const {
    const auto type = header("Content-Type");
    if (!type || type->rfind("multipart/form-data", 0) != 0) {
        return {};
    }
    const auto boundary = headerParameter(*type, "boundary");
    if (!boundary || boundary->empty()) {
        return {};
    }
    const std::string delimiter = "--" + *boundary;
    std::vector<ReceivedPart> parts;
    // Anything before the first delimiter is skipped.
    std::size_t pos = body.find(delimiter);
    if (pos == std::string::npos) {
        return {};
    }
    for (;;) {
        pos += delimiter.size();
        // After a delimiter comes either "--", which closes the body, or CRLF followed by the
        // part's headers.
        if (body.compare(pos, 2, "--") == 0) {
            return parts;  // the closing delimiter
        }
        if (body.compare(pos, 2, "\r\n") != 0) {
            return {};
        }
        pos += 2;
        const auto headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos) {
            return {};
        }
        ReceivedPart part;
        std::size_t line = pos;
        // Each header line runs to its CRLF; the last one ends at the blank line.
        while (line < headersEnd) {
            auto eol = body.find("\r\n", line);
            if (eol == std::string::npos || eol > headersEnd) {
                eol = headersEnd;
            }
            const std::string text = body.substr(line, eol - line);
            const auto colon = text.find(':');
            if (colon != std::string::npos) {
                const std::string key = trim(text.substr(0, colon));
                const std::string value = trim(text.substr(colon + 1));
                if (iequals(key, "Content-Disposition")) {
                    part.name = headerParameter(value, "name").value_or("");
                    part.fileName = headerParameter(value, "filename");
                } else if (iequals(key, "Content-Type")) {
                    part.contentType = value;
                }
            }
            line = eol + 2;
        }
        const std::size_t dataStart = headersEnd + 4;
        // The data ends at the CRLF before the next delimiter, because that CRLF belongs to the
        // delimiter and not to the data.
        const auto next = body.find("\r\n" + delimiter, dataStart);
        if (next == std::string::npos) {
            return {};
        }
        part.data = body.substr(dataStart, next - dataStart);
        parts.push_back(std::move(part));
        // pos now points at the next delimiter's "--", which the loop's first step skips.
        pos = next + 2;
    }
}

ScriptedHttpServer::ScriptedHttpServer() {
    // SOCK_CLOEXEC keeps the listener out of any program the tests exec.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        throw std::runtime_error("scripted server: no socket");
    }
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose one; getsockname below reads the chosen port back.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        ::close(listener_);
        throw std::runtime_error("scripted server: cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The accept thread starts only after port_ is set and the socket is listening.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    stop();
}

std::string ScriptedHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedHttpServer::enqueue(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

void ScriptedHttpServer::setDefaultReply(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    defaultReply_ = std::move(reply);
}

std::vector<ReceivedRequest> ScriptedHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t ScriptedHttpServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return received_.size();
}

// Returns true once count requests have arrived within the bound; the predicate is checked again
// on each notify.
bool ScriptedHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return received_.size() >= count; });
}

std::size_t ScriptedHttpServer::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::size_t ScriptedHttpServer::connectionsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool ScriptedHttpServer::waitForConnectionsClosed(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return closed_ >= count; });
}

bool ScriptedHttpServer::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

// Calls after the first return at once. Shutting the connections down makes blocked recv calls
// return, and notify_all ends any delay or hang wait. Shutting the listener down makes the blocked
// accept4 fail, so the accept loop returns. After that join no thread can be added, so threads_ is
// taken and joined outside the lock, which the serving threads still need in order to finish.
void ScriptedHttpServer::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        for (int fd : connections_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
        for (int fd : connections_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ::close(listener_);
}

void ScriptedHttpServer::acceptLoop() {
    for (;;) {
        // EINTR and ECONNABORTED are retried. Any other failure, such as after stop() shuts the
        // listener, ends the loop.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // stopping_ is checked under the lock, so each connection is either closed here or already
        // in connections_ and threads_ before stop() reads them.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        ++accepted_;
        connections_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

// buffer carries bytes left over from earlier requests on the same connection. Returns false on
// close, on error, on a head over 1 MiB, on a first byte that is not an uppercase letter, on a
// request line with one space, or on a Content-Length stoul rejects.
bool ScriptedHttpServer::readRequest(int fd, std::string& buffer, ReceivedRequest& out) {
    auto fill = [&]() {
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    };
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > 1024 * 1024 || !fill()) {
            return false;
        }
        // Not HTTP at all (a TLS handshake, say): hang up.
        if (!std::isupper(static_cast<unsigned char>(buffer[0]))) {
            return false;
        }
    }
    const std::string head = buffer.substr(0, headEnd);
    buffer.erase(0, headEnd + 4);
    auto lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    // The method and target come from the first and last spaces. For example, "GET /a?b=1
    // HTTP/1.1" gives method GET, target "/a?b=1", path "/a" and query "b=1".
    const auto sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) {
        return false;
    }
    out.method = requestLine.substr(0, sp1);
    out.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const auto question = out.target.find('?');
    out.path = out.target.substr(0, question);
    out.query = question == std::string::npos ? "" : out.target.substr(question + 1);
    // Lines without a colon are skipped; names and values are trimmed.
    while (lineEnd != std::string::npos) {
        const auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            out.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
    }
    // A client that sent Expect: 100-continue gets the interim reply, so it goes on to send its
    // body.
    if (auto expect = out.header("Expect"); expect && iequals(*expect, "100-continue")) {
        sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    // Without Content-Length the body is empty; a chunked request body is not read.
    std::size_t length = 0;
    if (auto value = out.header("Content-Length")) {
        try {
            length = std::stoul(*value);
        } catch (const std::exception&) {
            return false;
        }
    }
    while (buffer.size() < length) {
        if (!fill()) {
            return false;
        }
    }
    out.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

void ScriptedHttpServer::setRouter(Router router) {
    std::lock_guard lock(mutex_);
    router_ = std::move(router);
}

// Returns the front of the queue, or a copy of the default reply when the queue is empty.
ScriptedReply ScriptedHttpServer::nextReply() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        return defaultReply_;
    }
    ScriptedReply reply = std::move(queue_.front());
    queue_.pop_front();
    return reply;
}

void ScriptedHttpServer::serve(int fd) {
    std::string buffer;
    for (;;) {
        ReceivedRequest request;
        if (!readRequest(fd, buffer, request)) {
            break;
        }
        // The router is copied under the lock and called without it, so the router may call back
        // into this server, and setRouter only affects later requests.
        Router router;
        {
            std::lock_guard lock(mutex_);
            router = router_;
        }
        // Without a router the reply is taken before the request shows as
        // received, so that a test that waits for it and then queues the
        // next reply cannot hand this one the wrong reply.
        std::optional<ScriptedReply> queued;
        if (!router) {
            queued = nextReply();
        }
        {
            std::lock_guard lock(mutex_);
            received_.push_back(request);
        }
        changed_.notify_all();
        if (router) {
            queued = router(request);
        }
        // When the router returns nullopt, the reply comes from the queue or the default.
        ScriptedReply reply = queued ? std::move(*queued) : nextReply();

        // The delay ends early if the server stops.
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
        }
        // The connection closes without any reply.
        if (reply.kind == ScriptedReply::Kind::CloseBeforeAnswer) {
            break;
        }
        if (reply.kind == ScriptedReply::Kind::Hang) {
            // Until the server stops or the client gives up and closes.
            std::unique_lock lock(mutex_);
            while (!stopping_ && !peerHasClosed(fd)) {
                changed_.wait_for(lock, std::chrono::milliseconds(10));
            }
            break;
        }
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
        if (!reply.contentType.empty()) {
            head += "Content-Type: " + reply.contentType + "\r\n";
        }
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
        }
        // Sends endless chunks of 16 bytes (hex 10) of JSON that is never closed, one every 20 ms,
        // until stop or a failed send. The final zero-length chunk is never sent.
        if (reply.kind == ScriptedReply::Kind::NeverEndingChunks) {
            head += "Transfer-Encoding: chunked\r\n\r\n";
            if (!sendAll(fd, head)) {
                break;
            }
            while (!stopping() && sendAll(fd, "10\r\n{\"result\":[1,2,3\r\n")) {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; });
            }
            break;
        }
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
        if (reply.kind == ScriptedReply::Kind::CloseMidBody) {
            // Sends the whole head but half the body, then closes. For example, a 10-byte body is
            // announced as Content-Length 10, but only 5 bytes are sent.
            sendAll(fd, head + reply.body.substr(0, reply.body.size() / 2));
            break;
        }
        // A complete reply keeps the connection open for the next request.
        if (!sendAll(fd, head) || !sendAll(fd, reply.body)) {
            break;
        }
    }
    {
        // The fd leaves connections_ before it is closed, under the lock, so stop() never shuts
        // down a closed descriptor.
        std::lock_guard lock(mutex_);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
        ::close(fd);
        ++closed_;
    }
    changed_.notify_all();
}

// A loopback port the kernel just handed out and then released, with nothing listening on it, for
// tests that expect connections to fail.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string closedUrl(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(closedPort()) + path;
}

}  // namespace ridenear::test
