#include "app/helpers/PayHelper.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/TextFormat.h"

namespace ridenear::app {

namespace {
std::string& payLocale() {
    static std::string locale;
    return locale;
}
}  // namespace

std::string PaymentInfo::amountFormatted() const {
    if (!amount_) {
        return {};
    }
    // Cut (toward zero) to two digits after the point unless it is whole.
    const std::int64_t coefficient = amount_->coefficient();
    std::int64_t divisor = 1;
    for (int i = 0; i < amount_->scale(); ++i) {
        divisor *= 10;
    }
    const std::int64_t whole = coefficient / divisor;
    const std::int64_t rest = coefficient % divisor;
    const bool negative = coefficient < 0;
    std::string text = (negative && whole == 0) ? "-0" : std::to_string(whole);
    if (rest == 0) {
        return text;
    }
    std::int64_t hundredths = (rest < 0 ? -rest : rest);
    if (amount_->scale() == 1) {
        hundredths *= 10;
    } else {
        for (int i = 2; i < amount_->scale(); ++i) {
            hundredths /= 10;
        }
    }
    const std::string digits = std::string(hundredths < 10 ? "0" : "") + std::to_string(hundredths);
    return text + base::localeDecimalSeparator(locale_) + digits;
}

std::string PayHelper::getCurrency() {
    return getCurrencyFromLocale(base::localeCurrencyCode(payLocale()));
}

std::string PayHelper::getCurrencyFromLocale(const std::string& localeCurrencyCode) {
    if (localeCurrencyCode == "NOK" || localeCurrencyCode == "DKK") {
        return localeCurrencyCode;
    }
    return "NOK";
}

bool PayHelper::isPayAvailableForMyRegion() {
    return isPayAvailableForRegion(base::localeCountryCode(payLocale()));
}

bool PayHelper::isPayAvailableForRegion(const std::string& countryCode) {
    if (countryCode.empty()) {
        return true;
    }
    std::string upper = countryCode;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "NO" || upper == "DK";
}

void PayHelper::setLocale(std::string localeId) {
    payLocale() = std::move(localeId);
}

}  // namespace ridenear::app
