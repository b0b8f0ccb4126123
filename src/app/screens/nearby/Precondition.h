#pragma once

#include <cstdio>
#include <cstdlib>

namespace ridenear::app {

// A programming error the screens guard against: when `holds` is false the
// condition's source text is printed and the app stops.
inline void precondition(bool holds, const char* conditionText) {
    if (!holds) {
        std::fprintf(stderr, "fatal: %s\n", conditionText);
        std::abort();
    }
}

}  // namespace ridenear::app
