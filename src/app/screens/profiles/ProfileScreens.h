#pragma once

namespace ridenear::ui {
class Storyboard;
}

namespace ridenear::app {

// A person's profile, the rating screen, and the transitions they offer.
void registerProfileScreens(ui::Storyboard& storyboard);

}  // namespace ridenear::app
