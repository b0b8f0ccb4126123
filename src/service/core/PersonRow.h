#pragma once

#include <string>

namespace ridenear::service::core {

// The rows of people as the SQLite schema holds them: the columns every
// reader of a person record selects, and the statements that select them.

// Columns of a person row, in the order of kPersonColumns.
enum Col {
    cId,
    cPid,
    cUsername,
    cFirstName,
    cLastName,
    cEmail,
    cPhone,
    cDescription,
    cDateOfBirth,
    cCreatedAt,
    cIsDriver,
    cLicense,
    cLocationName,
    cLocationLat,
    cLocationLon,
    cRealtimeLat,
    cRealtimeLon,
    cGender,
    cVisibility,
    cStatus,
    cFrom,
    cTo,
    cPicture,
    cAllowEmail,
    cAllowPhone,
    cLanguage,
    cNumFavourited,
    cIsFavourited,
    cFavouritesViewer,
    cVehicleUser,
    cMake,
    cModel,
    cSeats,
    cVehicleDescription,
    cVehiclePicture,
    cNumComments,
    cRecordVersion,
};

// ?1 is the viewer's id (-1 when anonymous: nobody's favourite, and nothing
// to look up).
inline const std::string kPersonColumns =
    "u.id, u.pid, u.username, u.first_name, u.last_name, u.email, u.phone_number, u.description, "
    "u.date_of_birth, u.created_at, u.is_driver, u.drivers_license_received_at, u.location_name, "
    "u.location_lat, "
    "u.location_lon, u.realtime_lat, u.realtime_lon, u.gender, u.visibility, u.status_message, "
    "u.available_from, "
    "u.available_to, u.profile_picture, u.allow_contact_by_email, u.allow_contact_by_phone, u.language_code, "
    "(SELECT COUNT(*) FROM favourites f WHERE f.favourite_id = u.id), "
    "CASE WHEN ?1 >= 0 THEN "
    "EXISTS(SELECT 1 FROM favourites f WHERE f.user_id = ?1 AND f.favourite_id = u.id) ELSE 0 END, "
    "CASE WHEN ?1 >= 0 THEN "
    "EXISTS(SELECT 1 FROM favourites f WHERE f.user_id = u.id AND f.favourite_id = ?1) ELSE 0 END, "
    "v.user_id, v.make, v.model, v.num_seats, v.description, v.picture, u.num_comments, u.record_version ";
inline const std::string kPersonSelect =
    "SELECT " + kPersonColumns + "FROM users u LEFT JOIN vehicles v ON v.user_id = u.id ";
inline const std::string kPersonById = kPersonSelect + "WHERE u.id = ?2";
// The users whose ids are in the JSON array ?2, in no particular order.
inline const std::string kPeopleByIds = "SELECT " + kPersonColumns +
                                        "FROM json_each(?2) AS j CROSS JOIN users u ON u.id = j.value "
                                        "LEFT JOIN vehicles v ON v.user_id = u.id";
inline const std::string kPersonByPid = kPersonSelect + "WHERE u.pid = ?2";

}  // namespace ridenear::service::core
