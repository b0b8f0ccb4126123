/*
 * Registers with the storyboard the factories of the root screen, its navigation container and the
 * nearby list, and makes the container the initial screen. It then registers the transitions each
 * screen can start, keyed by the screen's name and the transition identifier the screen's class
 * declares. The root embeds a pager, pushes the inbox, and opens login, driver status, profile,
 * shoutout creation, profile editing and info modally, each inside its own navigation container.
 * The nearby list pushes a person's profile and the comments, the comments also without animation.
 */
#include "app/screens/nearby/NearbyScreens.h"

#include <string>

#include "app/screens/Screens.h"
#include "app/screens/base/Segues.h"
#include "app/screens/nearby/NearbyDriversAndShoutoutsViewController.h"
#include "app/screens/nearby/RootViewController.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

void registerNearbyScreens(ui::Storyboard& storyboard) {
    using Root = RootViewController;
    using Nearby = NearbyDriversAndShoutoutsViewController;

    storyboard.registerViewController(kRootScreen, [] { return std::make_shared<Root>(); });
    // The init-capture runs when this line executes, after the root factory above is registered;
    // each call then wraps a fresh root in a new navigation controller, cast to the base view
    // controller type the factories return.
    storyboard.registerViewController(kRootNavigationScreen, [make = screenNamed(kRootScreen)] {
        return std::static_pointer_cast<ui::ViewController>(ui::NavigationController::withRoot(make()));
    });
    storyboard.registerViewController(kNearbyDriversScreen, [] { return std::make_shared<Nearby>(); });
    // The app opens on the navigation container, so the root screen starts inside it rather than
    // bare.
    storyboard.setInitialViewControllerIdentifier(kRootNavigationScreen);

    // The pager is created into the root's container view found by its tag, not shown as a
    // separate screen.
    storyboard.registerSegue(kRootScreen,
                             ui::SegueTemplate::embed(
                                 Root::kEmbedPager, [] { return std::make_shared<ui::PageViewController>(); },
                                 Root::kPagerContainerTag));
    storyboard.registerSegue(kRootScreen,
                             ui::SegueTemplate::modal(Root::kShowLogin, screenInNavigation(kLoginScreen)));
    // This and the next registration give two identifiers that both open the same driver status
    // screen.
    storyboard.registerSegue(
        kRootScreen,
        ui::SegueTemplate::modal(Root::kShowSetStatus, screenInNavigation(kSetDriverStatusScreen)));
    storyboard.registerSegue(
        kRootScreen,
        ui::SegueTemplate::modal(Root::kShowSetStatus2, screenInNavigation(kSetDriverStatusScreen)));
    storyboard.registerSegue(kRootScreen,
                             ui::SegueTemplate::modal(Root::kShowProfile, screenInNavigation(kPersonScreen)));
    storyboard.registerSegue(
        kRootScreen,
        ui::SegueTemplate::modal(Root::kShowCreateShoutout, screenInNavigation(kCreateShoutoutScreen)));
    storyboard.registerSegue(kRootScreen, ui::SegueTemplate::modal(Root::kShowEditProfile,
                                                                   screenInNavigation(kEditProfileScreen)));
    storyboard.registerSegue(kRootScreen,
                             ui::SegueTemplate::modal(Root::kShowInfo, screenInNavigation(kAboutScreen)));
    storyboard.registerSegue(kRootScreen,
                             ui::SegueTemplate::push(Root::kShowInbox, screenNamed(kInboxScreen)));

    storyboard.registerSegue(kNearbyDriversScreen,
                             ui::SegueTemplate::push(Nearby::kShowPerson, screenNamed(kPersonScreen)));
    storyboard.registerSegue(kNearbyDriversScreen,
                             ui::SegueTemplate::push(Nearby::kShowComments, screenNamed(kCommentsScreen)));
    // This is the same comments screen as the animated push above, reached through the
    // no-animation segue type.
    storyboard.registerSegue(
        kNearbyDriversScreen,
        PushNoAnimationSegue::segue(Nearby::kShowCommentsNoAnimation, screenNamed(kCommentsScreen)));
}

}  // namespace ridenear::app
