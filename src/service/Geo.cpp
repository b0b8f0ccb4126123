#include "service/Geo.h"

#include <GeographicLib/Geodesic.hpp>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridenear::service {

double distanceKm(double lat1, double lon1, double lat2, double lon2) {
    double metres = 0;
    GeographicLib::Geodesic::WGS84().Inverse(lat1, lon1, lat2, lon2, metres);
    return metres / 1000.0;
}

double sphericalDistanceKm(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kRad = std::numbers::pi / 180.0;
    double dLat = (lat2 - lat1) * kRad;
    double dLon = (lon2 - lon1) * kRad;
    double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * 6371.0088 * std::asin(std::min(1.0, std::sqrt(a)));
}

std::vector<GeoBox> boxesAround(double lat, double lon, double radiusKm) {
    // A degree of latitude is at least 110.57 km; a degree of longitude at
    // least 111.32 km times the cosine of the latitude farthest from the
    // equator within the box. Margins keep the boxes on the safe side.
    double dLat = radiusKm / 110.5 + 1e-6;
    double minLat = lat - dLat;
    double maxLat = lat + dLat;
    if (minLat <= -90 || maxLat >= 90) {
        return {GeoBox{std::max(minLat, -90.0), std::min(maxLat, 90.0), -180, 180}};
    }
    double farLat = std::max(std::abs(minLat), std::abs(maxLat));
    double cosFar = std::cos(farLat * std::numbers::pi / 180.0);
    double dLon = radiusKm / (111.0 * cosFar) + 1e-6;
    if (dLon >= 180)
        return {GeoBox{minLat, maxLat, -180, 180}};
    double minLon = lon - dLon;
    double maxLon = lon + dLon;
    if (minLon < -180)
        return {GeoBox{minLat, maxLat, minLon + 360, 180}, GeoBox{minLat, maxLat, -180, maxLon}};
    if (maxLon > 180)
        return {GeoBox{minLat, maxLat, minLon, 180}, GeoBox{minLat, maxLat, -180, maxLon - 360}};
    return {GeoBox{minLat, maxLat, minLon, maxLon}};
}

}  // namespace ridenear::service
