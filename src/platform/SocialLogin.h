#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/RunLoop.h"

namespace ridenear::platform {

// The social-login client: one active session with the social network, its
// access token and its state. The app keeps its own service session in step
// with it. Every handler runs on the main loop.

enum class SocialSessionState {
    Created,             // no session and no cached token
    CreatedTokenLoaded,  // a cached token exists; the session can be opened without any login screen
    CreatedOpening,      // opening (the login flow is running)
    Open,
    OpenTokenExtended,  // open, with a refreshed access token
    ClosedLoginFailed,
    Closed,
};

bool isOpen(SocialSessionState state);
const char* toString(SocialSessionState state);

// What kind of failure a social-login error is.
enum class SocialErrorCategory {
    Invalid,
    Retry,
    AuthenticationReopenSession,  // the session must be opened again
    Permissions,
    Server,
    Throttling,
    UserCancelled,
};

// How a login flow that waited for the user ended, where it says: the user
// refused on the social network, the code ran out before it was approved,
// or the app stopped waiting (`cancelLogin`).
enum class SocialLoginEnd {
    Other,
    Denied,
    Expired,
    Cancelled,
};

struct SocialLoginError {
    SocialErrorCategory category = SocialErrorCategory::Invalid;
    SocialLoginEnd end = SocialLoginEnd::Other;
    // Whether the user should be told, and the text to tell him.
    bool shouldNotifyUser = false;
    std::string userMessage;
    // A readable description for the log.
    std::string description;
    // The parsed JSON answer of the social network that caused the error, if
    // any (its "body" / "error" / "message" holds the network's own text).
    // JSON text; empty when there is none.
    std::string parsedJsonResponse;
};

// The details key under which the parsed answer travels in the error's
// user-info (the app reads "body" -> "error" -> "message" from it).
inline constexpr const char* kSocialParsedJsonResponseKey = "com.facebook.sdk:ParsedJSONResponseKey";

// What the user has to do to let this device in, while a login flow waits:
// open the verification address in a browser (on any device) and enter the
// user code there.
struct SocialLoginPrompt {
    std::string verificationUri;
    // The address with the code already filled in; may be empty.
    std::string verificationUriComplete;
    std::string userCode;
    // How long the code stays good.
    base::Seconds expiresIn{0};
};

// Called with a prompt when the user must act, and with nothing when that
// prompt should go away (the flow ended either way).
using SocialPromptHandler = std::function<void(const std::optional<SocialLoginPrompt>& prompt)>;

using SocialStateHandler =
    std::function<void(SocialSessionState state, const std::optional<SocialLoginError>& error)>;

// The signed-in social-network user ("me"): JSON object text, or an error.
struct SocialMeResult {
    std::optional<std::string> json;
    std::optional<SocialLoginError> error;
};

class SocialLogin {
  public:
    virtual ~SocialLogin() = default;

    // State of the active session.
    virtual SocialSessionState state() const = 0;
    // The session's access token; empty while none is open or cached.
    virtual std::string accessToken() const = 0;

    // Opens the active session with these read permissions. Without
    // `allowLoginUI` only a cached token may be used: with none the session
    // closes with an error. `handler` is called on every later state change
    // of this session (including the change that ends this opening).
    virtual void openActiveSession(const std::vector<std::string>& readPermissions, bool allowLoginUI,
                                   SocialStateHandler handler) = 0;
    // Replaces the state-change handler of the active session.
    virtual void setStateChangeHandler(SocialStateHandler handler) = 0;
    // Closes the active session and forgets its cached token.
    virtual void closeAndClearTokenInformation() = 0;

    // The app shows the login flow's prompt itself while `handler` is set
    // (none: the client shows it its own way again). A prompt already shown
    // is handed over at once. Clients whose login shows its own interface
    // never call it.
    virtual void setLoginPromptHandler(SocialPromptHandler /*handler*/) {}
    // Stops a login flow that waits for the user: the opening ends as
    // closed after a failed login, with a user-cancelled error whose end is
    // `Cancelled`. Nothing happens when no flow runs.
    virtual void cancelLogin() {}

    // Asks the social network for the signed-in user; `completion` runs on
    // the main loop. A token that is no longer valid also ends the session
    // through its state-change handler.
    virtual void requestMe(std::function<void(const SocialMeResult&)> completion) = 0;

    // The app was opened with an address: true when it belonged to the
    // login flow (which then goes on).
    virtual bool handleOpenURL(const std::string& url) = 0;
    // The app became active (an unfinished login flow may be given up).
    virtual void handleDidBecomeActive() = 0;
};

}  // namespace ridenear::platform
