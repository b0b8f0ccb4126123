/*
 * Implements the date converter. forward and reverse wrap DataParser's parsing and its UTC
 * formatting for optional values, while read and write do the same between a JSON value and a
 * field.
 */
#include "app/models/DateTransformer.h"

#include <boost/json/value.hpp>

namespace ridenear::app {

DataParser::DateTransformer DataParser::dateTransformer() {
    return {};
}

std::optional<base::WallTime> DataParser::DateTransformer::forward(
    std::optional<std::string_view> text) const {
    return parseDateString(text);
}

std::optional<std::string> DataParser::DateTransformer::reverse(
    const std::optional<base::WallTime>& date) const {
    if (!date) {
        return std::nullopt;
    }
    return formatDateTime(*date);
}

bool DataParser::DateTransformer::read(const boost::json::value& v, value_type& out, std::string* why) const {
    const boost::json::string* s = v.if_string();
    // Any value that is not a string, null included, fails the record. A string that does not
    // parse still succeeds, leaving the field absent.
    if (s == nullptr) {
        if (why != nullptr) {
            *why = "expected a date text";
        }
        return false;
    }
    out = parseDateString(std::string_view(s->data(), s->size()));
    return true;
}

void DataParser::DateTransformer::write(const value_type& in, boost::json::value& out) const {
    // An absent date is written as JSON null rather than being left out.
    if (in) {
        out = formatDateTime(*in);
    } else {
        out = nullptr;
    }
}

}  // namespace ridenear::app
