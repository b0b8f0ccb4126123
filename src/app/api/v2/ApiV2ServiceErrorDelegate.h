#pragma once

#include <cstdint>

#include "app/api/v2/ApiV2Errors.h"

namespace ridenear::app {

// Receives every failure that a version 2 operation reports, exactly one
// call per failure, on the main run loop.
class ApiV2ServiceErrorDelegate {
  public:
    virtual ~ApiV2ServiceErrorDelegate() = default;
    // The failed answer (status 400-499) carried a client error body.
    virtual void didFailWithClientError(const ClientError& error, std::int32_t httpStatusCode) = 0;
    // The failed answer (status 500-599) carried a server error body.
    virtual void didFailWithServerError(const ServerError& error, std::int32_t httpStatusCode) = 0;
    // Every other failure: no answer, a status without an error body, a body
    // that cannot be read or mapped.
    virtual void didFailWithError(const ApiV2Error& error) = 0;
};

}  // namespace ridenear::app
