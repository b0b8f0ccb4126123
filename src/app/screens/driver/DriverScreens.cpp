#include "app/screens/driver/DriverScreens.h"

#include <memory>

#include "app/screens/Screens.h"
#include "app/screens/driver/SetDriverPositionViewController.h"
#include "app/screens/driver/SetDriverStatusViewController.h"
#include "ui/Containers.h"

namespace ridenear::app {

namespace {

// The screen registered under `identifier` (none while nobody registered it).
ui::SegueTemplate::Factory screen(std::string identifier) {
    return [identifier = std::move(identifier)]() -> std::shared_ptr<ui::ViewController> {
        return ui::Storyboard::named(kMainStoryboard)->instantiateViewControllerWithIdentifier(identifier);
    };
}

}  // namespace

ui::SegueTemplate showDriverPositionSegue(std::string identifier) {
    return ui::SegueTemplate::push(std::move(identifier), screen(kSetDriverPositionScreen));
}

void registerDriverScreens(ui::Storyboard& storyboard) {
    using Status = SetDriverStatusViewController;
    storyboard.registerViewController(kSetDriverStatusScreen, [] { return std::make_shared<Status>(); });
    storyboard.registerViewController(kSetDriverPositionScreen,
                                      [] { return std::make_shared<SetDriverPositionViewController>(); });
    storyboard.registerSegue(kSetDriverStatusScreen,
                             ui::SegueTemplate::push(Status::kShowProfileAd, screen(kProfileAdScreen)));
}

}  // namespace ridenear::app
