/*
 * Reads the system clock as whole seconds since the Unix epoch, truncating any fraction.
 */
#include "service/core/Clock.h"

#include <chrono>

namespace ridenear::service::core {

std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace ridenear::service::core
