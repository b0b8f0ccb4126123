#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Decimal.h"

namespace ridenear::base {

// Money amounts in a locale's notation, on ICU, kept exact: a `Decimal` goes
// to ICU as its decimal text and never through binary floating point.
// An empty locale id means the process's default locale (which follows LANG).

// The id of the process's default locale ("en_US", "nb_NO").
std::string defaultLocaleId();
// The locale's country code as written in its id ("NO", "dk"); empty when
// the id names none.
std::string localeCountryCode(std::string_view localeId = {});
// The ISO 4217 code of the locale's currency ("NOK"); none for a locale
// without a country or a currency.
std::optional<std::string> localeCurrencyCode(std::string_view localeId = {});
// The locale's decimal separator ("," in Norwegian, "." in English).
std::string decimalSeparator(std::string_view localeId = {});

// The amount typed in the locale's notation: digits with at most one
// decimal separator of the locale ("12,5" in Norwegian). None for every
// other text (letters, a second separator, signs, grouping, blanks).
std::optional<Decimal> parseLocalizedAmount(std::string_view text, std::string_view localeId = {});

struct AmountStyle {
    int minFractionDigits = 0;
    int maxFractionDigits = 2;
    bool grouping = false;
    // Digits beyond the maximum are cut off (toward zero); otherwise halves
    // round away from zero.
    bool roundDown = true;
};
// The amount in the locale's notation, at least one integer digit.
std::string formatAmount(const Decimal& amount, const AmountStyle& style, std::string_view localeId = {});
// The amount with the currency as the locale writes it ("kr 1 250,50",
// "NOK 12.50"), with the currency's own number of digits.
std::string formatCurrencyAmount(const Decimal& amount, std::string_view currencyCode,
                                 std::string_view localeId = {});

}  // namespace ridenear::base
