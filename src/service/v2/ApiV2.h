#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/Crypto.h"
#include "service/storage/Storage.h"
#include "service/HttpServer.h"
#include "service/JsonText.h"
#include "service/core/People.h"

namespace ridenear::service {
class PushRelay;
namespace core {
class Changes;
class Clock;
class Sessions;
}  // namespace core
}  // namespace ridenear::service

namespace ridenear::service {

// Error codes of the version 2 resources, sent as {"Code", "Message"} with a
// 4xx status. Messages are written for the user.
namespace v2codes {
constexpr int kNotSignedIn = 20001;       // 401
constexpr int kMissingField = 20002;      // 400
constexpr int kInvalidField = 20003;      // 400
constexpr int kNotFound = 20004;          // 404
constexpr int kForbidden = 20005;         // 403
constexpr int kGone = 20006;              // 410
constexpr int kMethodNotAllowed = 20007;  // 405
constexpr int kMalformedBody = 20008;     // 400
constexpr int kTestClientError = 20009;   // 400, test/error/client
constexpr int kNoCard = 20030;            // 404, no card stored
constexpr int kWrongPin = 20031;          // 403
constexpr int kPinLocked = 20032;         // 403, PIN must be set anew with a card
constexpr int kCardToken = 20033;         // 400, token unknown or used
constexpr int kPaySelf = 20034;           // 400
constexpr int kUnknownCurrency = 20035;   // 400
constexpr int kAmountTooSmall = 20036;    // 400, not above zero or below the smallest amount
constexpr int kAmountTooLarge = 20037;    // 400, above the largest single amount
}  // namespace v2codes

// The key of an "Authorization: Token token="KEY"" header (quotes
// optional); empty when the header has another form.
std::string authTokenFromHeader(std::string_view header);

struct ApiV2Options {
    // An offered deal that gets no answer in this time times out.
    int dealTimeoutSeconds = 30 * 60;
    int pinAttempts = 3;
    PasswordCost pinCost = PasswordCost::interactive();
    // The statistics of an area (who lives around a position) are counted
    // again at most this often for a place about 100 m across; 0 counts
    // every time. Every refresh of every nearby list asks for them.
    int statisticsCacheSeconds = 30;
    // Devices one user may have registered for push; registering one more
    // lets go of his oldest.
    int maxDevicesPerUser = 10;
};

// The core of the service the version 2 resources work with.
struct ApiV2Core {
    core::Clock& clock;
    // Told of every successful write.
    core::Changes& changes;
    core::People& people;
    core::Sessions& sessions;
    // Push delivery to devices' event streams.
    PushRelay& push;
};

// The version 2 REST resources under "/v2/": form bodies in, JSON out.
class ApiV2 {
  public:
    ApiV2(storage::Storage& storage, ApiV2Options options, ApiV2Core core);
    ~ApiV2();
    ApiV2(const ApiV2&) = delete;
    ApiV2& operator=(const ApiV2&) = delete;

    // `request.path` starts with "/v2/", or is "/push/stream" (a device's
    // push stream: GET with the query field "token" and the token header of
    // the user who registered the device). Never throws.
    HttpResponse handle(const HttpRequest& request);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ridenear::service
