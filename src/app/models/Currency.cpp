#include "app/models/Currency.h"

namespace ridenear::app {

const base::JsonMapping<Currency>& Currency::jsonMapping() {
    static const base::JsonMapping<Currency> mapping =
        base::JsonMapping<Currency>().field("Code", &Currency::code_).field("Name", &Currency::name_);
    return mapping;
}

}  // namespace ridenear::app
