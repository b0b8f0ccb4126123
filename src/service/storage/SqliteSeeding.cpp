/*
 * Writes seed rows straight into the users and shoutouts tables over the shared connection c_, and
 * reports how many users exist. Each add method binds every field to its numbered placeholder,
 * runs the insert and returns the new row id from lastInsertId, which is read right after the
 * insert on the same connection.
 */
#include "service/storage/SqliteStorage.h"

namespace ridenear::service::storage {

std::int64_t SqliteSeeding::userCount() {
    auto s = c_.prepare("SELECT COUNT(*) FROM users");
    s.step();
    // COUNT(*) always yields exactly one row, so the result of step is not checked.
    return s.integer(0);
}

// Placeholder ?N takes bind index N, so a column added to the list needs a matching placeholder
// and bind; the three booleans are stored as integers 0 or 1.
std::int64_t SqliteSeeding::addUser(const NewUser& u) {
    auto s = c_.prepare(
        "INSERT INTO users (pid, username, password_hash, first_name, last_name, email, phone_number, "
        "description, date_of_birth, created_at, is_driver, drivers_license_received_at, location_name, "
        "location_lat, location_lon, realtime_lat, realtime_lon, realtime_at, gender, visibility, status_message, "
        "available_from, available_to, profile_picture, language_code, currency, allow_contact_by_email, "
        "allow_contact_by_phone) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, "
        "?22, ?23, ?24, ?25, ?26, ?27, ?28)");
    s.bind(1, u.pid).bind(2, u.username).bind(3, u.passwordHash).bind(4, u.firstName);
    s.bind(5, u.lastName).bind(6, u.email).bind(7, u.phoneNumber).bind(8, u.description);
    s.bind(9, u.dateOfBirth).bind(10, u.createdAt).bind(11, static_cast<std::int64_t>(u.isDriver));
    s.bind(12, u.driversLicenseReceivedAt).bind(13, u.locationName).bind(14, u.locationLat);
    s.bind(15, u.locationLon).bind(16, u.realtimeLat).bind(17, u.realtimeLon).bind(18, u.realtimeAt);
    s.bind(19, u.gender).bind(20, u.visibility).bind(21, u.statusMessage).bind(22, u.availableFrom);
    s.bind(23, u.availableTo).bind(24, u.profilePicture).bind(25, u.languageCode).bind(26, u.currency);
    s.bind(27, static_cast<std::int64_t>(u.allowContactByEmail));
    s.bind(28, static_cast<std::int64_t>(u.allowContactByPhone));
    s.run();
    return c_.lastInsertId();
}

std::int64_t SqliteSeeding::addShoutout(const Shoutout& sh) {
    c_.prepare(
          "INSERT INTO shoutouts (pid, user_id, description, location_name, lat, lon, created_at, kind, "
          "picture_url, navigation_url) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .bind(1, sh.pid)
        .bind(2, sh.userId)
        .bind(3, sh.description)
        .bind(4, sh.locationName)
        .bind(5, sh.lat)
        .bind(6, sh.lon)
        .bind(7, sh.createdAt)
        .bind(8, sh.kind)
        .bind(9, sh.picture)
        .bind(10, sh.navigationUrl)
        .run();
    const std::int64_t id = c_.lastInsertId();
    // The point is stored as a box whose min and max are equal (lat twice, lon twice), so the
    // box-overlap query in SqliteShoutouts::search finds it like any other entry.
    c_.prepare("INSERT INTO shoutout_index VALUES (?1, ?2, ?2, ?3, ?3)").bind(1, id).bind(2, sh.lat).bind(3, sh.lon).run();
    return id;
}

}  // namespace ridenear::service::storage
