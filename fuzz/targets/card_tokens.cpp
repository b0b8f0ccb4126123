// Requests to the card processor stand-in's token endpoint, through the
// service's own entry point (support/ServiceHarness.h). The path is always
// "/cardprocessor/v1/tokens"; the first line's method and query are the input's.
#include "support/ServiceHarness.h"

RIDENEAR_FUZZ_TARGET(card_tokens) {
    auto& service = ridenear::fuzz::FuzzService::instance();
    auto request = service.requestOf(ridenear::fuzz::textOf(data, size));
    constexpr std::string_view kPrefix = "/cardprocessor/v1/tokens";
    request.path = kPrefix;
    (void)service.handle(request);
    return 0;
}
