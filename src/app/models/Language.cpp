#include "app/models/Language.h"

#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Language>;

const base::JsonMapping<Language>& Language::jsonMapping() {
    static const base::JsonMapping<Language> mapping =
        base::JsonMapping<Language>().field("Code", &Language::code_).field("Name", &Language::name_);
    return mapping;
}

}  // namespace ridenear::app
