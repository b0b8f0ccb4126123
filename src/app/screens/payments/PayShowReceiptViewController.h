#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/models/Payment.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/payments/PaymentInfo.h"
#include "base/Cancellable.h"
#include "base/TextFormat.h"
#include "ui/Controls.h"

namespace ridenear::app {

// Sends the payment when it first appears and shows the outcome: the
// receipt (amount as the service took it, recipient, time, reference), or
// the failure with a retry. A retry after an amount the service refused
// goes back to a new amount screen; any other retry sends the same payment
// with the same key, so a payment whose answer was lost is not paid twice.
class PayShowReceiptViewController : public BaseViewController, public PaymentProtocol {
  public:
    static constexpr const char* kScreenName = "Show payment receipt";
    static constexpr const char* kShowSelectAmount = "showSelectAmount";
    // The service's codes for an amount below the smallest and above the
    // largest it takes.
    static constexpr std::int32_t kAmountTooSmall = 20036;
    static constexpr std::int32_t kAmountTooLarge = 20037;

    enum class PaymentState : std::int32_t { NotYetRun = 0, Succeeded = 1, Failed = 2 };

    const std::shared_ptr<PaymentInfo>& paymentInfo() const override { return paymentInfo_; }
    void setPaymentInfo(std::shared_ptr<PaymentInfo> info) override { paymentInfo_ = std::move(info); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    void pay();
    void retry(ui::Object* sender);
    void dismiss(ui::Object* sender);
    void refreshView();
    void refreshButtonStates();
    void hideReceipt(bool hidden);

    bool isPaying() const { return isPaying_; }
    PaymentState paymentState() const { return paymentState_; }
    const std::optional<Payment>& payment() const { return payment_; }
    bool failedAmount() const { return failedAmount_; }

    // --- Outlets ---
    std::shared_ptr<ui::ActivityIndicatorView> viewActivityIndicator;
    std::shared_ptr<ui::View> viewContainer;
    std::shared_ptr<ui::View> viewReceipt;
    std::shared_ptr<ui::View> viewReceiptTop;
    std::shared_ptr<ui::View> viewReceiptBottom;
    std::shared_ptr<ui::Label> labelStatus;
    std::shared_ptr<ui::Label> labelCaptionAmount;
    std::shared_ptr<ui::Label> labelAmount;
    std::shared_ptr<ui::Label> labelCurrency;
    std::shared_ptr<ui::Label> labelCaptionReceiver;
    std::shared_ptr<ui::Label> labelReceiver;
    std::shared_ptr<ui::Label> labelReceiverUsername;
    std::shared_ptr<ui::Label> labelDate;
    std::shared_ptr<ui::Label> labelReference;
    std::shared_ptr<ui::ImageView> imageStatus;
    std::shared_ptr<ui::Button> buttonRetry;
    std::shared_ptr<ui::Button> buttonDismiss;

  private:
    void buildViews();

    std::shared_ptr<PaymentInfo> paymentInfo_;
    bool isPaying_ = false;
    PaymentState paymentState_ = PaymentState::NotYetRun;
    std::optional<Payment> payment_;
    bool failedAmount_ = false;
    base::Cancellable _payRequest;
    std::unique_ptr<base::StyleDateFormatter> _dateFormatter;
};

}  // namespace ridenear::app
