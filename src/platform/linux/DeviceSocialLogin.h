#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/RunLoop.h"
#include "base/Settings.h"
#include "platform/HttpClient.h"
#include "platform/SecureStore.h"
#include "platform/SocialLogin.h"

namespace ridenear::platform::native {

// What the user has to do to let this device in.
using DeviceLoginPrompt = platform::SocialLoginPrompt;

// The social-login client on Linux: the device-login flow against a
// social-login endpoint, over the process's HTTP client.
//
//   POST ENDPOINT/device/code    -> device code, user code, verification address, interval
//   POST ENDPOINT/device/token   (polled at the interval) -> pending, denied, expired or a token
//   GET  ENDPOINT/me             with "Authorization: Bearer TOKEN"
//
// Error answers are {"error": {"type", "message"}}. The access token is kept
// in the secure store under its own key, so a later start finds it
// (CreatedTokenLoaded) and opens without any login screen; it is never
// logged. Every handler runs on the main loop; poll timers are main-loop
// timers.
//
// Settings (environment overrides RIDENEAR_SOCIAL_...):
//   "social.endpoint"  base address, such as "http://127.0.0.1:8080/social";
//                      without it there is no social login: no session is
//                      found and opening with the login UI fails with an error
//   "social.clientId"  the app's id at the social network, default "ridenear"
class DeviceSocialLogin final : public SocialLogin {
  public:
    struct Options {
        std::string endpoint;
        std::string clientId = "ridenear";
        // The secure-store item that keeps the access token.
        std::string tokenItem = "SocialAccessToken";
        // Consecutive failed polls (no answer, or one that cannot be read)
        // after which the login flow gives up.
        int maxPollFailures = 3;

        // Reads the settings above; a malformed value is logged and ignored.
        static Options fromSettings(const base::Settings& settings);
    };

    // Called with a prompt when the user must approve this device, and with
    // nothing when that prompt should go away (the flow ended either way).
    using PromptHandler = std::function<void(const std::optional<DeviceLoginPrompt>& prompt)>;

    DeviceSocialLogin(std::shared_ptr<base::RunLoop> mainLoop, std::shared_ptr<HttpClient> http,
                      std::shared_ptr<SecureStore> store, Options options, PromptHandler prompt);
    // A login flow in progress stops; no handler runs afterwards.
    ~DeviceSocialLogin() override;
    DeviceSocialLogin(const DeviceSocialLogin&) = delete;
    DeviceSocialLogin& operator=(const DeviceSocialLogin&) = delete;

    SocialSessionState state() const override;
    std::string accessToken() const override;
    void openActiveSession(const std::vector<std::string>& readPermissions, bool allowLoginUI,
                           SocialStateHandler handler) override;
    void setStateChangeHandler(SocialStateHandler handler) override;
    void closeAndClearTokenInformation() override;
    // While set, prompts go to `handler` instead of the one given at construction.
    void setLoginPromptHandler(SocialPromptHandler handler) override;
    void cancelLogin() override;
    void requestMe(std::function<void(const SocialMeResult&)> completion) override;
    // The device flow needs no address to come back to: always false.
    bool handleOpenURL(const std::string& url) override;
    // The user approves in a browser, often on this very machine, and comes
    // back: a flow in progress goes on.
    void handleDidBecomeActive() override;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace ridenear::platform::native
