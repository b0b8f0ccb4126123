#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/models/BaseModel.h"

namespace ridenear::app {

// The signed-in user's stored card as the service describes it; the card
// number itself never reaches our service.
class PaymentCard : public MappedModel<PaymentCard> {
  public:
    static const base::JsonMapping<PaymentCard>& jsonMapping();

    const std::optional<std::string>& lastFour() const { return lastFour_; }
    void setLastFour(std::optional<std::string> v) { lastFour_ = std::move(v); }
    const std::optional<std::string>& brand() const { return brand_; }
    void setBrand(std::optional<std::string> v) { brand_ = std::move(v); }

  private:
    std::optional<std::string> lastFour_;
    std::optional<std::string> brand_;
};

// Stores a card: the card processor's token for it and the PIN to set.
class TokenizedPaymentCard : public MappedModel<TokenizedPaymentCard> {
  public:
    static const base::JsonMapping<TokenizedPaymentCard>& jsonMapping();

    const std::optional<std::string>& token() const { return token_; }
    void setToken(std::optional<std::string> v) { token_ = std::move(v); }
    std::int32_t pinCode() const { return pinCode_; }
    void setPinCode(std::int32_t v) { pinCode_ = v; }

  private:
    std::optional<std::string> token_;
    std::int32_t pinCode_ = 0;
};

// The answer to a PIN check.
class PinCheck : public MappedModel<PinCheck> {
  public:
    static const base::JsonMapping<PinCheck>& jsonMapping();

    bool pinCorrect() const { return pinCorrect_; }
    void setPinCorrect(bool v) { pinCorrect_ = v; }
    // At 0 the PIN must be set anew.
    std::int32_t numRetriesLeft() const { return numRetriesLeft_; }
    void setNumRetriesLeft(std::int32_t v) { numRetriesLeft_ = v; }

  private:
    bool pinCorrect_ = false;
    std::int32_t numRetriesLeft_ = 0;
};

}  // namespace ridenear::app
