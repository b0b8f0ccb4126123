#include "app/screens/payments/PaymentScreens.h"

#include <memory>

#include "app/screens/Screens.h"
#include "app/screens/base/Segues.h"
#include "app/screens/payments/PayAuthorizeViewController.h"
#include "app/screens/payments/PayConfirmViewController.h"
#include "app/screens/payments/PayEnterCardDetailsViewController.h"
#include "app/screens/payments/PaySelectAmountViewController.h"
#include "app/screens/payments/PayShowReceiptViewController.h"
#include "app/screens/payments/PayStartViewController.h"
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

ui::SegueTemplate showPaySegue(std::string identifier) {
    return ui::SegueTemplate::modal(std::move(identifier), screen(kPayNavigationScreen));
}

void registerPaymentScreens(ui::Storyboard& storyboard) {
    using Start = PayStartViewController;
    using Pin = PayAuthorizeViewController;
    using Amount = PaySelectAmountViewController;
    using Confirm = PayConfirmViewController;
    using Receipt = PayShowReceiptViewController;

    storyboard.registerViewController(kPayNavigationScreen, [make = screen(kPayStartScreen)] {
        return std::static_pointer_cast<ui::ViewController>(ui::NavigationController::withRoot(make()));
    });
    storyboard.registerViewController(kPayStartScreen, [] { return std::make_shared<Start>(); });
    storyboard.registerViewController(kPayAuthorizeScreen, [] { return std::make_shared<Pin>(); });
    storyboard.registerViewController(kPayEnterCardDetailsScreen,
                                      [] { return std::make_shared<PayEnterCardDetailsViewController>(); });
    storyboard.registerViewController(kPaySelectAmountScreen, [] { return std::make_shared<Amount>(); });
    storyboard.registerViewController(kPayConfirmScreen, [] { return std::make_shared<Confirm>(); });
    storyboard.registerViewController(kPayShowReceiptScreen, [] { return std::make_shared<Receipt>(); });

    storyboard.registerSegue(kPayStartScreen,
                             ui::SegueTemplate::push(Start::kShowPin, screen(kPayAuthorizeScreen)));

    storyboard.registerSegue(kPayAuthorizeScreen,
                             ui::SegueTemplate::push(Pin::kShowEnterAmount, screen(kPaySelectAmountScreen)));
    storyboard.registerSegue(kPayAuthorizeScreen,
                             ui::SegueTemplate::push(Pin::kShowEnterNewPin, screen(kPayAuthorizeScreen)));
    storyboard.registerSegue(kPayAuthorizeScreen,
                             ui::SegueTemplate::push(Pin::kShowConfirmNewPin, screen(kPayAuthorizeScreen)));
    storyboard.registerSegue(
        kPayAuthorizeScreen,
        ui::SegueTemplate::push(Pin::kShowEnterCardDetails, screen(kPayEnterCardDetailsScreen)));
    storyboard.registerSegue(kPayAuthorizeScreen, DismissSegue::segue(Pin::kDismiss));

    storyboard.registerSegue(kPayEnterCardDetailsScreen,
                             ui::SegueTemplate::push(PayEnterCardDetailsViewController::kShowPayAmount,
                                                     screen(kPaySelectAmountScreen)));

    storyboard.registerSegue(kPaySelectAmountScreen,
                             ui::SegueTemplate::push(Amount::kShowConfirm, screen(kPayConfirmScreen)));
    storyboard.registerSegue(kPayConfirmScreen,
                             ui::SegueTemplate::push(Confirm::kShowReceipt, screen(kPayShowReceiptScreen)));
    storyboard.registerSegue(kPayShowReceiptScreen, ui::SegueTemplate::push(Receipt::kShowSelectAmount,
                                                                            screen(kPaySelectAmountScreen)));
}

}  // namespace ridenear::app
