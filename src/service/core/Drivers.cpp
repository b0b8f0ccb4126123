/*
 * Writes the drivers nearest a point as a JSON array of person records, each with its shown
 * distance. Positions and records are read in one read transaction, which is committed before any
 * output is built.
 */
#include "service/core/Drivers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/JsonText.h"
#include "service/storage/Storage.h"

namespace ridenear::service::core {

void Drivers::writeNearest(storage::UnitOfWork& work, double lat, double lon, double radius,
                           const std::optional<Caller>& viewer, std::int64_t now, JsonText& out) {
    const std::size_t limit = static_cast<std::size_t>(maxNearby_);
    // One consistent read: who is near, and their records.
    auto transaction = work.transaction(storage::Access::Read);
    std::vector<storage::NearbyDriver> nearest = work.drivers().nearest(lat, lon, radius, limit, viewer, now);
    std::vector<PersonRef> refs;
    refs.reserve(nearest.size());
    for (const auto& d : nearest)
        refs.push_back({d.id, d.pid, d.recordVersion});
    // The records of those to be listed are reused while their record
    // version stands, and written from their full rows otherwise.
    std::unordered_map<std::int64_t, std::shared_ptr<const PersonRecord>> records;
    records.reserve(refs.size());
    // Records arrive through the callback keyed by driver id. A driver with a missing or null
    // record is skipped below, so the array can be shorter than nearest.
    if (!refs.empty()) {
        people_.records(work.people(), refs, viewer, now, [&](std::int64_t id, std::shared_ptr<const PersonRecord> record) {
            records[id] = std::move(record);
        });
    }
    transaction->commit();
    out.beginArray();
    std::string distance;
    JsonText distanceOut(distance);
    std::string person;
    for (const auto& d : nearest) {
        auto it = records.find(d.id);
        if (it == records.end() || !it->second)
            continue;
        // A second JsonText renders each driver's distance into its own buffer, which is then
        // passed to appendTo along with the record.
        distance.clear();
        distanceOut.number(People::shownDistance(d.distanceKm));
        person.clear();
        it->second->appendTo(person, distance);
        out.rawValue(person);
    }
    out.endArray();
}

}  // namespace ridenear::service::core
