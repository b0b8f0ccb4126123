/*
 * Registers the driver status and driver position screens with a storyboard, and the push
 * transitions that lead from the status screen to the profile advert and, for other screens, to
 * the position screen.
 */
#include "app/screens/driver/DriverScreens.h"

#include <memory>

#include "app/screens/Screens.h"
#include "app/screens/base/Segues.h"
#include "app/screens/driver/SetDriverPositionViewController.h"
#include "app/screens/driver/SetDriverStatusViewController.h"
#include "ui/Containers.h"

namespace ridenear::app {

ui::SegueTemplate showDriverPositionSegue(std::string identifier) {
    // The position screen is made from the main storyboard only when the push runs.
    return ui::SegueTemplate::push(std::move(identifier), screenNamed(kSetDriverPositionScreen));
}

void registerDriverScreens(ui::Storyboard& storyboard) {
    using Status = SetDriverStatusViewController;
    storyboard.registerViewController(kSetDriverStatusScreen, [] { return std::make_shared<Status>(); });
    storyboard.registerViewController(kSetDriverPositionScreen,
                                      [] { return std::make_shared<SetDriverPositionViewController>(); });
    // The segue is registered under the status screen's identifier, paired with its own identifier
    // kShowProfileAd.
    storyboard.registerSegue(kSetDriverStatusScreen,
                             ui::SegueTemplate::push(Status::kShowProfileAd, screenNamed(kProfileAdScreen)));
}

}  // namespace ridenear::app
