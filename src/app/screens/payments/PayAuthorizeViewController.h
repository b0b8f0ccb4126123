#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/screens/base/BaseViewController.h"
#include "app/screens/payments/PaymentInfo.h"
#include "base/Cancellable.h"
#include "ui/Controls.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// The roles of the PIN screen.
enum class PinAction : std::int32_t {
    Authorize = 0,      // authorise the payment with the PIN on file
    EnterNewPin = 1,    // choose a new PIN
    ConfirmNewPin = 2,  // type the new PIN once more
};

// The PIN screen: four digit boxes filled from a hidden field that brings up
// the number pad. As Authorize it checks the PIN with the service (a wrong
// one shakes the boxes and says how many tries are left; at none the user
// chooses a new PIN); as EnterNewPin and ConfirmNewPin it collects a new PIN
// twice before the card is entered. The PIN is kept only in the flow's
// state, never logged or stored.
class PayAuthorizeViewController : public BaseViewController,
                                   public PaymentProtocol,
                                   public ui::TextFieldDelegate {
  public:
    // Transition identifiers.
    static constexpr const char* kShowEnterAmount = "showEnterAmount";
    static constexpr const char* kShowEnterNewPin = "showEnterNewPin";
    static constexpr const char* kShowConfirmNewPin = "showConfirmNewPin";
    static constexpr const char* kShowEnterCardDetails = "showEnterCardDetails";
    static constexpr const char* kDismiss = "dismiss";
    static constexpr double kCheckDelay = 0.1;
    static constexpr double kEnterNewPinDelay = 0.29625;
    static constexpr double kShakeDuration = 0.09625;
    static constexpr double kShakeDistance = 5;

    const std::shared_ptr<PaymentInfo>& paymentInfo() const override { return paymentInfo_; }
    void setPaymentInfo(std::shared_ptr<PaymentInfo> info) override { paymentInfo_ = std::move(info); }
    PinAction pinAction() const { return pinAction_; }
    void setPinAction(PinAction action) { pinAction_ = action; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // Each edit of the hidden field: always refused, the screen sets the
    // digits itself.
    bool textFieldShouldChangeCharactersInRange(ui::TextField& field, ui::TextRange range,
                                                const std::string& replacement) override;

    void clearPin();
    void clearPinTextField();
    void updatePinView(const std::string& text);
    void checkCode();
    void checkPinWithServer();
    void gotoNext();
    void gotoEnterNewPin();
    void playShakeAnimation();

    bool isLeaving() const { return isLeaving_; }
    bool isCheckingPin() const { return isCheckingPin_; }

    // --- Outlets ---
    std::shared_ptr<ui::Label> labelPinDigitOne;
    std::shared_ptr<ui::Label> labelPinDigitTwo;
    std::shared_ptr<ui::Label> labelPinDigitThree;
    std::shared_ptr<ui::Label> labelPinDigitFour;
    std::shared_ptr<ui::Label> labelTitle;
    std::shared_ptr<ui::Label> labelInfo;
    std::shared_ptr<ui::View> viewPinRoot;
    std::shared_ptr<ui::View> viewKeyboardAccessory;
    std::shared_ptr<ui::BarButtonItem> barButtonDismiss;
    // Made in code, never seen: it only collects the digits.
    std::shared_ptr<ui::TextField> textCode;

  private:
    void buildViews();
    void afterEdit();

    std::shared_ptr<PaymentInfo> paymentInfo_;
    PinAction pinAction_ = PinAction::Authorize;
    bool isLeaving_ = false;
    bool isCheckingPin_ = false;
    base::Cancellable _pinCheck;
    base::ScopedTimer _enterNewPinTimer;
};

}  // namespace ridenear::app
