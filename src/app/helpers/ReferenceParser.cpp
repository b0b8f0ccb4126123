/*
 * Splits and builds thread references: the pid is whatever follows the last slash, and a shoutout
 * is recognised by its prefix with or without a leading slash.
 */
#include "app/helpers/ReferenceParser.h"

namespace ridenear::app {

std::optional<std::string> ReferenceParser::parsePidFromReference(std::optional<std::string_view> reference) {
    if (!reference) {
        return std::nullopt;
    }
    const std::size_t slash = reference->rfind('/');
    if (slash == std::string_view::npos) {
        return std::string(*reference);
    }
    // For "shoutout/abc" the last slash is at index 8, so the pid is "abc".
    return std::string(reference->substr(slash + 1));
}

bool ReferenceParser::isReferenceForShoutout(std::string_view reference) {
    return reference.starts_with("shoutout/") || reference.starts_with("/shoutout/");
}

std::string ReferenceParser::buildThreadPid(std::string_view pid, std::int32_t type) {
    std::string out = type == 0 ? "shoutout/" : "user/";
    out += pid;
    return out;
}

}  // namespace ridenear::app
