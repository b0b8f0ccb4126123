/*
 * Defines a deal's JSON table, with its id, decimal amount, dates read through the date converter,
 * state and a nested currency. Each state check is a case-insensitive comparison of the state text
 * with one fixed name.
 */
#include "app/models/Deal.h"

#include "app/models/DateTransformer.h"
#include "app/models/ModelMapping.h"
#include "app/models/ModelText.h"
#include "base/DecimalJson.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Deal>;

const base::JsonMapping<Deal>& Deal::jsonMapping() {
    static const base::JsonMapping<Deal> mapping =
        base::JsonMapping<Deal>()
            .field("Id", &Deal::pid_)
            .field("Amount", &Deal::amount_)
            .field("CreatedAt", &Deal::createdAt_, DataParser::dateTransformer())
            .field("State", &Deal::state_)
            .field("StateChangedAt", &Deal::stateChangedAt_, DataParser::dateTransformer())
            .field("Currency", &Deal::currency_, base::nested(Currency::jsonMapping()));
    return mapping;
}

bool Deal::isOffered() const {
    // For example, both "accepted" and "ACCEPTED" would satisfy isAccepted in the same way.
    return equalsIgnoringAsciiCase(state_, "Offered");
}
bool Deal::isTimedOut() const {
    return equalsIgnoringAsciiCase(state_, "TimedOut");
}
bool Deal::isDeclined() const {
    return equalsIgnoringAsciiCase(state_, "Declined");
}
bool Deal::isAccepted() const {
    return equalsIgnoringAsciiCase(state_, "Accepted");
}
bool Deal::isCancelled() const {
    return equalsIgnoringAsciiCase(state_, "Cancelled");
}

}  // namespace ridenear::app
