#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/v2/ApiV2Errors.h"
#include "app/api/v2/ApiV2ServiceErrorDelegate.h"
#include "app/api/v2/ResourceManager.h"
#include "app/models/Comment.h"
#include "app/models/Currency.h"
#include "app/models/Message.h"
#include "app/models/Payment.h"
#include "app/models/PaymentCard.h"
#include "app/models/Shoutout.h"
#include "app/models/Statistics.h"
#include "base/Cancellable.h"
#include "base/Decimal.h"

namespace ridenear::app {

// The client of the service's version 2 interface: JSON resources below the
// service base URL followed by "/v2/". Every operation returns at once and
// calls its callback exactly once, on the main run loop, in one of three
// forms:
//   plain   (success, result)          on failure: callback, then handleError
//   status  (success, error text, HTTP status, result) -> handled
//                                       handleError only when not handled
//   payment (success, error code, result)
//                                       on failure: handleError, then callback
// Failures reach the error delegate once each (unless a status-form caller
// handled it). An answer that maps to no record where one is expected logs
// its line and counts as a failure for the caller only.
//
// Every operation returns the handle of its exchange (base::Cancellable):
// keep it for as long as the answer is wanted. Destroying or cancelling it
// ends the exchange, and then neither the callback nor the error delegate
// hears of it. A caller that wants the call to run to its end regardless
// says so with `detach()`:
//
//     _search = apiV2->searchNearbyShoutoutsByLat(lat, lon, 50, ...);
//     apiV2->deleteShoutout(pid, ...).detach();
class ApiV2Service {
  public:
    template <class T>
    using Callback = std::function<void(bool success, std::optional<T> result)>;
    template <class T>
    using ListCallback = std::function<void(bool success, std::optional<std::vector<T>> result)>;
    using DeleteCallback = std::function<void(bool success)>;
    template <class T>
    using StatusCallback = std::function<bool(bool success, std::optional<std::string> errorText,
                                              std::int32_t httpStatusCode, std::optional<T> result)>;
    using PaymentCallback =
        std::function<void(bool success, std::int32_t errorCode, std::optional<Payment> result)>;

    // The base is the setting "service.baseUrl" followed by "/v2/".
    ApiV2Service();
    // `serviceBaseUrl` without the "/v2/".
    explicit ApiV2Service(const std::string& serviceBaseUrl);

    // `Authorization: Token token="<key>"` on every later request; nothing
    // removes the header. A key with control characters is refused (the
    // header is removed) so that it can never add lines to a request.
    void setAuthorizationToken(const std::optional<std::string>& token);
    void clearAuthorizationToken();
    std::optional<std::string> authorizationHeader() const;
    const std::string& baseUrl() const;

    std::weak_ptr<ApiV2ServiceErrorDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ApiV2ServiceErrorDelegate> delegate);

    // The answer's HTTP status; 0 when none arrived.
    static std::int32_t getHttpStatusCode(const HttpExchange& exchange);
    // The first error record's message, else the failure's description.
    static std::string getErrorText(const HttpExchange& exchange, const ApiV2Error& error);
    // Tells the error delegate (one call) and returns a client error's
    // code, 0 for every other failure.
    std::int64_t handleError(const HttpExchange& exchange, const ApiV2Error& error) const;

    // Shoutouts.
    base::Cancellable createShoutoutWithLocationName(const std::string& locationName, float lat, float lon,
                                                     const std::string& description,
                                                     Callback<Shoutout> callback);
    base::Cancellable deleteShoutout(const std::string& pid, DeleteCallback callback);
    base::Cancellable getShoutout(const std::string& pid, StatusCallback<Shoutout> callback);
    base::Cancellable searchNearbyShoutoutsByLat(float lat, float lon, float radius,
                                                 ListCallback<Shoutout> callback);

    // Comments; a thread pid is the pid of the shoutout or user owning it.
    base::Cancellable createCommentForThread(const std::string& threadPid, const std::string& message,
                                             Callback<Comment> callback);
    base::Cancellable getCommentsForThread(const std::string& threadPid,
                                           StatusCallback<std::vector<Comment>> callback);
    base::Cancellable deleteComment(const std::string& pid, DeleteCallback callback);

    // Messages.
    base::Cancellable sendMessage(const std::string& text, const std::string& toUserPid,
                                  Callback<Message> callback);
    base::Cancellable deleteMessage(const std::string& pid, DeleteCallback callback);
    base::Cancellable getConversationWithUser(const std::string& userPid, ListCallback<Message> callback);
    base::Cancellable getMessageInboxWithResponse(ListCallback<Message> callback);

    // Payments.
    base::Cancellable getPaymentCardWithResponse(Callback<PaymentCard> callback);
    base::Cancellable savePaymentCard(const std::string& token, std::int32_t pinCode,
                                      Callback<PaymentCard> callback);
    base::Cancellable payDriver(const std::string& recipientPid, const base::Decimal& amount,
                                const std::string& currencyCode, std::int32_t pinCode,
                                PaymentCallback callback);
    base::Cancellable checkPin(std::int32_t pinCode, Callback<PinCheck> callback);
    base::Cancellable getCurrenciesWithResponse(ListCallback<Currency> callback);

    base::Cancellable getUserStatisticsByLat(float lat, float lon, Callback<Statistics> callback);

    // Push registration; the callback gets the device token of the answer.
    base::Cancellable registerPush(const std::string& deviceToken, Callback<std::string> callback);
    base::Cancellable unregisterPush(const std::string& deviceToken, DeleteCallback callback);

    // Diagnostics against the service's test resources: nothing on success,
    // handleError on failure.
    base::Cancellable testPing();
    base::Cancellable testGet();
    base::Cancellable testPost();
    base::Cancellable testDelete();
    base::Cancellable testGone();
    base::Cancellable testClientError();
    base::Cancellable testServerError();
    base::Cancellable testNeedsAuthentication();

    // A path argument as one percent-escaped path segment.
    static std::string escapeSegment(const std::string& text);
    // A query number: the float widened, six digits after a point.
    static std::string queryNumber(float value);

    struct Shared;

  private:
    base::Cancellable send(std::string method, std::string path, std::optional<ResourceRecord> record,
                           platform::FormFields parameters, ResourceManager::Success success,
                           ResourceManager::Failure failure);
    base::Cancellable sendDiagnostic(std::string method, std::string path);

    std::shared_ptr<Shared> shared_;
};

}  // namespace ridenear::app
