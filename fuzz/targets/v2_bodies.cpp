// Answers of the version 2 interface: a success body mapped by every kind of
// record, and an error body as client and server errors.
#include <boost/json.hpp>
#include <string>

#include "app/api/v2/ApiV2Mappings.h"
#include "support/FuzzTarget.h"
#include "support/Scratch.h"

RIDENEAR_FUZZ_TARGET(v2_bodies) {
    using namespace ridenear::app;
    ridenear::fuzz::quietLog();
    boost::system::error_code ec;
    const boost::json::value body = boost::json::parse(ridenear::fuzz::textOf(data, size), ec);
    if (ec) {
        return 0;
    }
    for (auto kind :
         {ResponseMappingKind::DynamicShoutout, ResponseMappingKind::Comment, ResponseMappingKind::Message,
          ResponseMappingKind::DynamicMessage, ResponseMappingKind::Payment, ResponseMappingKind::PaymentCard,
          ResponseMappingKind::PinCheck, ResponseMappingKind::PushRegistration, ResponseMappingKind::Currency,
          ResponseMappingKind::Statistics}) {
        std::string why;
        const auto records = mapSuccessBody(kind, body, nullptr, &why);
        if (records) {
            FUZZ_CHECK(records->size() <= (body.is_array() ? body.as_array().size() : 1));
            // What the app would send back of a record is a form it can write.
            for (const auto& record : *records) {
                for (const char* method : {"POST", "PUT"}) {
                    (void)requestFormFields(record, method);
                }
                if (mapsOntoSentRecord(kind, record)) {
                    (void)mapSuccessBody(kind, body, &record, &why);
                }
            }
        } else {
            FUZZ_CHECK(!why.empty());
        }
    }
    for (auto kind : {ResponseMappingKind::ClientError, ResponseMappingKind::ServerError}) {
        for (const auto& error : mapErrorBody(kind, body)) {
            FUZZ_CHECK(error != nullptr);
        }
    }
    if (const auto* object = body.if_object()) {
        for (const auto& field : *object) {
            (void)formText(field.value());
        }
    }
    return 0;
}
