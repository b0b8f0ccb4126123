#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ridenear::app {

// Thread references: "shoutout/<pid>" names a shoutout's comment thread,
// "user/<pid>" a user's. The service addresses threads by the bare pid.
class ReferenceParser {
  public:
    ReferenceParser() = delete;

    // The part after the last "/" (the whole text when there is none, empty
    // when the text ends in "/"); nothing for no reference.
    static std::optional<std::string> parsePidFromReference(std::optional<std::string_view> reference);
    // Starts with "shoutout/" or "/shoutout/".
    static bool isReferenceForShoutout(std::string_view reference);
    // Type 0 gives "shoutout/<pid>", any other type "user/<pid>".
    static std::string buildThreadPid(std::string_view pid, std::int32_t type);
};

}  // namespace ridenear::app
