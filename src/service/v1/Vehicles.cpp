/*
 * Version 1 actions for a user's vehicle: reading it, saving its text fields and replacing its
 * picture. The vehicle is read from the person row and turned into JSON by
 * call.ctx.people.vehicleJson. Writes run in a write transaction that is committed before the
 * action returns. addVehicles registers the actions.
 */
#include <boost/json.hpp>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "service/Crypto.h"
#include "service/Pictures.h"
#include "service/Service.h"
#include "service/Social.h"
#include "service/Text.h"
#include "service/core/Clock.h"
#include "service/core/Drivers.h"
#include "service/core/PersonRow.h"
#include "service/core/Sessions.h"
#include "service/storage/Storage.h"
#include "service/v1/Actions.h"

namespace ridenear::service::v1 {

namespace json = boost::json;
using namespace core;

namespace {

json::value getVehicle(Call& call) {
    // The owner is named by userpid, not pid as in the people actions; the visibility rules of his
    // profile apply.
    const std::string& pid = required(call.form, "userpid");
    optionalCaller(call);
    std::int64_t id = visibleUserId(call, pid);
    json::value vehicle;
    if (!call.work.people().personById(id, call.caller ? call.caller->id : -1, [&](const storage::Row& row) {
            vehicle = call.ctx.people.vehicleJson(row);
        }))
        throw ApiError{codes::kUserNotFound, "This user does not exist."};
    return vehicle;
}

json::value saveVehicle(Call& call) {
    requireCaller(call);
    // All fields are read and checked before the transaction opens, so one bad field means nothing
    // is written.
    auto make = optionalText(call.form, "make", 100, "The make");
    std::optional<std::int64_t> seats;
    // numseats is optional but, when present, must be an integer from 0 to 99.
    if (call.form.field("numseats"))
        seats = integerField(call.form, "numseats", 0, 99);
    auto model = optionalText(call.form, "model", 100, "The model");
    auto description = optionalText(call.form, "description", 2000, "The description");
    std::int64_t id = call.caller->id;
    auto tx = call.work.transaction(storage::Access::Write);
    // Absent fields are passed as empty optionals, and the picture slot is always empty here; the
    // picture changes only through updatevehiclepicture.
    call.work.people().updateVehicle(id, {make, seats, model, description, std::nullopt});
    json::value vehicle;
    // Read back inside the same transaction so the answer shows the values just saved.
    call.work.people().personById(id, id, [&](const storage::Row& row) { vehicle = call.ctx.people.vehicleJson(row); });
    tx->commit();
    return vehicle;
}

json::value updateVehiclePicture(Call& call) {
    // The caller is resolved and the picture is stored before the transaction opens.
    std::string name = acceptPicture(call);
    auto tx = call.work.transaction(storage::Access::Write);
    storage::VehicleChange change;
    change.picture = name;
    call.work.people().updateVehicle(call.caller->id, change);
    tx->commit();
    return json::string(call.ctx.people.pictureUrl(name));
}

}  // namespace

void addVehicles(ActionTable& table) {
    table.add("getvehicle", &getVehicle, true);
    table.add("savevehicle", &saveVehicle);
    table.add("updatevehiclepicture", &updateVehiclePicture);
}

}  // namespace ridenear::service::v1
