#include "service/v2/Resources.h"

#include <cmath>

#include "service/Crypto.h"
#include "service/Geo.h"

namespace ridenear::service {

// ---- Shoutouts --------------------------------------------------------------------

json::object ApiV2::Impl::shoutoutJson(Call& call, const Statement& s, double distance) {
    json::object o;
    o["Pid"] = s.text(1);
    o["Description"] = s.text(3);
    o["LocationName"] = s.isNull(4) ? json::value(nullptr) : json::value(json::string(s.text(4)));
    o["LocationLat"] = s.real(5);
    o["LocationLon"] = s.real(6);
    o["CreatedAt"] = formatUtc(s.integer(7));
    o["Distance"] = std::round(distance * 1000.0) / 1000.0;
    o["NumComments"] = s.integer(11);
    std::string kind = s.text(8);
    o["ShoutoutType"] = kind;
    o["User"] = s.isNull(2) ? json::value(nullptr) : person(call, s.integer(2));
    if (kind == "picture") {
        o["Details"] = json::object{
            {"PictureUrl",
             s.isNull(9) ? json::value(nullptr) : json::value(json::string(persons.pictureUrl(s.text(9))))},
            {"NavigationUrl", s.isNull(10) ? json::value(nullptr) : json::value(json::string(s.text(10)))}};
    }
    return o;
}

std::int64_t ApiV2::Impl::liveShoutout(Call& call, const std::string& pid, std::int64_t* authorId) {
    auto s = call.c.prepare("SELECT id, user_id, deleted_at FROM shoutouts WHERE pid = ?1");
    s.bind(1, pid);
    if (!s.step())
        refuse(404, v2codes::kNotFound, "This shoutout does not exist.");
    if (!s.isNull(2))
        refuse(410, v2codes::kGone, "This shoutout has been deleted.");
    if (authorId)
        *authorId = s.isNull(1) ? -1 : s.integer(1);
    return s.integer(0);
}

json::value ApiV2::Impl::shoutouts(Call& call) {
    const auto& p = call.path;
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
        Transaction tx(call.c);
        std::int64_t author = -1;
        std::int64_t id = liveShoutout(call, p[1], &author);
        if (author != call.caller->id)
            refuse(403, v2codes::kForbidden, "Only the author can delete a shoutout.");
        call.c.prepare("UPDATE shoutouts SET deleted_at = ?1 WHERE id = ?2")
            .bind(1, call.now)
            .bind(2, id)
            .run();
        call.c.prepare("DELETE FROM shoutout_index WHERE id = ?1").bind(1, id).run();
        tx.commit();
        call.wrote = true;
        call.status = 204;
        return nullptr;
    }
    liveShoutout(call, p[1]);
    auto s = call.c.prepare(std::string(kShoutoutSelect) + "WHERE pid = ?1");
    s.bind(1, p[1]);
    s.step();
    return shoutoutJson(call, s, 0);
}

json::value ApiV2::Impl::createShoutout(Call& call) {
    signedIn(call);
    std::string description = text(call.form, "Description", 1000);
    std::optional<std::string> locationName;
    if (call.form.field("LocationName")) {
        std::string name = text(call.form, "LocationName", 200, true);
        if (!name.empty())
            locationName = name;
    }
    double lat = number(call.form, "LocationLat", -90, 90);
    double lon = number(call.form, "LocationLon", -180, 180);
    std::string pid = randomHex(8);
    Transaction tx(call.c);
    call.c
        .prepare(
            "INSERT INTO shoutouts (pid, user_id, description, location_name, lat, lon, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, pid)
        .bind(2, call.caller->id)
        .bind(3, description)
        .bind(4, locationName)
        .bind(5, lat)
        .bind(6, lon)
        .bind(7, call.now)
        .run();
    std::int64_t id = call.c.lastInsertId();
    call.c.prepare("INSERT INTO shoutout_index VALUES (?1, ?2, ?2, ?3, ?3)")
        .bind(1, id)
        .bind(2, lat)
        .bind(3, lon)
        .run();
    tx.commit();
    {
        // Users near the place (their real-time position, else home) hear of it.
        constexpr double kNearKm = 10;
        auto near = call.c.prepare(
            "SELECT u.id, COALESCE(u.realtime_lat, u.location_lat), COALESCE(u.realtime_lon, u.location_lon) "
            "FROM users u JOIN push_devices d ON d.user_id = u.id "
            "WHERE u.id != ?1 GROUP BY u.id LIMIT 5000");
        near.bind(1, call.caller->id);
        std::string alert = shortened(username(call, call.caller->id) + ": " + description);
        while (near.step()) {
            if (near.isNull(1) || near.isNull(2) ||
                distanceKm(lat, lon, near.real(1), near.real(2)) > kNearKm)
                continue;
            call.pushes.push_back({near.integer(0), "Shoutout", pid, alert});
        }
    }
    call.wrote = true;
    call.status = 201;
    auto s = call.c.prepare(std::string(kShoutoutSelect) + "WHERE id = ?1");
    s.bind(1, id);
    s.step();
    return shoutoutJson(call, s, 0);
}

json::value ApiV2::Impl::searchShoutouts(Call& call) {
    double lat = number(call.query, "lat", -90, 90);
    double lon = number(call.query, "lon", -180, 180);
    double radius = number(call.query, "radius", 0, 1e9);
    if (radius <= 0)
        invalid("radius");
    radius = std::min(radius, 500.0);
    constexpr std::size_t kLimit = 100;
    struct Hit {
        std::int64_t id;
        double distance;
        std::int64_t createdAt;
    };
    std::vector<Hit> hits;
    Transaction read(call.c, Transaction::Read);
    auto q = call.c.prepare(
        "SELECT s.id, s.lat, s.lon, s.created_at FROM shoutout_index i JOIN shoutouts s ON s.id = i.id "
        "WHERE i.max_lat >= ?1 AND i.min_lat <= ?2 AND i.max_lon >= ?3 AND i.min_lon <= ?4");
    for (const auto& box : boxesAround(lat, lon, radius)) {
        q.reset();
        q.bind(1, box.minLat).bind(2, box.maxLat).bind(3, box.minLon).bind(4, box.maxLon);
        while (q.step()) {
            double d = distanceKm(lat, lon, q.real(1), q.real(2));
            if (d <= radius)
                hits.push_back({q.integer(0), d, q.integer(3)});
        }
    }
    q.reset();
    // Newest first; the same instant nearest first.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        if (a.distance != b.distance)
            return a.distance < b.distance;
        return a.id > b.id;
    });
    if (hits.size() > kLimit)
        hits.resize(kLimit);
    json::array out;
    auto s = call.c.prepare(std::string(kShoutoutSelect) + "WHERE id = ?1");
    for (const auto& hit : hits) {
        s.reset();
        s.bind(1, hit.id);
        if (s.step())
            out.push_back(shoutoutJson(call, s, hit.distance));
    }
    s.reset();
    read.commit();
    return out;
}

void ApiV2::Impl::addShoutouts() {
    routes["shoutouts"] = [](Impl& api, Call& call) { return api.shoutouts(call); };
}

}  // namespace ridenear::service
