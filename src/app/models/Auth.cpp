#include "app/models/Auth.h"

#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Auth>;

const base::JsonMapping<Auth>& Auth::jsonMapping() {
    static const base::JsonMapping<Auth> mapping =
        base::JsonMapping<Auth>()
            .field("Key", &Auth::key_)
            .field("IsNewUser", &Auth::isNewUser_, base::nullAs(false));
    return mapping;
}

}  // namespace ridenear::app
