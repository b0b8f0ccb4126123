#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SocialLogin.h"

namespace ridenear::platform::fake {

// A social-login client that a test steers: it sets the state and the token,
// fires state changes (with or without an error) and reads what the app
// asked for. Handlers and completions are posted to the installed main loop,
// as a real client would deliver them; run the loop to see them arrive.
class ScriptedSocialLogin : public SocialLogin {
  public:
    struct OpenCall {
        std::vector<std::string> readPermissions;
        bool allowLoginUI = false;
    };

    // --- SocialLogin ---
    SocialSessionState state() const override { return state_; }
    std::string accessToken() const override { return token_; }
    // Records the call, keeps the handler and moves to "opening". The test
    // decides how the opening ends with `changeState`.
    void openActiveSession(const std::vector<std::string>& readPermissions, bool allowLoginUI,
                           SocialStateHandler handler) override;
    void setStateChangeHandler(SocialStateHandler handler) override;
    // Forgets the token and closes; the handler hears "closed" without an
    // error (posted) and is then dropped, as the session is over.
    void closeAndClearTokenInformation() override;
    // Records the request and posts the scripted answer (`setMeResult`).
    void requestMe(std::function<void(const SocialMeResult&)> completion) override;
    bool handleOpenURL(const std::string& url) override;
    void handleDidBecomeActive() override;

    // --- Steering ---
    // Sets the state without telling anyone (the state found at start-up).
    void setState(SocialSessionState state) { state_ = state; }
    void setAccessToken(std::string token) { token_ = std::move(token); }
    // Sets the state (and the token when given) and posts the change to the
    // session's handler, if there is one.
    void changeState(SocialSessionState state, std::optional<SocialLoginError> error = std::nullopt,
                     std::optional<std::string> token = std::nullopt);
    void setMeResult(SocialMeResult result) { meResult_ = std::move(result); }
    // What handleOpenURL answers.
    void setHandlesOpenURL(bool handles) { handlesOpenURL_ = handles; }
    bool hasHandler() const { return static_cast<bool>(handler_); }

    // --- What the app asked for ---
    const std::vector<OpenCall>& opens() const { return opens_; }
    int closeCount() const { return closes_; }
    int meRequestCount() const { return meRequests_; }
    int didBecomeActiveCount() const { return becameActive_; }
    const std::vector<std::string>& openedURLs() const { return urls_; }
    // Every call in order: "open", "open-ui", "close", "me", "url", "active",
    // "handler".
    const std::vector<std::string>& journal() const { return journal_; }

  private:
    void deliver(SocialSessionState state, std::optional<SocialLoginError> error);

    SocialSessionState state_ = SocialSessionState::Created;
    std::string token_;
    SocialStateHandler handler_;
    SocialMeResult meResult_;
    bool handlesOpenURL_ = false;
    std::vector<OpenCall> opens_;
    int closes_ = 0;
    int meRequests_ = 0;
    int becameActive_ = 0;
    std::vector<std::string> urls_;
    std::vector<std::string> journal_;
};

}  // namespace ridenear::platform::fake
