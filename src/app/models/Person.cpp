/*
 * Maps a person to and from the service's JSON and derives display values from the stored fields.
 * Two key tables share one list of keys: the top-level one lets a null "IsDriver" or "NumComments"
 * fail the read, while the nested one reads it as false or 0. The name, status text and location
 * helpers only read fields and fall back part by part when some are absent. Equality treats two
 * NaN coordinates as equal, so a record with no position still matches its copy.
 */
#include "app/models/Person.h"

#include <cmath>
#include <limits>

#include "app/models/DateTransformer.h"
#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Person>;

namespace {

// Stands for a coordinate the service sent as null, which hasLocation reads as no position; a
// missing key keeps the member's 0.0 instead, which does count as a position.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Plain == is false for two NaNs, so without the second test a person with no position would never
// equal his own copy; 0.0 and -0.0 still compare equal.
bool sameFloat(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Only the text is folded to lower case, so lower must already be lower case: "Male" and "MALE"
// match "male". Absent text or a different length gives false before any letter is compared.
bool equalsIgnoringCase(const std::optional<std::string>& text, std::string_view lower) {
    if (!text || text->size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char c = (*text)[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

const base::JsonMapping<Person>& Person::jsonMapping() {
    static const base::JsonMapping<Person> mapping =
        base::JsonMapping<Person>()
            .field("Pid", &Person::pid_)
            .field("Username", &Person::username_)
            .field("FirstName", &Person::firstName_)
            .field("LastName", &Person::lastName_)
            .field("Email", &Person::email_)
            .field("PhoneNumber", &Person::phoneNumber_)
            .field("Description", &Person::description_)
            .field("DateOfBirth", &Person::dateOfBirth_, DataParser::dateTransformer())
            .field("CreatedAt", &Person::createdAt_, DataParser::dateTransformer())
            .field("IsDriver", &Person::isDriver_)  // null fails the record
            .field("DriversLicenseReceivedAt", &Person::driversLicenseReceivedAt_,
                   DataParser::dateTransformer())
            .field("LocationName", &Person::locationName_)
            .field("LocationLat", &Person::locationLat_, base::nullAs(kNaN))
            .field("LocationLon", &Person::locationLon_, base::nullAs(kNaN))
            .field("RealtimeLocationLat", &Person::realtimeLocationLat_, base::nullAs(kNaN))
            .field("RealtimeLocationLon", &Person::realtimeLocationLon_, base::nullAs(kNaN))
            .field("Gender", &Person::gender_)
            .field("VisibleOnlyToLoggedInUsers", &Person::visibleOnlyToLoggedInUsers_, base::nullAs(false))
            .field("IsAvailableNow", &Person::isAvailableNow_, base::nullAs(false))
            .field("AvailabilityStatusMessage", &Person::availabilityStatusMessage_)
            .field("IsFacebookFriend", &Person::isFacebookFriend_, base::nullAs(false))
            .field("IsFavourited", &Person::isFavourited_, base::nullAs(false))
            .field("NumFavourited", &Person::numFavourited_, base::nullAs(0))
            .field("NumMutualFriends", &Person::numMutualFriends_, base::nullAs(0))
            .field("NumComments", &Person::numComments_)  // null fails the record
            .field("TimeAvailableFrom", &Person::timeAvailableFrom_, DataParser::dateTransformer())
            .field("TimeAvailableTo", &Person::timeAvailableTo_, DataParser::dateTransformer())
            .field("ProfilePictureUrl", &Person::profilePictureUrl_)
            .field("Distance", &Person::distance_, base::nullAs(0.0f))
            .field("Vehicle", &Person::vehicle_, base::nested(Vehicle::jsonMapping()));
    return mapping;
}

// Copies the whole top-level table, then adds the two keys again with a null default; these later
// entries take the place of the copied ones, so every other key reads alike in both tables.
const base::JsonMapping<Person>& Person::nestedMapping() {
    static const base::JsonMapping<Person> mapping =
        base::JsonMapping<Person>(jsonMapping())
            .field("IsDriver", &Person::isDriver_, base::nullAs(false))
            .field("NumComments", &Person::numComments_, base::nullAs(0));
    return mapping;
}

// With "Ann" and "Lee" this gives "Ann Lee", with only "Lee" it gives "Lee", and with neither it
// is absent. An empty first name still counts as present and yields " Lee".
std::optional<std::string> Person::realName() const {
    if (firstName_ && lastName_) {
        return *firstName_ + " " + *lastName_;
    }
    return firstName_ ? firstName_ : lastName_;
}

bool Person::hasRealName() const {
    return firstName_.has_value() || lastName_.has_value();
}

// hasRealName is true when either part is present, so the username is used only when both name
// parts are absent.
std::optional<std::string> Person::realNameOrUsername() const {
    return hasRealName() ? realName() : username_;
}

// With the driver available, message "On my way" and description "Quiet car", the result is "On my
// way\n\nQuiet car"; an empty or absent message, or a driver not available now, gives the
// description, which may itself be absent.
std::optional<std::string> Person::availabilityStatusTextAndOrDescription() const {
    if (!isAvailableNow_ || !availabilityStatusMessage_ || availabilityStatusMessage_->empty()) {
        return description_;
    }
    if (description_ && !description_->empty()) {
        return *availabilityStatusMessage_ + "\n\n" + *description_;
    }
    return availabilityStatusMessage_;
}

bool Person::hasLocation() const {
    return locationName_.has_value() && !std::isnan(locationLat_) && !std::isnan(locationLon_);
}

bool Person::isMale() const {
    return equalsIgnoringCase(gender_, "male");
}

bool Person::isFemale() const {
    return equalsIgnoringCase(gender_, "female");
}

bool Person::operator==(const Person& other) const {
    return pid_ == other.pid_ && username_ == other.username_ && firstName_ == other.firstName_ &&
           lastName_ == other.lastName_ && email_ == other.email_ && phoneNumber_ == other.phoneNumber_ &&
           description_ == other.description_ && dateOfBirth_ == other.dateOfBirth_ &&
           createdAt_ == other.createdAt_ && isDriver_ == other.isDriver_ &&
           driversLicenseReceivedAt_ == other.driversLicenseReceivedAt_ &&
           locationName_ == other.locationName_ && sameFloat(locationLat_, other.locationLat_) &&
           sameFloat(locationLon_, other.locationLon_) &&
           sameFloat(realtimeLocationLat_, other.realtimeLocationLat_) &&
           sameFloat(realtimeLocationLon_, other.realtimeLocationLon_) && gender_ == other.gender_ &&
           visibleOnlyToLoggedInUsers_ == other.visibleOnlyToLoggedInUsers_ &&
           isAvailableNow_ == other.isAvailableNow_ &&
           availabilityStatusMessage_ == other.availabilityStatusMessage_ &&
           isFacebookFriend_ == other.isFacebookFriend_ && isFavourited_ == other.isFavourited_ &&
           numFavourited_ == other.numFavourited_ && numMutualFriends_ == other.numMutualFriends_ &&
           numComments_ == other.numComments_ && timeAvailableFrom_ == other.timeAvailableFrom_ &&
           timeAvailableTo_ == other.timeAvailableTo_ && profilePictureUrl_ == other.profilePictureUrl_ &&
           sameFloat(distance_, other.distance_) && vehicle_ == other.vehicle_;
}

}  // namespace ridenear::app
