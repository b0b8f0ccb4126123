/*
 * Builds the field tables for the two version 2 error bodies: client errors (400-499) and server
 * errors (500-599). Each table is built once, on its first call. The MappedModel instantiations
 * here give both records their JSON reading and writing.
 */
#include "app/api/v2/ApiV2Errors.h"

#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<ClientError>;
template class MappedModel<ServerError>;

const base::JsonMapping<ClientError>& ClientError::jsonMapping() {
    static const base::JsonMapping<ClientError> mapping =
        base::JsonMapping<ClientError>()
            .field("Code", &ClientError::code_, base::nullAs(std::int64_t{0}))
            .field("Message", &ClientError::message_);
    return mapping;
}

const base::JsonMapping<ServerError>& ServerError::jsonMapping() {
    static const base::JsonMapping<ServerError> mapping =
        base::JsonMapping<ServerError>()
            .field("Message", &ServerError::message_)
            .field("ExceptionMessage", &ServerError::exceptionMessage_)
            .field("ExceptionType", &ServerError::exceptionType_)
            .field("StackTrace", &ServerError::stackTrace_);
    return mapping;
}

}  // namespace ridenear::app
