/*
 * Collects form fields in the order they are added, turning each typed value into the text the
 * service reads; floatText writes single-precision numbers in plain decimal even where the general
 * format would use an exponent.
 */
#include "app/api/v1/ApiParameters.h"

#include <fmt/format.h>

#include <cmath>

namespace ridenear::app {

ApiParameters& ApiParameters::addString(std::string key, std::string value) {
    fields_.emplace_back(std::move(key), std::move(value));
    return *this;
}

ApiParameters& ApiParameters::addFloat(std::string key, float value) {
    fields_.emplace_back(std::move(key), floatText(value));
    return *this;
}

ApiParameters& ApiParameters::addInt(std::string key, std::int64_t value) {
    fields_.emplace_back(std::move(key), std::to_string(value));
    return *this;
}

ApiParameters& ApiParameters::addBool(std::string key, bool value) {
    fields_.emplace_back(std::move(key), value ? "1" : "0");
    return *this;
}

// NaN and infinities get fixed words before any formatting, which also keeps log10 away from them.
std::string ApiParameters::floatText(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    std::string text = fmt::format("{:.7g}", static_cast<double>(value));
    if (text.find('e') == std::string::npos) {
        return text;
    }
    // Very small or very large: the same seven digits, written out in full.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(static_cast<double>(value)))));
    const int decimals = std::max(0, 6 - exponent);
    text = fmt::format("{:.{}f}", static_cast<double>(value), decimals);
    // Zeros are trimmed only after a decimal point, so whole numbers such as "20000000" keep
    // theirs; a bare trailing point is removed as well.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

}  // namespace ridenear::app
