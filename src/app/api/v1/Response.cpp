/*
 * Defines the JSON field table of the version 1 answer envelope. The table is built once, on the
 * first call, and later calls get the same table by reference. A null "errorCode" reads as 0, and
 * "result" goes through a local pass-through converter.
 */
#include "app/api/v1/Response.h"

#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Response>;

namespace {

// Any JSON value, kept as it is.
struct AnyJsonConverter {
    using value_type = boost::json::value;
    // Never fails: an object, array, string, number, bool or null is copied into result without
    // any check.
    bool read(const boost::json::value& v, boost::json::value& out, std::string*) const {
        out = v;
        return true;
    }
    void write(const boost::json::value& in, boost::json::value& out) const { out = in; }
};

}  // namespace

const base::JsonMapping<Response>& Response::jsonMapping() {
    // A function-local static, so it is built once, and thread-safely, on the first call; the keys
    // are the wire names as written.
    static const base::JsonMapping<Response> mapping =
        base::JsonMapping<Response>()
            .field("isNetworkError", &Response::isNetworkError_)
            .field("isNetworkErrorNew", &Response::isNetworkErrorNew_)
            .field("errorCode", &Response::errorCode_, base::nullAs(0))
            .field("alert", &Response::alert_)
            .field("errorMessage", &Response::errorMessage_)
            .field("result", &Response::result_, AnyJsonConverter{});
    return mapping;
}

}  // namespace ridenear::app
