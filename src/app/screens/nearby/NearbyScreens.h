#pragma once

namespace ridenear::ui {
class Storyboard;
}

namespace ridenear::app {

// The root screen in its navigation container (the storyboard's initial
// screen), the nearby list, and the transitions both offer.
void registerNearbyScreens(ui::Storyboard& storyboard);

}  // namespace ridenear::app
