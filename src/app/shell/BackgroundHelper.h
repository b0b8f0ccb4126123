#pragma once

namespace ridenear::app {

// Whether the app runs in the background, for work that is pointless while
// nobody looks (list refreshes).
class BackgroundHelper {
  public:
    BackgroundHelper() = delete;

    // True when the application's state is background and the application
    // delegate is not resuming.
    static bool isInBackground();
};

}  // namespace ridenear::app
