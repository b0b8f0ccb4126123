#pragma once

namespace ridenear::app {

// The storyboard that holds the app's screens; its initial screen is the
// root screen the window shows at start.
inline const char* const kMainStoryboard = "Main";

// Registers every screen of the app under its storyboard identifier, with
// the segues each offers. Safe to call more than once.
void registerScreens();

}  // namespace ridenear::app
