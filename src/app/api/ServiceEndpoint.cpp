/*
 * Reads the service's base URL from the settings and builds the version 1 endpoint from it; a
 * settings error is logged and yields an empty base instead of throwing.
 */
#include "app/api/ServiceEndpoint.h"

#include "base/Log.h"
#include "platform/Services.h"

namespace ridenear::app {

std::string serviceBaseUrl() {
    std::string base;
    try {
        base = platform::settings().getString("service.baseUrl");
    } catch (const base::SettingsError& e) {
        base::logf("Settings: {}", e.what());
    }
    // Every trailing slash is removed, so "x//" becomes "x".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

std::string apiV1Endpoint() {
    const std::string base = serviceBaseUrl();
    if (base.empty()) {
        base::log("Settings: \"service.baseUrl\" is not set; the service cannot be reached");
    }
    // With an empty base the result is just "/v1/".
    return base + "/v1/";
}

}  // namespace ridenear::app
