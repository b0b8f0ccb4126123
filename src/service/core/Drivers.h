#pragma once

#include <cstdint>
#include <optional>

#include "service/core/People.h"

namespace ridenear::service {
class Connection;
class JsonText;
}  // namespace ridenear::service

namespace ridenear::service::core {

// Drivers by position: the index of where every driver with an
// availability window is, and the search for the nearest ones.
class Drivers {
  public:
    Drivers(People& people, int maxNearby) : people_(people), maxNearby_(maxNearby) {}

    // Recomputes the index row of one user (position, availability), in the
    // caller's transaction.
    static void reindex(Connection& c, std::int64_t userId);

    // The nearest drivers available at `now` within `radiusKm` of the
    // position whom the viewer may see (never the viewer himself), nearest
    // first, at most the service's limit: a JSON array of their person
    // records with their distances.
    void writeNearest(Connection& c, double lat, double lon, double radiusKm,
                      const std::optional<Caller>& viewer, std::int64_t now, JsonText& out);

  private:
    People& people_;
    int maxNearby_;
};

}  // namespace ridenear::service::core
