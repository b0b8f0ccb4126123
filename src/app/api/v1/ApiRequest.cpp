/*
 * Sends one POST to the version 1 endpoint and turns its outcome into a Response for the caller's
 * callback. The runAction variants build the request with buildRequest, start it on the platform
 * HTTP client and pass the result to handle, which sends it to onSuccess or onFailure by transport
 * error, status, content type and JSON validity. The completion callbacks hold the request by
 * shared pointer, so it stays alive until its answer is handled, while the progress callback holds
 * it weakly. A flag shared by every request records whether the last finished exchange failed for
 * a network reason, which lets onFailure mark a network error as new only after an exchange that
 * did not.
 */
#include "app/api/v1/ApiRequest.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <fmt/format.h>

#include "app/api/ServiceEndpoint.h"
#include "app/api/v1/ApiRequestHandle.h"
#include "app/api/v1/Response.h"
#include "base/Log.h"
#include "platform/Services.h"

namespace ridenear::app {

namespace {

// Shared by every ApiRequest: onSuccess sets it false, and onFailure reads it before overwriting
// it with whether its own error is a network one.
bool gLastExchangeWasNetworkError = false;

// Used only for the message of a non-2xx answer; unlisted codes fall back on their class, so 418
// gives "client error", 507 "server error" and 100 "unexpected status".
const char* reasonPhrase(int status) {
    switch (status) {
        case 300:
            return "multiple choices";
        case 301:
            return "moved permanently";
        case 302:
            return "found";
        case 304:
            return "not modified";
        case 400:
            return "bad request";
        case 401:
            return "unauthorized";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 408:
            return "request timed out";
        case 409:
            return "conflict";
        case 413:
            return "request too large";
        case 429:
            return "too many requests";
        case 500:
            return "internal server error";
        case 501:
            return "unimplemented";
        case 502:
            return "bad gateway";
        case 503:
            return "service unavailable";
        case 504:
            return "gateway timed out";
        default:
            return status >= 500 ? "server error" : status >= 400 ? "client error" : "unexpected status";
    }
}

// The comparison is exact and case-sensitive against the three types named in the Accept header,
// so an empty type is refused.
bool isAcceptableContentType(const std::string& mimeType) {
    return mimeType == "application/json" || mimeType == "text/json" || mimeType == "text/javascript";
}

}  // namespace

// The constructor is private, so every instance is owned by a shared_ptr, which the
// shared_from_this and weak_from_this calls in the run methods rely on; make_shared cannot reach a
// private constructor, hence the plain new.
std::shared_ptr<ApiRequest> ApiRequest::create() {
    return std::shared_ptr<ApiRequest>(new ApiRequest());
}

// Example: with base "B" and action "login" this gives "B/v1/?login".
std::string ApiRequest::buildUrl(const std::string& action) const {
    return fmt::format("{}?{}", apiV1Endpoint(), action);
}

platform::HttpRequest ApiRequest::buildRequest(const std::string& action, std::string contentType,
                                               std::string body) const {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = buildUrl(action);
    request.headers = {{"Content-Type", std::move(contentType)},
                       {"Accept", "application/json, text/json, text/javascript"}};
    request.body = std::move(body);
    request.maxResponseBytes = kMaxAnswerBytes;
    return request;
}

void ApiRequest::runAction(const std::string& action, const ApiParameters& parameters,
                           ResultCallback result) {
    platform::HttpRequest request = buildRequest(action, "application/x-www-form-urlencoded; charset=utf-8",
                                                 platform::formEncode(parameters.fields()));
    // Set before the exchange starts; onSuccess or onFailure clears it again.
    setIsRunning(true);
    // The completion lambda holds a strong reference, so the request outlives its handle until
    // handle has run.
    operation_ = platform::httpClient().start(
        std::move(request), [self = shared_from_this(), result = std::move(result)](platform::HttpResult r) {
            self->handle(std::move(r), result);
        });
}

void ApiRequest::runAction(const std::string& action, const ApiParameters& parameters, std::string data,
                           const std::string& param, ProgressCallback progress, ResultCallback result) {
    platform::MultipartBody multipart = platform::buildMultipart(
        parameters.fields(),
        platform::MultipartFile{param, kUploadFileName, kUploadContentType, std::move(data)});
    platform::HttpRequest request =
        buildRequest(action, std::move(multipart.contentType), std::move(multipart.body));
    setIsRunning(true);
    platform::HttpClient::Progress onProgress;
    if (progress) {
        // Only a weak reference is held, so progress reports alone never keep the request alive;
        // they stop once it is gone or cancelled, and a total of 0 is skipped to avoid dividing by
        // zero. Example: 256 of 1024 bytes reports 0.25.
        onProgress = [weak = weak_from_this(), progress = std::move(progress)](std::uint64_t sent,
                                                                               std::uint64_t total) {
            auto self = weak.lock();
            if (!self || self->isCancelled() || total == 0) {
                return;
            }
            const double fraction = static_cast<double>(sent) / static_cast<double>(total);
            progress(static_cast<float>(fraction));
        };
    }
    operation_ = platform::httpClient().start(
        std::move(request),
        [self = shared_from_this(), result = std::move(result)](platform::HttpResult r) {
            self->handle(std::move(r), result);
        },
        std::move(onProgress));
}

void ApiRequest::runActionSynchronously(const std::string& action, const ApiParameters& parameters,
                                        ResultCallback result) {
    platform::HttpRequest request = buildRequest(action, "application/x-www-form-urlencoded; charset=utf-8",
                                                 platform::formEncode(parameters.fields()));
    // Neither isRunning is set nor operation_ kept here, so cancel has no exchange to stop for
    // this variant.
    platform::httpClient().startAndWait(
        std::move(request), [self = shared_from_this(), result = std::move(result)](platform::HttpResult r) {
            self->handle(std::move(r), result);
        });
}

void ApiRequest::cancel() {
    // Set first, so an answer that still arrives is kept from the callback by the isCancelled
    // checks in onSuccess and onFailure.
    setIsCancelled(true);
    if (operation_) {
        // Nothing comes back from a cancelled exchange; it ends here, as a
        // cancelled exchange fails, without calling anybody.
        operation_.cancel();
        // With a null callback onFailure still logs, sets the network flag (cancelled counts as a
        // network failure) and clears isRunning, but calls nobody.
        onFailure(
            {platform::url_error::kCancelled, platform::describeUrlError(platform::url_error::kCancelled)},
            nullptr);
    }
}

ApiRequestHandle::ApiRequestHandle(std::shared_ptr<ApiRequest> request)
    : base::Cancellable([weak = std::weak_ptr<ApiRequest>(request)] {
          if (auto live = weak.lock()) {
              live->cancel();
          }
      }),
      request_(std::move(request)) {}

void ApiRequest::handle(platform::HttpResult result, const ResultCallback& callback) {
    operation_.detach();  // the exchange is over
    if (result.error) {
        onFailure(*result.error, callback);
        return;
    }
    const platform::HttpResponse& response = result.response;
    // Every status outside 200 to 299, redirects included, fails with kBadServerResponse and a
    // message such as "Request failed: not found (404)".
    if (response.status < 200 || response.status > 299) {
        onFailure({platform::url_error::kBadServerResponse,
                   fmt::format("Request failed: {} ({})", reasonPhrase(response.status), response.status)},
                  callback);
        return;
    }
    const std::string mimeType = response.mimeType();
    // An empty type shows as "(none)" in the failure message.
    if (!isAcceptableContentType(mimeType)) {
        onFailure({platform::url_error::kCannotDecodeContentData,
                   fmt::format("Request failed: unacceptable content-type: {}",
                               mimeType.empty() ? std::string("(none)") : mimeType)},
                  callback);
        return;
    }
    boost::system::error_code ec;
    boost::json::value body = boost::json::parse(response.body, ec);
    // Invalid JSON fails with kJsonReadErrorCode, which is not a network code, so it also resets
    // the network flag.
    if (ec) {
        onFailure({kJsonReadErrorCode, fmt::format("The answer is not valid JSON: {}", ec.message())},
                  callback);
        return;
    }
    onSuccess(std::move(body), callback);
}

void ApiRequest::onSuccess(boost::json::value body, const ResultCallback& callback) {
    // The result is most of an answer: it is moved out of the answer rather
    // than copied. The null left behind reads as "no result", as a null
    // result does.
    std::optional<boost::json::value> result;
    // Only a non-null "result" of an object body is taken; an array or scalar body, or a null
    // result, leaves the Response with no result.
    if (auto* object = body.if_object()) {
        if (auto* found = object->if_contains("result"); found != nullptr && !found->is_null()) {
            result.emplace(std::move(*found));
        }
    }
    std::string why;
    // If the body cannot be read as a Response, a fresh one carries the reason prefixed by "The
    // answer could not be read: " and the moved-out result is dropped.
    std::optional<Response> response = Response::fromJson(body, &why);
    if (response) {
        response->setResult(std::move(result));
    } else {
        response.emplace();
        response->setErrorMessage("The answer could not be read: " + why);
    }
    // Any answer that reached this point clears the flag, so the next network failure is reported
    // as new.
    gLastExchangeWasNetworkError = false;
    setIsRunning(false);
    // A cancelled request still updates the flag and isRunning above; only the callback is
    // skipped.
    if (!isCancelled() && callback) {
        callback(std::move(*response));
    }
}

void ApiRequest::onFailure(const platform::HttpError& error, const ResultCallback& callback) {
    base::logf("Error: {} (code {})", error.description, error.code);
    // A network code yields a Response with no error code or message, only the network marks; any
    // other code becomes its error code and message.
    const bool network = isNetworkErrorCode(error.code);
    Response response;
    if (network) {
        response.setIsNetworkError(true);
        response.setIsNetworkErrorNew(!gLastExchangeWasNetworkError);
    } else {
        response.setErrorCode(error.code);
        response.setErrorMessage(error.description);
    }
    // Written after it was read above, so two network failures in a row give new, then not new.
    gLastExchangeWasNetworkError = network;
    setIsRunning(false);
    if (!isCancelled() && callback) {
        callback(std::move(response));
    }
}

// kCancelled is included, so the onFailure that cancel triggers also sets the network flag.
bool ApiRequest::isNetworkErrorCode(std::int64_t code) {
    using namespace platform::url_error;
    return code == kNotConnectedToInternet || code == kDnsLookupFailed || code == kNetworkConnectionLost ||
           code == kCannotConnectToHost || code == kCannotFindHost || code == kTimedOut || code == kCancelled;
}

// Process-wide, not per request: whichever exchange finished last decides it.
bool ApiRequest::lastExchangeWasNetworkError() {
    return gLastExchangeWasNetworkError;
}

void ApiRequest::setLastExchangeWasNetworkError(bool v) {
    gLastExchangeWasNetworkError = v;
}

}  // namespace ridenear::app
