#pragma once

#include <memory>
#include <string>

#include "app/models/UserProfile.h"

namespace ridenear::app {

// The screens the driver screens lead to, and what the screens that open
// the driver position screen hand it. A screen opened from here implements
// its "...Inputs" interface and registers under its storyboard identifier
// (Screens.h); until it does, the transition to it is logged and ignored.

// The profile advert, shown after a driver went available.
class ProfileAdViewControllerInputs {
  public:
    virtual ~ProfileAdViewControllerInputs() = default;
    // The person whose advert to show.
    virtual void setPersonPid(const std::string& personPid) = 0;
};

// The driver position screen: it edits the place of the profile it is given
// in place (name, latitude, longitude); the screen that opened it saves the
// profile afterwards.
class SetDriverPositionViewControllerInputs {
  public:
    virtual ~SetDriverPositionViewControllerInputs() = default;
    // Required before the screen appears.
    virtual void setProfile(std::shared_ptr<UserProfile> profile) = 0;
};

}  // namespace ridenear::app
