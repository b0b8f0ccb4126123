/*
 * Registers each onboarding screen with the storyboard under its screen identifier, with a factory
 * that makes a new controller on every call. It also gives the login screen one push transition,
 * named by LoginViewController::kShowWelcome, whose destination is looked up by identifier on the
 * main storyboard each time it runs.
 */
#include "app/screens/onboarding/OnboardingScreens.h"

#include <string>

#include "app/screens/Screens.h"
#include "app/screens/onboarding/InfoViewController.h"
#include "app/screens/onboarding/LoginViewController.h"
#include "app/screens/onboarding/WelcomeViewController.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

void registerOnboardingScreens(ui::Storyboard& storyboard) {
    storyboard.registerViewController(kLoginScreen, [] { return std::make_shared<LoginViewController>(); });
    storyboard.registerViewController(kWelcomeScreen,
                                      [] { return std::make_shared<WelcomeViewController>(); });
    storyboard.registerViewController(kWelcomeNewUserScreen,
                                      [] { return std::make_shared<WelcomeNewUserViewController>(); });
    storyboard.registerViewController(kAboutScreen, [] { return std::make_shared<InfoViewController>(); });

    // After a social sign-in that made the account, inside the login's navigation.
    storyboard.registerSegue(kLoginScreen, ui::SegueTemplate::push(LoginViewController::kShowWelcome, [] {
                                 return ui::Storyboard::named(kMainStoryboard)
                                     ->instantiateViewControllerWithIdentifier(kWelcomeNewUserScreen);
                             }));
}

}  // namespace ridenear::app
