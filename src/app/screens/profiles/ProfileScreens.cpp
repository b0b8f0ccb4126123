#include "app/screens/profiles/ProfileScreens.h"

#include <string>

#include "app/screens/Screens.h"
#include "app/screens/driver/DriverScreens.h"
#include "app/screens/profiles/EditProfileViewController.h"
#include "app/screens/profiles/EditVehicleViewController.h"
#include "app/screens/profiles/GiveRatingViewController.h"
#include "app/screens/profiles/PersonViewController.h"
#include "app/screens/profiles/ProfileAdViewController.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

namespace {

// The screen registered under `identifier` (none while nobody registered it).
ui::SegueTemplate::Factory screen(std::string identifier) {
    return [identifier = std::move(identifier)]() -> std::shared_ptr<ui::ViewController> {
        return ui::Storyboard::named(kMainStoryboard)->instantiateViewControllerWithIdentifier(identifier);
    };
}

// The same inside a navigation container of its own, as modal screens come.
ui::SegueTemplate::Factory inNavigation(std::string identifier) {
    return [make = screen(std::move(identifier))]() -> std::shared_ptr<ui::ViewController> {
        auto first = make();
        return first ? ui::NavigationController::withRoot(first) : nullptr;
    };
}

}  // namespace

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
    storyboard.registerSegue(
        kEditProfileScreen,
        ui::SegueTemplate::push(EditProfileViewController::kShowVehicle, screen(kEditVehicleScreen)));
    // The home place is chosen on the driver position screen.
    storyboard.registerSegue(kEditProfileScreen,
                             showDriverPositionSegue(EditProfileViewController::kShowLocation));

    storyboard.registerSegue(kPersonScreen, ui::SegueTemplate::push(Profile::kShowChat, screen(kChatScreen)));
    storyboard.registerSegue(kPersonScreen,
                             ui::SegueTemplate::modal(Profile::kShowPay, inNavigation(kPayScreen)));
    storyboard.registerSegue(
        kPersonScreen, ui::SegueTemplate::modal(Profile::kShowPayAndFakeFirstTime, inNavigation(kPayScreen)));
    storyboard.registerSegue(
        kPersonScreen, ui::SegueTemplate::modal(Profile::kShowEditProfile, inNavigation(kEditProfileScreen)));
    storyboard.registerSegue(kPersonScreen,
                             ui::SegueTemplate::push(Profile::kShowGiveRating, screen(kGiveRatingScreen)));
}

}  // namespace ridenear::app
