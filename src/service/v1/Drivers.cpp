/*
 * Answers the version 1 driver actions: finding drivers near a point, setting the caller's
 * availability window, and storing the caller's live position. The nearby search writes its JSON
 * straight into the answer; the other actions return documents. Each writing action rebuilds the
 * caller's entry in the driver index after changing the fields it depends on. Availability also
 * builds a push message for users who keep the caller as a favourite and sends it only after the
 * commit.
 */
#include <algorithm>
#include <boost/json.hpp>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "service/Crypto.h"
#include "service/JsonText.h"
#include "service/Pictures.h"
#include "service/PushRelay.h"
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

void getDriversByRadius(Call& call, JsonText& out) {
    double lat = numberField(call.form, "lat", -90, 90);
    double lon = numberField(call.form, "lon", -180, 180);
    // A radius of 0 passes the range check but is refused just below; larger radii are capped, so
    // 500 with a 100 km maximum searches 100.
    double radius = numberField(call.form, "radius", 0, 1e9);
    if (radius <= 0)
        throw ApiError{codes::kInvalidParameter, "parameter \"radius\" must be above 0"};
    radius = std::min(radius, static_cast<double>(call.ctx.options.maxRadiusKm));
    // Signed-out callers may search; the caller, if any, is passed on to the writer.
    optionalCaller(call);

    call.ctx.drivers.writeNearest(call.work, lat, lon, radius, call.caller, call.now, out);
}

json::value setDriverAvailability(Call& call) {
    requireCaller(call);
    bool available = boolField(call.form, "isavailable");
    auto message = optionalText(call.form, "message", 500, "The status message");
    auto from = optionalUtc(call.form, "availablefrom");
    auto to = optionalUtc(call.form, "availableto");
    auto tx = call.work.transaction(storage::Access::Write);
    std::int64_t id = call.caller->id;
    if (message) {
        // An empty message clears the status.
        call.work.people().set(id, storage::ProfileField::StatusMessage,
                               message->empty() ? storage::FieldValue{} : storage::FieldValue{*message});
    }
    if (available) {
        // Example with now=1000 and nothing sent: without a running window, the window is
        // 1000..44200. A running window of 500..5000 is kept as it is. With only a start sent, the
        // window runs from that start to the running window's end.
        std::int64_t start = from.value_or(call.now);
        std::int64_t end;
        if (to) {
            end = *to;
        } else {
            // Without a window: keep a running one, or open one for 12 hours.
            const storage::Availability window = call.work.people().availability(id);
            bool running = window.from && window.to && *window.to > call.now;
            if (running && !from)
                start = *window.from;
            end = running ? *window.to : start + 12 * 3600;
        }
        if (end <= call.now) {
            throw ApiError{codes::kAvailabilityWindow, "The end of your availability must be in the future."};
        }
        if (end <= start) {
            throw ApiError{codes::kAvailabilityWindow,
                           "The end of your availability must come after its start."};
        }
        // A window may last at most 604800 seconds.
        if (end - start > 7 * 24 * 3600) {
            throw ApiError{codes::kAvailabilityWindow, "You can be available for at most 7 days at a time."};
        }
        call.work.people().setAvailability(id, {start, end});
    } else {
        // Not being available clears the window.
        call.work.people().setAvailability(id, {});
    }
    call.work.drivers().reindex(id);
    json::object person = selfPerson(call);
    // News for those who keep him as a favourite: he can drive now.
    const std::vector<storage::DeviceOfUser> fans =
        available ? call.work.people().devicesOfFans(id) : std::vector<storage::DeviceOfUser>{};
    tx->commit();
    if (available) {
        std::string payload = serializeJson(
            json::object{{"type", "User"},
                         {"ref", call.caller->pid},
                         {"aps", json::object{{"alert", std::string(person["Username"].as_string()) +
                                                            " is available for rides now"}}}});
        for (const auto& device : fans)
            call.ctx.push.deliver(device.token, device.userId, payload, call.now);
    }
    return person;
}

json::value setRealtimeLocation(Call& call) {
    requireCaller(call);
    double lat = numberField(call.form, "lat", -90, 90);
    double lon = numberField(call.form, "lon", -180, 180);
    auto tx = call.work.transaction(storage::Access::Write);
    call.work.people().setRealtimePosition(call.caller->id, lat, lon, call.now);
    // The index is rebuilt because the nearby search uses the live position.
    call.work.drivers().reindex(call.caller->id);
    tx->commit();
    return nullptr;
}

}  // namespace

void addDrivers(ActionTable& table) {
    table.add("getdriversbyradius", &getDriversByRadius, true);
    table.add("setdriveravailability", &setDriverAvailability);
    table.add("setrealtimelocation", &setRealtimeLocation);
}

}  // namespace ridenear::service::v1
