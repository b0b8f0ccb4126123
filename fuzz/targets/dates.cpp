// The service's date texts: the app's three forms (DataParser), and the
// formatter's direct path against ICU itself.
#include <cstdlib>
#include <string>

#include "app/models/DataParser.h"
#include "support/FuzzTarget.h"
#include "support/Scratch.h"

namespace {

void pinZoneAndLocale() {
    static const bool pinned = [] {
        ::setenv("TZ", "Europe/Oslo", 1);
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::unsetenv("LC_ALL");
        return true;
    }();
    (void)pinned;
}

}  // namespace

RIDENEAR_FUZZ_TARGET(dates) {
    using ridenear::app::DataParser;
    pinZoneAndLocale();
    ridenear::fuzz::quietLog();
    const std::string_view text = ridenear::fuzz::textOf(data, size);
    const auto parsed = DataParser::parseDateString(text);
    if (parsed) {
        // What the app writes back reads as the same instant.
        const auto again = DataParser::parseDateString(DataParser::formatDateTime(*parsed));
        FUZZ_CHECK(again && *again == std::chrono::floor<std::chrono::seconds>(*parsed));
    }
    // The direct path gives exactly what ICU gives.
    for (const auto* formatter : {&DataParser::getDateFormatterUtc(), &DataParser::getDateFormatterLocal(),
                                  &DataParser::getDateFormatterShortAndLocalTime()}) {
        const auto direct = formatter->parse(text);
        const auto icu = formatter->parseWithIcu(text);
        FUZZ_CHECK(direct.has_value() == icu.has_value());
        if (direct) {
            FUZZ_CHECK(*direct == *icu);
            FUZZ_CHECK(formatter->format(*direct) == formatter->formatWithIcu(*direct));
        }
    }
    return 0;
}
