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
    void createShoutoutWithLocationName(const std::string& locationName, float lat, float lon,
                                        const std::string& description, Callback<Shoutout> callback);
    void deleteShoutout(const std::string& pid, DeleteCallback callback);
    void getShoutout(const std::string& pid, StatusCallback<Shoutout> callback);
    void searchNearbyShoutoutsByLat(float lat, float lon, float radius, ListCallback<Shoutout> callback);

    // Comments; a thread pid is the pid of the shoutout or user owning it.
    void createCommentForThread(const std::string& threadPid, const std::string& message,
                                Callback<Comment> callback);
    void getCommentsForThread(const std::string& threadPid, StatusCallback<std::vector<Comment>> callback);
    void deleteComment(const std::string& pid, DeleteCallback callback);

    // Messages.
    void sendMessage(const std::string& text, const std::string& toUserPid, Callback<Message> callback);
    void deleteMessage(const std::string& pid, DeleteCallback callback);
    void getConversationWithUser(const std::string& userPid, ListCallback<Message> callback);
    void getMessageInboxWithResponse(ListCallback<Message> callback);

    // Payments.
    void getPaymentCardWithResponse(Callback<PaymentCard> callback);
    void savePaymentCard(const std::string& token, std::int32_t pinCode, Callback<PaymentCard> callback);
    void payDriver(const std::string& recipientPid, const base::Decimal& amount,
                   const std::string& currencyCode, std::int32_t pinCode, PaymentCallback callback);
    void checkPin(std::int32_t pinCode, Callback<PinCheck> callback);
    void getCurrenciesWithResponse(ListCallback<Currency> callback);

    void getUserStatisticsByLat(float lat, float lon, Callback<Statistics> callback);

    // Push registration; the callback gets the device token of the answer.
    void registerPush(const std::string& deviceToken, Callback<std::string> callback);
    void unregisterPush(const std::string& deviceToken, DeleteCallback callback);

    // Diagnostics against the service's test resources: nothing on success,
    // handleError on failure.
    void testPing();
    void testGet();
    void testPost();
    void testDelete();
    void testGone();
    void testClientError();
    void testServerError();
    void testNeedsAuthentication();

    // A path argument as one percent-escaped path segment.
    static std::string escapeSegment(const std::string& text);
    // A query number: the float widened, six digits after a point.
    static std::string queryNumber(float value);

    struct Shared;

  private:
    void send(std::string method, std::string path, std::optional<ResourceRecord> record,
              platform::FormFields parameters, ResourceManager::Success success,
              ResourceManager::Failure failure);
    void sendDiagnostic(std::string method, std::string path);

    std::shared_ptr<Shared> shared_;
};

}  // namespace ridenear::app
