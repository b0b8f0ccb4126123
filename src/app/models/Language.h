/*
 * A language record mapped from the Code and Name keys and compared by both.
 */
#pragma once

#include <optional>
#include <string>

#include "app/models/BaseModel.h"

namespace ridenear::app {

// A language the service knows, by code and name.
class Language : public MappedModel<Language> {
  public:
    static const base::JsonMapping<Language>& jsonMapping();

    const std::optional<std::string>& code() const { return code_; }
    void setCode(std::optional<std::string> v) { code_ = std::move(v); }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> v) { name_ = std::move(v); }

    // Two languages with the same code but different names are unequal; two with both fields
    // absent are equal.
    bool operator==(const Language& other) const { return code_ == other.code_ && name_ == other.name_; }

  private:
    std::optional<std::string> code_;
    std::optional<std::string> name_;
};

}  // namespace ridenear::app
