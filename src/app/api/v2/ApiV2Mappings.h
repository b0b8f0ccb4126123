#pragma once

// The wire format of the version 2 interface: which record an answer holds
// (chosen by method, path and status), how a JSON body becomes records, and
// how a sent record becomes form fields.

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/api/v2/ApiV2Errors.h"
#include "app/models/Comment.h"
#include "app/models/Currency.h"
#include "app/models/Message.h"
#include "app/models/Payment.h"
#include "app/models/PaymentCard.h"
#include "app/models/Shoutout.h"
#include "app/models/Statistics.h"

namespace ridenear::app {

// Every record that travels through the version 2 interface.
using ResourceRecord = std::variant<Shoutout, Comment, Message, Payment, PaymentCard, TokenizedPaymentCard,
                                    PinCheck, PushRegistration, Currency, Statistics>;

enum class ResponseMappingKind {
    None,  // the body is not read
    DynamicShoutout,
    Comment,
    Message,  // without deal or payment details
    DynamicMessage,
    Payment,
    PaymentCard,
    PinCheck,
    PushRegistration,
    Currency,
    Statistics,
    ClientError,
    ServerError,
};

namespace http_method {
inline constexpr unsigned kGet = 1;
inline constexpr unsigned kPost = 2;
inline constexpr unsigned kPut = 4;
inline constexpr unsigned kDelete = 8;
inline constexpr unsigned kAny = ~0u;
// The bit of a method name; 0 for one the table does not name.
unsigned bit(std::string_view method);
}  // namespace http_method

struct ResponseRoute {
    unsigned methods = http_method::kAny;
    // Absent: any path.
    std::optional<std::string> pathPattern;
    int lowestStatus = 200;
    int highestStatus = 299;
    ResponseMappingKind mapping = ResponseMappingKind::None;
};

// True when `path` (relative to the version 2 base, without its query)
// matches `pattern`: literal text with placeholders ":name"; a placeholder
// takes at least one character, up to the next literal text of the pattern,
// or everything to the end (slashes included) when it ends the pattern.
bool pathMatchesPattern(std::string_view pattern, std::string_view path);

// The response routes in the order they are tried.
const std::vector<ResponseRoute>& responseRoutes();
// The first route for the method, the path (its query is ignored) and the
// status; null when none applies.
const ResponseRoute* findResponseRoute(std::string_view method, std::string_view path, int status);

// The form fields of a sent record by its request mapping for `method`, in
// table order; absent fields are left out. Nothing when the record's type
// has no request mapping for that method.
std::optional<std::vector<std::pair<std::string, std::string>>> requestFormFields(
    const ResourceRecord& record, std::string_view method);

// The records of a success body mapped with `kind`. A top-level object
// gives one record, an array one per element in order; an element that
// does not map is left out (and logged). With `onto` holding a record of
// the plain mapping's own type, a top-level object is mapped onto a copy of
// it (the keys the answer holds overwrite, the rest keeps what was sent).
// Nothing (and `why` says why) when the body is neither an object nor an
// array or its only object does not map.
std::optional<std::vector<ResourceRecord>> mapSuccessBody(ResponseMappingKind kind,
                                                          const boost::json::value& body,
                                                          const ResourceRecord* onto, std::string* why);

// True when answers of `kind` are mapped onto a sent record of this type.
bool mapsOntoSentRecord(ResponseMappingKind kind, const ResourceRecord& sent);

// The error records of a failed answer's body mapped with kind ClientError
// or ServerError: an object that holds at least one of the mapping's keys
// and maps gives one record; an array gives one per such element.
std::vector<std::shared_ptr<const BaseError>> mapErrorBody(ResponseMappingKind kind,
                                                           const boost::json::value& body);

// The text of a JSON value as a form value: strings as they are, numbers
// in plain decimal without an exponent (a fraction as the shortest digits
// that read back the same), bools as "true"/"false". Nothing for null and
// for a number that is not finite.
std::optional<std::string> formText(const boost::json::value& v);

}  // namespace ridenear::app
