#pragma once

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "app/models/DataParser.h"

namespace ridenear::app {

// The converter of every JSON-mapped date field: reads a date text (a text
// that does not parse leaves the field absent; a value that is not a text
// fails the record) and writes the UTC form.
struct DataParser::DateTransformer {
    using value_type = std::optional<base::WallTime>;
    std::optional<base::WallTime> forward(std::optional<std::string_view> text) const;
    std::optional<std::string> reverse(const std::optional<base::WallTime>& date) const;
    bool read(const boost::json::value& v, value_type& out, std::string* why) const;
    void write(const value_type& in, boost::json::value& out) const;
};

}  // namespace ridenear::app
