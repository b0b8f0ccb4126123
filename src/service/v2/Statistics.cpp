/*
 * Answers how many users, new users and inactive drivers are within 25 km of a position, where new
 * means seen in the last 30 days. Answers are cached per position rounded to 0.001 degree for
 * `options.statisticsCacheSeconds`, and the cache is turned off when that is 0 or less.
 * `statisticsMutex` guards the cache, which all calls share.
 */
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
    // Example: 59.91234, 10.75 gives the key (59912, 10750); nearby positions that round alike
    // share one answer.
    const std::pair<std::int64_t, std::int64_t> place{std::llround(lat * 1000), std::llround(lon * 1000)};
    if (options.statisticsCacheSeconds > 0) {
        std::lock_guard lock(statisticsMutex);
        auto hit = statisticsCache.find(place);
        // An entry counted at 100 with a 60 second lifetime serves calls at 100 through 159. One
        // stamped later than now is not used.
        if (hit != statisticsCache.end() && hit->second.countedAt <= call.now &&
            call.now - hit->second.countedAt < options.statisticsCacheSeconds) {
            return hit->second.answer;
        }
    }
    // The lock is not held while counting, so two calls may count the same place at once; the
    // later one's entry stays.
    auto read = call.work.transaction(storage::Access::Read);
    const storage::AreaCounts counts =
        call.work.people().countArea(lat, lon, kRadiusKm, call.now, call.now - kNewSeconds);
    read->commit();
    const std::int64_t users = counts.users;
    const std::int64_t fresh = counts.newUsers;
    const std::int64_t inactive = counts.inactiveDrivers;
    json::object answer{{"NumUsers", users}, {"NumNewUsers", fresh}, {"NumInactiveDrivers", inactive}};
    if (options.statisticsCacheSeconds > 0) {
        std::lock_guard lock(statisticsMutex);
        // At 4096 entries the whole cache is emptied before the new one is stored.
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
