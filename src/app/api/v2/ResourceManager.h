#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/api/v2/ApiV2Errors.h"
#include "app/api/v2/ApiV2Mappings.h"
#include "platform/HttpClient.h"

namespace ridenear::app {

// One exchange as the failure path sees it: what was asked and the HTTP
// answer, if one arrived.
struct HttpExchange {
    std::string method;
    // Relative to the manager's base, with its query.
    std::string path;
    std::string url;
    std::optional<platform::HttpResponse> response;

    // The answer's status; 0 when none arrived.
    int statusCode() const { return response ? response->status : 0; }
};

// The JSON resource client of the version 2 interface: sends requests below
// one base URL with its default headers, form-encodes the sent record by its
// request mapping, and reads the answer by the response routes
// (ApiV2Mappings.h). Every request ends in exactly one of its two callbacks,
// on the main run loop, unless its handle is dropped first (then in none).
class ResourceManager {
  public:
    using Success = std::function<void(const HttpExchange&, std::vector<ResourceRecord>)>;
    using Failure = std::function<void(const HttpExchange&, const ApiV2Error&)>;

    // `baseUrl` ends with "/"; paths are appended to it.
    explicit ResourceManager(std::string baseUrl);

    const std::string& baseUrl() const { return baseUrl_; }

    // Sent on every later request; `nullopt` removes the header.
    void setDefaultHeader(const std::string& name, std::optional<std::string> value);
    std::optional<std::string> defaultHeader(std::string_view name) const;

    // Sends `method` to `path` (relative, may hold a query). A POST or PUT
    // sends the record's form fields (when its type has a request mapping
    // for the method) followed by `parameters`; a GET or DELETE sends no
    // body. Returns the exchange's handle: destroying or cancelling it ends
    // the exchange and neither callback runs afterwards.
    [[nodiscard]] base::Cancellable send(std::string method, std::string path,
                                         std::optional<ResourceRecord> record,
                                         platform::FormFields parameters, Success success,
                                         Failure failure) const;

    // What an answer (or a transport failure) means, by the routes: the
    // records of a success, or the failure. Run on the main loop.
    struct Outcome {
        std::optional<std::vector<ResourceRecord>> records;
        ApiV2Error error;
    };
    static Outcome interpret(std::string_view method, std::string_view path, const ResourceRecord* sent,
                             const platform::HttpResult& result);

  private:
    std::string baseUrl_;
    platform::HttpHeaders defaultHeaders_;
};

}  // namespace ridenear::app
