/*
 * Builds the card-entry screen in code, filters each keystroke through the card-entry parsers and
 * keeps the parsed number, expiry and security code in optionals from which the Next button's
 * state is derived. Edits arrive at textFieldShouldChangeCharactersInRange, which routes them by
 * field tag. Each handler rewrites the field itself and returns false, and moves focus forward
 * once its part becomes valid. Next calls save, which sets isSavingCard_ and tokenises the card.
 * On success it clears the card and calls saveTokenizedCard, which posts the token with the PIN
 * and then segues to the amount screen. Both callbacks hold weak references, so replies that
 * arrive after the screen is gone are ignored.
 */
#include "app/screens/payments/PayEnterCardDetailsViewController.h"

#include <chrono>

#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/screens/nearby/Precondition.h"
#include "app/screens/payments/PaymentViews.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/CardTokenizer.h"
#include "platform/Services.h"
#include "ui/Alerts.h"
#include "ui/Application.h"
#include "ui/Storyboard.h"
#include "ui/Text.h"

namespace ridenear::app {

namespace {

constexpr double kSide = 15;
constexpr double kRowHeight = 52;

// Every field gets a number pad and no autocorrection. The tag is what
// textFieldShouldChangeCharactersInRange switches on to pick the edit handler.
std::shared_ptr<ui::TextField> makeField(int tag, ui::Rect frame) {
    auto field = std::make_shared<ui::TextField>(frame);
    field->setTag(tag);
    field->setFont(StyleHelper::fontTableCellLabel());
    field->setTextColor(StyleHelper::colorBlack());
    field->setKeyboardType(ui::KeyboardType::NumberPad);
    field->traits().autocorrection = ui::TextAutocorrectionType::No;
    return field;
}

// The current year and month, for the expiry check.
std::pair<int, int> currentYearMonth() {
    // Truncates the main loop's current time to a whole day so year_month_day can split it. The
    // month goes through unsigned because chrono::month converts only to unsigned.
    const auto days = std::chrono::floor<std::chrono::days>(platform::mainLoop().now());
    const std::chrono::year_month_day ymd{days};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month()))};
}

}  // namespace

// For example, on a 320-wide screen the number field is 290 wide at x 15. The expiry field spans x
// 15 to 160, the divider sits at x 160, and the security-code field starts at x 175 and is 130
// wide.
void PayEnterCardDetailsViewController::buildViews() {
    const double width = ui::Screen::mainScreen().bounds().width();
    namespace A = ui::Autoresizing;
    view()->setBackgroundColor(StyleHelper::colorGray());

    viewHeader = std::make_shared<ui::View>(ui::Rect{0, payments::kTopBarsHeight, width, 64});
    viewHeader->setBackgroundColor(StyleHelper::colorGray());
    viewHeader->setAutoresizingMask(A::FlexibleWidth);
    labelTitle = payments::makeLabel(StyleHelper::fontBarButtonBold(), StyleHelper::colorBlack(),
                                     ui::TextAlignment::Center);
    labelTitle->setFrame({kSide, 26, width - 2 * kSide, 22});
    labelTitle->setAutoresizingMask(A::FlexibleWidth);
    viewHeader->addSubview(labelTitle);
    view()->addSubview(viewHeader);

    // The number on one row; expiry and security code side by side below.
    auto numberRow = std::make_shared<ui::View>(ui::Rect{0, viewHeader->frame().maxY(), width, kRowHeight});
    numberRow->setBackgroundColor(ui::Color::whiteColor());
    numberRow->setAutoresizingMask(A::FlexibleWidth);
    textCardNumber = makeField(kTagCardNumber, {kSide, 0, width - 2 * kSide, kRowHeight});
    textCardNumber->setAutoresizingMask(A::FlexibleWidth);
    numberRow->addSubview(textCardNumber);
    view()->addSubview(numberRow);

    // The one-point gap below the number row lets the grey background show as a separator line.
    auto dateRow = std::make_shared<ui::View>(ui::Rect{0, numberRow->frame().maxY() + 1, width, kRowHeight});
    dateRow->setBackgroundColor(ui::Color::whiteColor());
    dateRow->setAutoresizingMask(A::FlexibleWidth);
    textExpiry = makeField(kTagExpiry, {kSide, 0, width / 2 - kSide, kRowHeight});
    textCvc = makeField(kTagCvc, {width / 2 + kSide, 0, width / 2 - 2 * kSide, kRowHeight});
    textCvc->setSecureTextEntry(true);
    auto divider = std::make_shared<ui::View>(ui::Rect{width / 2, 8, 1, kRowHeight - 16});
    divider->setBackgroundColor(StyleHelper::colorDimmedGray());
    dateRow->addSubview(textExpiry);
    dateRow->addSubview(divider);
    dateRow->addSubview(textCvc);
    view()->addSubview(dateRow);
}

// buildViews must run first, because every later step here touches the fields and the button it
// creates. The final refreshNextButton disables Next, since nothing has been parsed yet.
void PayEnterCardDetailsViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    buildViews();
    setTitle(base::localized("payment_enter_credit_card_title"));
    labelTitle->setText(
        FormatHelper::capitalizeString(base::localized("payment_enter_credit_card_label_caption")));
    barButtonNext = ui::BarButtonItem::withTitle(base::localized("payment_enter_credit_card_button_next"));
    barButtonNext->setTarget(sharedAs<PayEnterCardDetailsViewController>(),
                             &PayEnterCardDetailsViewController::save);
    StyleHelper::styleDoneButton(*barButtonNext);
    navigationItem().setRightBarButtonItem(barButtonNext);
    for (const auto& field : {textCardNumber, textExpiry, textCvc}) {
        field->setDelegate(sharedAs<PayEnterCardDetailsViewController>());
    }
    refreshNextButton();
    setScreenName(std::string(kScreenName));
}

void PayEnterCardDetailsViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // prepareForSegue and saveTokenizedCard both dereference paymentInfo_, so it has to be set
    // before the screen appears.
    precondition(paymentInfo_ != nullptr, "self.paymentInfo != nil");
    bindPlaceholderText();
}

void PayEnterCardDetailsViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // While a save is in flight, the keyboard is not reopened on the cleared or locked fields.
    if (!isSavingCard_) {
        textCardNumber->becomeFirstResponder();
    }
}

void PayEnterCardDetailsViewController::bindPlaceholderText() {
    textCardNumber->setPlaceholder(base::localized("payment_enter_credit_card_placeholder_card_number"));
    textExpiry->setPlaceholder(base::localized("payment_enter_credit_card_placeholder_expiration_date"));
    textCvc->setPlaceholder(base::localized("payment_enter_credit_card_placeholder_cvc"));
}

void PayEnterCardDetailsViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    // The next screen receives the same PaymentInfo object this one holds.
    payments::handOn(segue, paymentInfo_);
}

// --- Editing ------------------------------------------------------------------------------------------

bool PayEnterCardDetailsViewController::textFieldShouldChangeCharactersInRange(
    ui::TextField& field, ui::TextRange range, const std::string& replacement) {
    // Builds the text the field would hold after the edit; the range is counted in UTF-16 units.
    // An empty replacement is a deletion, so `typing` is false then, and formatted() receives that
    // flag.
    const std::string text = ui::replaceUtf16Range(field.text(), range, replacement);
    switch (field.tag()) {
        case kTagCardNumber:
            return editCardNumber(field, text, !replacement.empty());
        case kTagExpiry:
            return editExpiry(field, text, !replacement.empty());
        case kTagCvc:
            return editCvc(field, text);
        default:
            return true;
    }
}

// Always returns false: on accepted input the field is rewritten with the formatted number, and on
// rejected input it keeps its old text. A number of full length that still fails isValid turns
// red; a valid one moves focus to the expiry.
bool PayEnterCardDetailsViewController::editCardNumber(ui::TextField& field, const std::string& text,
                                                       bool typing) {
    auto number = CardNumber::parse(text);
    if (!number || !number->isPartiallyValid()) {
        return false;
    }
    cardNumber_ = std::move(number);
    field.setText(cardNumber_->formatted(typing));
    if (cardNumber_->isValid()) {
        field.setTextColor(StyleHelper::colorBlack());
        gotoMonthYear();
    } else if (cardNumber_->hasValidLength()) {
        field.setTextColor(StyleHelper::colorRed());
    } else {
        field.setTextColor(StyleHelper::colorBlack());
    }
    refreshNextButton();
    return false;
}

bool PayEnterCardDetailsViewController::editExpiry(ui::TextField& field, const std::string& text,
                                                   bool typing) {
    auto expiry = CardExpiry::parse(text);
    // Besides parsing, the formatted expiry may not exceed 5 UTF-16 units, so input that would
    // format longer is dropped.
    if (!expiry || !expiry->isPartiallyValid() || ui::utf16Length(expiry->formatted(typing)) > 5) {
        return false;
    }
    cardExpiry_ = std::move(expiry);
    field.setText(cardExpiry_->formatted(typing));
    // The expiry is judged against today's year and month, so an expiry in the past turns red once
    // it has full length.
    const auto [year, month] = currentYearMonth();
    if (cardExpiry_->isValidDate(year, month)) {
        field.setTextColor(StyleHelper::colorBlack());
        gotoCVC();
    } else if (cardExpiry_->hasValidLength()) {
        field.setTextColor(StyleHelper::colorRed());
    } else {
        field.setTextColor(StyleHelper::colorBlack());
    }
    refreshNextButton();
    return false;
}

bool PayEnterCardDetailsViewController::editCvc(ui::TextField& field, const std::string& text) {
    // The card type is read back from the number field's text, falling back to a default
    // CardNumber when that text does not parse. The type decides what counts as a partially valid
    // code. There is no auto-advance after the code.
    const auto type = CardNumber::parse(textCardNumber->text()).value_or(CardNumber()).type();
    auto cvc = CardCvc::parse(text);
    if (!cvc || !cvc->isPartiallyValid(type)) {
        return false;
    }
    cardCVC_ = std::move(cvc);
    field.setText(cardCVC_->digits());
    refreshNextButton();
    return false;
}

// The date is taken afresh on every call, so an expiry accepted while typing can stop counting as
// valid later.
bool PayEnterCardDetailsViewController::isValid() const {
    const auto [year, month] = currentYearMonth();
    return cardNumber_ && cardNumber_->isValid() && cardExpiry_ && cardExpiry_->isValidDate(year, month) &&
           cardCVC_ && cardCVC_->isValid(cardNumber_->type());
}

void PayEnterCardDetailsViewController::refreshNextButton() {
    // Next stays off while saving, which keeps a second tap from starting another tokenisation.
    barButtonNext->setEnabled(isValid() && !isSavingCard_);
}

void PayEnterCardDetailsViewController::gotoMonthYear() {
    textExpiry->becomeFirstResponder();
}

void PayEnterCardDetailsViewController::gotoCVC() {
    textCvc->becomeFirstResponder();
}

// --- Saving -------------------------------------------------------------------------------------------

void PayEnterCardDetailsViewController::save(ui::Object*) {
    precondition(isValid(), "[self isValid]");
    precondition(!isSavingCard_, "!_isSavingCard");
    precondition(cardNumber_ && cardExpiry_ && cardCVC_, "cardNumber && cardExpiry && cardCVC");
    std::shared_ptr<platform::CardTokenizer> tokenizer = platform::services().cardTokenizer;
    // Returning here happens before isSavingCard_ is set, so the card stays in the fields and Next
    // stays enabled.
    if (!tokenizer) {
        base::log("No card tokeniser: the card cannot be saved");
        return;
    }
    platform::CardDetails card;
    card.number = cardNumber_->digits();
    card.expMonth = cardExpiry_->monthValue();
    card.expYear = cardExpiry_->fullYear();
    card.cvc = cardCVC_->digits();
    // Set before the request so that refreshNextButton disables Next at once.
    isSavingCard_ = true;
    refreshNextButton();
    std::weak_ptr<PayEnterCardDetailsViewController> weak = sharedAs<PayEnterCardDetailsViewController>();
    _tokenRequest = tokenizer->createToken(
        std::move(card), [weak](std::optional<std::string> tokenId, std::optional<std::string> error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // On failure the flag is reset and the error text is shown, or an empty message if
            // there is none. The card is still in the fields, so Next re-enables and the user can
            // retry.
            if (!tokenId) {
                self->isSavingCard_ = false;
                self->refreshNextButton();
                ui::AlertView::make(error.value_or(""), std::nullopt, {},
                                    base::localized("generic_alert_button_close"))
                    ->show();
                return;
            }
            // The card has served its purpose: only the token goes on.
            self->clearCard();
            self->saveTokenizedCard(*tokenId);
        });
}

void PayEnterCardDetailsViewController::clearCard() {
    if (cardNumber_) {
        cardNumber_->clear();
    }
    if (cardCVC_) {
        cardCVC_->clear();
    }
    cardNumber_.reset();
    cardExpiry_.reset();
    cardCVC_.reset();
    textCardNumber->setText("");
    textExpiry->setText("");
    textCvc->setText("");
}

void PayEnterCardDetailsViewController::saveTokenizedCard(const std::string& tokenId) {
    // Requires a PIN of zero or more in paymentInfo_, because it is sent with the token.
    precondition(paymentInfo_->pinCode() >= 0, "self.paymentInfo.pinCode >= 0");
    precondition(isSavingCard_, "_isSavingCard");
    auto api = getApiV2();
    // Without an API client the flag is reset. The card was already cleared, though, so isValid is
    // false and Next stays disabled until the card is typed again.
    if (!api) {
        isSavingCard_ = false;
        refreshNextButton();
        return;
    }
    std::weak_ptr<PayEnterCardDetailsViewController> weak = sharedAs<PayEnterCardDetailsViewController>();
    _saveRequest = api->savePaymentCard(tokenId, paymentInfo_->pinCode(),
                                        [weak](bool success, std::optional<PaymentCard>) {
                                            auto self = weak.lock();
                                            if (!self) {
                                                return;
                                            }
                                            if (success) {
                                                // On success isSavingCard_ stays true, so Next
                                                // remains disabled while the segue runs.
                                                self->gotoNext();
                                                return;
                                            }
                                            // The client presents the error; the card was cleared with the
                                            // token, so it is typed again.
                                            self->isSavingCard_ = false;
                                            self->refreshNextButton();
                                        });
}

void PayEnterCardDetailsViewController::gotoNext() {
    // The segue passes through prepareForSegue, which hands paymentInfo_ on to the amount screen.
    performSegueWithIdentifier(kShowPayAmount, this);
}

}  // namespace ridenear::app
