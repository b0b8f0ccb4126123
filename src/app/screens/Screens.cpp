#include "app/screens/Screens.h"

#include "app/screens/driver/DriverScreens.h"
#include "app/screens/messaging/MessagingScreens.h"
#include "app/screens/nearby/NearbyScreens.h"
#include "app/screens/onboarding/OnboardingScreens.h"
#include "app/screens/payments/PaymentScreens.h"
#include "app/screens/profiles/ProfileScreens.h"
#include "app/screens/shoutouts/ShoutoutScreens.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

void registerScreens() {
    // Each screen family registers its screens and segues here as it lands;
    // a transition to an identifier nobody registered is logged and ignored.
    auto storyboard = ui::Storyboard::named(kMainStoryboard);
    registerMessagingScreens(*storyboard);
    registerNearbyScreens(*storyboard);
    registerDriverScreens(*storyboard);
    registerOnboardingScreens(*storyboard);
    registerProfileScreens(*storyboard);
    registerPaymentScreens(*storyboard);
    registerShoutoutScreens(*storyboard);
}

}  // namespace ridenear::app
