#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ridenear::service {

// What a driver's profile advert shows. Pictures are JPEG or PNG bytes
// (empty when there is none); texts are clean UTF-8.
struct ProfileAdContent {
    std::string name;      // the full name, or the username
    std::string username;  // what to search for in the app
    std::string statusText;
    std::string vehicleTitle;    // "Volvo V70", empty without a vehicle
    std::string vehicleDetails;  // "4 seats"
    bool availableNow = false;
    bool isDriver = false;
    std::string profilePicture;
    std::string vehiclePicture;
};

// Side of the square advert picture, in pixels.
constexpr int kProfileAdSide = 1080;

// The advert as a JPEG picture of kProfileAdSide x kProfileAdSide, drawn with
// cairo and pango. Pictures that cannot be decoded are left out. Thread-safe
// (drawing is serialised). Throws std::runtime_error when drawing fails.
std::string renderProfileAd(const ProfileAdContent& content);

// Rendered adverts by pid, each with the fingerprint of what it shows: a
// changed profile has a new fingerprint and misses the cache.
class ProfileAdCache {
  public:
    explicit ProfileAdCache(std::size_t capacity = 256) : capacity_(capacity) {}
    std::optional<std::string> find(const std::string& pid, const std::string& fingerprint) const;
    void put(const std::string& pid, const std::string& fingerprint, std::string picture);

  private:
    struct Entry {
        std::string fingerprint;
        std::string picture;
    };
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace ridenear::service
