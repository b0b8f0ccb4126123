#pragma once

#include <cstdint>
#include <optional>

#include "service/core/People.h"

namespace ridenear::service {
class JsonText;
namespace storage {
class UnitOfWork;
}
}  // namespace ridenear::service

namespace ridenear::service::core {

// The nearest drivers as the wire shows them: found by the driver locator,
// written with their person records.
class Drivers {
  public:
    Drivers(People& people, int maxNearby) : people_(people), maxNearby_(maxNearby) {}

    // The nearest drivers available at `now` within `radiusKm` of the
    // position whom the viewer may see (never the viewer himself), nearest
    // first, at most the service's limit: a JSON array of their person
    // records with their distances.
    // Read in one transaction of the request's unit of work.
    void writeNearest(storage::UnitOfWork& work, double lat, double lon, double radiusKm,
                      const std::optional<Caller>& viewer, std::int64_t now, JsonText& out);

  private:
    People& people_;
    int maxNearby_;
};

}  // namespace ridenear::service::core
