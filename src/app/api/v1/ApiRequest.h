#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/api/v1/ApiParameters.h"
#include "platform/HttpClient.h"

namespace ridenear::app {

class Response;

// One exchange with the version 1 endpoint: a POST of an action's form
// fields (or a multipart upload) whose JSON answer becomes a `Response`.
// Created per action call and started at once; the exchange keeps it alive
// until it has finished. Callers hold it through an ApiRequestHandle, whose
// end cancels it. All callbacks run on the main run loop.
class ApiRequest : public std::enable_shared_from_this<ApiRequest> {
  public:
    using ResultCallback = std::function<void(Response)>;
    // The fraction of the upload sent, from 0 to 1.
    using ProgressCallback = std::function<void(float)>;

    // The name of the file part of uploads and its content type.
    static constexpr const char* kUploadFileName = "quorvaln.data";
    static constexpr const char* kUploadContentType = "application/octet-stream";
    // The error code of an answer that is not valid JSON (the phone's JSON
    // reader's code, which the app's rules treat as a technical error).
    static constexpr int kJsonReadErrorCode = 3840;
    // Version 1 answers are small; anything beyond this is refused.
    static constexpr std::size_t kMaxAnswerBytes = 8u * 1024 * 1024;

    static std::shared_ptr<ApiRequest> create();

    // True from the start of an asynchronous exchange until its answer is handled.
    bool isRunning() const { return isRunning_; }
    void setIsRunning(bool v) { isRunning_ = v; }
    // Once set (by `cancel`), the result callback is never called.
    bool isCancelled() const { return isCancelled_; }
    void setIsCancelled(bool v) { isCancelled_ = v; }

    // The version 1 endpoint, "?" and the action name (not escaped: action
    // names are plain lower-case words).
    std::string buildUrl(const std::string& action) const;
    // The HTTP request of one exchange with this client's settings.
    platform::HttpRequest buildRequest(const std::string& action, std::string contentType,
                                       std::string body) const;

    void runAction(const std::string& action, const ApiParameters& parameters, ResultCallback result);
    // A multipart upload: the fields, then one file part named `param`.
    void runAction(const std::string& action, const ApiParameters& parameters, std::string data,
                   const std::string& param, ProgressCallback progress, ResultCallback result);
    // Blocks the caller until the exchange is complete. The result is still
    // delivered on the main loop (after the caller returns, when the caller
    // is on it). Neither `isRunning` nor `cancel` concern this variant.
    void runActionSynchronously(const std::string& action, const ApiParameters& parameters,
                                ResultCallback result);

    // Stops the exchange in flight; the result callback will not be called,
    // also when the answer has already arrived. A running request ends as a
    // cancelled exchange does (a network failure that calls nobody).
    void cancel();

    void onSuccess(boost::json::value body, const ResultCallback& callback);
    void onFailure(const platform::HttpError& error, const ResultCallback& callback);

    // True for the codes of network failures: not connected, DNS lookup
    // failed, connection lost, cannot connect, cannot find host, timed out
    // and cancelled.
    static bool isNetworkErrorCode(std::int64_t code);

    // Whether the last finished version 1 exchange failed for a network
    // reason (process-wide, main loop only).
    static bool lastExchangeWasNetworkError();
    static void setLastExchangeWasNetworkError(bool v);

  private:
    ApiRequest() = default;
    // Turns the HTTP outcome into onSuccess or onFailure.
    void handle(platform::HttpResult result, const ResultCallback& callback);

    bool isRunning_ = false;
    bool isCancelled_ = false;
    // The exchange in flight (asynchronous variants).
    base::Cancellable operation_;
};

}  // namespace ridenear::app
