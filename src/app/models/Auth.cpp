#include "app/models/Auth.h"

namespace ridenear::app {

const base::JsonMapping<Auth>& Auth::jsonMapping() {
    static const base::JsonMapping<Auth> mapping =
        base::JsonMapping<Auth>()
            .field("Key", &Auth::key_)
            .field("IsNewUser", &Auth::isNewUser_, base::nullAs(false));
    return mapping;
}

}  // namespace ridenear::app
