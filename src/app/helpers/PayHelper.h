#pragma once

#include <string>

namespace ridenear::app {

// Where payments are offered and in which currency. Locales are ICU ids
// ("nb_NO"); the operations without one use the current locale.
class PayHelper {
  public:
    static std::string getCurrency();
    // The locale's currency when it is exactly "NOK" or "DKK"; "NOK" in every
    // other case, a locale without a currency included.
    static std::string getCurrencyFromLocale(const std::string& localeId);
    static bool isPayAvailableForMyRegion();
    // True for the countries NO and DK (any letter case) and for a locale
    // without a country; false for every other country.
    static bool isPayAvailableForRegion(const std::string& localeId);
    // The locale whose region and currency count for the operations without
    // one ("nb_NO"); empty (the default) is the process's locale.
    static void setLocale(std::string localeId);
};

}  // namespace ridenear::app
