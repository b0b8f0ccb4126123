#pragma once

#include <memory>

#include "app/screens/base/Views.h"
#include "app/screens/payments/PaymentInfo.h"
#include "ui/Controls.h"
#include "ui/Storyboard.h"
#include "ui/ViewController.h"

namespace ridenear::app::payments {

// The status bar and the navigation bar lie over the top of every screen.
inline constexpr double kTopBarsHeight = 20 + 44;

// A label in the font and colour, on a clear background.
using app::makeLabel;
// The flow state goes on to a destination that takes it (looking through a
// navigation container to its first screen).
void handOn(ui::StoryboardSegue& segue, const std::shared_ptr<PaymentInfo>& info);
PaymentProtocol* paymentScreenOf(ui::ViewController* destination);
// Closes the whole flow (the navigation container presented over the chat
// or the profile).
void closeFlow(ui::ViewController& screen);
// The bar item that closes the flow.
std::shared_ptr<ui::BarButtonItem> makeCloseItem(ui::ViewController& screen);

}  // namespace ridenear::app::payments
