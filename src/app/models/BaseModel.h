#pragma once

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>

#include "base/JsonMappingFwd.h"

namespace ridenear::app {

// The base of every JSON-mapped record. Its own key table is empty.
class BaseModel {
  public:
    virtual ~BaseModel() = default;
    // Every mapped field under its key (absent values as null).
    virtual boost::json::object toJson() const = 0;

  protected:
    BaseModel() = default;
    BaseModel(const BaseModel&) = default;
    BaseModel(BaseModel&&) = default;
    BaseModel& operator=(const BaseModel&) = default;
    BaseModel& operator=(BaseModel&&) = default;
};

// Gives a record class `Self` (with its table in `Self::jsonMapping()`)
// its `fromJson` and `toJson`. `Base` is BaseModel or another mapped record.
//
// Only declared here, so that a header naming a record does not bring in
// Boost.JSON and the mapping templates: the definitions are in
// app/models/ModelMapping.h, and each record's source instantiates them for
// its class (`template class MappedModel<Self>;`).
template <class Self, class Base = BaseModel>
class MappedModel : public Base {
  public:
    // A record from a JSON object; nothing when `json` is not an object or
    // breaks the table's rules (`why` then says where).
    static std::optional<Self> fromJson(const boost::json::value& json, std::string* why = nullptr);
    // Overwrites the fields whose keys `json` holds; all or nothing.
    bool updateFromJson(const boost::json::value& json, std::string* why = nullptr);
    boost::json::object toJson() const override;
};

}  // namespace ridenear::app
