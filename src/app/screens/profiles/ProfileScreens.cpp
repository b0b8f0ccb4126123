/*
 * Registers with the storyboard the factories for the person, rating, profile advert, profile
 * editor and vehicle editor screens, plus the named transitions out of the editor and the person
 * screen. Each factory makes a fresh controller on every call. Each segue is keyed by its source
 * screen's identifier and names its destination through screenNamed, screenInNavigation or a
 * helper from the driver and payment screens.
 */
#include "app/screens/profiles/ProfileScreens.h"

#include <string>

#include "app/screens/Screens.h"
#include "app/screens/base/Segues.h"
#include "app/screens/driver/DriverScreens.h"
#include "app/screens/payments/PaymentScreens.h"
#include "app/screens/profiles/EditProfileViewController.h"
#include "app/screens/profiles/EditVehicleViewController.h"
#include "app/screens/profiles/GiveRatingViewController.h"
#include "app/screens/profiles/PersonViewController.h"
#include "app/screens/profiles/ProfileAdViewController.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

void registerProfileScreens(ui::Storyboard& storyboard) {
    using Profile = PersonViewController;
    storyboard.registerViewController(kPersonScreen, [] { return std::make_shared<Profile>(); });
    storyboard.registerViewController(kGiveRatingScreen,
                                      [] { return std::make_shared<GiveRatingViewController>(); });

    // Reached from the driver status screen after going available.
    storyboard.registerViewController(kProfileAdScreen,
                                      [] { return std::make_shared<ProfileAdViewController>(); });
    storyboard.registerViewController(kEditProfileScreen,
                                      [] { return std::make_shared<EditProfileViewController>(); });
    storyboard.registerViewController(kEditVehicleScreen,
                                      [] { return std::make_shared<EditVehicleViewController>(); });
    // Pushes the vehicle editor onto the editor's own navigation stack under the editor's
    // kShowVehicle name.
    storyboard.registerSegue(
        kEditProfileScreen,
        ui::SegueTemplate::push(EditProfileViewController::kShowVehicle, screenNamed(kEditVehicleScreen)));
    // The home place is chosen on the driver position screen.
    storyboard.registerSegue(kEditProfileScreen,
                             showDriverPositionSegue(EditProfileViewController::kShowLocation));

    storyboard.registerSegue(kPersonScreen,
                             ui::SegueTemplate::push(Profile::kShowChat, screenNamed(kChatScreen)));
    // Two segue names lead to the same payment transition built by showPaySegue; the person screen
    // chooses which name to fire.
    storyboard.registerSegue(kPersonScreen, showPaySegue(Profile::kShowPay));
    storyboard.registerSegue(kPersonScreen, showPaySegue(Profile::kShowPayAndFakeFirstTime));
    // The editor is presented modally inside a navigation container, which gives its own push to
    // the vehicle editor a stack to push onto.
    storyboard.registerSegue(kPersonScreen, ui::SegueTemplate::modal(Profile::kShowEditProfile,
                                                                     screenInNavigation(kEditProfileScreen)));
    storyboard.registerSegue(
        kPersonScreen, ui::SegueTemplate::push(Profile::kShowGiveRating, screenNamed(kGiveRatingScreen)));
}

}  // namespace ridenear::app
