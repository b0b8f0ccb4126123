// Requests to the social-login stand-in (device codes, approval page, tokens, /me), through the
// service's own entry point (support/ServiceHarness.h). A path outside
// "/social/" is put under it.
#include "support/ServiceHarness.h"

RIDENEAR_FUZZ_TARGET(social) {
    auto& service = ridenear::fuzz::FuzzService::instance();
    auto request = service.requestOf(ridenear::fuzz::textOf(data, size));
    constexpr std::string_view kPrefix = "/social/";
    if (!request.path.starts_with(kPrefix)) {
        request.path.insert(0, kPrefix);
    }
    (void)service.handle(request);
    return 0;
}
