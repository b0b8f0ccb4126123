#pragma once

namespace ridenear::ui {
class Storyboard;
}

namespace ridenear::app {

// The create-shoutout screen, the comment thread (pushed, and in a
// navigation container of its own as a push opens it) and the transitions
// the thread offers.
void registerShoutoutScreens(ui::Storyboard& storyboard);

}  // namespace ridenear::app
