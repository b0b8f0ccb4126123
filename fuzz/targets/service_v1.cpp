// Requests to the version 1 actions ("POST /v1/?action" with a form or multipart body), through the
// service's own entry point (support/ServiceHarness.h). The path is always
// "/v1/"; the first line's method and query are the input's.
#include "support/ServiceHarness.h"

RIDENEAR_FUZZ_TARGET(service_v1) {
    auto& service = ridenear::fuzz::FuzzService::instance();
    auto request = service.requestOf(ridenear::fuzz::textOf(data, size));
    constexpr std::string_view kPrefix = "/v1/";
    request.path = kPrefix;
    (void)service.handle(request);
    return 0;
}
