#pragma once

#include <memory>
#include <string>

#include "base/RunLoop.h"
#include "base/Settings.h"
#include "platform/HttpClient.h"

namespace ridenear::platform::native {

class Transfer;

// The HTTP client on libcurl: one worker thread drives a curl multi handle,
// so connections are reused between exchanges. HTTPS is checked against the
// system's certificate store (plus the optional extra file of "http.caFile");
// plain http is refused unless the host is a loopback address.
//
// Settings (environment overrides RIDENEAR_HTTP_...):
//   "http.timeoutSeconds"         whole exchange, default 60
//   "http.connectTimeoutSeconds"  connecting, default 15
//   "http.caFile"                 PEM file of extra trusted certificates
class CurlHttpClient final : public HttpClient {
  public:
    struct Options {
        base::Seconds timeout{60};
        base::Seconds connectTimeout{15};
        std::string extraCaFile;

        // Reads the settings above; a malformed value is logged and its
        // default kept.
        static Options fromSettings(const base::Settings& settings);
    };

    // Completions and progress reports are posted to `mainLoop`.
    CurlHttpClient(std::shared_ptr<base::RunLoop> mainLoop, Options options);
    // Exchanges still running are stopped; they end without a completion.
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    base::Cancellable start(HttpRequest request, Completion completion,
                            Progress uploadProgress = {}) override;
    void startAndWait(HttpRequest request, Completion completion) override;

    struct Impl;

  private:
    std::shared_ptr<Transfer> begin(HttpRequest request, Completion completion, Progress uploadProgress = {});

    std::shared_ptr<Impl> impl_;
};

// The URL error code for a libcurl result code; `osErrno` is the system
// error of a failed connect (it tells "offline" from "refused").
int urlErrorForCurlCode(int curlCode, long osErrno);

}  // namespace ridenear::platform::native
