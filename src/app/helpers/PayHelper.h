#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/models/Person.h"
#include "base/Decimal.h"

namespace ridenear::app {

// The state of one payment flow, handed by reference from screen to screen.
class PaymentInfo {
  public:
    // No PIN chosen yet.
    static constexpr std::int32_t kPinCodeNone = -1;

    // The current locale, no PIN, nothing else.
    PaymentInfo() = default;
    // The same, paying `person`.
    explicit PaymentInfo(Person person) : personToPayTo_(std::move(person)) {}

    const std::optional<base::Decimal>& amount() const { return amount_; }
    void setAmount(std::optional<base::Decimal> amount) { amount_ = amount; }
    // The amount with no fraction digits when it is whole, else exactly two
    // (cut, not rounded), in the locale's notation without grouping:
    // 150 -> "150", 12.5 -> "12,50" in Norwegian. Empty without an amount.
    std::string amountFormatted() const;

    // An empty id is the process's default locale.
    const std::string& locale() const { return locale_; }
    void setLocale(std::string localeId) { locale_ = std::move(localeId); }
    std::int32_t pinCode() const { return pinCode_; }
    void setPinCode(std::int32_t pin) { pinCode_ = pin; }
    const std::optional<Person>& personToPayTo() const { return personToPayTo_; }
    void setPersonToPayTo(std::optional<Person> person) { personToPayTo_ = std::move(person); }
    const std::optional<std::string>& currency() const { return currency_; }
    void setCurrency(std::optional<std::string> code) { currency_ = std::move(code); }

  private:
    std::optional<base::Decimal> amount_;
    std::string locale_;
    std::int32_t pinCode_ = kPinCodeNone;
    std::optional<Person> personToPayTo_;
    std::optional<std::string> currency_;
};

// A screen of the payment flow: it takes the flow's state when it is opened.
class PaymentProtocol {
  public:
    virtual ~PaymentProtocol() = default;
    virtual void setPaymentInfo(std::shared_ptr<PaymentInfo> paymentInfo) = 0;
};

// Where payments are offered and in which currency.
class PayHelper {
  public:
    PayHelper() = delete;

    // The currency of the current locale.
    static std::string getCurrency();
    // "NOK" or "DKK" when the locale's currency is exactly one of them,
    // otherwise (also without a currency) "NOK".
    static std::string getCurrencyFromLocale(const std::string& localeCurrencyCode);
    static bool isPayAvailableForMyRegion();
    // Norway and Denmark (any letter case), and a locale without a country.
    static bool isPayAvailableForRegion(const std::string& countryCode);
    // The locale whose region and currency count ("nb_NO"); empty (the
    // default) is the process's locale.
    static void setLocale(std::string localeId);
};

}  // namespace ridenear::app
