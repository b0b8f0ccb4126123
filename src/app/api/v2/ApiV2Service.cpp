/*
 * Wraps a ResourceManager rooted at the base URL plus "/v2/" into one call per service action.
 * Each action builds what it sends, picks a method and path, and pairs two handlers: a success
 * handler that pulls the wanted record type out of the mapped ResourceRecord list, and a failure
 * handler. Failure handlers come in three shapes. The plain form tells the caller and then always
 * the error delegate. The status form gives the caller the error text and HTTP status, and tells
 * the delegate only when the caller returns false. payDriver tells the delegate first and passes
 * its code on. Shared holds the manager and the delegate, and failure handlers reach them through
 * a captured shared_ptr.
 */
#include "app/api/v2/ApiV2Service.h"

#include <fmt/format.h>

#include <typeinfo>
#include <utility>

#include "app/api/ServiceEndpoint.h"
#include "base/Log.h"

namespace ridenear::app {

// Held through a shared_ptr and captured by value in failure handlers, so it stays alive as long
// as any copy of such a handler exists.
struct ApiV2Service::Shared {
    explicit Shared(std::string baseUrl) : manager(std::move(baseUrl)) {}

    ResourceManager manager;
    // Weak, so the service never keeps its delegate alive; an expired or unset delegate makes
    // handleError log and return 0.
    std::weak_ptr<ApiV2ServiceErrorDelegate> delegate;

    // Returns the service's error code only when the first error record is a ClientError; every
    // other path returns 0. Only that first record picks the delegate method. Example: a 404
    // answer with body [{"Code": 7}] calls didFailWithClientError with status 404 and returns 7.
    std::int64_t handleError(const HttpExchange& exchange, const ApiV2Error& error) const {
        const std::int32_t status = getHttpStatusCode(exchange);
        const auto target = delegate.lock();
        // Without a delegate, nothing is reported beyond this log line, and the result is 0 even
        // for a client error.
        if (!target) {
            base::log(
                "*** A request error occured in ApiV2Server. Set up delegate to receive error messages.");
            return 0;
        }
        // No records means a transport, status or mapping failure, and the delegate receives the
        // whole error.
        if (error.errorRecords.empty()) {
            target->didFailWithError(error);
            return 0;
        }
        const BaseError& first = *error.errorRecords.front();
        if (const auto* client = dynamic_cast<const ClientError*>(&first)) {
            target->didFailWithClientError(*client, status);
            return client->code();
        }
        if (const auto* server = dynamic_cast<const ServerError*>(&first)) {
            target->didFailWithServerError(*server, status);
            return 0;
        }
        base::logf("*** handleError: Unknown type {}", typeid(first).name());
        target->didFailWithError(error);
        return 0;
    }
};

namespace {

using SharedPtr = std::shared_ptr<ApiV2Service::Shared>;

template <class T>
std::optional<T> firstOf(std::vector<ResourceRecord>& records) {
    for (auto& r : records) {
        if (auto* t = std::get_if<T>(&r)) {
            return std::move(*t);
        }
    }
    return std::nullopt;
}

template <class T>
std::vector<T> allOf(std::vector<ResourceRecord>& records) {
    std::vector<T> out;
    out.reserve(records.size());
    for (auto& r : records) {
        if (auto* t = std::get_if<T>(&r)) {
            out.push_back(std::move(*t));
        }
    }
    return out;
}

// Plain form, failure half: the caller hears first, then the delegate.
template <class Notify>
ResourceManager::Failure plainFailure(const SharedPtr& shared, Notify notify) {
    // Captures shared so the delegate is reached when the answer arrives; the code handleError
    // returns is discarded in this form.
    return [shared, notify = std::move(notify)](const HttpExchange& exchange, const ApiV2Error& error) {
        notify();
        shared->handleError(exchange, error);
    };
}

template <class T>
std::pair<ResourceManager::Success, ResourceManager::Failure> plainOne(const SharedPtr& shared,
                                                                       ApiV2Service::Callback<T> callback,
                                                                       std::string emptyLine) {
    // A success answer without a T record still reaches the caller, as false with no value, but
    // the delegate is not told.
    auto success = [callback, emptyLine = std::move(emptyLine)](const HttpExchange&,
                                                                std::vector<ResourceRecord> records) {
        std::optional<T> result = firstOf<T>(records);
        if (!result) {
            base::log(emptyLine);
        }
        if (callback) {
            const bool ok = result.has_value();
            callback(ok, std::move(result));
        }
    };
    return {std::move(success), plainFailure(shared, [callback] {
                if (callback) {
                    callback(false, std::nullopt);
                }
            })};
}

template <class T>
std::pair<ResourceManager::Success, ResourceManager::Failure> plainList(
    const SharedPtr& shared, ApiV2Service::ListCallback<T> callback) {
    // The list form always reports success with the records found. An array where every element
    // failed to map gives true and an empty vector.
    auto success = [callback](const HttpExchange&, std::vector<ResourceRecord> records) {
        if (callback) {
            callback(true, allOf<T>(records));
        }
    };
    return {std::move(success), plainFailure(shared, [callback] {
                if (callback) {
                    callback(false, std::nullopt);
                }
            })};
}

std::pair<ResourceManager::Success, ResourceManager::Failure> plainDelete(
    const SharedPtr& shared, ApiV2Service::DeleteCallback callback) {
    // The body of a delete answer is ignored; reaching this handler means success.
    auto success = [callback](const HttpExchange&, std::vector<ResourceRecord>) {
        if (callback) {
            callback(true);
        }
    };
    return {std::move(success), plainFailure(shared, [callback] {
                if (callback) {
                    callback(false);
                }
            })};
}

// Status form, failure half: the delegate hears only when the caller did
// not handle the failure itself.
template <class T>
ResourceManager::Failure statusFailure(const SharedPtr& shared, ApiV2Service::StatusCallback<T> callback) {
    // The caller's return value decides. True means the caller dealt with the failure; false, or
    // no callback, passes the failure to the delegate. The text is the first error record's
    // message, or the error's description when there are no records.
    return [shared, callback](const HttpExchange& exchange, const ApiV2Error& error) {
        const bool handled = callback && callback(false, ApiV2Service::getErrorText(exchange, error),
                                                  ApiV2Service::getHttpStatusCode(exchange), std::nullopt);
        if (!handled) {
            shared->handleError(exchange, error);
        }
    };
}

}  // namespace

ApiV2Service::ApiV2Service() : ApiV2Service(serviceBaseUrl()) {}

ApiV2Service::ApiV2Service(const std::string& serviceBaseUrl) {
    std::string base = serviceBaseUrl;
    // Trailing slashes are stripped so the root ends in exactly one "/v2/": "host/" and "host//"
    // both give "host/v2/".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    // An empty setting still builds the service, rooted at "/v2/"; only this log line marks it.
    if (base.empty()) {
        base::log("Settings: \"service.baseUrl\" is not set; the service cannot be reached");
    }
    shared_ = std::make_shared<Shared>(base + "/v2/");
}

void ApiV2Service::setAuthorizationToken(const std::optional<std::string>& token) {
    // An absent token clears the header for later requests.
    if (!token) {
        shared_->manager.setDefaultHeader("Authorization", std::nullopt);
        return;
    }
    for (char c : *token) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes below 0x20 and 0x7f are control characters, which a header value cannot carry. The
        // header is cleared rather than left holding the previous token.
        if (u < 0x20 || u == 0x7f) {
            base::log("*** The authentication key holds a control character; it is not sent");
            shared_->manager.setDefaultHeader("Authorization", std::nullopt);
            return;
        }
    }
    // Sent as Token token="<key>" on later requests through the manager's default headers.
    shared_->manager.setDefaultHeader("Authorization", "Token token=\"" + *token + "\"");
}

void ApiV2Service::clearAuthorizationToken() {
    setAuthorizationToken(std::nullopt);
}

std::optional<std::string> ApiV2Service::authorizationHeader() const {
    // Reads back what the manager holds, so it is absent after a rejected or cleared token.
    return shared_->manager.defaultHeader("Authorization");
}

const std::string& ApiV2Service::baseUrl() const {
    return shared_->manager.baseUrl();
}

std::weak_ptr<ApiV2ServiceErrorDelegate> ApiV2Service::delegate() const {
    return shared_->delegate;
}

// Replaces the weak reference for every later failure, including those of requests already in
// flight, because handlers read it from Shared when they run.
void ApiV2Service::setDelegate(std::weak_ptr<ApiV2ServiceErrorDelegate> delegate) {
    shared_->delegate = std::move(delegate);
}

std::int32_t ApiV2Service::getHttpStatusCode(const HttpExchange& exchange) {
    return exchange.statusCode();
}

// Prefers the first error record's message, or an empty text when that record has none, over the
// error's description.
std::string ApiV2Service::getErrorText(const HttpExchange& /*exchange*/, const ApiV2Error& error) {
    if (!error.errorRecords.empty()) {
        return error.errorRecords.front()->message().value_or("");
    }
    return error.description;
}

std::int64_t ApiV2Service::handleError(const HttpExchange& exchange, const ApiV2Error& error) const {
    return shared_->handleError(exchange, error);
}

std::string ApiV2Service::escapeSegment(const std::string& text) {
    return platform::percentEscape(text);
}

// Six fixed decimals: 0.5f goes out as "0.500000". The float widens to double exactly before
// formatting.
std::string ApiV2Service::queryNumber(float value) {
    return fmt::format("{:.6f}", static_cast<double>(value));
}

// The single path to the manager; every action below goes through it with its own pair of
// handlers.
base::Cancellable ApiV2Service::send(std::string method, std::string path,
                                     std::optional<ResourceRecord> record, platform::FormFields parameters,
                                     ResourceManager::Success success, ResourceManager::Failure failure) {
    return shared_->manager.send(std::move(method), std::move(path), std::move(record), std::move(parameters),
                                 std::move(success), std::move(failure));
}

base::Cancellable ApiV2Service::createShoutoutWithLocationName(const std::string& locationName, float lat,
                                                               float lon, const std::string& description,
                                                               Callback<Shoutout> callback) {
    Shoutout shoutout;
    shoutout.setDescription(description);
    shoutout.setLocationName(locationName);
    shoutout.setLocationLat(static_cast<double>(lat));
    shoutout.setLocationLon(static_cast<double>(lon));
    // The answer to POST shoutouts routes to DynamicShoutout, which mapsOntoSentRecord rejects, so
    // the Shoutout comes from the answer rather than a merge into the one sent.
    auto [success, failure] =
        plainOne<Shoutout>(shared_, std::move(callback), "**** Response array was empty for createShoutout");
    return send("POST", "shoutouts", ResourceRecord(std::move(shoutout)), {}, std::move(success),
                std::move(failure));
}

base::Cancellable ApiV2Service::deleteShoutout(const std::string& pid, DeleteCallback callback) {
    auto [success, failure] = plainDelete(shared_, std::move(callback));
    // A DELETE answered 204 matches the pathless route, whose body is not read; a 200 answer finds
    // no route.
    return send("DELETE", "shoutouts/" + escapeSegment(pid), std::nullopt, {}, std::move(success),
                std::move(failure));
}

base::Cancellable ApiV2Service::getShoutout(const std::string& pid, StatusCallback<Shoutout> callback) {
    // Status form: an answer with no Shoutout reaches the caller as false with the real status but
    // no error text, and the delegate is not told.
    auto success = [callback](const HttpExchange& exchange, std::vector<ResourceRecord> records) {
        std::optional<Shoutout> result = firstOf<Shoutout>(records);
        if (!result) {
            base::log("**** Response array was empty for getShoutout");
            if (callback) {
                callback(false, std::nullopt, getHttpStatusCode(exchange), std::nullopt);
            }
            return;
        }
        if (callback) {
            callback(true, std::nullopt, getHttpStatusCode(exchange), std::move(result));
        }
    };
    return send("GET", "shoutouts/" + escapeSegment(pid), std::nullopt, {}, std::move(success),
                statusFailure(shared_, std::move(callback)));
}

base::Cancellable ApiV2Service::searchNearbyShoutoutsByLat(float lat, float lon, float radius,
                                                           ListCallback<Shoutout> callback) {
    auto [success, failure] = plainList(shared_, std::move(callback));
    // The query is part of the path; findResponseRoute cuts it off before matching, and the path
    // then routes to DynamicShoutout.
    return send("GET",
                "shoutouts/search/geocircle?lat=" + queryNumber(lat) + "&lon=" + queryNumber(lon) +
                    "&radius=" + queryNumber(radius),
                std::nullopt, {}, std::move(success), std::move(failure));
}

base::Cancellable ApiV2Service::createCommentForThread(const std::string& threadPid,
                                                       const std::string& message,
                                                       Callback<Comment> callback) {
    Comment comment;
    comment.setThreadPid(threadPid);
    comment.setMessage(message);
    // The Comment kind of POST comments is one that mapsOntoSentRecord accepts for a sent Comment.
    auto [success, failure] =
        plainOne<Comment>(shared_, std::move(callback), "**** Response array was empty for createComment");
    return send("POST", "comments", ResourceRecord(std::move(comment)), {}, std::move(success),
                std::move(failure));
}

base::Cancellable ApiV2Service::getCommentsForThread(const std::string& threadPid,
                                                     StatusCallback<std::vector<Comment>> callback) {
    // Unlike plainList, this form also passes the status, and an empty list still counts as
    // success.
    auto success = [callback](const HttpExchange& exchange, std::vector<ResourceRecord> records) {
        if (callback) {
            callback(true, std::nullopt, getHttpStatusCode(exchange), allOf<Comment>(records));
        }
    };
    return send("GET", "comments/forthread/" + escapeSegment(threadPid), std::nullopt, {}, std::move(success),
                statusFailure(shared_, std::move(callback)));
}

base::Cancellable ApiV2Service::deleteComment(const std::string& pid, DeleteCallback callback) {
    auto [success, failure] = plainDelete(shared_, std::move(callback));
    return send("DELETE", "comments/" + escapeSegment(pid), std::nullopt, {}, std::move(success),
                std::move(failure));
}

base::Cancellable ApiV2Service::sendMessage(const std::string& text, const std::string& toUserPid,
                                            Callback<Message> callback) {
    Message message;
    message.setToUserId(toUserPid);
    message.setText(text);
    // The DynamicMessage route for POST messages is rejected by mapsOntoSentRecord, so the Message
    // is built from the answer.
    auto [success, failure] =
        plainOne<Message>(shared_, std::move(callback), "**** Response array was empty for sendMessage");
    return send("POST", "messages", ResourceRecord(std::move(message)), {}, std::move(success),
                std::move(failure));
}

base::Cancellable ApiV2Service::deleteMessage(const std::string& pid, DeleteCallback callback) {
    auto [success, failure] = plainDelete(shared_, std::move(callback));
    return send("DELETE", "messages/" + escapeSegment(pid), std::nullopt, {}, std::move(success),
                std::move(failure));
}

base::Cancellable ApiV2Service::getConversationWithUser(const std::string& userPid,
                                                        ListCallback<Message> callback) {
    auto [success, failure] = plainList(shared_, std::move(callback));
    return send("GET", "messages/conversations/" + escapeSegment(userPid), std::nullopt, {},
                std::move(success), std::move(failure));
}

base::Cancellable ApiV2Service::getMessageInboxWithResponse(ListCallback<Message> callback) {
    // The inbox route reads messages with the plain mapping, which leaves out deal and payment
    // details.
    auto [success, failure] = plainList(shared_, std::move(callback));
    return send("GET", "messages/inbox", std::nullopt, {}, std::move(success), std::move(failure));
}

base::Cancellable ApiV2Service::getPaymentCardWithResponse(Callback<PaymentCard> callback) {
    auto [success, failure] = plainOne<PaymentCard>(
        shared_, std::move(callback), "**** Response array was empty for getPaymentCardWithResponse");
    return send("GET", "paymentcard", std::nullopt, {}, std::move(success), std::move(failure));
}

base::Cancellable ApiV2Service::savePaymentCard(const std::string& token, std::int32_t pinCode,
                                                Callback<PaymentCard> callback) {
    TokenizedPaymentCard card;
    card.setToken(token);
    card.setPinCode(pinCode);
    // The card goes out as a TokenizedPaymentCard, but the PaymentCard kind never maps onto that
    // type, so the callback's card is built from the answer alone.
    auto [success, failure] = plainOne<PaymentCard>(shared_, std::move(callback),
                                                    "**** Response array was empty for savePaymentCard");
    return send("PUT", "paymentcard", ResourceRecord(std::move(card)), {}, std::move(success),
                std::move(failure));
}

base::Cancellable ApiV2Service::payDriver(const std::string& recipientPid, const base::Decimal& amount,
                                          const std::string& currencyCode, std::int32_t pinCode,
                                          PaymentCallback callback) {
    Payment payment;
    payment.setRecipientPid(recipientPid);
    payment.setAmount(amount);
    payment.setCurrencyCode(currencyCode);
    payment.setPinCode(pinCode);
    // ok is true only when the answer held a Payment, and the code is 0 on every success path.
    auto success = [callback](const HttpExchange&, std::vector<ResourceRecord> records) {
        std::optional<Payment> result = firstOf<Payment>(records);
        if (!result) {
            base::log("**** Response array was empty for payDriver");
        }
        if (callback) {
            const bool ok = result.has_value();
            callback(ok, 0, std::move(result));
        }
    };
    // Unlike the plain form, the delegate hears first and its result goes to the caller: a client
    // error's code, narrowed to 32 bits by the cast, or otherwise 0.
    auto failure = [shared = shared_, callback](const HttpExchange& exchange, const ApiV2Error& error) {
        const std::int64_t code = shared->handleError(exchange, error);
        if (callback) {
            callback(false, static_cast<std::int32_t>(code), std::nullopt);
        }
    };
    return send("POST", "payments", ResourceRecord(std::move(payment)), {}, std::move(success),
                std::move(failure));
}

base::Cancellable ApiV2Service::checkPin(std::int32_t pinCode, Callback<PinCheck> callback) {
    auto [success, failure] =
        plainOne<PinCheck>(shared_, std::move(callback), "**** Response array was empty for checkPin");
    // No record is sent. The PIN travels as the single form field "PinCode" in decimal, e.g. 1234
    // as "1234".
    return send("POST", "paymentcard/checkpin", std::nullopt, {{"PinCode", std::to_string(pinCode)}},
                std::move(success), std::move(failure));
}

base::Cancellable ApiV2Service::getCurrenciesWithResponse(ListCallback<Currency> callback) {
    auto [success, failure] = plainList(shared_, std::move(callback));
    return send("GET", "currencies", std::nullopt, {}, std::move(success), std::move(failure));
}

base::Cancellable ApiV2Service::getUserStatisticsByLat(float lat, float lon, Callback<Statistics> callback) {
    auto [success, failure] = plainOne<Statistics>(
        shared_, std::move(callback), "**** Response array was empty for getUserStatisticsByLat");
    // The route ignores the query values and maps the answer to Statistics.
    return send("GET", "statistics/users?lat=" + queryNumber(lat) + "&lon=" + queryNumber(lon), std::nullopt,
                {}, std::move(success), std::move(failure));
}

base::Cancellable ApiV2Service::registerPush(const std::string& deviceToken, Callback<std::string> callback) {
    PushRegistration registration;
    registration.setDeviceToken(deviceToken);
    // The callback gets only the device token of the answered record, not the record itself.
    auto success = [callback](const HttpExchange&, std::vector<ResourceRecord> records) {
        std::optional<PushRegistration> result = firstOf<PushRegistration>(records);
        if (!result) {
            base::log("**** Response array was empty for registerPush");
            if (callback) {
                callback(false, std::nullopt);
            }
            return;
        }
        if (callback) {
            callback(true, result->deviceToken());
        }
    };
    // Plain failure form: the caller hears false first, then the delegate.
    auto failure = plainFailure(shared_, [callback] {
        if (callback) {
            callback(false, std::nullopt);
        }
    });
    return send("POST", "push/apple", ResourceRecord(std::move(registration)), {}, std::move(success),
                std::move(failure));
}

base::Cancellable ApiV2Service::unregisterPush(const std::string& deviceToken, DeleteCallback callback) {
    auto [success, failure] = plainDelete(shared_, std::move(callback));
    // The POST route for push/apple does not cover this DELETE; a 204 answer matches the pathless
    // route.
    return send("DELETE", "push/apple/" + escapeSegment(deviceToken), std::nullopt, {}, std::move(success),
                std::move(failure));
}

base::Cancellable ApiV2Service::sendDiagnostic(std::string method, std::string path) {
    // The success result is discarded and there is no caller callback; failures reach only the
    // delegate.
    return send(
        std::move(method), std::move(path), std::nullopt, {},
        [](const HttpExchange&, std::vector<ResourceRecord>) {},
        [shared = shared_](const HttpExchange& exchange, const ApiV2Error& error) {
            shared->handleError(exchange, error);
        });
}

// None of the test paths is in the route table, so apart from a DELETE answered 204, only their
// error statuses find a route.
base::Cancellable ApiV2Service::testPing() {
    return sendDiagnostic("GET", "test/ping");
}
base::Cancellable ApiV2Service::testGet() {
    return sendDiagnostic("GET", "test/get/9876tf");
}
base::Cancellable ApiV2Service::testPost() {
    return sendDiagnostic("POST", "test/create");
}
base::Cancellable ApiV2Service::testDelete() {
    return sendDiagnostic("DELETE", "test/delete");
}
base::Cancellable ApiV2Service::testGone() {
    return sendDiagnostic("GET", "test/get/gone");
}
base::Cancellable ApiV2Service::testClientError() {
    return sendDiagnostic("GET", "test/error/client");
}
base::Cancellable ApiV2Service::testServerError() {
    return sendDiagnostic("GET", "test/error/server");
}
base::Cancellable ApiV2Service::testNeedsAuthentication() {
    return sendDiagnostic("GET", "test/error/auth");
}

}  // namespace ridenear::app
