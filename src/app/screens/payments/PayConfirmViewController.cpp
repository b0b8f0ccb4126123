/*
 * Shows the payment about to be made (amount, currency, recipient) and asks the user to confirm it
 * by dragging a coin along a track. buildViews lays out the order card, the track and the coin in
 * code. viewDidLoad fills them from the PaymentInfo, which must be set before the view loads, and
 * records the coin's resting offset; minX, maxX and the star's angle are measured from that
 * offset. A pan moves the coin within those bounds and turns its star. Releasing at the far end
 * confirms and goes to the receipt; any other release, or a cancel, animates the coin back while
 * the star follows the animated position frame by frame.
 */
#include "app/screens/payments/PayConfirmViewController.h"

#include <algorithm>
#include <cmath>

#include "app/helpers/ImageService.h"
#include "app/helpers/StyleHelper.h"
#include "app/screens/nearby/Precondition.h"
#include "app/screens/payments/PaymentViews.h"
#include "base/Localization.h"
#include "ui/Application.h"
#include "ui/Geometry.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

namespace {

constexpr double kSide = 15;
constexpr double kOrderHeight = 206;
constexpr double kPictureSize = 64;
// Track height; the coin is centred vertically within it.
constexpr double kTrackHeight = 76;

}  // namespace

void PayConfirmViewController::buildViews() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    const double width = screen.width();
    namespace A = ui::Autoresizing;
    view()->setBackgroundColor(StyleHelper::colorGray());

    // The order: amount and currency, "to", the recipient.
    viewOrder = std::make_shared<ui::View>(
        ui::Rect{kSide, payments::kTopBarsHeight + 20, width - 2 * kSide, kOrderHeight});
    viewOrder->setBackgroundColor(ui::Color::whiteColor());
    viewOrder->setAutoresizingMask(A::FlexibleWidth);
    // Inner sizes come from the card's own bounds: the amount takes the left 62%, right-aligned,
    // and the currency the right 38%. On a 290-wide card the amount ends at 179.8 and the currency
    // starts at 187.8.
    const double inner = viewOrder->bounds().width();
    labelAmount = payments::makeLabel(StyleHelper::fontBarButtonBold().withSize(44),
                                      StyleHelper::colorBlack(), ui::TextAlignment::Right);
    labelAmount->setFrame({10, 22, inner * 0.62 - 10, 52});
    labelCurrency =
        payments::makeLabel(StyleHelper::fontBarButtonBold().withSize(22), StyleHelper::colorVomo());
    labelCurrency->setFrame({inner * 0.62 + 8, 40, inner * 0.38 - 18, 30});
    labelIsPayingTo =
        payments::makeLabel(StyleHelper::fontBarButton(), ui::Color::white(0.45), ui::TextAlignment::Center);
    labelIsPayingTo->setFrame({10, 84, inner - 20, 20});
    imageViewProfile = std::make_shared<ui::ImageView>();
    imageViewProfile->setFrame({20, 120, kPictureSize, kPictureSize});
    imageViewProfile->setContentMode(ui::ContentMode::ScaleAspectFill);
    // A radius of half the size makes the clipped picture round.
    imageViewProfile->layer().setCornerRadius(kPictureSize / 2);
    imageViewProfile->setClipsToBounds(true);
    imageViewProfile->setBackgroundColor(StyleHelper::colorGray());
    labelReceiver =
        payments::makeLabel(StyleHelper::fontBarButtonBold().withSize(18), StyleHelper::colorBlack());
    // Name and username sit 14 to the right of the picture's edge, which is at 20 + 64.
    labelReceiver->setFrame({20 + kPictureSize + 14, 128, inner - kPictureSize - 54, 24});
    labelUsername = payments::makeLabel(StyleHelper::fontBarButton(), ui::Color::white(0.45));
    labelUsername->setFrame({20 + kPictureSize + 14, 154, inner - kPictureSize - 54, 20});
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{
             labelAmount, labelCurrency, labelIsPayingTo, imageViewProfile, labelReceiver, labelUsername}) {
        viewOrder->addSubview(v);
    }
    view()->addSubview(viewOrder);

    // The track and the coin on it; the coin's left offset is its constraint.
    const double trackTop = viewOrder->frame().maxY() + 48;
    // The track reaches 8 past the coin's resting left offset on each side, so it is symmetrical
    // across the width.
    viewSlideBackground = std::make_shared<ui::View>(
        ui::Rect{kCoinLeft - 8, trackTop, width - 2 * (kCoinLeft - 8), kTrackHeight});
    viewSlideBackground->setBackgroundColor(StyleHelper::colorDark());
    viewSlideBackground->setAutoresizingMask(A::FlexibleWidth);
    labelSlideToPay = payments::makeLabel(StyleHelper::fontBarButtonBold(), ui::Color::whiteColor(),
                                          ui::TextAlignment::Center);
    // The label keeps clear of a coin width plus 16 at each end of the track.
    labelSlideToPay->setFrame(
        {kCoinSize + 16, 0, viewSlideBackground->bounds().width() - 2 * (kCoinSize + 16), kTrackHeight});
    labelSlideToPay->setAutoresizingMask(A::FlexibleWidth);
    viewSlideBackground->addSubview(labelSlideToPay);
    view()->addSubview(viewSlideBackground);

    // Holds the coin's left offset, starting at kCoinLeft. viewDidLoad records its constant as the
    // resting offset, and a completed drag sets it to the coin's end position.
    constraintsCoin = std::make_shared<ui::LayoutConstraint>(kCoinLeft);
    viewCoin = std::make_shared<ui::View>(
        ui::Rect{kCoinLeft, trackTop + (kTrackHeight - kCoinSize) / 2, kCoinSize, kCoinSize});
    viewCoin->setBackgroundColor(ui::Color::clear());
    viewCoin->setOpaque(false);
    viewCoin->setAccessibilityIdentifier("coin");
    auto coinImage = ui::ImageView::withImage(ui::Image::named("PayCoin.png"));
    coinImage->setFrame({0, 0, kCoinSize, kCoinSize});
    // The images take no touches, so drags land on viewCoin, which carries the pan recognizer.
    coinImage->setUserInteractionEnabled(false);
    viewCoin->addSubview(coinImage);
    auto star = ui::ImageView::withImage(ui::Image::named("PayCoinStar.png"));
    // The star is half the coin's size, inset by a quarter, so it sits at the centre and turns
    // about it.
    star->setFrame({kCoinSize / 4, kCoinSize / 4, kCoinSize / 2, kCoinSize / 2});
    star->setUserInteractionEnabled(false);
    viewCoinStar = star;
    viewCoin->addSubview(viewCoinStar);
    // Added after the track, so the coin is drawn above it.
    view()->addSubview(viewCoin);
}

void PayConfirmViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // The texts below all come from the payment info, so it must be set before the view loads.
    precondition(paymentInfo_ != nullptr, "self.paymentInfo != nil");
    buildViews();

    const std::optional<Person>& person = paymentInfo_->personToPayTo();
    labelAmount->setText(paymentInfo_->amountFormatted());
    labelCurrency->setText(paymentInfo_->currency().value_or(""));
    labelIsPayingTo->setText(base::localized("payment_confirm_label_is_payed_to"));
    // A missing recipient or name gives empty texts.
    labelReceiver->setText(person ? person->realNameOrUsername().value_or("") : "");
    labelUsername->setText(person ? person->username().value_or("") : "");
    labelSlideToPay->setText(base::localized("payment_confirm_label_slide_to_pay"));
    ImageService::loadResizedImage(person ? person->profilePictureUrl() : std::nullopt, imageViewProfile);

    // A radius of half the track height gives fully round ends: 76 / 2 = 38.
    viewSlideBackground->layer().setCornerRadius(viewSlideBackground->bounds().height() / 2);
    StyleHelper::addShadow(*viewOrder);
    // Read before any drag, so minX and maxX measure from the resting offset.
    originalCoinLeftConstraints_ = constraintsCoin->constant();

    panCoin = std::make_shared<ui::PanGestureRecognizer>();
    panCoin->addTarget(sharedAs<PayConfirmViewController>(), &PayConfirmViewController::didPan);
    viewCoin->addGestureRecognizer(panCoin);

    setTitle(base::localized("payment_confirm_title"));
    setScreenName(std::string(kScreenName));
}

void PayConfirmViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    precondition(paymentInfo_ != nullptr, "self.paymentInfo != nil");
}

void PayConfirmViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    payments::handOn(segue, paymentInfo_);
}

double PayConfirmViewController::minX() const {
    // Centre x of the coin at rest: e.g. a 60-wide coin with offset 20 rests at 50.
    return viewCoin->bounds().width() / 2 + originalCoinLeftConstraints_;
}

double PayConfirmViewController::maxX() const {
    // The coin lies directly on the screen's view.
    const auto screenView = viewCoin->superview();
    const double width =
        screenView ? screenView->bounds().width() : ui::Screen::mainScreen().bounds().width();
    // Mirror of minX from the right edge: on a 320-wide view the same coin stops at 320 − 30 − 20
    // = 270.
    return width - viewCoin->bounds().width() / 2 - originalCoinLeftConstraints_;
}

double PayConfirmViewController::getAngleFromPosition(double x) const {
    const double h = viewCoin->bounds().width() / 2;
    // Star turn in radians: 0 at rest, plus one per half coin width dragged. In the example above,
    // x = 80 gives 1.
    return (x - (h + originalCoinLeftConstraints_)) / h;
}

void PayConfirmViewController::setStarAngle(double angle) {
    viewCoinStar->setTransform(ui::AffineTransform::rotation(angle));
}

void PayConfirmViewController::updateCoinAngle() {
    setStarAngle(getAngleFromPosition(viewCoin->center().x));
}

void PayConfirmViewController::updateCoinAngleFromPresentationLayer() {
    // During an animation the model centre is already at its end value, so the on-screen position
    // comes from the presentation layer.
    const ui::Rect frame = viewCoin->layer().presentationFrame();
    setStarAngle(getAngleFromPosition(frame.origin.x + frame.width() / 2));
}

void PayConfirmViewController::didPan(ui::PanGestureRecognizer* recognizer) {
    precondition(recognizer != nullptr && recognizer->view() == viewCoin, "recognizer.view == self.viewCoin");
    const double h = viewCoin->bounds().width() / 2;
    const double low = minX();
    const double high = maxX();
    // The translation is reset to zero after each use, so each call moves the coin only by the
    // movement since the previous call.
    const ui::Point translation = recognizer->translationInView(view().get());
    const double x = std::clamp(viewCoin->center().x + translation.x, low, high);
    viewCoin->setCenter({x, viewCoin->center().y});
    recognizer->setTranslation({0, 0}, view().get());
    labelSlideToPay->setAlpha(
        std::max(0.0f, 1.0f - 1.25f * static_cast<float>(x) / static_cast<float>(high)));
    updateCoinAngle();

    // Position and star still follow when the recognizer is disabled; only the decision below is
    // skipped.
    if (!recognizer->isEnabled()) {
        return;
    }
    if (recognizer->state() == ui::GestureState::Ended) {
        // x is clamped, so only a release exactly at the end pays.
        if (x >= high) {
            // One payment per confirmation: the coin stays at the end.
            recognizer->setEnabled(false);
            // The constraint gets the coin's left edge at the end: high minus half its width.
            constraintsCoin->setConstant(high - h);
            gotoNext(this);
        } else {
            rollBack();
        }
    } else if (recognizer->state() == ui::GestureState::Cancelled) {
        // The drag was taken away (not released at the end): nothing is paid.
        rollBack();
    }
}

void PayConfirmViewController::rollBack() {
    // A link left over from an earlier roll-back is stopped, so only one link drives the star.
    if (displayLink_) {
        displayLink_->invalidate();
    }
    std::weak_ptr<PayConfirmViewController> weak = sharedAs<PayConfirmViewController>();
    // On each frame the star follows the animated position. The link holds the screen weakly, so
    // it does not keep the screen alive.
    displayLink_ = ui::DisplayLink::create([weak](ui::DisplayLink&) {
        if (auto self = weak.lock()) {
            self->updateCoinAngleFromPresentationLayer();
        }
    });
    displayLink_->addToRunLoop();
    const std::shared_ptr<ui::DisplayLink> link = displayLink_;
    // The coin returns to minX, the same centre a drag starts from.
    const double rest = minX();
    ui::View::animate(
        kRollBackDuration, 0, ui::AnimationOption::CurveEaseOut,
        [weak, rest] {
            if (auto self = weak.lock()) {
                self->labelSlideToPay->setAlpha(1);
                self->viewCoin->setCenter({rest, self->viewCoin->center().y});
            }
        },
        [weak, link](bool) {
            // Stops the link this animation created. The member is cleared only if no later
            // roll-back has replaced it.
            link->invalidate();
            if (auto self = weak.lock()) {
                if (self->displayLink_ == link) {
                    self->displayLink_.reset();
                }
                // Sets the final angle from the model centre, which is 0 at rest.
                self->updateCoinAngle();
            }
        });
}

void PayConfirmViewController::gotoNext(ui::Object* sender) {
    // The payment the user confirmed gets its own key: sending it again
    // (retry after a lost answer) cannot pay twice.
    paymentInfo_->setPaymentKey(PaymentInfo::makePaymentKey());
    // The key is set before the segue, so the payment info handed on in prepareForSegue already
    // carries it.
    performSegueWithIdentifier(kShowReceipt, sender);
}

}  // namespace ridenear::app
