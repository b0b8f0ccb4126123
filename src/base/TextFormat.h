#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/RunLoop.h"

namespace ridenear::base {

// Locale-aware text operations on ICU, kept behind this small header.
// An empty locale id means the process's default locale (which follows LANG).

// The whole text upper-cased by the rules of the locale.
std::string upperCase(std::string_view text, std::string_view localeId = {});
// The first UTF-16 unit upper-cased by the rules of the locale, the rest kept.
std::string upperCaseFirstUnit(std::string_view text, std::string_view localeId = {});

// The locale's country code ("NO"), empty when it names none.
std::string localeCountryCode(std::string_view localeId = {});
// The ISO code of the locale's currency ("NOK"), empty when it has none.
std::string localeCurrencyCode(std::string_view localeId = {});
// The locale's decimal separator ("," in Norwegian).
std::string localeDecimalSeparator(std::string_view localeId = {});

// Dates and times in the locale's own styles, in the process's time zone.
class StyleDateFormatter {
  public:
    enum class Style { None, Short, Medium, Long };
    static std::unique_ptr<StyleDateFormatter> create(Style date, Style time, std::string_view localeId = {});
    ~StyleDateFormatter();
    std::string format(WallTime t) const;

  private:
    struct Impl;
    explicit StyleDateFormatter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Decimal numbers in the locale's notation, rounding halves up (away from
// zero) to at most `maxFractionDigits`.
class DecimalFormatter {
  public:
    static std::unique_ptr<DecimalFormatter> create(int minIntegerDigits, int minFractionDigits,
                                                    int maxFractionDigits, std::string_view localeId = {});
    ~DecimalFormatter();
    std::string format(double value) const;

  private:
    struct Impl;
    explicit DecimalFormatter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace ridenear::base
