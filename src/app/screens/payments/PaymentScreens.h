#pragma once

#include <string>

#include "ui/Storyboard.h"

namespace ridenear::app {

// The transition identifier the chat and the profile open the payment flow
// with.
inline const char* const kShowPay = "showPay";

// The screens of the payment flow and the transitions between them.
void registerPaymentScreens(ui::Storyboard& storyboard);

// The transition a screen registers to open the payment flow under
// `identifier` ("showPay"): the start screen inside a navigation container
// of its own, presented modally. The source hands the flow its state in
// prepareForSegue:
//
//     void ChatViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
//         if (segue.identifier() == kShowPay) {
//             auto info = std::make_shared<PaymentInfo>(person);
//             info->setCurrency(PayHelper::getCurrency());
//             payments::handOn(segue, info);   // payments/PaymentViews.h
//         }
//     }
ui::SegueTemplate showPaySegue(std::string identifier = kShowPay);

}  // namespace ridenear::app
