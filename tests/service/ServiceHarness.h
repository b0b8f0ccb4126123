#pragma once

#include <sys/types.h>

#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace ridenear::service::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
    int status = 0;                              // 0: no answer (connection failed or closed)
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

// One HTTP/1.1 exchange on a fresh loopback connection ("Connection: close").
HttpResult httpRequest(unsigned short port, const std::string& method, const std::string& target,
                       const std::string& contentType = "", const std::string& body = "",
                       const Fields& headers = {});
// Sends raw bytes and reads until the server closes (or 10 s pass).
std::string rawExchange(unsigned short port, const std::string& bytes);

std::string formEncode(const Fields& fields);

// A client of a server-sent event stream: sends one GET and keeps the
// connection to read events as they come.
class EventStreamClient {
  public:
    EventStreamClient(unsigned short port, const std::string& target, const Fields& headers);
    ~EventStreamClient();
    EventStreamClient(const EventStreamClient&) = delete;
    EventStreamClient& operator=(const EventStreamClient&) = delete;

    int status() const { return status_; }
    // The "data:" of the next event (comment blocks skipped); empty when the
    // stream ended or nothing came within 30 seconds.
    std::string nextData();
    // The id of the last event nextData returned.
    const std::string& lastId() const { return lastId_; }
    // The server closed the stream (as opposed to nothing coming in time).
    bool ended() const { return ended_; }
    void close();

  private:
    int fd_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string buffer_;
    std::string lastId_;
};

struct Multipart {
    std::string contentType;
    std::string body;
};
Multipart multipart(const Fields& fields, const std::string& fileField, const std::string& fileBytes);

std::string binaryPath();

// Runs the binary to completion with the given arguments and standard
// input; returns its exit status and collects its standard output.
int runBinary(const std::vector<std::string>& args, const std::string& input, std::string* output = nullptr);

// The service program running on an ephemeral loopback port.
class ServiceProcess {
  public:
    // With `descriptorLimit`, the process runs with that many descriptors at
    // most (soft and hard limit).
    ServiceProcess(const std::filesystem::path& dataDir, const std::filesystem::path& logFile,
                   const std::vector<std::string>& extraArgs = {}, int descriptorLimit = 0);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    unsigned short port() const { return port_; }
    pid_t pid() const { return pid_; }
    // SIGTERM, then waits; returns the exit status (or -1).
    int terminate();
    // SIGKILL, then waits.
    void kill();

  private:
    pid_t pid_ = -1;
    unsigned short port_ = 0;
};

// A running service with a fresh data directory, and helpers to call its
// version 1 actions.
class ServiceFixture {
  public:
    explicit ServiceFixture(std::vector<std::string> extraArgs = {}, int descriptorLimit = 0);

    void start();
    // Stops the service (until start), so that its data can be changed by
    // the command line meanwhile.
    void stop();
    void restart();
    ServiceProcess& process() { return *process_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    const std::filesystem::path& logFile() const { return logFile_; }

    // The envelope of one action (parsed JSON object); fails the test when
    // the answer is not HTTP 200 with a JSON object.
    boost::json::object call(const std::string& action, const Fields& fields = {});
    boost::json::object upload(const std::string& action, const Fields& fields, const std::string& bytes);

    // Adds a user through the command line; returns false when refused.
    bool addUser(const std::string& name, const std::string& password);
    // Adds a user and signs in; returns the auth key.
    std::string signUp(const std::string& name, const std::string& password = "correct horse");
    std::string login(const std::string& name, const std::string& password = "correct horse");
    // Revokes a user's keys through the command line; returns the exit status.
    int runRevoke(const std::string& name);

  private:
    ridenear::test::TempDir temp_;
    std::filesystem::path dataDir_;
    std::filesystem::path logFile_;
    std::vector<std::string> extraArgs_;
    int descriptorLimit_ = 0;
    std::unique_ptr<ServiceProcess> process_;
};

// One version 2 request with a session key; the answer's JSON (null when
// it has none or it does not parse) and, with `status`, its HTTP status.
boost::json::value v2Request(unsigned short port, const std::string& method, const std::string& path,
                             const std::string& key, const Fields& form = {}, int* status = nullptr);

// The error code of an envelope.
std::int64_t errorCode(const boost::json::object& envelope);

}  // namespace ridenear::service::test
