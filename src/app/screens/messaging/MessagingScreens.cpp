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

namespace {

// The payment flow's first screen, inside its navigation container.
constexpr const char* kPayStartScreen = "PayStartScreen";

ui::SegueTemplate::Factory screen(std::string identifier) {
    return [identifier = std::move(identifier)]() -> std::shared_ptr<ui::ViewController> {
        return ui::Storyboard::named(kMainStoryboard)->instantiateViewControllerWithIdentifier(identifier);
    };
}

}  // namespace

void registerMessagingScreens(ui::Storyboard& storyboard) {
    using Chat = ChatViewController;
    using Inbox = InboxViewController;

    storyboard.registerViewController(kChatScreen, [] { return std::make_shared<Chat>(); });
    storyboard.registerViewController(kModalChatScreen, [make = screen(kChatScreen)] {
        return std::static_pointer_cast<ui::ViewController>(ui::NavigationController::withRoot(make()));
    });
    storyboard.registerViewController(kInboxScreen, [] { return std::make_shared<Inbox>(); });
    // A user push opens the person's profile in a navigation container of its own.
    storyboard.registerViewController(kModalPersonScreen, [make = screen(kPersonScreen)] {
        auto first = make();
        return first ? std::static_pointer_cast<ui::ViewController>(ui::NavigationController::withRoot(first))
                     : nullptr;
    });

    storyboard.registerSegue(kInboxScreen, ui::SegueTemplate::push(Inbox::kShowChat, screen(kChatScreen)));
    storyboard.registerSegue(kInboxScreen,
                             PushNoAnimationSegue::segue(Inbox::kShowChatNoAnimation, screen(kChatScreen)));
    storyboard.registerSegue(kChatScreen, ui::SegueTemplate::push(Chat::kShowPerson, screen(kPersonScreen)));
    storyboard.registerSegue(kChatScreen, showPaySegue(Chat::kShowPay));
}

}  // namespace ridenear::app
