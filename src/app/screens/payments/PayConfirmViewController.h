#pragma once

#include <memory>

#include "app/screens/base/BaseViewController.h"
#include "app/screens/payments/PaymentInfo.h"
#include "ui/Animation.h"
#include "ui/Controls.h"
#include "ui/GestureRecognizer.h"

namespace ridenear::app {

// The order to confirm: amount, currency and recipient, and a coin the user
// slides to the end of its track (a finger, a mouse drag) to pay. Released
// short of the end the coin rolls back; at the end the drag is switched
// off and the receipt screen pays.
class PayConfirmViewController : public BaseViewController, public PaymentProtocol {
  public:
    static constexpr const char* kScreenName = "Confirm payment";
    static constexpr const char* kShowReceipt = "showReceipt";
    static constexpr double kRollBackDuration = 0.15;
    static constexpr double kCoinSize = 60;
    static constexpr double kCoinLeft = 15;

    const std::shared_ptr<PaymentInfo>& paymentInfo() const override { return paymentInfo_; }
    void setPaymentInfo(std::shared_ptr<PaymentInfo> info) override { paymentInfo_ = std::move(info); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // Every change of the drag on the coin.
    void didPan(ui::PanGestureRecognizer* recognizer);
    // The star's angle for the coin's centre at `x`: the distance rolled
    // divided by the coin's radius.
    double getAngleFromPosition(double x) const;
    void updateCoinAngle();
    void updateCoinAngleFromPresentationLayer();
    void gotoNext(ui::Object* sender);
    // The coin's centre at rest and at the far end.
    double minX() const;
    double maxX() const;

    // --- Outlets ---
    std::shared_ptr<ui::Label> labelAmount;
    std::shared_ptr<ui::Label> labelCurrency;
    std::shared_ptr<ui::Label> labelReceiver;
    std::shared_ptr<ui::Label> labelIsPayingTo;
    std::shared_ptr<ui::Label> labelUsername;
    std::shared_ptr<ui::Label> labelSlideToPay;
    std::shared_ptr<ui::ImageView> imageViewProfile;
    std::shared_ptr<ui::View> viewOrder;
    std::shared_ptr<ui::View> viewCoin;
    std::shared_ptr<ui::View> viewCoinStar;
    std::shared_ptr<ui::View> viewSlideBackground;
    std::shared_ptr<ui::LayoutConstraint> constraintsCoin;
    std::shared_ptr<ui::PanGestureRecognizer> panCoin;
    const std::shared_ptr<ui::DisplayLink>& displayLink() const { return displayLink_; }

  private:
    void buildViews();
    void rollBack();
    void setStarAngle(double angle);

    std::shared_ptr<PaymentInfo> paymentInfo_;
    double originalCoinLeftConstraints_ = 0;
    std::shared_ptr<ui::DisplayLink> displayLink_;
};

}  // namespace ridenear::app
