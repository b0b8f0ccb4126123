#pragma once

#include <memory>

#include "app/screens/payments/PaymentInfo.h"
#include "base/Cancellable.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace ridenear::app {

// The first screen of the payment flow: asks the service for the stored
// card and goes on to the PIN screen, to authorise with the PIN on file
// when there is a card, else to choose a new PIN. It shows only a spinner
// while it asks.
class PayStartViewController : public ui::ViewController, public PaymentProtocol {
  public:
    static constexpr const char* kShowPin = "showPin";

    const std::shared_ptr<PaymentInfo>& paymentInfo() const override { return paymentInfo_; }
    void setPaymentInfo(std::shared_ptr<PaymentInfo> info) override { paymentInfo_ = std::move(info); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    bool isRequestRunning() const { return isRequestRunning_; }
    bool hasChecked() const { return hasChecked_; }
    bool hasCreditCard() const { return hasCreditCard_; }

    std::shared_ptr<ui::ActivityIndicatorView> viewActivityIndicator;

  private:
    void checkForCard();
    void goOn();

    std::shared_ptr<PaymentInfo> paymentInfo_;
    base::Cancellable _cardRequest;
    bool isRequestRunning_ = false;
    bool ignoreRequestResults_ = false;
    bool hasAppeared_ = false;
    bool hasChecked_ = false;
    bool hasCreditCard_ = false;
};

}  // namespace ridenear::app
