#pragma once

#include <optional>
#include <string>

#include "app/models/BaseModel.h"
#include "app/models/Currency.h"
#include "base/Decimal.h"
#include "base/RunLoop.h"

namespace ridenear::app {

// A price for a ride offered in a chat. Its state is the service's to set:
// "Offered", "TimedOut", "Declined", "Accepted" or "Cancelled".
class Deal : public MappedModel<Deal> {
  public:
    static const base::JsonMapping<Deal>& jsonMapping();

    const std::optional<std::string>& pid() const { return pid_; }
    void setPid(std::optional<std::string> v) { pid_ = std::move(v); }
    const std::optional<base::Decimal>& amount() const { return amount_; }
    void setAmount(std::optional<base::Decimal> v) { amount_ = v; }
    const std::optional<Currency>& currency() const { return currency_; }
    void setCurrency(std::optional<Currency> v) { currency_ = std::move(v); }
    const std::optional<base::WallTime>& createdAt() const { return createdAt_; }
    void setCreatedAt(std::optional<base::WallTime> v) { createdAt_ = std::move(v); }
    const std::optional<std::string>& state() const { return state_; }
    void setState(std::optional<std::string> v) { state_ = std::move(v); }
    const std::optional<base::WallTime>& stateChangedAt() const { return stateChangedAt_; }
    void setStateChangedAt(std::optional<base::WallTime> v) { stateChangedAt_ = std::move(v); }

    // The state, compared without regard to case; an absent or unknown
    // state satisfies none of them.
    bool isOffered() const;
    bool isTimedOut() const;
    bool isDeclined() const;
    bool isAccepted() const;
    bool isCancelled() const;

  private:
    std::optional<std::string> pid_;
    std::optional<base::Decimal> amount_;
    std::optional<Currency> currency_;
    std::optional<base::WallTime> createdAt_;
    std::optional<std::string> state_;
    std::optional<base::WallTime> stateChangedAt_;
};

}  // namespace ridenear::app
