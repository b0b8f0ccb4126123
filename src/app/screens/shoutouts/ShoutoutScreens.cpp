#include "app/screens/shoutouts/ShoutoutScreens.h"

#include <string>

#include "app/screens/Screens.h"
#include "app/screens/shoutouts/CommentsViewController.h"
#include "app/screens/shoutouts/CreateShoutoutViewController.h"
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

}  // namespace

void registerShoutoutScreens(ui::Storyboard& storyboard) {
    using Comments = CommentsViewController;

    storyboard.registerViewController(kCreateShoutoutScreen,
                                      [] { return std::make_shared<CreateShoutoutViewController>(); });
    storyboard.registerViewController(kCommentsScreen, [] { return std::make_shared<Comments>(); });
    storyboard.registerViewController(kModalCommentsScreen, [make = screen(kCommentsScreen)] {
        return std::static_pointer_cast<ui::ViewController>(ui::NavigationController::withRoot(make()));
    });

    // The profile and the chat register themselves under their identifiers.
    storyboard.registerSegue(kCommentsScreen,
                             ui::SegueTemplate::push(Comments::kShowPerson, screen(kPersonScreen)));
    storyboard.registerSegue(kCommentsScreen,
                             ui::SegueTemplate::push(Comments::kShowChat, screen(kChatScreen)));
}

}  // namespace ridenear::app
