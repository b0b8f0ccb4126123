#include <algorithm>
#include <boost/json.hpp>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "service/Crypto.h"
#include "service/Database.h"
#include "service/JsonText.h"
#include "service/Pictures.h"
#include "service/Push.h"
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
    double radius = numberField(call.form, "radius", 0, 1e9);
    if (radius <= 0)
        throw ApiError{codes::kInvalidParameter, "parameter \"radius\" must be above 0"};
    radius = std::min(radius, static_cast<double>(call.ctx.options.maxRadiusKm));
    optionalCaller(call);

    call.ctx.drivers.writeNearest(call.work.drivers(), call.c, lat, lon, radius, call.caller, call.now, out);
}

json::value setDriverAvailability(Call& call) {
    requireCaller(call);
    bool available = boolField(call.form, "isavailable");
    auto message = optionalText(call.form, "message", 500, "The status message");
    auto from = optionalUtc(call.form, "availablefrom");
    auto to = optionalUtc(call.form, "availableto");
    Transaction tx(call.c);
    std::int64_t id = call.caller->id;
    if (message) {
        call.c.prepare("UPDATE users SET status_message = ?1 WHERE id = ?2")
            .bind(1, message->empty() ? std::nullopt : message)
            .bind(2, id)
            .run();
    }
    if (available) {
        std::int64_t start = from.value_or(call.now);
        std::int64_t end;
        if (to) {
            end = *to;
        } else {
            // Without a window: keep a running one, or open one for 12 hours.
            auto s = call.c.prepare("SELECT available_from, available_to FROM users WHERE id = ?1");
            s.bind(1, id);
            s.step();
            bool running = !s.isNull(0) && !s.isNull(1) && s.integer(1) > call.now;
            if (running && !from)
                start = s.integer(0);
            end = running ? s.integer(1) : start + 12 * 3600;
        }
        if (end <= call.now) {
            throw ApiError{codes::kAvailabilityWindow, "The end of your availability must be in the future."};
        }
        if (end <= start) {
            throw ApiError{codes::kAvailabilityWindow,
                           "The end of your availability must come after its start."};
        }
        if (end - start > 7 * 24 * 3600) {
            throw ApiError{codes::kAvailabilityWindow, "You can be available for at most 7 days at a time."};
        }
        call.c.prepare("UPDATE users SET is_driver = 1, available_from = ?1, available_to = ?2 WHERE id = ?3")
            .bind(1, start)
            .bind(2, end)
            .bind(3, id)
            .run();
    } else {
        call.c.prepare("UPDATE users SET available_from = NULL, available_to = NULL WHERE id = ?1")
            .bind(1, id)
            .run();
    }
    call.work.drivers().reindex(id);
    json::object person = selfPerson(call);
    tx.commit();
    if (available) {
        // News for those who keep him as a favourite: he can drive now.
        auto devices = call.c.prepare(
            "SELECT d.token, d.user_id FROM favourites f JOIN push_devices d ON d.user_id = f.user_id WHERE "
            "f.favourite_id = ?1");
        devices.bind(1, id);
        std::string payload = serializeJson(
            json::object{{"type", "User"},
                         {"ref", call.caller->pid},
                         {"aps", json::object{{"alert", std::string(person["Username"].as_string()) +
                                                            " is available for rides now"}}}});
        while (devices.step())
            call.ctx.push.deliver(devices.text(0), devices.integer(1), payload, call.now);
    }
    return person;
}

json::value setRealtimeLocation(Call& call) {
    requireCaller(call);
    double lat = numberField(call.form, "lat", -90, 90);
    double lon = numberField(call.form, "lon", -180, 180);
    Transaction tx(call.c);
    call.c.prepare("UPDATE users SET realtime_lat = ?1, realtime_lon = ?2, realtime_at = ?3 WHERE id = ?4")
        .bind(1, lat)
        .bind(2, lon)
        .bind(3, call.now)
        .bind(4, call.caller->id)
        .run();
    call.work.drivers().reindex(call.caller->id);
    tx.commit();
    return nullptr;
}

}  // namespace

void addDrivers(ActionTable& table) {
    table.add("getdriversbyradius", &getDriversByRadius, true);
    table.add("setdriveravailability", &setDriverAvailability);
    table.add("setrealtimelocation", &setRealtimeLocation);
}

}  // namespace ridenear::service::v1
