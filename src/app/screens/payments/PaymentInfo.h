#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/models/Person.h"
#include "base/Decimal.h"

namespace ridenear::app {

// No PIN typed yet.
inline constexpr std::int32_t kPinCodeNone = -1;

// The state of one payment flow: who is paid, in which currency, how much,
// the locale amounts are read and written in, and the PIN the user typed.
// Made by the screen that opens the flow and shared by every screen of it.
// The PIN lives here only while the flow is open: it is never logged or
// stored.
class PaymentInfo {
  public:
    // The current locale, no PIN, nothing else.
    PaymentInfo();
    explicit PaymentInfo(const std::string& amount);
    PaymentInfo(const std::string& amount, std::string localeId);
    explicit PaymentInfo(Person person);

    // The amount read from `text` with `locale`: digits with the locale's
    // decimal separator. A text that is no number leaves no amount, which
    // counts as not above zero.
    void setAmountFromString(const std::string& text);
    const std::optional<base::Decimal>& amount() const { return amount_; }
    const std::optional<base::Decimal>& getAmount() const { return amount_; }
    void setAmount(std::optional<base::Decimal> amount) { amount_ = amount; }
    // There is an amount and it is above zero.
    bool hasAmountAboveZero() const;
    // The amount in `locale` without grouping: no fraction digits for a
    // whole amount, else exactly two, cut off toward zero (150, 12,50,
    // 12,34 for 12.345 in Norwegian). Empty without an amount.
    std::string amountFormatted() const;

    // An ICU locale id ("nb_NO").
    const std::string& locale() const { return locale_; }
    void setLocale(std::string localeId) { locale_ = std::move(localeId); }
    std::int32_t pinCode() const { return pinCode_; }
    void setPinCode(std::int32_t pin) { pinCode_ = pin; }
    const std::optional<Person>& personToPayTo() const { return personToPayTo_; }
    void setPersonToPayTo(std::optional<Person> person) { personToPayTo_ = std::move(person); }
    // ISO 4217 code ("NOK").
    const std::optional<std::string>& currency() const { return currency_; }
    void setCurrency(std::optional<std::string> code) { currency_ = std::move(code); }

    // The key of the payment the user confirmed (sent as Idempotency-Key):
    // made when the coin reaches the end, kept while its outcome is
    // unknown, so that sending it again cannot pay twice; cleared when a
    // new amount is chosen.
    const std::optional<std::string>& paymentKey() const { return paymentKey_; }
    void setPaymentKey(std::optional<std::string> key) { paymentKey_ = std::move(key); }
    // A fresh random key (32 hex digits).
    static std::string makePaymentKey();

  private:
    std::optional<base::Decimal> amount_;
    std::string locale_;
    std::int32_t pinCode_ = kPinCodeNone;
    std::optional<Person> personToPayTo_;
    std::optional<std::string> currency_;
    std::optional<std::string> paymentKey_;
};

// Every screen of the payment flow has the shared state as a property;
// before a transition the source hands its own to a destination that has it.
class PaymentProtocol {
  public:
    virtual ~PaymentProtocol() = default;
    virtual const std::shared_ptr<PaymentInfo>& paymentInfo() const = 0;
    virtual void setPaymentInfo(std::shared_ptr<PaymentInfo> info) = 0;
};

}  // namespace ridenear::app
