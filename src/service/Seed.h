#pragma once

#include <cstdint>
#include <string>

namespace ridenear::service {

class Service;

struct SeedOptions {
    double lat = 0;
    double lon = 0;
    int users = 300;
    // Users live within this distance of the centre.
    double radiusKm = 8;
    // 0 picks a random seed.
    std::uint64_t randomSeed = 0;
};

struct SeedResult {
    std::string demoUsername;
    std::string demoPassword;
    int users = 0;
    int drivers = 0;
    int availableNow = 0;
};

// Fills an empty service with a believable neighbourhood: people with
// pictures drawn here, drivers with vehicles and availability windows around
// now, status messages and favourites, plus one demo account whose password
// is returned (it is stored only as a hash). Throws std::invalid_argument
// when the service already has users.
SeedResult seedDemoData(Service& service, const SeedOptions& options);

// A picture drawn with cairo: a portrait as PNG (kind 0) or a car as JPEG
// (kind 1).
std::string drawDemoPicture(int kind, unsigned hue, const std::string& initials);

}  // namespace ridenear::service
