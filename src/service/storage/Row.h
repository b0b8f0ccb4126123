#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ridenear::service::storage {

// One row a store read, column by column (numbered from 0); texts are
// valid while the row is being looked at.
class Row {
  public:
    virtual bool isNull(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual std::string_view textView(int column) const = 0;
    std::string text(int column) const { return std::string(textView(column)); }

  protected:
    ~Row() = default;
};

}  // namespace ridenear::service::storage
