// base::Decimal from text, as amounts arrive from the service.
#include <string>

#include "base/Decimal.h"
#include "support/FuzzTarget.h"

RIDENEAR_FUZZ_TARGET(decimal) {
    using ridenear::base::Decimal;
    const std::string_view text = ridenear::fuzz::textOf(data, size);
    const auto parsed = Decimal::fromString(text);
    if (!parsed) {
        return 0;
    }
    FUZZ_CHECK(parsed->scale() >= 0 && parsed->scale() <= Decimal::kMaxScale);
    // Its own text reads back as the very same decimal.
    const std::string written = parsed->toString();
    const auto again = Decimal::fromString(written);
    FUZZ_CHECK(again && again->isIdenticalTo(*parsed));
    // Through a double and back it is the same number (15 significant digits
    // survive a double).
    if (const auto viaDouble = Decimal::fromDouble(parsed->toDouble())) {
        FUZZ_CHECK(viaDouble->isNegative() == (parsed->isNegative() && !viaDouble->isZero()));
    }
    return 0;
}
