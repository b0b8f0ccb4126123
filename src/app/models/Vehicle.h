/*
 * Declares the vehicle record: owner pid, make, model, seat count, description and picture URL,
 * each with a getter and setter. It also declares the joined make and model label and field-wise
 * equality, both defined with the JSON table in Vehicle.cpp.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/models/BaseModel.h"

namespace ridenear::app {

// A user's car.
class Vehicle : public MappedModel<Vehicle> {
  public:
    // Built once and shared by all calls; it binds the six fields below to keys such as "Make" and
    // "NumSeats".
    static const base::JsonMapping<Vehicle>& jsonMapping();

    // The owner's pid.
    const std::optional<std::string>& userPid() const { return userPid_; }
    void setUserPid(std::optional<std::string> v) { userPid_ = std::move(v); }
    const std::optional<std::string>& make() const { return make_; }
    void setMake(std::optional<std::string> v) { make_ = std::move(v); }
    const std::optional<std::string>& model() const { return model_; }
    void setModel(std::optional<std::string> v) { model_ = std::move(v); }
    std::int32_t numSeats() const { return numSeats_; }
    void setNumSeats(std::int32_t v) { numSeats_ = v; }
    const std::optional<std::string>& description() const { return description_; }
    void setDescription(std::optional<std::string> v) { description_ = std::move(v); }
    const std::optional<std::string>& vehiclePictureUrl() const { return vehiclePictureUrl_; }
    void setVehiclePictureUrl(std::optional<std::string> v) { vehiclePictureUrl_ = std::move(v); }

    // "Make Model", or whichever of the two is there.
    std::optional<std::string> makeAndOrModel() const;

    // True only when all six fields match, so owner pid and picture URL count too.
    bool operator==(const Vehicle& other) const;

  private:
    std::optional<std::string> userPid_;
    std::optional<std::string> make_;
    std::optional<std::string> model_;
    // Zero until set; this is also the value passed to base::nullAs for the NumSeats key.
    std::int32_t numSeats_ = 0;
    std::optional<std::string> description_;
    std::optional<std::string> vehiclePictureUrl_;
};

}  // namespace ridenear::app
