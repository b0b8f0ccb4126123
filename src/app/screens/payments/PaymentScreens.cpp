/*
 * Registers the payment flow with the storyboard: a factory for each screen name, and the segues
 * each source screen may perform. The navigation screen is the entry point. showPaySegue presents
 * it modally, it wraps a fresh start screen as its root, and pushes then lead from start to PIN,
 * optionally card details, amount, confirm and receipt.
 */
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

ui::SegueTemplate showPaySegue(std::string identifier) {
    // Modal, and aimed at the navigation container rather than the start screen, so the flow runs
    // on its own navigation stack.
    return ui::SegueTemplate::modal(std::move(identifier), screenNamed(kPayNavigationScreen));
}

void registerPaymentScreens(ui::Storyboard& storyboard) {
    using Start = PayStartViewController;
    using Pin = PayAuthorizeViewController;
    using Amount = PaySelectAmountViewController;
    using Confirm = PayConfirmViewController;
    using Receipt = PayShowReceiptViewController;

    // Captures the start screen's maker and calls it on every build, so each build of the
    // container gets a new start screen as its root.
    storyboard.registerViewController(kPayNavigationScreen, [make = screenNamed(kPayStartScreen)] {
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
                             ui::SegueTemplate::push(Start::kShowPin, screenNamed(kPayAuthorizeScreen)));

    storyboard.registerSegue(
        kPayAuthorizeScreen,
        ui::SegueTemplate::push(Pin::kShowEnterAmount, screenNamed(kPaySelectAmountScreen)));
    // A PIN screen pushes another PIN screen, once to enter a new PIN and once to confirm it.
    storyboard.registerSegue(kPayAuthorizeScreen, ui::SegueTemplate::push(Pin::kShowEnterNewPin,
                                                                          screenNamed(kPayAuthorizeScreen)));
    storyboard.registerSegue(kPayAuthorizeScreen, ui::SegueTemplate::push(Pin::kShowConfirmNewPin,
                                                                          screenNamed(kPayAuthorizeScreen)));
    storyboard.registerSegue(
        kPayAuthorizeScreen,
        ui::SegueTemplate::push(Pin::kShowEnterCardDetails, screenNamed(kPayEnterCardDetailsScreen)));
    storyboard.registerSegue(kPayAuthorizeScreen, DismissSegue::segue(Pin::kDismiss));

    // Card details lead to the amount screen, the same place a PIN leads through kShowEnterAmount.
    storyboard.registerSegue(kPayEnterCardDetailsScreen,
                             ui::SegueTemplate::push(PayEnterCardDetailsViewController::kShowPayAmount,
                                                     screenNamed(kPaySelectAmountScreen)));

    // Amount to confirm to receipt, one push each.
    storyboard.registerSegue(kPaySelectAmountScreen,
                             ui::SegueTemplate::push(Amount::kShowConfirm, screenNamed(kPayConfirmScreen)));
    storyboard.registerSegue(kPayConfirmScreen, ui::SegueTemplate::push(Confirm::kShowReceipt,
                                                                        screenNamed(kPayShowReceiptScreen)));
    // After a refused amount, the receipt pushes a new amount screen on top rather than popping
    // back.
    storyboard.registerSegue(
        kPayShowReceiptScreen,
        ui::SegueTemplate::push(Receipt::kShowSelectAmount, screenNamed(kPaySelectAmountScreen)));
}

}  // namespace ridenear::app
