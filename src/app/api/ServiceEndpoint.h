#pragma once

#include <string>

namespace ridenear::app {

// The service's base URL, from the setting "service.baseUrl" (environment
// override RIDENEAR_SERVICE_BASE_URL), without trailing slashes. Empty when
// it is not set; requests to an empty endpoint fail with a bad-URL error.
std::string serviceBaseUrl();
// The version 1 endpoint: the base followed by "/v1/".
std::string apiV1Endpoint();

}  // namespace ridenear::app
