#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/helpers/CardEntry.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/payments/PaymentInfo.h"
#include "base/Cancellable.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// Where a payer who just chose a new PIN enters a card: number, expiry and
// security code, checked as typed. Next hands the card to the card
// processor's tokeniser (never to our own service), clears it, saves the
// token with the new PIN on the service and goes on to the amount.
class PayEnterCardDetailsViewController : public BaseViewController,
                                          public PaymentProtocol,
                                          public ui::TextFieldDelegate {
  public:
    static constexpr const char* kScreenName = "Enter credit card details";
    static constexpr const char* kShowPayAmount = "showPayAmount";
    static constexpr int kTagCardNumber = 1;
    static constexpr int kTagExpiry = 2;
    static constexpr int kTagCvc = 3;

    const std::shared_ptr<PaymentInfo>& paymentInfo() const override { return paymentInfo_; }
    void setPaymentInfo(std::shared_ptr<PaymentInfo> info) override { paymentInfo_ = std::move(info); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    bool textFieldShouldChangeCharactersInRange(ui::TextField& field, ui::TextRange range,
                                                const std::string& replacement) override;

    bool isValid() const;
    void refreshNextButton();
    void save(ui::Object* sender);
    void saveTokenizedCard(const std::string& tokenId);
    void gotoNext();
    void gotoMonthYear();
    void gotoCVC();
    void bindPlaceholderText();
    bool isSavingCard() const { return isSavingCard_; }

    // --- Outlets ---
    std::shared_ptr<ui::Label> labelTitle;
    std::shared_ptr<ui::View> viewHeader;
    std::shared_ptr<ui::TextField> textCardNumber;
    std::shared_ptr<ui::TextField> textExpiry;
    std::shared_ptr<ui::TextField> textCvc;
    std::shared_ptr<ui::BarButtonItem> barButtonNext;

  private:
    void buildViews();
    bool editCardNumber(ui::TextField& field, const std::string& text, bool typing);
    bool editExpiry(ui::TextField& field, const std::string& text, bool typing);
    bool editCvc(ui::TextField& field, const std::string& text);
    // Wipes the card from this screen and its fields.
    void clearCard();

    std::shared_ptr<PaymentInfo> paymentInfo_;
    std::optional<CardNumber> cardNumber_;
    std::optional<CardExpiry> cardExpiry_;
    std::optional<CardCvc> cardCVC_;
    bool isSavingCard_ = false;
    base::Cancellable _tokenRequest;
    base::Cancellable _saveRequest;
};

}  // namespace ridenear::app
