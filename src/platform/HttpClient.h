#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Cancellable.h"
#include "base/RunLoop.h"

namespace ridenear::platform {

// Error codes of failed exchanges. They are the phone's URL error codes,
// because the app's rules (network banner, "new" network errors, technical
// alerts) are written against them.
namespace url_error {
inline constexpr int kUnknown = -1;
inline constexpr int kCancelled = -999;
inline constexpr int kBadUrl = -1000;
inline constexpr int kTimedOut = -1001;
inline constexpr int kUnsupportedUrl = -1002;
inline constexpr int kCannotFindHost = -1003;
inline constexpr int kCannotConnectToHost = -1004;
inline constexpr int kNetworkConnectionLost = -1005;
inline constexpr int kDnsLookupFailed = -1006;
inline constexpr int kTooManyRedirects = -1007;
inline constexpr int kResourceUnavailable = -1008;
inline constexpr int kNotConnectedToInternet = -1009;
inline constexpr int kBadServerResponse = -1011;
inline constexpr int kCannotDecodeRawData = -1015;
inline constexpr int kCannotDecodeContentData = -1016;
inline constexpr int kInsecureConnectionRefused = -1022;
inline constexpr int kDataLengthExceedsMaximum = -1103;
inline constexpr int kSecureConnectionFailed = -1200;
inline constexpr int kServerCertificateUntrusted = -1202;
inline constexpr int kCannotLoadFromNetwork = -2000;
}  // namespace url_error

// A readable English description of a URL error code.
std::string describeUrlError(int code);

// Header names compare without regard to case; the order is kept.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

// Form fields in the order they are sent.
using FormFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // Time allowed for the whole exchange and for connecting; absent means
    // the client's settings.
    std::optional<base::Seconds> timeout;
    std::optional<base::Seconds> connectTimeout;
    // A larger answer fails with kDataLengthExceedsMaximum without being
    // kept, so a hostile or broken server cannot exhaust memory.
    std::size_t maxResponseBytes = 16u * 1024 * 1024;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
    // The content type without parameters, lower-cased ("application/json").
    std::string mimeType() const;
};

struct HttpError {
    int code = url_error::kUnknown;
    std::string description;
};

// The outcome of one exchange: an HTTP answer (of any status) or an error.
struct HttpResult {
    HttpResponse response;
    std::optional<HttpError> error;
    bool ok() const { return !error; }
};

// The HTTP client of the process. Exchanges run on the client's own thread;
// their progress reports and completions are posted to the main run loop,
// in order, each completion at most once.
class HttpClient {
  public:
    using Completion = std::function<void(HttpResult)>;
    // Bytes of the request body sent so far and in total.
    using Progress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

    virtual ~HttpClient() = default;

    // Starts an exchange and returns at once with its handle. Callable from
    // any thread. Cancelling or destroying the handle ends the exchange (its
    // connection is closed if it is still open) and neither its completion
    // nor a progress report runs afterwards, not even one already posted to
    // the run loop; a handle cancelled on the loop's thread guarantees this
    // outright. `detach()` lets the exchange run to its completion.
    [[nodiscard]] virtual base::Cancellable start(HttpRequest request, Completion completion,
                                                  Progress uploadProgress = {}) = 0;
    // Starts an exchange and blocks the caller until it is complete. The
    // completion still runs on the main run loop: when the caller is on the
    // loop's thread it runs after the caller has returned to the loop. It
    // cannot be cancelled.
    virtual void startAndWait(HttpRequest request, Completion completion) = 0;
};

// "application/x-www-form-urlencoded" text of the fields: keys and values
// percent-escaped as UTF-8 (everything but A-Z a-z 0-9 - . _ ~), pairs
// joined by "&".
std::string formEncode(const FormFields& fields);
std::string percentEscape(std::string_view text);

// A "multipart/form-data" body: one part per field, then one file part.
struct MultipartFile {
    std::string fieldName;
    std::string fileName;
    std::string contentType;
    std::string data;
};
struct MultipartBody {
    std::string contentType;  // with the boundary
    std::string body;
};
MultipartBody buildMultipart(const FormFields& fields, const MultipartFile& file);

// True for "localhost" and addresses of the loopback network (127.0.0.0/8,
// ::1), the only hosts plain http may be used with.
bool isLoopbackHost(std::string_view host);

}  // namespace ridenear::platform
