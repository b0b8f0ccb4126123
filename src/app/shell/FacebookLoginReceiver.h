#pragma once

#include <string>

#include "platform/SocialLogin.h"

namespace ridenear::app {

// A screen that signs in with a Facebook access token. When the Facebook
// session opens while no service session exists, the application delegate
// hands the token to the screen in front if it is one of these; otherwise
// the token waits as the pending Facebook login for the root screen.
class FacebookLoginReceiver {
  public:
    virtual ~FacebookLoginReceiver() = default;
    virtual void didLoginFacebook(const std::string& accessToken) = 0;
    // The social-login session failed while this screen is in front. True
    // when the screen tells the user about it itself (the shared alert is
    // then left out); the session ends either way.
    virtual bool didFailLoginFacebook(const platform::SocialLoginError& /*error*/) { return false; }
};

}  // namespace ridenear::app
