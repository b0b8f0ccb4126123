/*
 * Serves shoutouts: creating one, reading or deleting one by its pid, and searching those within a
 * circle. `shoutouts` dispatches on path length. `liveShoutout` backs both reading and deleting,
 * turning unknown and deleted shoutouts into 404 and 410. `createShoutout` stores the shoutout,
 * then queues pushes for nearby listeners in `call.pushes`, which are sent after the write is
 * committed. Every answer is rendered by `shoutoutJson`, with the distance from the search centre,
 * or 0 outside a search.
 */
#include "service/v2/Resources.h"

#include <cmath>

#include "service/Crypto.h"
#include "service/Geo.h"

namespace ridenear::service {

// ---- Shoutouts --------------------------------------------------------------------

json::object ApiV2::Impl::shoutoutJson(Call& call, const storage::Shoutout& s, double distance) {
    auto textOrNull = [](const std::optional<std::string>& v) {
        // Absent optional texts become JSON null, not an empty string.
        return v ? json::value(json::string(*v)) : json::value(nullptr);
    };
    json::object o;
    o["Pid"] = s.pid;
    o["Description"] = s.description;
    o["LocationName"] = textOrNull(s.locationName);
    o["LocationLat"] = s.lat;
    o["LocationLon"] = s.lon;
    o["CreatedAt"] = formatUtc(s.createdAt);
    // Rounded to three decimals: a distance of 1.23456 is written as 1.235.
    o["Distance"] = std::round(distance * 1000.0) / 1000.0;
    o["NumComments"] = s.numComments;
    o["ShoutoutType"] = s.kind;
    // A shoutout without an author has a null User.
    o["User"] = s.userId ? person(call, *s.userId) : json::value(nullptr);
    // Only "picture" shoutouts carry a Details object; other kinds have no Details key at all.
    if (s.kind == "picture") {
        o["Details"] = json::object{
            {"PictureUrl",
             s.picture ? json::value(json::string(persons.pictureUrl(*s.picture))) : json::value(nullptr)},
            {"NavigationUrl", textOrNull(s.navigationUrl)}};
    }
    return o;
}

storage::Shoutout ApiV2::Impl::liveShoutout(Call& call, const std::string& pid) {
    auto s = call.work.shoutouts().byPid(pid);
    if (!s)
        refuse(404, v2codes::kNotFound, "This shoutout does not exist.");
    // A soft-deleted shoutout is told apart from an unknown one: 410 rather than 404.
    if (s->deletedAt)
        refuse(410, v2codes::kGone, "This shoutout has been deleted.");
    return std::move(*s);
}

json::value ApiV2::Impl::shoutouts(Call& call) {
    const auto& p = call.path;
    // The routes are ["shoutouts"] to create, ["shoutouts","search","geocircle"] to search, and
    // ["shoutouts",pid] to read or delete.
    if (p.size() == 1) {
        allow(call, {"POST"});
        return createShoutout(call);
    }
    if (p.size() == 3 && p[1] == "search") {
        allow(call, {"GET", "HEAD"});
        if (p[2] != "geocircle")
            refuse(404, v2codes::kNotFound, "There is no such search.");
        return searchShoutouts(call);
    }
    if (p.size() != 2)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"GET", "HEAD", "DELETE"});
    if (call.request.method == "DELETE") {
        signedIn(call);
        // The write transaction is opened before the shoutout is read, so the author check and the
        // removal happen in one transaction.
        auto tx = call.work.transaction(storage::Access::Write);
        storage::Shoutout shoutout = liveShoutout(call, p[1]);
        // A shoutout with no author is compared as -1.
        if (shoutout.userId.value_or(-1) != call.caller->id)
            refuse(403, v2codes::kForbidden, "Only the author can delete a shoutout.");
        call.work.shoutouts().remove(shoutout.id, call.now);
        tx->commit();
        call.wrote = true;
        call.status = 204;
        return nullptr;
    }
    return shoutoutJson(call, liveShoutout(call, p[1]), 0);
}

json::value ApiV2::Impl::createShoutout(Call& call) {
    signedIn(call);
    std::string description = text(call.form, "Description", 1000);
    std::optional<std::string> locationName;
    // LocationName is optional: if absent, or blank after trimming, it is stored as null. If
    // present and longer than 200 characters, it is refused.
    if (call.form.field("LocationName")) {
        std::string name = text(call.form, "LocationName", 200, true);
        if (!name.empty())
            locationName = name;
    }
    double lat = number(call.form, "LocationLat", -90, 90);
    double lon = number(call.form, "LocationLon", -180, 180);
    std::string pid = randomHex(8);
    auto tx = call.work.transaction(storage::Access::Write);
    std::int64_t id =
        call.work.shoutouts().add(pid, call.caller->id, description, locationName, lat, lon, call.now);
    // The commit comes before pushes are queued, and queued pushes go out only after the write.
    tx->commit();
    {
        // Users near the place (their real-time position, else home) hear of it.
        constexpr double kNearKm = 10;
        // The alert is "name: description", cut by `shortened` to at most 120 bytes with "…".
        std::string alert = shortened(username(call, call.caller->id) + ": " + description);
        for (const storage::Listener& l : call.work.people().listeners(call.caller->id, 5000)) {
            // Listeners without both coordinates are skipped, as are those more than 10 km away.
            // Someone 12 km from the new shoutout hears nothing.
            if (!l.lat || !l.lon || distanceKm(lat, lon, *l.lat, *l.lon) > kNearKm)
                continue;
            call.pushes.push_back({l.userId, "Shoutout", pid, alert});
        }
    }
    call.wrote = true;
    call.status = 201;
    // The answer is read back by id, so fields such as CreatedAt come from what was stored.
    return shoutoutJson(call, *call.work.shoutouts().byId(id), 0);
}

json::value ApiV2::Impl::searchShoutouts(Call& call) {
    double lat = number(call.query, "lat", -90, 90);
    double lon = number(call.query, "lon", -180, 180);
    double radius = number(call.query, "radius", 0, 1e9);
    // A radius of 0 passes `number` but is refused here. Larger values are capped: 800 becomes
    // 500.
    if (radius <= 0)
        invalid("radius");
    radius = std::min(radius, 500.0);
    constexpr std::size_t kLimit = 100;
    auto read = call.work.transaction(storage::Access::Read);
    json::array out;
    // At most 100 hits are returned. A hit that `byId` no longer finds is skipped, so fewer may
    // come back.
    for (const auto& hit : call.work.shoutouts().search(lat, lon, radius, kLimit)) {
        if (auto s = call.work.shoutouts().byId(hit.id))
            out.push_back(shoutoutJson(call, *s, hit.distanceKm));
    }
    read->commit();
    return out;
}

void ApiV2::Impl::addShoutouts() {
    routes["shoutouts"] = [](Impl& api, Call& call) { return api.shoutouts(call); };
}

}  // namespace ridenear::service
