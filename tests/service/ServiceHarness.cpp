/*
 * Runs the service binary as a child process and talks to it over loopback sockets for tests.
 * ServiceProcess forks the binary with stdout piped, reads its first line to learn the ephemeral
 * port, and stops it on destruction. ServiceFixture owns one such process on a temporary data
 * directory and builds version 1 calls from httpRequest, formEncode and multipart, and user setup
 * from runBinary. Each httpRequest opens a fresh connection, reads until the peer closes, then
 * splits off the status, lower-cased headers and body. EventStreamClient instead keeps its socket
 * open and buffers bytes between nextData calls.
 */
#include "ServiceHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace ridenear::service::test {

namespace {

// Returns -1 when socket or connect fails. The 30 s receive timeout bounds every later blocking
// recv, so a silent service makes readAll and nextData stop instead of hanging the test.
int connectTo(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test program. Any result of 0 or less gives false.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Stops on orderly close, error or receive timeout alike, so a partial answer is returned as it
// is.
std::string readAll(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Casts to unsigned char first because std::tolower on a negative char is undefined.
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Builds argv before fork, so the child only rearranges descriptors, sets the limit and execs. The
// args are copied because execv needs non-const pointers into strings that live until exec. A
// descriptor below 0 leaves the child's inherited stream in place. Exit 126 means setrlimit failed
// and 127 means execv failed; waitFor sees both as ordinary exit codes.
pid_t spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd, int stderrFd,
            int descriptorLimit = 0) {
    std::vector<char*> argv;
    std::string bin = binaryPath();
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        // dup2 does not carry close-on-exec to the new descriptor, so the O_CLOEXEC pipe ends
        // survive execv only in slots 0, 1 and 2.
        if (stdinFd >= 0)
            ::dup2(stdinFd, 0);
        if (stdoutFd >= 0)
            ::dup2(stdoutFd, 1);
        if (stderrFd >= 0)
            ::dup2(stderrFd, 2);
        if (descriptorLimit > 0) {
            // Soft and hard limits are equal, so the service cannot raise its own limit back up.
            rlimit limit{static_cast<rlim_t>(descriptorLimit), static_cast<rlim_t>(descriptorLimit)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Mirrors a shell: a normal exit gives its code, and death by a signal gives 128 plus its number
// (SIGTERM, 15, gives 143). If waitpid fails it gives -1.
int waitFor(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace

std::string binaryPath() {
    return RIDENEAR_BINARY_DIR "/src/service/ridenear-service";
}

HttpResult httpRequest(unsigned short port, const std::string& method, const std::string& target,
                       const std::string& contentType, const std::string& body, const Fields& headers) {
    HttpResult result;
    int fd = connectTo(port);
    if (fd < 0)
        return result;
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!contentType.empty())
        request += "Content-Type: " + contentType + "\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    // A POST always carries Content-Length, even 0 for an empty body. Other methods carry it only
    // when they have a body.
    if (method == "POST" || !body.empty())
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    std::string raw = sendAll(fd, request) ? readAll(fd) : std::string();
    ::close(fd);
    auto headerEnd = raw.find("\r\n\r\n");
    // Status stays 0 unless the answer starts with "HTTP/1.1 " and has a blank line ending its
    // head.
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || headerEnd == std::string::npos)
        return result;
    // Takes the three characters after "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404.
    result.status = std::stoi(raw.substr(9, 3));
    std::string head = raw.substr(0, headerEnd);
    // Skips the status line. Each pass takes the text up to the next CRLF, and the last line runs
    // to the end of the head. A repeated name keeps its last value. Only leading spaces are
    // stripped from a value.
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        std::size_t next = head.find("\r\n", pos + 2);
        std::string line =
            head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            result.headers[lower(line.substr(0, colon))] = value;
        }
        pos = next;
    }
    // No chunked decoding: the body is every byte after the blank line, which relies on the server
    // closing after one answer.
    result.body = raw.substr(headerEnd + 4);
    return result;
}

// Reads until the header block is complete. Any event bytes that arrived in the same reads stay in
// buffer_ for nextData. On failure fd_ is -1 and status_ stays 0.
EventStreamClient::EventStreamClient(unsigned short port, const std::string& target, const Fields& headers) {
    fd_ = connectTo(port);
    if (fd_ < 0)
        return;
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    if (!sendAll(fd_, request)) {
        close();
        return;
    }
    char buf[4096];
    while (buffer_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            close();
            return;
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
    if (buffer_.rfind("HTTP/1.1 ", 0) == 0)
        status_ = std::stoi(buffer_.substr(9, 3));
    buffer_.erase(0, buffer_.find("\r\n\r\n") + 4);
}

EventStreamClient::~EventStreamClient() {
    close();
}

// Resets fd_ to -1, so a later call or the destructor does not close the descriptor a second time.
void EventStreamClient::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Events end at a blank line. The block keeps its final newline, so the search for the end of the
// data line always succeeds. A block without "data: ", such as a comment block, is dropped and the
// buffer is scanned again. Only the first data line is returned, and an id is taken only from a
// leading "id: " line: "id: 7\ndata: {}\n\n" sets lastId_ to "7" and returns "{}".
std::string EventStreamClient::nextData() {
    char buf[4096];
    for (;;) {
        auto end = buffer_.find("\n\n");
        if (end != std::string::npos) {
            std::string block = buffer_.substr(0, end + 1);
            buffer_.erase(0, end + 2);
            auto at = block.find("data: ");
            if (at == std::string::npos)
                continue;
            if (block.rfind("id: ", 0) == 0)
                lastId_ = block.substr(4, block.find('\n') - 4);
            return block.substr(at + 6, block.find('\n', at) - at - 6);
        }
        // After close, nextData only drains complete events already buffered.
        if (fd_ < 0)
            return {};
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // Only an orderly close (0) sets ended_. A timeout or error returns empty with ended_
        // false, which is how callers tell the two apart.
        if (n == 0)
            ended_ = true;
        if (n <= 0)
            return {};
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string rawExchange(unsigned short port, const std::string& bytes) {
    int fd = connectTo(port);
    if (fd < 0)
        return {};
    // Shortens connectTo's 30 s receive timeout to 10 s for raw exchanges.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out = sendAll(fd, bytes) ? readAll(fd) : std::string();
    ::close(fd);
    return out;
}

// Percent-encodes every byte outside letters, digits and "-_.~", with a space becoming %20 rather
// than '+'. For example, "a b&c" becomes "a%20b%26c". Pairs keep their order, and duplicates are
// kept.
std::string formEncode(const Fields& fields) {
    std::string out;
    const char* hex = "0123456789ABCDEF";
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        for (const std::string* part : {&name, &value}) {
            for (unsigned char c : *part) {
                if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                    out += static_cast<char>(c);
                } else {
                    out += '%';
                    // High nibble first, then low: '&' (0x26) becomes "%26".
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
            }
            if (part == &name)
                out += '=';
        }
    }
    return out;
}

// The boundary is fixed. The file part is added only when fileField is non-empty, always with the
// same filename and an octet-stream type. The closing delimiter ends the body.
Multipart multipart(const Fields& fields, const std::string& fileField, const std::string& fileBytes) {
    const std::string boundary = "Boundary-7d9f1b2c3a";
    Multipart m;
    m.contentType = "multipart/form-data; boundary=" + boundary;
    for (const auto& [name, value] : fields) {
        m.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                  value + "\r\n";
    }
    if (!fileField.empty()) {
        m.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fileField +
                  "\"; filename=\"quorvaln.data\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                  fileBytes + "\r\n";
    }
    m.body += "--" + boundary + "--\r\n";
    return m;
}

// Returns -1 if a pipe cannot be made. All input is written and the write end is closed so the
// child sees end of input. Stdout is then read until end of file before the exit status is
// collected. The child's stderr is inherited.
int runBinary(const std::vector<std::string>& args, const std::string& input, std::string* output) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = spawn(args, in[0], out[1], -1);
    ::close(in[0]);
    ::close(out[1]);
    for (std::size_t done = 0; done < input.size();) {
        ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    std::string collected;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        collected.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (output)
        *output = collected;
    return waitFor(pid);
}

// Listening on port 0 lets the OS pick a port, which the service prints on its first stdout line.
// Stderr is appended to logFile. The wait polls in 1 s steps for up to 60 s. Without the expected
// prefix, the child is killed and runtime_error is thrown with whatever was read.
ServiceProcess::ServiceProcess(const std::filesystem::path& dataDir, const std::filesystem::path& logFile,
                               const std::vector<std::string>& extraArgs, int descriptorLimit) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::vector<std::string> args = {"--data",      dataDir.string(),  "--listen",
                                     "127.0.0.1:0", "--password-cost", "minimum"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    pid_ = spawn(args, -1, out[1], log, descriptorLimit);
    ::close(out[1]);
    ::close(log);
    // Wait for the line that names the port (a generous bound: a sanitizer
    // build on a busy machine starts slowly).
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        char buf[256];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    auto at = text.find(prefix);
    if (at == std::string::npos) {
        kill();
        throw std::runtime_error("the service did not start: " + text);
    }
    port_ = static_cast<unsigned short>(std::stoi(text.substr(at + prefix.size())));
}

ServiceProcess::~ServiceProcess() {
    if (pid_ > 0)
        terminate();
}

// Returns waitFor's result: 0 for a clean exit, 143 if SIGTERM ended the process, or -1 when
// nothing is running.
int ServiceProcess::terminate() {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int status = waitFor(pid_);
    pid_ = -1;
    return status;
}

void ServiceProcess::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    waitFor(pid_);
    pid_ = -1;
}

// temp_ is declared before dataDir_ and logFile_, so it is built first and their paths can be
// derived from it.
ServiceFixture::ServiceFixture(std::vector<std::string> extraArgs, int descriptorLimit)
    : dataDir_(temp_ / "data"),
      logFile_(temp_ / "service.log"),
      extraArgs_(std::move(extraArgs)),
      descriptorLimit_(descriptorLimit) {
    start();
}

void ServiceFixture::start() {
    // make_unique builds the new process before the assignment destroys any old one. restart
    // resets first, so two processes never share the data directory.
    process_ = std::make_unique<ServiceProcess>(dataDir_, logFile_, extraArgs_, descriptorLimit_);
}

void ServiceFixture::stop() {
    // Destroying the ServiceProcess sends SIGTERM and waits for the exit.
    process_.reset();
}

void ServiceFixture::restart() {
    process_.reset();
    start();
}

namespace {

// The envelope a version 1 action answered with; fails the test (and gives
// an empty object) unless the answer is a 200 carrying a JSON object.
boost::json::object envelopeOf(const std::string& action, const HttpResult& r) {
    // EXPECT_EQ does not return, so a non-200 answer that carries JSON still yields its object.
    EXPECT_EQ(r.status, 200) << action << ": " << r.body;
    boost::system::error_code ec;
    auto value = boost::json::parse(r.body, ec);
    if (ec || !value.is_object()) {
        ADD_FAILURE() << action << " answered no JSON object: " << r.body;
        return {};
    }
    return value.as_object();
}

}  // namespace

boost::json::object ServiceFixture::call(const std::string& action, const Fields& fields) {
    // The action is the whole query string, as in "/v1/?login". The content type must match
    // exactly.
    HttpResult r = httpRequest(process_->port(), "POST", "/v1/?" + action,
                               "application/x-www-form-urlencoded", formEncode(fields));
    EXPECT_EQ(r.headers["content-type"], "application/json");
    return envelopeOf(action, r);
}

boost::json::object ServiceFixture::upload(const std::string& action, const Fields& fields,
                                           const std::string& bytes) {
    Multipart m = multipart(fields, "file", bytes);
    // Unlike call, this does not check the answer's content type.
    return envelopeOf(action, httpRequest(process_->port(), "POST", "/v1/?" + action, m.contentType, m.body));
}

bool ServiceFixture::addUser(const std::string& name, const std::string& password) {
    // The password goes to standard input with a trailing newline. The result is true only for
    // exit status 0.
    return runBinary({"user", "add", name, "--data", dataDir_.string(), "--password-cost", "minimum"},
                     password + "\n") == 0;
}

int ServiceFixture::runRevoke(const std::string& name) {
    return runBinary({"user", "revoke", name, "--data", dataDir_.string()}, "");
}

std::string ServiceFixture::signUp(const std::string& name, const std::string& password) {
    EXPECT_TRUE(addUser(name, password)) << name;
    return login(name, password);
}

std::string ServiceFixture::login(const std::string& name, const std::string& password) {
    auto envelope = call("login", {{"username", name}, {"password", password}});
    const auto* result = envelope.if_contains("result");
    if (!result || !result->is_object() || !result->as_object().contains("Key")) {
        ADD_FAILURE() << "login of " << name << " failed: " << boost::json::serialize(envelope);
        return {};
    }
    // as_string throws if Key is present but not a JSON string.
    return std::string(result->as_object().at("Key").as_string());
}

boost::json::value v2Request(unsigned short port, const std::string& method, const std::string& path,
                             const std::string& key, const Fields& form, int* status) {
    // Only a POST sends a form body and content type. The key goes in the Authorization header as
    // Token token="...".
    const bool hasBody = method == "POST";
    HttpResult r = httpRequest(port, method, "/v2/" + path, hasBody ? "application/x-www-form-urlencoded" : "",
                               hasBody ? formEncode(form) : "", {{"Authorization", "Token token=\"" + key + "\""}});
    if (status)
        *status = r.status;
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(r.body, ec);
    // An empty or unparsable body gives a null value.
    return ec ? boost::json::value() : v;
}

std::int64_t errorCode(const boost::json::object& envelope) {
    const auto* code = envelope.if_contains("errorCode");
    // Gives -1 when the field is missing or not held as a signed 64-bit integer.
    if (!code || !code->is_int64())
        return -1;
    return code->as_int64();
}

}  // namespace ridenear::service::test
