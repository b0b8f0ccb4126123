/*
 * Helpers shared by the payment screens: finding a destination's payment screen, handing it the
 * shared PaymentInfo, and closing the flow.
 */
#include "app/screens/payments/PaymentViews.h"

#include "app/screens/base/Views.h"
#include "ui/Bars.h"
#include "ui/Containers.h"
#include "ui/Graphics.h"

namespace ridenear::app::payments {

PaymentProtocol* paymentScreenOf(ui::ViewController* destination) {
    if (auto* screen = dynamic_cast<PaymentProtocol*>(destination)) {
        return screen;
    }
    // A navigation container, as showPaySegue presents, passes the state to its first controller,
    // its root.
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(destination)) {
        if (!navigation->viewControllers().empty()) {
            return dynamic_cast<PaymentProtocol*>(navigation->viewControllers().front().get());
        }
    }
    return nullptr;
}

void handOn(ui::StoryboardSegue& segue, const std::shared_ptr<PaymentInfo>& info) {
    // A destination that is not a payment screen is left untouched.
    if (auto* screen = paymentScreenOf(segue.destinationViewController().get())) {
        screen->setPaymentInfo(info);
    }
}

void closeFlow(ui::ViewController& screen) {
    // Ends editing first, so any keyboard goes away before the animated dismissal.
    screen.view()->endEditing(true);
    screen.dismissViewControllerAnimated(true);
}

std::shared_ptr<ui::BarButtonItem> makeCloseItem(ui::ViewController& screen) {
    auto item = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Close.png"));
    // Held weakly, so the bar item does not own the screen, and a tap after the screen is gone
    // does nothing.
    std::weak_ptr<ui::ViewController> weak = screen.sharedAs<ui::ViewController>();
    item->setAction([weak](ui::Object*) {
        if (auto self = weak.lock()) {
            closeFlow(*self);
        }
    });
    return item;
}

}  // namespace ridenear::app::payments
