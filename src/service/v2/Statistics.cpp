#include "service/v2/Resources.h"

#include <cmath>

#include "service/Geo.h"

namespace ridenear::service {

json::value ApiV2::Impl::statistics(Call& call) {
    allow(call, {"GET", "HEAD"});
    double lat = number(call.query, "lat", -90, 90);
    double lon = number(call.query, "lon", -180, 180);
    constexpr double kRadiusKm = 25;
    constexpr std::int64_t kNewSeconds = 30 * 86400;
    const std::pair<std::int64_t, std::int64_t> place{std::llround(lat * 1000), std::llround(lon * 1000)};
    if (options.statisticsCacheSeconds > 0) {
        std::lock_guard lock(statisticsMutex);
        auto hit = statisticsCache.find(place);
        if (hit != statisticsCache.end() && hit->second.countedAt <= call.now &&
            call.now - hit->second.countedAt < options.statisticsCacheSeconds) {
            return hit->second.answer;
        }
    }
    std::int64_t users = 0;
    std::int64_t fresh = 0;
    std::int64_t inactive = 0;
    Transaction read(call.c, Transaction::Read);
    // Read from the users_position index alone (the expressions match it).
    auto s = call.c.prepare(
        "SELECT COALESCE(realtime_lat, location_lat), COALESCE(realtime_lon, location_lon), created_at, "
        "is_driver, available_from, available_to FROM users "
        "WHERE COALESCE(realtime_lat, location_lat) BETWEEN ?1 AND ?2 "
        "AND COALESCE(realtime_lon, location_lon) BETWEEN ?3 AND ?4");
    for (const auto& box : boxesAround(lat, lon, kRadiusKm)) {
        s.reset();
        s.bind(1, box.minLat).bind(2, box.maxLat).bind(3, box.minLon).bind(4, box.maxLon);
        while (s.step()) {
            double ulon = s.real(1);
            if (distanceKm(lat, lon, s.real(0), ulon) > kRadiusKm)
                continue;
            ++users;
            if (s.integer(2) > call.now - kNewSeconds)
                ++fresh;
            bool available =
                !s.isNull(4) && !s.isNull(5) && s.integer(4) <= call.now && call.now < s.integer(5);
            if (s.integer(3) && !available)
                ++inactive;
        }
    }
    s.reset();
    read.commit();
    json::object answer{{"NumUsers", users}, {"NumNewUsers", fresh}, {"NumInactiveDrivers", inactive}};
    if (options.statisticsCacheSeconds > 0) {
        std::lock_guard lock(statisticsMutex);
        if (statisticsCache.size() >= 4096) {
            statisticsCache.clear();
        }
        statisticsCache[place] = {call.now, answer};
    }
    return answer;
}

void ApiV2::Impl::addStatistics() {
    routes["statistics"] = [](Impl& api, Call& call) {
        if (call.path.size() != 2 || call.path[1] != "users")
            nothingHere();
        return api.statistics(call);
    };
}

}  // namespace ridenear::service
