/*
 * Key tables for the stored-card description, the card-storing request and the PIN-check answer,
 * each built on first use in a function-local static and kept for the rest of the program. The
 * explicit instantiations give these three records their JSON read and write operations.
 */
#include "app/models/PaymentCard.h"

#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<PaymentCard>;
template class MappedModel<TokenizedPaymentCard>;
template class MappedModel<PinCheck>;

const base::JsonMapping<PaymentCard>& PaymentCard::jsonMapping() {
    static const base::JsonMapping<PaymentCard> mapping = base::JsonMapping<PaymentCard>()
                                                              .field("LastFour", &PaymentCard::lastFour_)
                                                              .field("Brand", &PaymentCard::brand_);
    return mapping;
}

const base::JsonMapping<TokenizedPaymentCard>& TokenizedPaymentCard::jsonMapping() {
    static const base::JsonMapping<TokenizedPaymentCard> mapping =
        base::JsonMapping<TokenizedPaymentCard>()
            .field("Token", &TokenizedPaymentCard::token_)
            .field("PinCode", &TokenizedPaymentCard::pinCode_, base::nullAs(0));
    return mapping;
}

// A null in either key reads as a wrong PIN with no retries left, the same as when the key is
// missing.
const base::JsonMapping<PinCheck>& PinCheck::jsonMapping() {
    static const base::JsonMapping<PinCheck> mapping =
        base::JsonMapping<PinCheck>()
            .field("PinCorrect", &PinCheck::pinCorrect_, base::nullAs(false))
            .field("NumRetriesLeft", &PinCheck::numRetriesLeft_, base::nullAs(0));
    return mapping;
}

}  // namespace ridenear::app
