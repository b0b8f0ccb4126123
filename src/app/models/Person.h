#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/models/BaseModel.h"
#include "app/models/NearbyEntity.h"
#include "app/models/Vehicle.h"
#include "base/RunLoop.h"

namespace ridenear::app {

// Any user as the app sees them: profile, driver availability, position,
// vehicle and social counters. Missing keys leave the defaults (absent,
// false, 0); a null in a coordinate is NaN, which means "no position".
class Person : public MappedModel<Person>, public NearbyEntity {
  public:
    static const base::JsonMapping<Person>& jsonMapping();
    // A person nested in a version 2 record (an author, a sender, a
    // recipient): as `jsonMapping`, but a null "IsDriver" or "NumComments"
    // reads as false or 0 rather than failing the record that holds him.
    static const base::JsonMapping<Person>& nestedMapping();

    // The user's public identifier.
    const std::optional<std::string>& pid() const override { return pid_; }
    void setPid(std::optional<std::string> v) override { pid_ = std::move(v); }
    const std::optional<std::string>& username() const { return username_; }
    void setUsername(std::optional<std::string> v) { username_ = std::move(v); }
    const std::optional<std::string>& firstName() const { return firstName_; }
    void setFirstName(std::optional<std::string> v) { firstName_ = std::move(v); }
    const std::optional<std::string>& lastName() const { return lastName_; }
    void setLastName(std::optional<std::string> v) { lastName_ = std::move(v); }
    const std::optional<std::string>& email() const { return email_; }
    void setEmail(std::optional<std::string> v) { email_ = std::move(v); }
    const std::optional<std::string>& phoneNumber() const { return phoneNumber_; }
    void setPhoneNumber(std::optional<std::string> v) { phoneNumber_ = std::move(v); }
    // The user's own words about himself.
    const std::optional<std::string>& description() const { return description_; }
    void setDescription(std::optional<std::string> v) { description_ = std::move(v); }
    const std::optional<base::WallTime>& dateOfBirth() const { return dateOfBirth_; }
    void setDateOfBirth(std::optional<base::WallTime> v) { dateOfBirth_ = std::move(v); }
    // When the account was created.
    const std::optional<base::WallTime>& createdAt() const { return createdAt_; }
    void setCreatedAt(std::optional<base::WallTime> v) { createdAt_ = std::move(v); }
    bool isDriver() const { return isDriver_; }
    void setIsDriver(bool v) { isDriver_ = v; }
    const std::optional<base::WallTime>& driversLicenseReceivedAt() const {
        return driversLicenseReceivedAt_;
    }
    void setDriversLicenseReceivedAt(std::optional<base::WallTime> v) {
        driversLicenseReceivedAt_ = std::move(v);
    }
    // The user's home place.
    const std::optional<std::string>& locationName() const { return locationName_; }
    void setLocationName(std::optional<std::string> v) { locationName_ = std::move(v); }
    // Home latitude in degrees; NaN for none.
    float locationLat() const { return locationLat_; }
    void setLocationLat(float v) { locationLat_ = v; }
    // Home longitude in degrees; NaN for none.
    float locationLon() const { return locationLon_; }
    void setLocationLon(float v) { locationLon_ = v; }
    // Last reported latitude; NaN for none.
    float realtimeLocationLat() const { return realtimeLocationLat_; }
    void setRealtimeLocationLat(float v) { realtimeLocationLat_ = v; }
    // Last reported longitude; NaN for none.
    float realtimeLocationLon() const { return realtimeLocationLon_; }
    void setRealtimeLocationLon(float v) { realtimeLocationLon_ = v; }
    // "male" or "female", in any case.
    const std::optional<std::string>& gender() const { return gender_; }
    void setGender(std::optional<std::string> v) { gender_ = std::move(v); }
    bool visibleOnlyToLoggedInUsers() const { return visibleOnlyToLoggedInUsers_; }
    void setVisibleOnlyToLoggedInUsers(bool v) { visibleOnlyToLoggedInUsers_ = v; }
    // A driver who is available now.
    bool isAvailableNow() const { return isAvailableNow_; }
    void setIsAvailableNow(bool v) { isAvailableNow_ = v; }
    // The driver's status message.
    const std::optional<std::string>& availabilityStatusMessage() const { return availabilityStatusMessage_; }
    void setAvailabilityStatusMessage(std::optional<std::string> v) {
        availabilityStatusMessage_ = std::move(v);
    }
    // A Facebook friend of the signed-in user.
    bool isFacebookFriend() const { return isFacebookFriend_; }
    void setIsFacebookFriend(bool v) { isFacebookFriend_ = v; }
    // A favourite of the signed-in user.
    bool isFavourited() const { return isFavourited_; }
    void setIsFavourited(bool v) { isFavourited_ = v; }
    // How many users have this user as favourite.
    std::int32_t numFavourited() const { return numFavourited_; }
    void setNumFavourited(std::int32_t v) { numFavourited_ = v; }
    // Mutual Facebook friends with the signed-in user.
    std::int32_t numMutualFriends() const { return numMutualFriends_; }
    void setNumMutualFriends(std::int32_t v) { numMutualFriends_ = v; }
    // Comments in the user's thread.
    std::int32_t numComments() const override { return numComments_; }
    void setNumComments(std::int32_t v) override { numComments_ = v; }
    // Start of the availability window.
    const std::optional<base::WallTime>& timeAvailableFrom() const { return timeAvailableFrom_; }
    void setTimeAvailableFrom(std::optional<base::WallTime> v) { timeAvailableFrom_ = std::move(v); }
    // End of the availability window.
    const std::optional<base::WallTime>& timeAvailableTo() const { return timeAvailableTo_; }
    void setTimeAvailableTo(std::optional<base::WallTime> v) { timeAvailableTo_ = std::move(v); }
    const std::optional<std::string>& profilePictureUrl() const { return profilePictureUrl_; }
    void setProfilePictureUrl(std::optional<std::string> v) { profilePictureUrl_ = std::move(v); }
    // Kilometres from the position of the query.
    float distance() const { return distance_; }
    void setDistance(float v) { distance_ = v; }
    const std::optional<Vehicle>& vehicle() const { return vehicle_; }
    void setVehicle(std::optional<Vehicle> v) { vehicle_ = std::move(v); }

    // "First Last", or whichever of the two is there.
    std::optional<std::string> realName() const;
    bool hasRealName() const;
    std::optional<std::string> realNameOrUsername() const;
    // For a driver available now: the status message and the description
    // with an empty line between them (either alone when the other is empty);
    // for anyone else the description.
    std::optional<std::string> availabilityStatusTextAndOrDescription() const;
    // A home place with both coordinates.
    bool hasLocation() const;
    bool isMale() const;
    bool isFemale() const;

    float getDistance() const override { return distance_; }
    const Person* getPerson() const override { return this; }
    const std::optional<std::string>& getText() const override { return availabilityStatusMessage_; }

    // Field by field; two NaN coordinates count as equal.
    bool operator==(const Person& other) const;

  private:
    std::optional<std::string> pid_;
    std::optional<std::string> username_;
    std::optional<std::string> firstName_;
    std::optional<std::string> lastName_;
    std::optional<std::string> email_;
    std::optional<std::string> phoneNumber_;
    std::optional<std::string> description_;
    std::optional<base::WallTime> dateOfBirth_;
    std::optional<base::WallTime> createdAt_;
    bool isDriver_ = false;
    std::optional<base::WallTime> driversLicenseReceivedAt_;
    std::optional<std::string> locationName_;
    float locationLat_ = 0.0f;
    float locationLon_ = 0.0f;
    float realtimeLocationLat_ = 0.0f;
    float realtimeLocationLon_ = 0.0f;
    std::optional<std::string> gender_;
    bool visibleOnlyToLoggedInUsers_ = false;
    bool isAvailableNow_ = false;
    std::optional<std::string> availabilityStatusMessage_;
    bool isFacebookFriend_ = false;
    bool isFavourited_ = false;
    std::int32_t numFavourited_ = 0;
    std::int32_t numMutualFriends_ = 0;
    std::int32_t numComments_ = 0;
    std::optional<base::WallTime> timeAvailableFrom_;
    std::optional<base::WallTime> timeAvailableTo_;
    std::optional<std::string> profilePictureUrl_;
    float distance_ = 0.0f;
    std::optional<Vehicle> vehicle_;
};

}  // namespace ridenear::app
