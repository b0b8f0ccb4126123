/*
 * Maps chat messages whose Details object depends on MessageType. A dynamic mapping picks the
 * plain, deal or payment table: from the JSON's MessageType when reading, and from the record's
 * own type when writing. The deal and payment tables copy the plain table and add Details.
 * getOtherUser finds the other person in the conversation, and a separate table holds the two
 * fields sent when posting a message.
 */
#include "app/models/Message.h"

#include "app/models/DateTransformer.h"
#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Message>;

namespace {

bool typeIs(const boost::json::object& o, std::string_view type) {
    const auto* v = o.if_contains("MessageType");
    // A missing or non-text MessageType matches no type, so such a message is read with the plain
    // table and its Details are ignored.
    return v != nullptr && v->is_string() && std::string_view(v->get_string()) == type;
}

}  // namespace

const base::JsonMapping<Message>& Message::jsonMapping() {
    static const base::JsonMapping<Message> mapping =
        base::JsonMapping<Message>()
            .field("Id", &Message::pid_)
            .field("Text", &Message::text_)
            .field("CreatedAt", &Message::createdAt_, DataParser::dateTransformer())
            .field("FromUserId", &Message::fromUserId_)
            .field("ToUserId", &Message::toUserId_)
            .field("MessageType", &Message::messageType_)
            .field("FromUser", &Message::fromUser_, base::nested(Person::nestedMapping()))
            .field("ToUser", &Message::toUser_, base::nested(Person::nestedMapping()));
    return mapping;
}

const base::JsonMapping<Message>& Message::dealMessageMapping() {
    static const base::JsonMapping<Message> mapping =
        base::JsonMapping<Message>(jsonMapping())
            .field("Details", &Message::deal_, base::nested(Deal::jsonMapping()));
    return mapping;
}

const base::JsonMapping<Message>& Message::paymentMessageMapping() {
    static const base::JsonMapping<Message> mapping =
        base::JsonMapping<Message>(jsonMapping())
            .field("Details", &Message::pay_, base::nested(Payment::jsonMapping()));
    return mapping;
}

const base::DynamicMapping<Message>& Message::dynamicMapping() {
    static const base::DynamicMapping<Message> mapping(
        [](const boost::json::object& o) -> const base::JsonMapping<Message>& {
            if (typeIs(o, "Deal")) {
                return dealMessageMapping();
            }
            if (typeIs(o, "Pay")) {
                return paymentMessageMapping();
            }
            return jsonMapping();
        },
        [](const Message& m) -> const base::JsonMapping<Message>& {
            if (m.isDeal()) {
                return dealMessageMapping();
            }
            // For example, messageType_ "Pay" writes Details from pay_, and any type other than
            // "Deal" or "Pay" writes no Details.
            return m.isPay() ? paymentMessageMapping() : jsonMapping();
        });
    return mapping;
}

const std::optional<Person>& Message::getOtherUser(const std::optional<std::string>& myUserPid) const {
    // For example, with my pid "u1" and FromUserId "u1" the result is ToUser; when either pid is
    // absent, the result is FromUser.
    const bool sentByMe = fromUserId_.has_value() && myUserPid.has_value() && *fromUserId_ == *myUserPid;
    return sentByMe ? toUser_ : fromUser_;
}

bool Message::isDeal() const {
    // An exact, case-sensitive comparison, unlike Deal's state checks.
    return messageType_ == "Deal";
}

bool Message::isPay() const {
    return messageType_ == "Pay";
}

}  // namespace ridenear::app

namespace ridenear::app {

const base::JsonMapping<Message>& Message::requestMapping() {
    // Only ToUserId and Text are sent, so the sender and dates come from the service.
    static const base::JsonMapping<Message> mapping =
        base::JsonMapping<Message>().field("ToUserId", &Message::toUserId_).field("Text", &Message::text_);
    return mapping;
}

}  // namespace ridenear::app
