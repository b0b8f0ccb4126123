#include "app/models/Language.h"

namespace ridenear::app {

const base::JsonMapping<Language>& Language::jsonMapping() {
    static const base::JsonMapping<Language> mapping =
        base::JsonMapping<Language>().field("Code", &Language::code_).field("Name", &Language::name_);
    return mapping;
}

}  // namespace ridenear::app
