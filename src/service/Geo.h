#pragma once

#include <vector>

namespace ridenear::service {

// Distance along the WGS84 ellipsoid, in kilometres.
double distanceKm(double lat1, double lon1, double lat2, double lon2);

// Great-circle distance on a sphere of the Earth's mean radius, in
// kilometres: quick, and within 0.6% of the ellipsoidal distance.
double sphericalDistanceKm(double lat1, double lon1, double lat2, double lon2);

struct GeoBox {
    double minLat, maxLat, minLon, maxLon;
};

// Boxes (one, or two across the 180th meridian) that hold every point
// within radiusKm of the centre.
std::vector<GeoBox> boxesAround(double lat, double lon, double radiusKm);

}  // namespace ridenear::service
