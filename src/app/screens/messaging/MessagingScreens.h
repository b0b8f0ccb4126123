#pragma once

namespace ridenear::ui {
class Storyboard;
}

namespace ridenear::app {

// The chat and the inbox with their segues.
void registerMessagingScreens(ui::Storyboard& storyboard);

}  // namespace ridenear::app
