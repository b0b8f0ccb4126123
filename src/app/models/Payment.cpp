#include "app/models/Payment.h"

#include "app/models/DateTransformer.h"
#include "app/models/ModelMapping.h"
#include "base/DecimalJson.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Payment>;

const base::JsonMapping<Payment>& Payment::jsonMapping() {
    static const base::JsonMapping<Payment> mapping =
        base::JsonMapping<Payment>()
            .field("Amount", &Payment::amount_)
            .field("CreatedAt", &Payment::createdAt_, DataParser::dateTransformer())
            .field("Reference", &Payment::reference_)
            // The answer to a payment that went through: a recipient or
            // currency that cannot be read is left out rather than turning
            // the receipt into a reported failure (and a second payment).
            .field("Recipient", &Payment::recipient_, base::nestedOrAbsent(Person::nestedMapping()))
            .field("Currency", &Payment::currency_, base::nestedOrAbsent(Currency::jsonMapping()));
    return mapping;
}

}  // namespace ridenear::app

namespace ridenear::app {

const base::JsonMapping<Payment>& Payment::requestMapping() {
    static const base::JsonMapping<Payment> mapping = base::JsonMapping<Payment>()
                                                          .field("RecipientPid", &Payment::recipientPid_)
                                                          .field("Amount", &Payment::amount_)
                                                          .field("CurrencyCode", &Payment::currencyCode_)
                                                          .field("PinCode", &Payment::pinCode_);
    return mapping;
}

}  // namespace ridenear::app
