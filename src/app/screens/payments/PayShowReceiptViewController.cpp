/*
 * Builds the receipt screen in code, sends the payment once and redraws from three fields:
 * isPaying_, paymentState_ and payment_. viewWillAppear calls pay only while the state is
 * NotYetRun. The request's callback sets the state, keeps the service's Payment and calls
 * refreshView, which shows the spinner, the success or failure block and the receipt labels, then
 * sets the buttons. Retry either sends the same PaymentInfo again with its kept key or, after an
 * amount error, clears amount and key and pushes the amount screen with the same shared
 * PaymentInfo.
 */
#include "app/screens/payments/PayShowReceiptViewController.h"

#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/screens/nearby/Precondition.h"
#include "app/screens/payments/PaymentViews.h"
#include "base/Localization.h"
#include "ui/Application.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

namespace {

// Side margin of the status text, the receipt card and the buttons; the inner width is the screen
// width less twice this.
constexpr double kSide = 15;
constexpr double kStatusHeight = 150;
// The card is this white amount band stacked on the tinted recipient band, 92 + 126 = 218 points
// in all.
constexpr double kReceiptTopHeight = 92;
constexpr double kReceiptBottomHeight = 126;
constexpr double kButtonHeight = 48;

// White titles dim to 60% alpha when highlighted and 50% when disabled, so the disabling in
// refreshButtonStates shows while a payment runs.
std::shared_ptr<ui::Button> makeButton(const ui::Color& fill) {
    auto button = std::make_shared<ui::Button>();
    button->setBackgroundColor(fill);
    button->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    button->setTitleColor(ui::Color::whiteColor().withAlpha(0.6), ui::ControlState::Highlighted);
    button->setTitleColor(ui::Color::whiteColor().withAlpha(0.5), ui::ControlState::Disabled);
    button->titleLabel().setFont(StyleHelper::fontBarButtonBold());
    button->layer().setCornerRadius(4);
    return button;
}

}  // namespace

// Lays every view out with absolute frames from the main screen's bounds, and flexible widths and
// margins carry them through later resizes. It must run before anything touches an outlet. On a
// 375-point screen inner is 345: the amount label is 345*0.66-14 = 213.7 wide from x 14, and the
// currency starts at 231.7 and is 99.3 wide, ending 14 points short of the card's right edge.
void PayShowReceiptViewController::buildViews() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    const double width = screen.width();
    const double inner = width - 2 * kSide;
    namespace A = ui::Autoresizing;
    view()->setBackgroundColor(StyleHelper::colorGray());

    // The outcome: the star and the status text.
    viewContainer =
        std::make_shared<ui::View>(ui::Rect{0, payments::kTopBarsHeight + 12, width, kStatusHeight});
    viewContainer->setBackgroundColor(ui::Color::clear());
    viewContainer->setOpaque(false);
    viewContainer->setAutoresizingMask(A::FlexibleWidth);
    imageStatus = std::make_shared<ui::ImageView>();
    imageStatus->setFrame({(width - 96) / 2, 8, 96, 96});
    imageStatus->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageStatus->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);
    labelStatus = payments::makeLabel(StyleHelper::fontBarButtonBold().withSize(17),
                                      StyleHelper::colorBlack(), ui::TextAlignment::Center);
    labelStatus->setFrame({kSide, 112, inner, 26});
    labelStatus->setAutoresizingMask(A::FlexibleWidth);
    viewContainer->addSubview(imageStatus);
    viewContainer->addSubview(labelStatus);
    view()->addSubview(viewContainer);

    // Centred over the status block, 57 points below its top, where the star and text appear once
    // there is an outcome.
    viewActivityIndicator = std::make_shared<ui::ActivityIndicatorView>(
        ui::Rect{(width - 36) / 2, payments::kTopBarsHeight + 12 + (kStatusHeight - 36) / 2, 36, 36});
    viewActivityIndicator->setColor(ui::Color::white(0.5));
    viewActivityIndicator->setHidesWhenStopped(true);
    view()->addSubview(viewActivityIndicator);

    // The receipt: the amount on top, who was paid, when and the reference below.
    const double receiptTop = viewContainer->frame().maxY() + 6;
    // Starts 6 points below the status block's frame.
    viewReceipt = std::make_shared<ui::View>(
        ui::Rect{kSide, receiptTop, inner, kReceiptTopHeight + kReceiptBottomHeight});
    viewReceipt->setBackgroundColor(ui::Color::whiteColor());
    viewReceipt->setAutoresizingMask(A::FlexibleWidth);
    viewReceiptTop = std::make_shared<ui::View>(ui::Rect{0, 0, inner, kReceiptTopHeight});
    viewReceiptTop->setBackgroundColor(ui::Color::whiteColor());
    viewReceiptBottom =
        std::make_shared<ui::View>(ui::Rect{0, kReceiptTopHeight, inner, kReceiptBottomHeight});
    viewReceiptBottom->setBackgroundColor(StyleHelper::colorDarkGray().withAlpha(0.25));
    const ui::Color grey = ui::Color::white(0.45);
    const ui::Font small = StyleHelper::fontBarButton().withSize(12);
    labelCaptionAmount = payments::makeLabel(small, grey);
    labelCaptionAmount->setFrame({14, 12, inner - 28, 16});
    labelAmount =
        payments::makeLabel(StyleHelper::fontBarButtonBold().withSize(36), StyleHelper::colorBlack());
    labelAmount->setFrame({14, 32, inner * 0.66 - 14, 46});
    labelCurrency =
        payments::makeLabel(StyleHelper::fontBarButtonBold().withSize(20), StyleHelper::colorVomo());
    labelCurrency->setFrame({inner * 0.66 + 4, 46, inner * 0.34 - 18, 26});
    for (const auto& v : {labelCaptionAmount, labelAmount, labelCurrency}) {
        viewReceiptTop->addSubview(v);
    }
    labelCaptionReceiver = payments::makeLabel(small, grey);
    labelCaptionReceiver->setFrame({14, 12, inner - 28, 16});
    labelReceiver =
        payments::makeLabel(StyleHelper::fontBarButtonBold().withSize(17), StyleHelper::colorBlack());
    labelReceiver->setFrame({14, 30, inner - 28, 22});
    labelReceiverUsername = payments::makeLabel(StyleHelper::fontBarButton(), grey);
    labelReceiverUsername->setFrame({14, 52, inner - 28, 18});
    labelDate = payments::makeLabel(StyleHelper::fontBarButton().withSize(13), StyleHelper::colorDark());
    labelDate->setFrame({14, 80, inner - 28, 18});
    labelReference =
        payments::makeLabel(StyleHelper::fontBarButtonBold().withSize(13), StyleHelper::colorDark());
    labelReference->setFrame({14, 100, inner - 28, 18});
    for (const auto& v :
         {labelCaptionReceiver, labelReceiver, labelReceiverUsername, labelDate, labelReference}) {
        viewReceiptBottom->addSubview(v);
    }
    viewReceipt->addSubview(viewReceiptTop);
    viewReceipt->addSubview(viewReceiptBottom);
    view()->addSubview(viewReceipt);

    buttonDismiss = makeButton(StyleHelper::colorDark());
    // The dismiss button sits 20 points above the screen's bottom, and retry sits 12 points above
    // dismiss. FlexibleTopMargin keeps both at the bottom when the view's height changes.
    buttonDismiss->setFrame({kSide, screen.height() - kButtonHeight - 20, inner, kButtonHeight});
    buttonDismiss->setAutoresizingMask(A::FlexibleWidth | A::FlexibleTopMargin);
    buttonRetry = makeButton(StyleHelper::colorVomo());
    buttonRetry->setFrame({kSide, buttonDismiss->frame().minY() - kButtonHeight - 12, inner, kButtonHeight});
    buttonRetry->setAutoresizingMask(A::FlexibleWidth | A::FlexibleTopMargin);
    view()->addSubview(buttonRetry);
    view()->addSubview(buttonDismiss);
}

void PayShowReceiptViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // First, because every line below uses outlets that buildViews creates.
    buildViews();
    _dateFormatter = base::StyleDateFormatter::create(base::StyleDateFormatter::Style::Medium,
                                                      base::StyleDateFormatter::Style::Short);
    StyleHelper::addShadow(*viewReceipt);
    labelCaptionAmount->setText(base::localized("payment_receipt_label_caption_amount"));
    labelCaptionReceiver->setText(base::localized("payment_receipt_label_caption_recipient"));
    setTitlesForAllStates(*buttonDismiss,
                          FormatHelper::capitalizeString(base::localized("payment_receipt_button_dismiss")));
    setTitlesForAllStates(*buttonRetry,
                          FormatHelper::capitalizeString(base::localized("payment_receipt_button_retry")));
    const auto self = sharedAs<PayShowReceiptViewController>();
    buttonRetry->addTarget(self, &PayShowReceiptViewController::retry, ui::ControlEvent::TouchUpInside);
    buttonDismiss->addTarget(self, &PayShowReceiptViewController::dismiss, ui::ControlEvent::TouchUpInside);
    // The screen is left through its own buttons, not by going back to the screen that pushed it.
    navigationItem().setHidesBackButton(true);
    setTitle(base::localized("payment_receipt_title"));
    setScreenName(std::string(kScreenName));
}

void PayShowReceiptViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    precondition(paymentInfo_ != nullptr, "self.paymentInfo != nil");
    // Sends only on the first appearance. Later ones, such as coming back from a pushed amount
    // screen, just redraw the state that the last answer left.
    if (paymentState_ == PaymentState::NotYetRun) {
        pay();
    }
    // Runs after pay, so a request that has just started shows the spinner and disabled buttons,
    // and an early failure shows the failure block.
    refreshView();
}

void PayShowReceiptViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    // The pushed amount screen gets this same PaymentInfo object, so it sees the amount and key
    // that retry cleared.
    payments::handOn(segue, paymentInfo_);
}

void PayShowReceiptViewController::pay() {
    precondition(paymentInfo_ != nullptr, "self.paymentInfo != nil");
    // No second request while one runs and none after success, so repeated taps or appearances
    // cannot send twice.
    if (isPaying_ || paymentState_ == PaymentState::Succeeded) {
        return;
    }
    precondition(paymentInfo_->currency().has_value(), "currencyCode != nil");
    auto api = getApiV2();
    const std::optional<Person>& person = paymentInfo_->personToPayTo();
    // Without the service or an amount, nothing is sent. The state becomes Failed, failedAmount_
    // keeps its old value, and retry calls pay again.
    if (!api || !paymentInfo_->amount()) {
        paymentState_ = PaymentState::Failed;
        return;
    }
    // A key is made only when there is none, so a retry after a lost or failed answer sends the
    // same key again.
    if (!paymentInfo_->paymentKey()) {
        paymentInfo_->setPaymentKey(PaymentInfo::makePaymentKey());
    }
    isPaying_ = true;
    // Held weakly: an answer that arrives after the screen is gone is dropped.
    std::weak_ptr<PayShowReceiptViewController> weak = sharedAs<PayShowReceiptViewController>();
    // A missing recipient, or one without a pid, is sent as an empty string.
    _payRequest = api->payDriver(
        person ? person->pid().value_or("") : "", *paymentInfo_->amount(), *paymentInfo_->currency(),
        paymentInfo_->pinCode(),
        [weak](bool success, std::int32_t errorCode, std::optional<Payment> payment) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->isPaying_ = false;
            if (success) {
                self->paymentState_ = PaymentState::Succeeded;
                self->payment_ = std::move(payment);
            } else {
                self->paymentState_ = PaymentState::Failed;
                // Only these two codes send retry back to the amount screen; any other error
                // retries the same payment.
                self->failedAmount_ = errorCode == kAmountTooSmall || errorCode == kAmountTooLarge;
            }
            // isPaying_ is now false, so this also re-enables both buttons.
            self->refreshView();
        },
        paymentInfo_->paymentKey());
}

// Redraws everything from the three state fields, so calling it twice on unchanged state changes
// nothing. NotYetRun hides status and receipt, Failed shows only the failure star and text, and
// Succeeded fills the receipt.
void PayShowReceiptViewController::refreshView() {
    if (isPaying_) {
        viewActivityIndicator->startAnimating();
    } else {
        viewActivityIndicator->stopAnimating();
    }
    switch (paymentState_) {
        case PaymentState::NotYetRun:
            viewContainer->setHidden(true);
            hideReceipt(true);
            break;
        case PaymentState::Failed:
            viewContainer->setHidden(false);
            labelStatus->setText(
                FormatHelper::capitalizeString(base::localized("payment_receipt_label_status_failure")));
            imageStatus->setImage(ui::Image::named("StarPayFailed.png"));
            hideReceipt(true);
            break;
        case PaymentState::Succeeded: {
            viewContainer->setHidden(false);
            labelStatus->setText(
                FormatHelper::capitalizeString(base::localized("payment_receipt_label_status_success")));
            imageStatus->setImage(ui::Image::named("StarPaySuccess.png"));
            // Only when the service returned an amount; otherwise the typed amount stays and is
            // shown.
            if (payment_ && payment_->amount()) {
                // The service's figure replaces the typed one.
                paymentInfo_->setAmount(payment_->amount());
            }
            const std::optional<Person>& person = paymentInfo_->personToPayTo();
            labelAmount->setText(paymentInfo_->amountFormatted());
            // Uses the currency code from the payment when the service sent one, else the flow's
            // own code; a missing code shows empty.
            labelCurrency->setText(payment_ && payment_->currency()
                                       ? payment_->currency()->code().value_or("")
                                       : paymentInfo_->currency().value_or(""));
            labelReceiver->setText(person ? person->realNameOrUsername().value_or("") : "");
            labelReceiverUsername->setText(person ? person->username().value_or("") : "");
            // Empty when there is no payment, no creation time or no formatter.
            labelDate->setText(payment_ && payment_->createdAt() && _dateFormatter
                                   ? _dateFormatter->format(*payment_->createdAt())
                                   : "");
            labelReference->setText(payment_ ? base::upperCase(payment_->reference().value_or("")) : "");
            hideReceipt(false);
            break;
        }
    }
    refreshButtonStates();
}

void PayShowReceiptViewController::refreshButtonStates() {
    // Both buttons are disabled while a payment runs. Retry shows only on Failed; dismiss is never
    // hidden here.
    buttonRetry->setEnabled(!isPaying_);
    buttonDismiss->setEnabled(!isPaying_);
    buttonRetry->setHidden(paymentState_ != PaymentState::Failed);
}

void PayShowReceiptViewController::hideReceipt(bool hidden) {
    viewReceipt->setHidden(hidden);
    viewReceiptTop->setHidden(hidden);
    viewReceiptBottom->setHidden(hidden);
}

void PayShowReceiptViewController::retry(ui::Object* sender) {
    // Set by the last failed answer, and true only for the two amount codes.
    if (failedAmount_) {
        // A new amount is a new payment: it gets a key of its own.
        paymentInfo_->setAmount(std::nullopt);
        paymentInfo_->setPaymentKey(std::nullopt);
        // prepareForSegue hands the pushed screen this PaymentInfo, now without amount or key, so
        // the next pay makes a fresh key.
        performSegueWithIdentifier(kShowSelectAmount, sender);
        return;
    }
    // Same amount, same key. refreshView then shows the spinner, or the failure again if pay
    // returned early.
    pay();
    refreshView();
}

void PayShowReceiptViewController::dismiss(ui::Object*) {
    // Goes through payments::closeFlow, the same path as the flow's close item.
    payments::closeFlow(*this);
}

}  // namespace ridenear::app
