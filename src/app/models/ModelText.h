#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ridenear::app {

// The service's type and state words compared without regard to ASCII case
// ("Accepted", "accepted", "ACCEPTED"). An absent text equals nothing.
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

inline bool equalsIgnoringAsciiCase(const std::optional<std::string>& a, std::string_view b) {
    return a.has_value() && equalsIgnoringAsciiCase(std::string_view(*a), b);
}

}  // namespace ridenear::app
