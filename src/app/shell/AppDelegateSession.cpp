// Sign-in, sign-out and keeping the social-login session in step with the
// service session. The auth key and the social-login token are secrets:
// nothing here logs or shows them.

#include <boost/json.hpp>
#include <chrono>
#include <iterator>

#include "app/api/v1/ApiService.h"
#include "app/api/v2/ApiV2Service.h"
#include "app/session/SessionStorage.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/FacebookLoginReceiver.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/Services.h"

namespace ridenear::app {

namespace {

using platform::SocialErrorCategory;
using platform::SocialSessionState;

// The social network's own text of an error: the parsed answer's
// "body" -> "error" -> "message". None when the answer has no such text or
// cannot be read.
std::optional<std::string> graphErrorMessage(const platform::SocialLoginError& error) {
    if (error.parsedJsonResponse.empty()) {
        return std::nullopt;
    }
    boost::system::error_code ec;
    const boost::json::value parsed = boost::json::parse(error.parsedJsonResponse, ec);
    if (ec) {
        return std::nullopt;
    }
    const boost::json::value* node = &parsed;
    for (const char* key : {"body", "error", "message"}) {
        const auto* object = node->if_object();
        if (!object) {
            return std::nullopt;
        }
        node = object->if_contains(key);
        if (!node) {
            return std::nullopt;
        }
    }
    if (const auto* text = node->if_string()) {
        return std::string(text->data(), text->size());
    }
    return std::nullopt;
}

}  // namespace

void AppDelegate::handleLogin(const Person& person, const std::string& authKey, bool facebook) {
    SessionStorage::setPerson(person);
    SessionStorage::setAuthKey(authKey);
    SessionStorage::setHasLoggedInUsingFacebook(facebook);
    if (apiV2_) {
        apiV2_->setAuthorizationToken(authKey);
    }
    // The service learns where to send this user's notifications.
    registerForPushIfNecessary();
    registerDeviceToken();
}

void AppDelegate::handleLogOut() {
    if (positionLogger_) {
        positionLogger_->stopLogging();
    }
    if (auto* social = socialLogin()) {
        social->closeAndClearTokenInformation();
    }
    // While the key is still sent: the service forgets this device.
    unregisterDeviceToken();
    SessionStorage::clear();
    if (apiV2_) {
        apiV2_->clearAuthorizationToken();
    }
    platform::notifications().post(kDidLogOutNotification);
}

void AppDelegate::logOutAndNotify(bool alwaysNotify) {
    const bool hadSession = SessionStorage::hasSession();
    handleLogOut();
    if (hadSession || alwaysNotify) {
        alert(base::localized("generic_alert_title_logged_out"), std::nullopt);
    }
}

void AppDelegate::openFacebookSession(bool allowLoginUI) {
    auto* social = socialLogin();
    if (!social) {
        base::log("Social login: no client is installed; the session cannot be opened");
        return;
    }
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    social->openActiveSession(
        std::vector<std::string>(std::begin(kReadPermissions), std::end(kReadPermissions)), allowLoginUI,
        [weak](SocialSessionState state, const std::optional<platform::SocialLoginError>& error) {
            if (auto self = weak.lock()) {
                self->sessionStateChanged(state, error);
            }
        });
}

void AppDelegate::setFacebookLoginPromptHandler(platform::SocialPromptHandler handler) {
    if (auto* social = socialLogin()) {
        social->setLoginPromptHandler(std::move(handler));
    }
}

void AppDelegate::cancelFacebookLogin() {
    if (auto* social = socialLogin()) {
        social->cancelLogin();
    }
}

void AppDelegate::sessionStateChanged(SocialSessionState state,
                                      const std::optional<platform::SocialLoginError>& error) {
    if (error) {
        base::logf("Social login: session {} with an error: {}", platform::toString(state),
                   error->description);
        bool signedOut = false;
        if (state == SocialSessionState::ClosedLoginFailed || state == SocialSessionState::Closed) {
            handleLogOut();
            signedOut = true;
        }
        auto* receiver = dynamic_cast<FacebookLoginReceiver*>(activeViewController().get());
        if (receiver != nullptr && receiver->didFailLoginFacebook(*error)) {
            // The screen in front has told the user.
        } else if (error->shouldNotifyUser) {
            alert(base::localized("facebook_alert_title_error"), error->userMessage);
        } else if (error->category == SocialErrorCategory::UserCancelled) {
            // The user chose to stop; nothing to tell.
        } else if (error->category == SocialErrorCategory::AuthenticationReopenSession) {
            alert(base::localized("generic_alert_title_logged_out"), std::nullopt);
        } else {
            std::vector<std::string> args;
            if (auto message = graphErrorMessage(*error)) {
                args.push_back(std::move(*message));
            }
            alert(base::localized("facebook_alert_title_error"),
                  base::fillPlaceholders(base::localized("facebook_alert_message_error"), args));
        }
        // Every social-login error ends the service session, whichever way
        // the user signed in.
        if (!signedOut) {
            handleLogOut();
        }
        return;
    }

    auto* social = socialLogin();
    if (!social) {
        return;
    }
    if (state == SocialSessionState::OpenTokenExtended) {
        if (SessionStorage::hasSession() && SessionStorage::hasLoggedInUsingFacebook()) {
            const auto authKey = SessionStorage::getAuthKey();
            if (api_ && authKey) {
                // A failure is reported by the shared error presentation.
                // Fire and forget: the new token must reach the service
                // whatever happens to the screens meanwhile.
                api_->connectFacebook(*authKey, social->accessToken(),
                                      [](const ApiRequestStatus&) { return false; })
                    .detach();
            }
        }
    } else if (state == SocialSessionState::Open) {
        if (!SessionStorage::hasSession()) {
            handOffFacebookLogin(social->accessToken());
        }
    }
}

void AppDelegate::handOffFacebookLogin(const std::string& accessToken) {
    if (accessToken.empty()) {
        base::log("Social login: the session opened without an access token");
        return;
    }
    if (auto* receiver = dynamic_cast<FacebookLoginReceiver*>(activeViewController().get())) {
        receiver->didLoginFacebook(accessToken);
    } else {
        pendingFacebookLoginAccessToken_ = accessToken;
    }
}

void AppDelegate::pingFacebookSessionStatus() {
    if (!SessionStorage::hasSession() || !SessionStorage::hasLoggedInUsingFacebook()) {
        base::log("pingFacebookSessionStatus: no session opened with Facebook");
        return;
    }
    auto* social = socialLogin();
    if (!social) {
        return;
    }
    switch (social->state()) {
        case SocialSessionState::Open:
        case SocialSessionState::OpenTokenExtended:
            // Only the asking matters: a token that no longer holds ends the
            // session through its state change.
            social->requestMe([](const platform::SocialMeResult&) {});
            break;
        case SocialSessionState::Created:
            logOutAndNotify(true);
            break;
        default:
            break;
    }
}

bool AppDelegate::isFacebookSessionStatusCheckOld() {
    const auto checkedAt = SessionStorage::getFacebookSessionStatusCheckedAt();
    if (!checkedAt) {
        return true;
    }
    const double age = std::chrono::duration<double>(platform::mainLoop().now() - *checkedAt).count();
    return age > kFacebookCheckInterval;
}

void AppDelegate::checkFacebookSessionIfDue() {
    if (!SessionStorage::hasSession() || !SessionStorage::hasLoggedInUsingFacebook() ||
        !isFacebookSessionStatusCheckOld()) {
        return;
    }
    pingFacebookSessionStatus();
    SessionStorage::setFacebookSessionStatusCheckedAt(platform::mainLoop().now());
}

}  // namespace ridenear::app
