#include "app/models/Currency.h"

#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Currency>;

const base::JsonMapping<Currency>& Currency::jsonMapping() {
    static const base::JsonMapping<Currency> mapping =
        base::JsonMapping<Currency>().field("Code", &Currency::code_).field("Name", &Currency::name_);
    return mapping;
}

}  // namespace ridenear::app
