#pragma once

#include <memory>
#include <optional>

#include "app/models/Vehicle.h"
#include "ui/Graphics.h"

namespace ridenear::app {

// What the vehicle editor reports when it goes away.
class EditVehicleViewControllerDelegate {
  public:
    virtual ~EditVehicleViewControllerDelegate() = default;
    virtual void didChangeVehicle(const std::shared_ptr<Vehicle>& vehicle) = 0;
    virtual void didChangeVehiclePhoto(const ui::Image& image) = 0;
};

class EditVehicleViewControllerInputs {
  public:
    virtual ~EditVehicleViewControllerInputs() = default;
    virtual void setDelegate(std::weak_ptr<EditVehicleViewControllerDelegate> delegate) = 0;
    // The vehicle to edit in place (none: a new one) and the photo picked so far.
    virtual void setVehicle(std::shared_ptr<Vehicle> vehicle, std::optional<ui::Image> photo) = 0;
};

}  // namespace ridenear::app
