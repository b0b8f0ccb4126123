/*
 * Registers the screens of the shoutout area with the storyboard: the create screen, the comment
 * thread and a modal form of that thread, plus the two pushes the thread can start. Every
 * registration is a factory, so no screen is built until the storyboard asks for it.
 */
#include "app/screens/shoutouts/ShoutoutScreens.h"

#include <string>

#include "app/screens/Screens.h"
#include "app/screens/base/Segues.h"
#include "app/screens/shoutouts/CommentsViewController.h"
#include "app/screens/shoutouts/CreateShoutoutViewController.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

void registerShoutoutScreens(ui::Storyboard& storyboard) {
    using Comments = CommentsViewController;

    storyboard.registerViewController(kCreateShoutoutScreen,
                                      [] { return std::make_shared<CreateShoutoutViewController>(); });
    storyboard.registerViewController(kCommentsScreen, [] { return std::make_shared<Comments>(); });
    // The comments factory is looked up once and captured. Each modal request wraps what it makes
    // in a navigation container of its own, so the thread can push further screens even when it is
    // presented on its own.
    storyboard.registerViewController(kModalCommentsScreen, [make = screenNamed(kCommentsScreen)] {
        return std::static_pointer_cast<ui::ViewController>(ui::NavigationController::withRoot(make()));
    });

    // The profile and the chat register themselves under their identifiers.
    storyboard.registerSegue(kCommentsScreen,
                             ui::SegueTemplate::push(Comments::kShowPerson, screenNamed(kPersonScreen)));
    storyboard.registerSegue(kCommentsScreen,
                             ui::SegueTemplate::push(Comments::kShowChat, screenNamed(kChatScreen)));
}

}  // namespace ridenear::app
