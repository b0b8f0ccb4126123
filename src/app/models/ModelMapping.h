#pragma once

// What the sources of the records need to build their key tables: the
// mapping machinery with Boost.JSON, and the definitions of MappedModel's
// operations (instantiated once per record class, in its source).

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "app/models/BaseModel.h"
#include "base/JsonMapping.h"

namespace ridenear::app {

template <class Self, class Base>
std::optional<Self> MappedModel<Self, Base>::fromJson(const boost::json::value& json, std::string* why) {
    return Self::jsonMapping().read(json, why);
}

template <class Self, class Base>
bool MappedModel<Self, Base>::updateFromJson(const boost::json::value& json, std::string* why) {
    return Self::jsonMapping().readInto(json, static_cast<Self&>(*this), why);
}

template <class Self, class Base>
boost::json::object MappedModel<Self, Base>::toJson() const {
    return Self::jsonMapping().write(static_cast<const Self&>(*this));
}

}  // namespace ridenear::app
