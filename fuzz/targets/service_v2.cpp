// Requests to the version 2 resources and the push stream, through the
// service's own entry point (support/ServiceHarness.h). A path outside
// "/v2/" is put under it.
#include "support/ServiceHarness.h"

RIDENEAR_FUZZ_TARGET(service_v2) {
    auto& service = ridenear::fuzz::FuzzService::instance();
    auto request = service.requestOf(ridenear::fuzz::textOf(data, size));
    constexpr std::string_view kPrefix = "/v2/";
    if (!request.path.starts_with(kPrefix)) {
        request.path.insert(0, kPrefix);
    }
    (void)service.handle(request);
    return 0;
}
