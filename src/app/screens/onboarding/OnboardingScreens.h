#pragma once

namespace ridenear::ui {
class Storyboard;
}

namespace ridenear::app {

// The login screen with the new-user welcome it leads to, the first-run
// welcome and the about screen, and the transitions they offer.
void registerOnboardingScreens(ui::Storyboard& storyboard);

}  // namespace ridenear::app
