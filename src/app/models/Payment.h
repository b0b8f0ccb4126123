#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/models/BaseModel.h"
#include "app/models/Currency.h"
#include "app/models/Person.h"
#include "base/Decimal.h"
#include "base/RunLoop.h"

namespace ridenear::app {

// A card payment to another user. As a request it carries the recipient's
// pid, the amount, the currency code and the PIN; as a receipt the amount,
// the recipient, the currency, the time and the reference.
class Payment : public MappedModel<Payment> {
  public:
    // The receipt as the service answers it.
    static const base::JsonMapping<Payment>& jsonMapping();
    // The form fields of a payment request: RecipientPid, Amount,
    // CurrencyCode, PinCode.
    static const base::JsonMapping<Payment>& requestMapping();

    const std::optional<std::string>& recipientPid() const { return recipientPid_; }
    void setRecipientPid(std::optional<std::string> v) { recipientPid_ = std::move(v); }
    const std::optional<base::Decimal>& amount() const { return amount_; }
    void setAmount(std::optional<base::Decimal> v) { amount_ = v; }
    const std::optional<std::string>& currencyCode() const { return currencyCode_; }
    void setCurrencyCode(std::optional<std::string> v) { currencyCode_ = std::move(v); }
    std::int32_t pinCode() const { return pinCode_; }
    void setPinCode(std::int32_t v) { pinCode_ = v; }
    const std::optional<Person>& recipient() const { return recipient_; }
    void setRecipient(std::optional<Person> v) { recipient_ = std::move(v); }
    const std::optional<Currency>& currency() const { return currency_; }
    void setCurrency(std::optional<Currency> v) { currency_ = std::move(v); }
    const std::optional<base::WallTime>& createdAt() const { return createdAt_; }
    void setCreatedAt(std::optional<base::WallTime> v) { createdAt_ = std::move(v); }
    // Shown on the receipt.
    const std::optional<std::string>& reference() const { return reference_; }
    void setReference(std::optional<std::string> v) { reference_ = std::move(v); }

  private:
    std::optional<std::string> recipientPid_;
    std::optional<base::Decimal> amount_;
    std::optional<std::string> currencyCode_;
    std::int32_t pinCode_ = 0;
    std::optional<Person> recipient_;
    std::optional<Currency> currency_;
    std::optional<base::WallTime> createdAt_;
    std::optional<std::string> reference_;
};

}  // namespace ridenear::app
