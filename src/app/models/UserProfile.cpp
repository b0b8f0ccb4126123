/*
 * Maps the profile's JSON keys on top of Person's, and compares two profiles field by field with
 * the Person part included.
 */
#include "app/models/UserProfile.h"

#include "app/models/ModelMapping.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<UserProfile, Person>;

const base::JsonMapping<UserProfile>& UserProfile::jsonMapping() {
    // Person's keys come first through inherit, then the profile's own five; Language is read and
    // written through Language's own table via base::nested.
    static const base::JsonMapping<UserProfile> mapping =
        base::JsonMapping<UserProfile>()
            .inherit(Person::jsonMapping())
            .field("Language", &UserProfile::language_, base::nested(Language::jsonMapping()))
            .field("Visibility", &UserProfile::visibility_)
            .field("IsConnectedToFacebook", &UserProfile::isConnectedToFacebook_, base::nullAs(false))
            .field("AllowContactByEmail", &UserProfile::allowContactByEmail_, base::nullAs(false))
            .field("AllowContactByPhone", &UserProfile::allowContactByPhone_, base::nullAs(false));
    return mapping;
}

bool UserProfile::operator==(const UserProfile& other) const {
    // The Person part is compared with Person's own operator==; each optional member is equal when
    // both are empty or both hold equal values.
    return static_cast<const Person&>(*this) == static_cast<const Person&>(other) &&
           language_ == other.language_ && visibility_ == other.visibility_ &&
           isConnectedToFacebook_ == other.isConnectedToFacebook_ &&
           allowContactByEmail_ == other.allowContactByEmail_ &&
           allowContactByPhone_ == other.allowContactByPhone_;
}

}  // namespace ridenear::app
