/*
 * Loads users and shoutouts in bulk through the unit of work's connection. addUser fills every
 * column of users at once, including the password hash, positions and availability, and both
 * methods return the new row's id. A unique clash is not caught here, so PgError reaches the
 * caller.
 */
#include "service/storage/PgStorage.h"

namespace ridenear::service::storage {

// count(*) always yields one row, so row 0 exists even when the table is empty.
std::int64_t PgSeeding::userCount() {
    return c_.exec("SELECT count(*) FROM users").integer(0, 0);
}

// Placeholders $1 to $28 match the column list in order, and so do the braced values. Adding a
// column means changing all three together.
std::int64_t PgSeeding::addUser(const NewUser& u) {
    return c_
        .exec(
            "INSERT INTO users (pid, username, password_hash, first_name, last_name, email, phone_number, "
            "description, date_of_birth, created_at, is_driver, drivers_license_received_at, location_name, "
            "location_lat, location_lon, realtime_lat, realtime_lon, realtime_at, gender, visibility, "
            "status_message, available_from, available_to, profile_picture, language_code, currency, "
            "allow_contact_by_email, allow_contact_by_phone) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, "
            "$20, "
            "$21, $22, $23, $24, $25, $26, $27, $28) RETURNING id",
            {u.pid,
             u.username,
             u.passwordHash,
             u.firstName,
             u.lastName,
             u.email,
             u.phoneNumber,
             u.description,
             u.dateOfBirth,
             u.createdAt,
             u.isDriver,
             u.driversLicenseReceivedAt,
             u.locationName,
             u.locationLat,
             u.locationLon,
             u.realtimeLat,
             u.realtimeLon,
             u.realtimeAt,
             u.gender,
             u.visibility,
             u.statusMessage,
             u.availableFrom,
             u.availableTo,
             u.profilePicture,
             u.languageCode,
             u.currency,
             u.allowContactByEmail,
             u.allowContactByPhone})
        .integer(0, 0);
}

// Unlike PgShoutouts::add, this also sets kind, picture_url and navigation_url from the shoutout.
std::int64_t PgSeeding::addShoutout(const Shoutout& sh) {
    // Its position for the search comes with the row (a generated column).
    return c_
        .exec(
            "INSERT INTO shoutouts (pid, user_id, description, location_name, lat, lon, created_at, kind, "
            "picture_url, navigation_url) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id",
            {sh.pid, sh.userId, sh.description, sh.locationName, sh.lat, sh.lon, sh.createdAt, sh.kind,
             sh.picture, sh.navigationUrl})
        .integer(0, 0);
}

}  // namespace ridenear::service::storage
