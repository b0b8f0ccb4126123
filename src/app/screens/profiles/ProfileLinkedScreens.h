#pragma once

#include <memory>
#include <string>

#include "app/models/Person.h"
#include "app/screens/nearby/LinkedScreens.h"

namespace ridenear::app {

// The screens the profile screens lead to, and what they report back. A
// screen opened from here implements its "...Inputs" interface and
// registers under its storyboard identifier (Screens.h); until it does,
// the transition to it is logged and ignored. (The chat takes
// ChatViewControllerInputs of the nearby screens' list.)

// The profile editor.
class EditProfileViewControllerDelegate {
  public:
    virtual ~EditProfileViewControllerDelegate() = default;
    // The profile was saved.
    virtual void didChangeProfileData() = 0;
};

class EditProfileViewControllerInputs {
  public:
    virtual ~EditProfileViewControllerInputs() = default;
    virtual void setDelegate(std::weak_ptr<EditProfileViewControllerDelegate> delegate) = 0;
    // Opens the vehicle editor as soon as the data is there.
    virtual void setGotoVehicleAtStartup(bool gotoVehicle) = 0;
};

// The first screen of the payment flow: whom to pay, in which currency.
class PaymentFlowInputs {
  public:
    virtual ~PaymentFlowInputs() = default;
    virtual void setRecipient(const Person& person, const std::string& currency) = 0;
};

}  // namespace ridenear::app
