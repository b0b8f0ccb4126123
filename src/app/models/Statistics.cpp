/*
 * Builds the JSON key tables of the statistics and push registration records and compiles their
 * MappedModel conversions here. Each table is a function-local static, built on the first call and
 * returned unchanged after that.
 */
#include "app/models/Statistics.h"

#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Statistics>;
template class MappedModel<PushRegistration>;

// Each of the three counts is mapped with base::nullAs(0); the device token below has no such
// option.
const base::JsonMapping<Statistics>& Statistics::jsonMapping() {
    static const base::JsonMapping<Statistics> mapping =
        base::JsonMapping<Statistics>()
            .field("NumUsers", &Statistics::numUsers_, base::nullAs(0))
            .field("NumNewUsers", &Statistics::numNewUsers_, base::nullAs(0))
            .field("NumInactiveDrivers", &Statistics::numInactiveDrivers_, base::nullAs(0));
    return mapping;
}

const base::JsonMapping<PushRegistration>& PushRegistration::jsonMapping() {
    static const base::JsonMapping<PushRegistration> mapping =
        base::JsonMapping<PushRegistration>().field("DeviceToken", &PushRegistration::deviceToken_);
    return mapping;
}

}  // namespace ridenear::app
