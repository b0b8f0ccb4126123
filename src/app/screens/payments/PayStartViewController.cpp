/*
 * Opens the payment flow: it asks the service once for the stored card, then pushes the PIN
 * screen. The push waits for both the answer (hasChecked_) and the screen's appearance
 * (hasAppeared_), and whichever comes second calls goOn. prepareForSegue tells the PIN screen to
 * authorise when a card with a brand exists, else to choose a new PIN.
 */
#include "app/screens/payments/PayStartViewController.h"

#include "app/api/v2/ApiV2Service.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/nearby/Precondition.h"
#include "app/screens/payments/PayAuthorizeViewController.h"
#include "app/screens/payments/PaymentViews.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

void PayStartViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    const ui::Rect bounds = view()->bounds();
    viewActivityIndicator = std::make_shared<ui::ActivityIndicatorView>(
        ui::Rect{bounds.width() / 2 - 18, bounds.height() / 2 - 18, 36, 36});
    viewActivityIndicator->setColor(ui::Color::white(0.5));
    view()->addSubview(viewActivityIndicator);
    navigationItem().setLeftBarButtonItem(payments::makeCloseItem(*this));
}

void PayStartViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    precondition(paymentInfo_ != nullptr, "self.paymentInfo != nil");
    precondition(paymentInfo_->currency().has_value(), "self.paymentInfo.currency != nil");
    // Runs on every appearance, but checkForCard asks only when no request is running and no
    // answer has been taken yet.
    checkForCard();
}

void PayStartViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    hasAppeared_ = true;
    // The answer came before the screen finished appearing, so it goes on now.
    if (hasChecked_) {
        goOn();
    }
}

void PayStartViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // An answer that comes after the user left is dropped.
    ignoreRequestResults_ = true;
}

void PayStartViewController::checkForCard() {
    if (isRequestRunning_ || hasChecked_) {
        return;
    }
    auto api = BaseViewController::getApiV2();
    // Without the service nothing is asked and the spinner never starts.
    if (!api) {
        return;
    }
    isRequestRunning_ = true;
    viewActivityIndicator->startAnimating();
    std::weak_ptr<PayStartViewController> weak = sharedAs<PayStartViewController>();
    _cardRequest = api->getPaymentCardWithResponse([weak](bool success, std::optional<PaymentCard> card) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Stopped on any answer. A failed or ignored answer leaves hasChecked_ false, so the next
        // appearance asks again.
        self->isRequestRunning_ = false;
        self->viewActivityIndicator->stopAnimating();
        if (self->ignoreRequestResults_ || !success) {
            return;
        }
        self->hasChecked_ = true;
        // A card counts only when it has a brand.
        self->hasCreditCard_ = card && card->brand().has_value();
        if (self->hasAppeared_) {
            self->goOn();
        }
    });
}

void PayStartViewController::goOn() {
    performSegueWithIdentifier(kShowPin, this);
}

void PayStartViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    payments::handOn(segue, paymentInfo_);
    // Every destination gets the state first; only the PIN push also gets an action.
    if (segue.identifier() == kShowPin) {
        if (auto pin =
                std::dynamic_pointer_cast<PayAuthorizeViewController>(segue.destinationViewController())) {
            pin->setPinAction(hasCreditCard_ ? PinAction::Authorize : PinAction::EnterNewPin);
        }
    }
}

}  // namespace ridenear::app
