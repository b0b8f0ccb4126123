#pragma once

#include <string>

#include "ui/Storyboard.h"

namespace ridenear::app {

// The driver status screen (reached from the root screen) and the driver
// position screen, with the transitions they offer.
void registerDriverScreens(ui::Storyboard& storyboard);

// The transition a screen registers to push the driver position screen
// under `identifier` (the profile editor uses "showLocation"); it hands the
// screen the profile with setProfile (SetDriverPositionViewControllerInputs)
// when it prepares the transition.
ui::SegueTemplate showDriverPositionSegue(std::string identifier);

}  // namespace ridenear::app
