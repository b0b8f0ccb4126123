/*
 * Maps a vehicle's six JSON keys to its fields, joins make and model into one label, and compares
 * vehicles by all six fields.
 */
#include "app/models/Vehicle.h"

#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Vehicle>;

const base::JsonMapping<Vehicle>& Vehicle::jsonMapping() {
    static const base::JsonMapping<Vehicle> mapping =
        base::JsonMapping<Vehicle>()
            .field("UserPid", &Vehicle::userPid_)
            .field("Make", &Vehicle::make_)
            .field("Model", &Vehicle::model_)
            .field("NumSeats", &Vehicle::numSeats_, base::nullAs(0))
            .field("Description", &Vehicle::description_)
            .field("VehiclePictureUrl", &Vehicle::vehiclePictureUrl_);
    return mapping;
}

// Make "Ford" and model "Focus" give "Ford Focus"; only "Focus" gives "Focus"; neither gives an
// empty optional.
std::optional<std::string> Vehicle::makeAndOrModel() const {
    if (make_ && model_) {
        return *make_ + " " + *model_;
    }
    // Reached when at most one of the two is set, so this returns a copy of make_ if present, else
    // model_ as it is, empty or not.
    return make_ ? make_ : model_;
}

bool Vehicle::operator==(const Vehicle& other) const {
    return userPid_ == other.userPid_ && make_ == other.make_ && model_ == other.model_ &&
           numSeats_ == other.numSeats_ && description_ == other.description_ &&
           vehiclePictureUrl_ == other.vehiclePictureUrl_;
}

}  // namespace ridenear::app
