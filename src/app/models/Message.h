#pragma once

#include <optional>
#include <string>

#include "app/models/BaseModel.h"
#include "app/models/Deal.h"
#include "app/models/Payment.h"
#include "app/models/Person.h"
#include "base/RunLoop.h"

namespace ridenear::app {

// One chat message between two users; a deal or payment message carries
// its deal or payment when it was read through a conversation or a send.
class Message : public MappedModel<Message> {
  public:
    // The plain message, without deal or payment details.
    static const base::JsonMapping<Message>& jsonMapping();
    // A message with its deal under "Details".
    static const base::JsonMapping<Message>& dealMessageMapping();
    // A message with its payment under "Details".
    static const base::JsonMapping<Message>& paymentMessageMapping();
    // Per JSON object: "MessageType" exactly "Deal" reads a deal message,
    // exactly "Pay" a payment message, anything else a plain one.
    static const base::DynamicMapping<Message>& dynamicMapping();
    // The form fields of a new message: ToUserId, Text.
    static const base::JsonMapping<Message>& requestMapping();

    const std::optional<std::string>& pid() const { return pid_; }
    void setPid(std::optional<std::string> v) { pid_ = std::move(v); }
    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> v) { text_ = std::move(v); }
    const std::optional<base::WallTime>& createdAt() const { return createdAt_; }
    void setCreatedAt(std::optional<base::WallTime> v) { createdAt_ = std::move(v); }
    const std::optional<std::string>& fromUserId() const { return fromUserId_; }
    void setFromUserId(std::optional<std::string> v) { fromUserId_ = std::move(v); }
    const std::optional<std::string>& toUserId() const { return toUserId_; }
    void setToUserId(std::optional<std::string> v) { toUserId_ = std::move(v); }
    const std::optional<Person>& fromUser() const { return fromUser_; }
    void setFromUser(std::optional<Person> v) { fromUser_ = std::move(v); }
    const std::optional<Person>& toUser() const { return toUser_; }
    void setToUser(std::optional<Person> v) { toUser_ = std::move(v); }
    const std::optional<std::string>& messageType() const { return messageType_; }
    void setMessageType(std::optional<std::string> v) { messageType_ = std::move(v); }
    const std::optional<Deal>& deal() const { return deal_; }
    void setDeal(std::optional<Deal> v) { deal_ = std::move(v); }
    const std::optional<Payment>& pay() const { return pay_; }
    void setPay(std::optional<Payment> v) { pay_ = std::move(v); }

    // The other party seen from the user whose pid is given: the recipient
    // when that user sent the message, the sender otherwise (also when
    // either pid is absent).
    const std::optional<Person>& getOtherUser(const std::optional<std::string>& myUserPid) const;
    // The type is exactly "Deal" / "Pay" (case matters).
    bool isDeal() const;
    bool isPay() const;

  private:
    std::optional<std::string> pid_;
    std::optional<std::string> text_;
    std::optional<base::WallTime> createdAt_;
    std::optional<std::string> fromUserId_;
    std::optional<std::string> toUserId_;
    std::optional<Person> fromUser_;
    std::optional<Person> toUser_;
    std::optional<std::string> messageType_;
    std::optional<Deal> deal_;
    std::optional<Payment> pay_;
};

}  // namespace ridenear::app
