#include "app/screens/Screens.h"

#include "ui/Storyboard.h"

namespace ridenear::app {

void registerScreens() {
    // Each screen family registers its screens and segues here as it lands;
    // a transition to an identifier nobody registered is logged and ignored.
    [[maybe_unused]] auto storyboard = ui::Storyboard::named(kMainStoryboard);
}

}  // namespace ridenear::app
