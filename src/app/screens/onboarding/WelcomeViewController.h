#pragma once

#include <memory>

#include "app/screens/base/BaseViewController.h"
#include "ui/Controls.h"

namespace ridenear::app {

// Greets a first-time user once, before anything else, and offers to sign
// in (or register) or to skip. The root screen presents it on the first
// run.
class WelcomeViewController : public BaseViewController {
  public:
    // Skip: closes the screen.
    void dismiss(ui::Object* sender);
    // Log in: the root screen opens the login screen once this one has closed.
    void dismissAndLogin(ui::Object* sender);

    void loadView() override;
    void viewDidLoad() override;

    // --- Outlets ---
    std::shared_ptr<ui::Button> buttonSkip;
    std::shared_ptr<ui::Button> buttonLogin;
    std::shared_ptr<ui::ImageView> imageViewLogo;
    std::shared_ptr<ui::Label> labelInfo;
};

// Follows a social sign-in that made a new account: invites the user to
// complete his profile, or to skip that for now.
class WelcomeNewUserViewController : public BaseViewController {
  public:
    // Closes the sign-in, then asks the root screen to open the profile editor.
    void gotoEditProfile(ui::Object* sender);
    // Closes the sign-in.
    void skip(ui::Object* sender);

    void loadView() override;
    void viewDidLoad() override;

    // --- Outlets ---
    std::shared_ptr<ui::Button> buttonEditProfile;
    std::shared_ptr<ui::Button> buttonSkip;
    std::shared_ptr<ui::Label> labelInfo;
    std::shared_ptr<ui::ImageView> imageViewLogo;
};

}  // namespace ridenear::app
