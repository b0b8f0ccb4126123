// Answers of the version 1 interface: the envelope, then its result as every
// record the app reads from it, alone or as an array.
#include <boost/json.hpp>
#include <string>

#include "app/api/v1/Response.h"
#include "app/models/Auth.h"
#include "app/models/Comment.h"
#include "app/models/Currency.h"
#include "app/models/Deal.h"
#include "app/models/Language.h"
#include "app/models/Message.h"
#include "app/models/Payment.h"
#include "app/models/PaymentCard.h"
#include "app/models/Person.h"
#include "app/models/Shoutout.h"
#include "app/models/Statistics.h"
#include "app/models/UserProfile.h"
#include "app/models/Vehicle.h"
#include "base/JsonMapping.h"
#include "support/FuzzTarget.h"
#include "support/Scratch.h"

namespace {

// A record that reads writes itself so that it reads back the same.
template <class T>
void readAs(const boost::json::value& v) {
    // A record that reads from v must write an object that reads back and writes the same object
    // again; a value that does not read as T is skipped.
    std::string why;
    if (const auto record = T::fromJson(v, &why)) {
        const boost::json::object written = record->toJson();
        const auto again = T::fromJson(written, &why);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->toJson() == written);
    }
    // A successful readArray requires an array and yields one record per element, so no element
    // may be dropped.
    if (const auto records = ridenear::base::readArray<T>(T::jsonMapping(), v, &why)) {
        FUZZ_CHECK(v.is_array() && records->size() == v.as_array().size());
    }
}

// The fold calls readAs for each listed type in turn, on the same value.
template <class... T>
void readAsEach(const boost::json::value& v) {
    (readAs<T>(v), ...);
}

}  // namespace

RIDENEAR_FUZZ_TARGET(v1_records) {
    using namespace ridenear::app;
    ridenear::fuzz::quietLog();
    boost::system::error_code ec;
    // Input that is not JSON ends the run at once.
    const boost::json::value body = boost::json::parse(ridenear::fuzz::textOf(data, size), ec);
    if (ec) {
        return 0;
    }
    std::string why;
    const auto envelope = Response::fromJson(body, &why);
    const auto* object = body.if_object();
    // Records come from the "result" member of an object body when it has one, else from the whole
    // body, so both envelopes and bare records are tried; the envelope's own reading is done but
    // its outcome is unused.
    const auto* result = object != nullptr ? object->if_contains("result") : nullptr;
    const boost::json::value& records = result != nullptr ? *result : body;
    readAsEach<Person, UserProfile, Vehicle, Auth, Language, Deal, Message, Comment, Currency, Payment,
               PaymentCard, TokenizedPaymentCard, PinCheck, Ad, Shoutout, Statistics, PushRegistration>(
        records);
    (void)envelope;
    return 0;
}
