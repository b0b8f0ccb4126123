/*
 * Runs one step of the payment PIN flow, chosen by pinAction_: authorise with the PIN on file,
 * choose a new PIN, or confirm it. A hidden number-pad field collects the digits. Its delegate
 * method filters each edit, sets the text itself, redraws the four boxes and schedules checkCode
 * shortly after. A complete four-digit code is parsed and stored in the shared PaymentInfo, then
 * checked with the server or passed on through a segue; prepareForSegue gives the next PIN screen
 * its role. isLeaving_ and isCheckingPin_ block edits while a segue or a server check is pending.
 */
#include "app/screens/payments/PayAuthorizeViewController.h"

#include <charconv>

#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/screens/nearby/Precondition.h"
#include "app/screens/payments/PaymentViews.h"
#include "base/Localization.h"
#include "base/RunLoop.h"
#include "platform/Services.h"
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/Bars.h"
#include "ui/Storyboard.h"
#include "ui/Text.h"

namespace ridenear::app {

namespace {

// Box geometry for the PIN row: 54 × 64 boxes, 12 apart.
constexpr double kBoxWidth = 54;
constexpr double kBoxHeight = 64;
constexpr double kBoxGap = 12;
// Digits in a PIN. The box row, the length filter in the delegate and checkCode all rely on it.
constexpr int kPinLength = 4;

// Localization keys for the navigation title and the caption, and the plain screen name used for
// tracking.
struct Texts {
    const char* title;
    const char* caption;
    const char* screenName;
};

// Any value other than the two new-PIN roles, Authorize included, gets the authorisation texts.
Texts textsFor(PinAction action) {
    switch (action) {
        case PinAction::EnterNewPin:
            return {"payment_enter_new_pin_title", "payment_enter_new_pin_label_caption",
                    "Enter new payment PIN"};
        case PinAction::ConfirmNewPin:
            return {"payment_confirm_new_pin_title", "payment_confirm_new_pin_label_caption",
                    "Confirm new payment PIN"};
        case PinAction::Authorize:
        default:
            return {"payment_authorize_title", "payment_authorize_label_caption",
                    "Authorize payment with PIN"};
    }
}

// Keeps only ASCII digits, in order: "1a2 3" gives "12", and text with no digits gives an empty
// string.
std::string digitsOnly(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// --- Screen ----------------------------------------------------------------------------------------

void PayAuthorizeViewController::buildViews() {
    const double width = ui::Screen::mainScreen().bounds().width();
    namespace A = ui::Autoresizing;
    view()->setBackgroundColor(StyleHelper::colorGray());

    labelTitle = payments::makeLabel(StyleHelper::fontBarButtonBold(), StyleHelper::colorBlack(),
                                     ui::TextAlignment::Center);
    labelTitle->setFrame({20, payments::kTopBarsHeight + 36, width - 40, 22});
    labelTitle->setAutoresizingMask(A::FlexibleWidth);
    view()->addSubview(labelTitle);

    // Width of the box row: 4 × 54 + 3 × 12 = 252. The left margin centres it, and the flexible
    // side margins keep it centred.
    const double rootWidth = kPinLength * kBoxWidth + (kPinLength - 1) * kBoxGap;
    viewPinRoot = std::make_shared<ui::View>(
        ui::Rect{(width - rootWidth) / 2, labelTitle->frame().maxY() + 18, rootWidth, kBoxHeight});
    viewPinRoot->setBackgroundColor(ui::Color::clear());
    viewPinRoot->setOpaque(false);
    viewPinRoot->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);
    int i = 0;
    // Each box is created and stored through a pointer to its member. Box i sits at i × 66, so at
    // 0, 66, 132 and 198.
    for (auto* box : {&labelPinDigitOne, &labelPinDigitTwo, &labelPinDigitThree, &labelPinDigitFour}) {
        *box = payments::makeLabel(StyleHelper::fontBarButtonBold().withSize(26), StyleHelper::colorBlack(),
                                   ui::TextAlignment::Center);
        (*box)->setBackgroundColor(ui::Color::whiteColor());
        (*box)->setFrame({i * (kBoxWidth + kBoxGap), 0, kBoxWidth, kBoxHeight});
        (*box)->layer().setCornerRadius(4);
        (*box)->layer().setBorderWidth(1);
        (*box)->layer().setBorderColor(StyleHelper::colorDimmedGray());
        viewPinRoot->addSubview(*box);
        ++i;
    }
    view()->addSubview(viewPinRoot);

    labelInfo =
        payments::makeLabel(StyleHelper::fontBarButton(), StyleHelper::colorRed(), ui::TextAlignment::Center);
    // Red line under the boxes for the tries-left message; it stays empty until a wrong PIN.
    labelInfo->setFrame({20, viewPinRoot->frame().maxY() + 16, width - 40, 20});
    labelInfo->setAutoresizingMask(A::FlexibleWidth);
    view()->addSubview(labelInfo);

    // Zero height and not added to any view here.
    viewKeyboardAccessory = std::make_shared<ui::View>(ui::Rect{0, 0, width, 0});
}

void PayAuthorizeViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // Must run first, because every outlet used below is created there.
    buildViews();
    labelInfo->setText("");

    const Texts texts = textsFor(pinAction_);
    setTitle(base::localized(texts.title));
    labelTitle->setText(FormatHelper::capitalizeString(base::localized(texts.caption)));
    setScreenName(std::string(texts.screenName));

    if (pinAction_ == PinAction::ConfirmNewPin) {
        // The bar shows the way back to the first entry of the new PIN.
        navigationItem().setLeftBarButtonItem(nullptr);
    } else {
        barButtonDismiss = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Close.png"));
        // The bar button's action holds the controller weakly, so the button, which the controller
        // keeps, does not keep the controller alive.
        std::weak_ptr<PayAuthorizeViewController> weak = sharedAs<PayAuthorizeViewController>();
        barButtonDismiss->setAction([weak](ui::Object* sender) {
            if (auto self = weak.lock()) {
                self->performSegueWithIdentifier(kDismiss, sender);
            }
        });
        navigationItem().setLeftBarButtonItem(barButtonDismiss);
    }

    // Zero-sized, so it never shows. With this controller as delegate, every keystroke goes
    // through textFieldShouldChangeCharactersInRange.
    textCode = std::make_shared<ui::TextField>(ui::Rect{});
    textCode->setSecureTextEntry(true);
    textCode->setKeyboardType(ui::KeyboardType::NumberPad);
    textCode->setDelegate(sharedAs<PayAuthorizeViewController>());
    view()->addSubview(textCode);
    // Comes last because it needs both the field and the boxes; it starts all four boxes at a
    // dash.
    clearPinTextField();
}

void PayAuthorizeViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    precondition(paymentInfo_ != nullptr, "self.paymentInfo != nil");
    // The confirm step keeps the PIN code from the first entry, which checkCode compares against;
    // clearPin would set it to kPinCodeNone. The other roles start with no PIN.
    if (pinAction_ != PinAction::ConfirmNewPin) {
        clearPin();
    }
    textCode->becomeFirstResponder();
    // Reopens the screen to edits when it appears again after gotoNext or gotoEnterNewPin closed
    // it.
    isLeaving_ = false;
}

void PayAuthorizeViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    textCode->becomeFirstResponder();
}

void PayAuthorizeViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    // handOn receives the segue and this screen's payment info for every transition.
    payments::handOn(segue, paymentInfo_);
    const std::string& id = segue.identifier();
    auto next = std::dynamic_pointer_cast<PayAuthorizeViewController>(segue.destinationViewController());
    // Roles chain from Authorize to EnterNewPin (when no tries are left) and from EnterNewPin to
    // ConfirmNewPin. The role is set only when the destination is also a PIN screen.
    if (id == kShowConfirmNewPin) {
        precondition(pinAction_ == PinAction::EnterNewPin, "self.pinAction == EnterNewPin");
        if (next) {
            next->setPinAction(PinAction::ConfirmNewPin);
        }
    } else if (id == kShowEnterNewPin) {
        precondition(pinAction_ == PinAction::Authorize, "self.pinAction == Authorize");
        if (next) {
            next->setPinAction(PinAction::EnterNewPin);
        }
    } else if (id == kDismiss) {
        // Lowers the number pad before the screen goes.
        textCode->resignFirstResponder();
    }
}

// --- Digits -----------------------------------------------------------------------------------------

bool PayAuthorizeViewController::textFieldShouldChangeCharactersInRange(ui::TextField& field,
                                                                        ui::TextRange range,
                                                                        const std::string& replacement) {
    // Edits are refused outright while leaving, while the server checks, and for a return key.
    if (isLeaving_ || isCheckingPin_ || replacement == "\n") {
        return false;
    }
    // Applies the edit to the current text, then filters it: with "12" in the field, pasting "3a4"
    // gives "1234", which is accepted.
    const std::string digits = digitsOnly(ui::replaceUtf16Range(field.text(), range, replacement));
    // More than four digits, e.g. "12345", leaves the field and the boxes as they were.
    if (digits.size() <= static_cast<std::size_t>(kPinLength)) {
        field.setText(digits);
        updatePinView(digits);
        afterEdit();
    }
    // Always false, even when accepted, because the field's text was already set above.
    return false;
}

void PayAuthorizeViewController::afterEdit() {
    // Every accepted edit schedules its own check kCheckDelay (0.1 s) later. checkCode reads the
    // field at that time and ignores anything that is not exactly four characters.
    std::weak_ptr<PayAuthorizeViewController> weak = sharedAs<PayAuthorizeViewController>();
    // Dropping the handle lets the call run; the screen may be gone by then.
    (void)platform::mainLoop().postDelayed(base::Seconds(kCheckDelay), [weak] {
        if (auto self = weak.lock()) {
            self->checkCode();
        }
    });
}

void PayAuthorizeViewController::updatePinView(const std::string& text) {
    // Counts UTF-16 units of the digits-only text, which is one per digit. With "12", the first
    // two boxes show the filled mark and the other two show a dash.
    const std::size_t n = ui::utf16Length(text);
    std::size_t i = 1;
    for (const auto& box : {labelPinDigitOne, labelPinDigitTwo, labelPinDigitThree, labelPinDigitFour}) {
        box->setText(n >= i ? "\u25CF" : "-");
        ++i;
    }
}

void PayAuthorizeViewController::clearPin() {
    // Forgets the stored PIN code as well as the typed digits.
    paymentInfo_->setPinCode(kPinCodeNone);
    clearPinTextField();
}

void PayAuthorizeViewController::clearPinTextField() {
    textCode->setText("");
    updatePinView("");
}

void PayAuthorizeViewController::checkCode() {
    const std::string& text = textCode->text();
    // Only a full PIN goes on; shorter text, e.g. after a later deletion, ends the check silently.
    if (text.size() != static_cast<std::size_t>(kPinLength)) {
        return;
    }
    std::int32_t number = 0;
    // Every character must be consumed by the parse. Leading zeros drop out of the number, so
    // "0123" is stored as 123.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        return;
    }
    // A confirmation that differs from the first entry empties the field and shakes. The first
    // entry is kept, so the user can type the confirmation again.
    if (pinAction_ == PinAction::ConfirmNewPin && number != paymentInfo_->pinCode()) {
        clearPinTextField();
        playShakeAnimation();
        return;
    }
    // Stored in the shared payment info before the next step, which reads it from there.
    paymentInfo_->setPinCode(number);
    if (pinAction_ == PinAction::Authorize) {
        checkPinWithServer();
    } else {
        gotoNext();
    }
}

void PayAuthorizeViewController::checkPinWithServer() {
    precondition(paymentInfo_->pinCode() != kPinCodeNone, "self.paymentInfo.pinCode != kPinCodeNone");
    // If a check is already running, this call is dropped.
    if (isCheckingPin_) {
        return;
    }
    auto api = getApiV2();
    if (!api) {
        // With no service, the typed digits are cleared and nothing is sent.
        clearPinTextField();
        return;
    }
    // Set before the request, so edits are refused until the answer arrives; the callback clears
    // it before handling any outcome.
    isCheckingPin_ = true;
    std::weak_ptr<PayAuthorizeViewController> weak = sharedAs<PayAuthorizeViewController>();
    _pinCheck = api->checkPin(paymentInfo_->pinCode(), [weak](bool success, std::optional<PinCheck> check) {
        // If the screen is gone when the answer comes, nothing happens.
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->isCheckingPin_ = false;
        if (!success || !check) {
            // The client presents the error; the user types again.
            self->clearPinTextField();
            return;
        }
        if (check->pinCorrect()) {
            self->gotoNext();
            return;
        }
        // Wrong PIN: the stored code and the digits are cleared, the boxes shake, and the red line
        // shows the tries left.
        self->clearPin();
        self->playShakeAnimation();
        self->labelInfo->setText(FormatHelper::formatNumRetriesLeft(check->numRetriesLeft()));
        // With no tries left, the screen moves on to choosing a new PIN after a short delay.
        if (check->numRetriesLeft() == 0) {
            self->gotoEnterNewPin();
        }
    });
}

void PayAuthorizeViewController::gotoNext() {
    // Runs at most once per appearance: a second call, e.g. from a late check, does nothing until
    // viewWillAppear resets the flag.
    if (isLeaving_) {
        return;
    }
    isLeaving_ = true;
    // Authorize goes on to the amount, EnterNewPin to the confirmation, and ConfirmNewPin to the
    // card details.
    switch (pinAction_) {
        case PinAction::Authorize:
            performSegueWithIdentifier(kShowEnterAmount, this);
            break;
        case PinAction::ConfirmNewPin:
            performSegueWithIdentifier(kShowEnterCardDetails, this);
            break;
        case PinAction::EnterNewPin:
            performSegueWithIdentifier(kShowConfirmNewPin, this);
            break;
        default:
            precondition(false, "self.pinAction == EnterNewPin");
    }
}

void PayAuthorizeViewController::gotoEnterNewPin() {
    // Set at once, so no digits are taken while waiting.
    isLeaving_ = true;
    std::weak_ptr<PayAuthorizeViewController> weak = sharedAs<PayAuthorizeViewController>();
    // The segue waits kEnterNewPinDelay (about 0.3 s), longer than the preceding shake there and
    // back (2 × 0.09625 ≈ 0.19 s).
    _enterNewPinTimer = platform::mainLoop().postDelayed(base::Seconds(kEnterNewPinDelay), [weak] {
        if (auto self = weak.lock()) {
            self->performSegueWithIdentifier(kShowEnterNewPin, self.get());
        }
    });
}

void PayAuthorizeViewController::playShakeAnimation() {
    // Swings the box row sideways around its current centre, once there and back: with a centre x
    // of 160 it goes from 155 to 165 and returns. The model position is not changed, so the row
    // ends where it started.
    const ui::Point center = viewPinRoot->center();
    auto shake = ui::BasicAnimation::make("position");
    shake->duration = kShakeDuration;
    shake->repeatCount = 1;
    shake->autoreverses = true;
    shake->timing = ui::TimingFunction::EaseInEaseOut;
    shake->fromValue = ui::Point{center.x - kShakeDistance, center.y};
    shake->toValue = ui::Point{center.x + kShakeDistance, center.y};
    viewPinRoot->layer().addAnimation(shake, "position");
}

}  // namespace ridenear::app
