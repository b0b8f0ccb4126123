#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/api/v1/ApiService.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/nearby/LinkedScreens.h"
#include "app/shell/FacebookLoginReceiver.h"
#include "platform/SocialLogin.h"
#include "ui/Alerts.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// Signs the user in, with a username and password or with the social
// network. Both ways end in the same step: "getuserself" fetches the
// signed-in person, the application delegate stores the session, the
// delegate (the root screen) is told, and the screen closes, or, for an
// account that the social sign-in has just made, goes on to the new-user
// welcome.
//
// The social sign-in is a device login: while the social network waits for
// the user to approve this device, the screen shows the address to open and
// the code to enter there, with the progress overlay and a button that stops
// waiting. A refusal, a code that ran out and stopping each end with a text
// in the screen.
class LoginViewController : public BaseTableViewController,
                            public ui::TextFieldDelegate,
                            public LoginViewControllerInputs,
                            public FacebookLoginReceiver {
  public:
    // The new-user welcome, after a social sign-in that made the account.
    static constexpr const char* kShowWelcome = "showWelcome";
    // Inner padding at both ends of the text fields.
    static constexpr double kFieldPadding = 15;
    static constexpr double kProgressRingThickness = 8;
    static constexpr double kSignupLineSpacing = 6;

    LoginViewController();

    // --- Inputs ---
    void setDelegate(std::weak_ptr<LoginViewControllerDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<LoginViewControllerDelegate> delegate() const { return delegate_.lock(); }
    // The social network's access token: signs in with it.
    void didLoginFacebook(const std::string& accessToken) override;
    // A refusal, a code that ran out or stopping: told in the screen.
    bool didFailLoginFacebook(const platform::SocialLoginError& error) override;

    // --- User actions ---
    void logIn(ui::Object* sender);
    void loginFacebook(ui::Object* sender);
    void dismiss(ui::Object* sender);
    // The social sign-in's prompt: open its address outside the app, or
    // stop waiting for the approval.
    void openSocialLoginAddress(ui::Object* sender);
    void cancelSocialLogin(ui::Object* sender);
    // The password field's text changed.
    void textFieldDidChange(ui::Object* sender);
    bool textFieldShouldReturn(ui::TextField& textField) override;

    // Fetches the signed-in person with the key the sign-in gave.
    void getUserSelf();
    // Shows (or, with none, takes away) what the user has to do to approve
    // this device.
    void showSocialLoginPrompt(const std::optional<platform::SocialLoginPrompt>& prompt);

    // --- State, for whoever looks ---
    bool isNewUser() const { return _isNewUser; }
    bool loggedInUsingFacebook() const { return _loggedInUsingFacebook; }
    // The prompt of the social sign-in shown now.
    const std::optional<platform::SocialLoginPrompt>& socialLoginPrompt() const { return _prompt; }
    const ui::Font& customFont() const { return _customFont; }

    // --- Screen ---
    void loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    // --- Outlets ---
    std::shared_ptr<ui::View> viewSignupRoot;
    std::shared_ptr<ui::View> viewLoginFields;
    std::shared_ptr<ui::TextView> textViewSignup;
    std::shared_ptr<ui::TextField> textFieldUsername;
    std::shared_ptr<ui::TextField> textFieldPassword;
    std::shared_ptr<ui::Button> buttonLogIn;
    std::shared_ptr<ui::Button> buttonLogInFacebook;
    std::shared_ptr<ui::Label> labelFacebookDisclaimer;
    std::shared_ptr<ui::Label> labelDivider;
    std::shared_ptr<ui::BarButtonItem> barButtonCancel;
    // How the last social sign-in ended, when it ended without signing in.
    std::shared_ptr<ui::Label> labelSocialLoginStatus;
    // The approval prompt of the social sign-in.
    std::shared_ptr<ui::View> viewSocialLoginPrompt;
    std::shared_ptr<ui::Label> labelSocialLoginTitle;
    std::shared_ptr<ui::Label> labelSocialLoginInfo;
    std::shared_ptr<ui::Label> labelSocialLoginAddress;
    std::shared_ptr<ui::Label> labelSocialLoginCode;
    std::shared_ptr<ui::Button> buttonSocialLoginOpen;
    std::shared_ptr<ui::Button> buttonSocialLoginCancel;
    // The progress overlay while it shows.
    std::shared_ptr<ui::ProgressOverlay> progressOverlay() const { return _progress; }

  private:
    void showProgress();
    void hideProgress();
    // Lays the header out again after a text in it changed height.
    void layoutHeader();
    void setSocialLoginStatus(const std::string& text);
    // The screen no longer shows the social sign-in's prompt; one still
    // waiting is stopped.
    void endSocialLoginPrompt(bool stopWaiting);

    ui::Font _customFont;
    std::optional<std::string> _authKey;
    bool _isNewUser = false;
    bool _loggedInUsingFacebook = false;
    std::weak_ptr<LoginViewControllerDelegate> delegate_;
    std::shared_ptr<ui::ProgressOverlay> _progress;
    std::optional<platform::SocialLoginPrompt> _prompt;
    // The screen asked the application delegate for the social prompt.
    bool _takesSocialPrompt = false;
    ApiService::Request _request;
};

}  // namespace ridenear::app
