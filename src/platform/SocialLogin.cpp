/*
 * Two helpers over the social session state: isOpen treats both open states as open, and toString
 * gives each state a short text for the log.
 */
#include "platform/SocialLogin.h"

namespace ridenear::platform {

bool isOpen(SocialSessionState state) {
    return state == SocialSessionState::Open || state == SocialSessionState::OpenTokenExtended;
}

const char* toString(SocialSessionState state) {
    switch (state) {
        case SocialSessionState::Created:
            return "created";
        case SocialSessionState::CreatedTokenLoaded:
            return "created, token loaded";
        case SocialSessionState::CreatedOpening:
            return "opening";
        case SocialSessionState::Open:
            return "open";
        case SocialSessionState::OpenTokenExtended:
            return "open, token extended";
        case SocialSessionState::ClosedLoginFailed:
            return "closed, login failed";
        case SocialSessionState::Closed:
            return "closed";
    }
    // Reached only when the state holds a value outside the listed enumerators, for example one
    // cast from an integer.
    return "unknown";
}

}  // namespace ridenear::platform
