/*
 * Registers with a storyboard the factories for the chat, the inbox and the modal chat and person
 * screens, and the segues between them. Each registration pairs an identifier with a factory. The
 * modal forms take the plain screen's factory from screenNamed and put its result inside a
 * navigation container of its own.
 */
#include "app/screens/messaging/MessagingScreens.h"

#include <string>

#include "app/screens/Screens.h"
#include "app/screens/base/Segues.h"
#include "app/screens/messaging/ChatViewController.h"
#include "app/screens/messaging/InboxViewController.h"
#include "app/screens/messaging/MessagingLinks.h"
#include "app/screens/payments/PaymentScreens.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

void registerMessagingScreens(ui::Storyboard& storyboard) {
    using Chat = ChatViewController;
    using Inbox = InboxViewController;

    storyboard.registerViewController(kChatScreen, [] { return std::make_shared<Chat>(); });
    // screenNamed is read once here and kept in the lambda; each call then wraps a fresh chat as
    // the root of a new navigation container.
    storyboard.registerViewController(kModalChatScreen, [make = screenNamed(kChatScreen)] {
        return std::static_pointer_cast<ui::ViewController>(ui::NavigationController::withRoot(make()));
    });
    storyboard.registerViewController(kInboxScreen, [] { return std::make_shared<Inbox>(); });
    // A user push opens the person's profile in a navigation container of its own.
    storyboard.registerViewController(kModalPersonScreen, [make = screenNamed(kPersonScreen)] {
        // The person factory's result is checked: a null screen gives nullptr rather than a
        // container with no root.
        auto first = make();
        return first ? std::static_pointer_cast<ui::ViewController>(ui::NavigationController::withRoot(first))
                     : nullptr;
    });

    // Both inbox segues open a chat, under the names the inbox declares as kShowChat and
    // kShowChatNoAnimation.
    storyboard.registerSegue(kInboxScreen,
                             ui::SegueTemplate::push(Inbox::kShowChat, screenNamed(kChatScreen)));
    storyboard.registerSegue(
        kInboxScreen, PushNoAnimationSegue::segue(Inbox::kShowChatNoAnimation, screenNamed(kChatScreen)));
    storyboard.registerSegue(kChatScreen,
                             ui::SegueTemplate::push(Chat::kShowPerson, screenNamed(kPersonScreen)));
    // The chat's pay segue comes ready-made from showPaySegue instead of being built from a
    // template here.
    storyboard.registerSegue(kChatScreen, showPaySegue(Chat::kShowPay));
}

}  // namespace ridenear::app
