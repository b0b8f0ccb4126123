#pragma once

#include <memory>
#include <string>

#include "app/screens/base/BaseViewController.h"
#include "app/screens/payments/PaymentInfo.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// Where the user types the amount: digits with at most one decimal
// separator of the flow's locale and at most two decimals. Next leads to
// the confirmation once the amount is above zero; the service decides the
// limits.
class PaySelectAmountViewController : public BaseViewController,
                                      public PaymentProtocol,
                                      public ui::TextFieldDelegate {
  public:
    static constexpr const char* kScreenName = "Select amount to pay";
    // The transition to the confirmation (the layout's, on Next).
    static constexpr const char* kShowConfirm = "showConfirm";
    static constexpr double kRefreshDelay = 0.01;

    const std::shared_ptr<PaymentInfo>& paymentInfo() const override { return paymentInfo_; }
    void setPaymentInfo(std::shared_ptr<PaymentInfo> info) override { paymentInfo_ = std::move(info); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    bool textFieldShouldChangeCharactersInRange(ui::TextField& field, ui::TextRange range,
                                                const std::string& replacement) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void refreshNextButton();
    void next(ui::Object* sender);

    // --- Outlets ---
    std::shared_ptr<ui::TextField> textAmount;
    std::shared_ptr<ui::Label> labelCurrency;
    std::shared_ptr<ui::BarButtonItem> barButtonNext;

  private:
    void scheduleRefresh();

    std::shared_ptr<PaymentInfo> paymentInfo_;
    // The decimal separator of the flow's locale; the digits are the rest
    // of what may be typed.
    std::string _decimalSeparator;
};

}  // namespace ridenear::app
