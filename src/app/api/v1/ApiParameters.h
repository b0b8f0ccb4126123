#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/HttpClient.h"

namespace ridenear::app {

// The form fields of one version 1 action, in the order they are added,
// with the value texts the service reads: single-precision numbers with up
// to seven significant digits in plain decimal, integers without a
// fraction, booleans as 1 or 0.
class ApiParameters {
  public:
    ApiParameters& addString(std::string key, std::string value);
    ApiParameters& addFloat(std::string key, float value);
    ApiParameters& addInt(std::string key, std::int64_t value);
    ApiParameters& addBool(std::string key, bool value);

    const platform::FormFields& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    static std::string floatText(float value);

  private:
    platform::FormFields fields_;
};

}  // namespace ridenear::app
