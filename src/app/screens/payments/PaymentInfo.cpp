/*
 * Holds one payment flow's amount, locale, PIN, recipient, currency and idempotency key. Amounts
 * are parsed and formatted in locale_.
 */
#include "app/screens/payments/PaymentInfo.h"

#include <random>

#include "base/AmountFormat.h"

namespace ridenear::app {

PaymentInfo::PaymentInfo() : locale_(base::defaultLocaleId()) {}

PaymentInfo::PaymentInfo(const std::string& amount) : PaymentInfo() {
    setAmountFromString(amount);
}

// Sets locale_ before the body runs, so the amount is parsed with localeId rather than the default
// locale.
PaymentInfo::PaymentInfo(const std::string& amount, std::string localeId) : locale_(std::move(localeId)) {
    setAmountFromString(amount);
}

PaymentInfo::PaymentInfo(Person person) : PaymentInfo() {
    personToPayTo_ = std::move(person);
}

void PaymentInfo::setAmountFromString(const std::string& text) {
    amount_ = base::parseLocalizedAmount(text, locale_);
}

bool PaymentInfo::hasAmountAboveZero() const {
    return amount_ && *amount_ > base::Decimal(0);
}

std::string PaymentInfo::amountFormatted() const {
    if (!amount_) {
        return {};
    }
    // Whole when the amount equals its integer part.
    std::int64_t unit = 1;
    for (int i = 0; i < amount_->scale(); ++i) {
        unit *= 10;
    }
    const bool whole = amount_->coefficient() % unit == 0;
    base::AmountStyle style;
    style.minFractionDigits = whole ? 0 : 2;
    style.maxFractionDigits = whole ? 0 : 2;
    style.grouping = false;
    style.roundDown = true;
    return base::formatAmount(*amount_, style, locale_);
}

std::string PaymentInfo::makePaymentKey() {
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 8; ++i) {
        // Each draw gives four hex digits from its low 16 bits, least significant first, so eight
        // draws make 32 digits.
        std::uint32_t word = random();
        for (int j = 0; j < 4; ++j) {
            key.push_back(kHex[word & 0xf]);
            word >>= 4;
        }
    }
    return key;
}

}  // namespace ridenear::app
