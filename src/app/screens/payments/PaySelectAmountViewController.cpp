/*
 * Builds the amount row in code and filters each edit of the amount field against the flow's
 * decimal separator. Accepted edits schedule a short delayed refresh. The refresh parses the
 * field's text into the shared PaymentInfo and enables Next only for an amount above zero. next
 * repeats that refresh before segueing. prepareForSegue hands the PaymentInfo on to payment
 * screens and otherwise only dismisses the keyboard.
 */
#include "app/screens/payments/PaySelectAmountViewController.h"

#include "app/helpers/StyleHelper.h"
#include "app/screens/nearby/Precondition.h"
#include "app/screens/payments/PaymentViews.h"
#include "base/AmountFormat.h"
#include "base/Localization.h"
#include "platform/Services.h"
#include "ui/Application.h"
#include "ui/Storyboard.h"
#include "ui/Text.h"

namespace ridenear::app {

namespace {

constexpr double kSide = 20;
constexpr double kFieldHeight = 64;
constexpr double kCurrencyWidth = 64;

// The text split at `separator`.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = separator.empty() ? std::string::npos : text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

}  // namespace

void PaySelectAmountViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    precondition(paymentInfo_ != nullptr, "self.paymentInfo != nil");
    const double width = ui::Screen::mainScreen().bounds().width();
    namespace A = ui::Autoresizing;
    view()->setBackgroundColor(StyleHelper::colorGray());

    // The amount field leaves room for the currency label plus an 8-point gap. On a 320-wide
    // screen the field is 208 wide and the label sits at x 236.
    auto row = std::make_shared<ui::View>(ui::Rect{0, payments::kTopBarsHeight + 40, width, kFieldHeight});
    row->setBackgroundColor(ui::Color::whiteColor());
    row->setAutoresizingMask(A::FlexibleWidth);
    textAmount = std::make_shared<ui::TextField>(
        ui::Rect{kSide, 0, width - 2 * kSide - kCurrencyWidth - 8, kFieldHeight});
    textAmount->setFont(StyleHelper::fontBarButtonBold().withSize(34));
    textAmount->setTextColor(StyleHelper::colorBlack());
    textAmount->setTextAlignment(ui::TextAlignment::Right);
    textAmount->setKeyboardType(ui::KeyboardType::DecimalPad);
    textAmount->setPlaceholder("0");
    textAmount->setAutoresizingMask(A::FlexibleWidth);
    // The cursor in light grey.
    textAmount->setTintColor(ui::Color::white(201.0 / 255.0));
    labelCurrency =
        payments::makeLabel(StyleHelper::fontBarButtonBold().withSize(22), StyleHelper::colorVomo());
    labelCurrency->setFrame({width - kSide - kCurrencyWidth, 0, kCurrencyWidth, kFieldHeight});
    labelCurrency->setAutoresizingMask(A::FlexibleLeftMargin);
    row->addSubview(textAmount);
    row->addSubview(labelCurrency);
    view()->addSubview(row);

    // This separator drives both the split in the edit filter and the check on the first
    // character.
    _decimalSeparator = base::decimalSeparator(paymentInfo_->locale());
    textAmount->setDelegate(sharedAs<PaySelectAmountViewController>());

    barButtonNext = ui::BarButtonItem::withTitle(base::localized("payment_select_amount_button_next"));
    barButtonNext->setTarget(sharedAs<PaySelectAmountViewController>(), &PaySelectAmountViewController::next);
    StyleHelper::styleDoneButton(*barButtonNext);
    navigationItem().setRightBarButtonItem(barButtonNext);
    refreshNextButton();

    labelCurrency->setText(paymentInfo_->currency().value_or(""));
    setTitle(base::localized("payment_select_amount_title"));
    setScreenName(std::string(kScreenName));
}

void PaySelectAmountViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    precondition(paymentInfo_ != nullptr, "self.paymentInfo != nil");
    refreshNextButton();
}

void PaySelectAmountViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    textAmount->becomeFirstResponder();
}

void PaySelectAmountViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    // Only payment screens receive the PaymentInfo; any other destination just dismisses the
    // keyboard.
    if (payments::paymentScreenOf(segue.destinationViewController().get()) != nullptr) {
        payments::handOn(segue, paymentInfo_);
    } else {
        textAmount->resignFirstResponder();
    }
}

bool PaySelectAmountViewController::textFieldShouldChangeCharactersInRange(ui::TextField& field,
                                                                           ui::TextRange range,
                                                                           const std::string& replacement) {
    // Deletions are always allowed. A refresh is still scheduled because the field's text changes
    // only after this returns.
    if (replacement.empty()) {
        scheduleRefresh();
        return true;
    }
    // The first character typed must be a digit or the separator.
    const char first = replacement.front();
    // Only the start of the replacement is checked here; the loop below checks the rest.
    const bool valid = (first >= '0' && first <= '9') ||
                       (!_decimalSeparator.empty() &&
                        replacement.compare(0, _decimalSeparator.size(), _decimalSeparator) == 0);
    const std::string text = ui::replaceUtf16Range(field.text(), range, replacement);
    const std::vector<std::string> parts = split(text, _decimalSeparator);
    // More than one separator, or more than two decimals, is rejected. With ".", the text "3.456"
    // splits into {"3","456"} and is refused.
    if (parts.size() > 2 || (parts.size() == 2 && ui::utf16Length(parts[1]) > 2)) {
        return false;
    }
    // Pasted text is held to the same rule as typed text: digits and one
    // separator only (the amount is read from the field as it stands).
    for (const auto& part : parts) {
        for (char c : part) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
    }
    // The refresh is delayed because the field takes the new text only after this returns true.
    // The posted task reads the updated text.
    scheduleRefresh();
    return valid;
}

// The return key never acts; Next is the only way forward.
bool PaySelectAmountViewController::textFieldShouldReturn(ui::TextField&) {
    return false;
}

void PaySelectAmountViewController::scheduleRefresh() {
    std::weak_ptr<PaySelectAmountViewController> weak = sharedAs<PaySelectAmountViewController>();
    (void)platform::mainLoop().postDelayed(base::Seconds(kRefreshDelay), [weak] {
        if (auto self = weak.lock()) {
            self->refreshNextButton();
        }
    });
}

void PaySelectAmountViewController::refreshNextButton() {
    // Every refresh writes the field's amount into the shared PaymentInfo, not only when Next is
    // pressed. An empty field keeps Next off whatever amount the parse leaves.
    paymentInfo_->setAmountFromString(textAmount->text());
    barButtonNext->setEnabled(paymentInfo_->hasAmountAboveZero() && !textAmount->text().empty());
}

void PaySelectAmountViewController::next(ui::Object* sender) {
    // Re-reads the field here, since the delayed refresh after the last edit may not have run yet.
    refreshNextButton();
    if (!barButtonNext->isEnabled()) {
        return;
    }
    performSegueWithIdentifier(kShowConfirm, sender);
}

}  // namespace ridenear::app
