#include "app/screens/nearby/NearbyScreens.h"

#include <string>

#include "app/screens/Screens.h"
#include "app/screens/base/Segues.h"
#include "app/screens/nearby/NearbyDriversAndShoutoutsViewController.h"
#include "app/screens/nearby/RootViewController.h"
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

void registerNearbyScreens(ui::Storyboard& storyboard) {
    using Root = RootViewController;
    using Nearby = NearbyDriversAndShoutoutsViewController;

    storyboard.registerViewController(kRootScreen, [] { return std::make_shared<Root>(); });
    storyboard.registerViewController(kRootNavigationScreen, [make = screen(kRootScreen)] {
        return std::static_pointer_cast<ui::ViewController>(ui::NavigationController::withRoot(make()));
    });
    storyboard.registerViewController(kNearbyDriversScreen, [] { return std::make_shared<Nearby>(); });
    storyboard.setInitialViewControllerIdentifier(kRootNavigationScreen);

    storyboard.registerSegue(kRootScreen, ui::SegueTemplate::embed(
                                              Root::kEmbedPager, [] { return std::make_shared<ui::PageViewController>(); },
                                              Root::kPagerContainerTag));
    storyboard.registerSegue(kRootScreen, ui::SegueTemplate::modal(Root::kShowLogin, inNavigation(kLoginScreen)));
    storyboard.registerSegue(kRootScreen,
                             ui::SegueTemplate::modal(Root::kShowSetStatus, inNavigation(kSetDriverStatusScreen)));
    storyboard.registerSegue(kRootScreen,
                             ui::SegueTemplate::modal(Root::kShowSetStatus2, inNavigation(kSetDriverStatusScreen)));
    storyboard.registerSegue(kRootScreen, ui::SegueTemplate::modal(Root::kShowProfile, inNavigation(kPersonScreen)));
    storyboard.registerSegue(kRootScreen,
                             ui::SegueTemplate::modal(Root::kShowCreateShoutout, inNavigation(kCreateShoutoutScreen)));
    storyboard.registerSegue(kRootScreen,
                             ui::SegueTemplate::modal(Root::kShowEditProfile, inNavigation(kEditProfileScreen)));
    storyboard.registerSegue(kRootScreen, ui::SegueTemplate::modal(Root::kShowInfo, inNavigation(kAboutScreen)));
    storyboard.registerSegue(kRootScreen, ui::SegueTemplate::push(Root::kShowInbox, screen(kInboxScreen)));

    storyboard.registerSegue(kNearbyDriversScreen, ui::SegueTemplate::push(Nearby::kShowPerson, screen(kPersonScreen)));
    storyboard.registerSegue(kNearbyDriversScreen,
                             ui::SegueTemplate::push(Nearby::kShowComments, screen(kCommentsScreen)));
    storyboard.registerSegue(kNearbyDriversScreen,
                             PushNoAnimationSegue::segue(Nearby::kShowCommentsNoAnimation, screen(kCommentsScreen)));
}

}  // namespace ridenear::app
