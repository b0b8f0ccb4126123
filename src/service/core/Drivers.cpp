#include "service/core/Drivers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/Database.h"
#include "service/Geo.h"
#include "service/JsonText.h"
#include "service/core/PersonRow.h"

namespace ridenear::service::core {

void Drivers::reindex(Connection& c, std::int64_t userId) {
    c.prepare("DELETE FROM driver_index WHERE id = ?1").bind(1, userId).run();
    auto s = c.prepare(
        "SELECT is_driver, available_from, available_to, "
        "CASE WHEN realtime_lat IS NOT NULL THEN realtime_lat ELSE location_lat END, "
        "CASE WHEN realtime_lat IS NOT NULL THEN realtime_lon ELSE location_lon END "
        "FROM users WHERE id = ?1");
    s.bind(1, userId);
    if (!s.step())
        return;
    if (!s.integer(0) || s.isNull(1) || s.isNull(2) || s.isNull(3) || s.isNull(4))
        return;
    // Only drivers with a window can ever be available; the window itself
    // is checked on the user row.
    if (s.integer(2) <= s.integer(1))
        return;
    double lat = s.real(3);
    double lon = s.real(4);
    c.prepare("INSERT INTO driver_index VALUES (?1, ?2, ?2, ?3, ?3)")
        .bind(1, userId)
        .bind(2, lat)
        .bind(3, lon)
        .run();
}

void Drivers::writeNearest(Connection& c, double lat, double lon, double radius,
                           const std::optional<Caller>& viewer, std::int64_t now, JsonText& out) {
    // Candidates come from the index alone (its coordinates are within a
    // few metres) and are ranked by a quick spherical distance that is
    // within 0.6% of the geodesic one. Only those that can be among the
    // nearest are then read, a few at a time, checked against their user
    // row (position, window, visibility) and measured exactly; the person
    // records of those that pass are reused while their record version
    // stands, and written from their full rows otherwise. The search
    // starts with a small circle and widens it until the nearest drivers are
    // known to be inside, so a dense neighbourhood costs no more than a
    // sparse one.
    constexpr double kApprox = 1.006;
    constexpr double kSlackKm = 0.05;
    struct Candidate {
        std::int64_t id;
        double approx;
    };
    // A driver read so far: his exact distance and his person record, or
    // no distance when he is not to be listed.
    struct Checked {
        std::optional<double> distance;
        std::shared_ptr<const PersonRecord> record;
    };
    struct Found {
        double distance;
        const Checked* person;
    };
    const std::size_t limit = static_cast<std::size_t>(maxNearby_);
    const std::int64_t viewerId = viewer ? viewer->id : -1;
    auto query = c.prepare(
        "SELECT id, min_lat, min_lon FROM driver_index "
        "WHERE max_lat >= ?1 AND min_lat <= ?2 AND max_lon >= ?3 AND min_lon <= ?4");
    auto checks = c.prepare(kDriverChecksByIds);
    checks.bind(1, viewerId).bind(3, now);
    std::unordered_map<std::int64_t, Checked> checked;
    std::vector<PersonRef> listed;
    // Checks the given drivers in one statement (the ids are numbers this
    // function wrote, bound as a JSON array), then gets the records of
    // those to be listed.
    auto read = [&](const std::vector<std::int64_t>& ids) {
        std::string list = "[";
        for (std::int64_t id : ids) {
            checked.try_emplace(id);
            list += std::to_string(id);
            list += ',';
        }
        list.back() = ']';
        checks.reset();
        checks.bind(2, list);
        listed.clear();
        while (checks.step()) {
            std::int64_t id = checks.integer(dId);
            if (!checks.integer(dIsDriver) || checks.isNull(dFrom) || checks.isNull(dTo))
                continue;
            if (!(checks.integer(dFrom) <= now && now < checks.integer(dTo)))
                continue;
            bool realtime = !checks.isNull(dRealtimeLat) && !checks.isNull(dRealtimeLon);
            int latCol = realtime ? dRealtimeLat : dLocationLat;
            int lonCol = realtime ? dRealtimeLon : dLocationLon;
            if (checks.isNull(latCol) || checks.isNull(lonCol) ||
                !People::visibleTo(id, checks.textView(dVisibility), checks.integer(dFavouritesViewer) != 0,
                           viewer))
                continue;
            checked[id].distance = distanceKm(lat, lon, checks.real(latCol), checks.real(lonCol));
            listed.push_back({id, std::string(checks.textView(dPid)), checks.integer(dRecordVersion)});
        }
        checks.reset();
        if (!listed.empty()) {
            people_.records(c, listed, viewer, now,
                          [&](std::int64_t id, std::shared_ptr<const PersonRecord> record) {
                              checked[id].record = std::move(record);
                          });
        }
    };
    Transaction transaction(c, Transaction::Read);
    std::vector<Found> found;
    std::vector<Candidate> candidates;
    std::vector<std::int64_t> batch;
    for (double reach = std::min(radius, 4.0);;) {
        candidates.clear();
        for (const auto& box : boxesAround(lat, lon, reach)) {
            query.reset();
            query.bind(1, box.minLat).bind(2, box.maxLat).bind(3, box.minLon).bind(4, box.maxLon);
            while (query.step()) {
                std::int64_t id = query.integer(0);
                if (id == viewerId)
                    continue;
                double approx = sphericalDistanceKm(lat, lon, query.real(1), query.real(2));
                if (approx <= reach * kApprox + kSlackKm)
                    candidates.push_back({id, approx});
            }
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.approx < b.approx; });
        found.clear();
        double farthest = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            // Nobody further down the list can be nearer than what we have.
            if (found.size() >= limit && candidates[i].approx > farthest * kApprox + kSlackKm)
                break;
            if (!checked.contains(candidates[i].id)) {
                // This one and the next unread ones, about as many as are
                // still missing: few are read in vain.
                std::size_t want = std::max<std::size_t>(limit > found.size() ? limit - found.size() : 0, 8);
                batch.clear();
                for (std::size_t j = i; j < candidates.size() && batch.size() < want; ++j) {
                    if (!checked.contains(candidates[j].id))
                        batch.push_back(candidates[j].id);
                }
                read(batch);
            }
            const Checked& seen = checked.at(candidates[i].id);
            if (!seen.distance || !seen.record || *seen.distance > reach)
                continue;
            found.push_back({*seen.distance, &seen});
            if (found.size() <= limit)
                farthest = std::max(farthest, *seen.distance);
        }
        // Every driver within `reach` has been seen; done when that covers
        // the whole radius or already holds enough of the nearest.
        if (reach >= radius || found.size() >= limit)
            break;
        // Otherwise widen the circle to where about enough drivers should be
        // at the density seen so far (the answer does not depend on how the
        // circle grows, only the work does).
        double grow = std::sqrt(static_cast<double>(limit) /
                                static_cast<double>(std::max<std::size_t>(found.size(), 1)));
        reach = std::min(radius, reach * std::clamp(grow * 1.2, 1.5, 4.0));
    }
    query.reset();
    transaction.commit();
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.distance < b.distance; });
    out.beginArray();
    std::string distance;
    JsonText distanceOut(distance);
    std::string person;
    for (std::size_t i = 0; i < found.size() && i < limit; ++i) {
        distance.clear();
        distanceOut.number(People::shownDistance(found[i].distance));
        person.clear();
        found[i].person->record->appendTo(person, distance);
        out.rawValue(person);
    }
    out.endArray();
}

}  // namespace ridenear::service::core
