/*
 * A social-login client that a test steers. The app's calls are recorded in counters, lists and
 * one ordered journal. State changes and `requestMe` answers are posted to the installed main loop
 * instead of being called at once. Only one state handler is kept: each open or
 * `setStateChangeHandler` replaces it, and closing drops it once the "closed" notice has been
 * posted.
 */
#include "platform/fake/ScriptedSocialLogin.h"

#include "platform/Services.h"

namespace ridenear::platform::fake {

void ScriptedSocialLogin::openActiveSession(const std::vector<std::string>& readPermissions,
                                            bool allowLoginUI, SocialStateHandler handler) {
    opens_.push_back({readPermissions, allowLoginUI});
    journal_.push_back(allowLoginUI ? "open-ui" : "open");
    // Replaces any earlier handler, so changes that come later reach only this one.
    handler_ = std::move(handler);
    state_ = SocialSessionState::CreatedOpening;
}

void ScriptedSocialLogin::setStateChangeHandler(SocialStateHandler handler) {
    journal_.push_back("handler");
    handler_ = std::move(handler);
}

void ScriptedSocialLogin::closeAndClearTokenInformation() {
    ++closes_;
    journal_.push_back("close");
    token_.clear();
    state_ = SocialSessionState::Closed;
    // `deliver` posts a copy of the handler, so "closed" still arrives even though the handler is
    // cleared on the next line.
    deliver(SocialSessionState::Closed, std::nullopt);
    handler_ = nullptr;
}

void ScriptedSocialLogin::requestMe(std::function<void(const SocialMeResult&)> completion) {
    ++meRequests_;
    journal_.push_back("me");
    // A null completion is still counted and journaled, but nothing is posted.
    if (!completion) {
        return;
    }
    platform::mainLoop().post(
        [completion = std::move(completion), result = meResult_] { completion(result); });
}

bool ScriptedSocialLogin::handleOpenURL(const std::string& url) {
    urls_.push_back(url);
    journal_.push_back("url");
    return handlesOpenURL_;
}

void ScriptedSocialLogin::handleDidBecomeActive() {
    ++becameActive_;
    journal_.push_back("active");
}

void ScriptedSocialLogin::changeState(SocialSessionState state, std::optional<SocialLoginError> error,
                                      std::optional<std::string> token) {
    state_ = state;
    // Without a new token the old one stays, so a state change alone leaves the token as it was.
    if (token) {
        token_ = std::move(*token);
    }
    deliver(state, std::move(error));
}

void ScriptedSocialLogin::deliver(SocialSessionState state, std::optional<SocialLoginError> error) {
    // With no handler the state still changes but no one is told.
    if (!handler_) {
        return;
    }
    platform::mainLoop().post(
        [handler = handler_, state, error = std::move(error)] { handler(state, error); });
}

}  // namespace ridenear::platform::fake
