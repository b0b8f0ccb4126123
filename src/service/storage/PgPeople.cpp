/*
 * People storage on PostgreSQL: profiles, vehicles, favourites, push-device lookups, area counts
 * and links to social accounts, each method one or a few bound statements on the unit of work's
 * connection c_. Every person read selects RIDENEAR_PG_PERSON_COLUMNS with the viewer's id as $1
 * and hands each row to the caller's visitor through PgRow, which reads NULL as 0 or empty.
 * Inserts and updates that can hit a unique username run inside c_.guarded, so a clash is turned
 * into UsernameTaken and the rest of the unit of work can go on.
 */
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <variant>

#include "service/Geo.h"
#include "service/storage/PgStorage.h"

namespace ridenear::service::storage {

namespace {

// The statement that sets each field: fixed texts of this program (values
// are bound).
const char* updateOf(ProfileField field) {
    // Every case returns. A value outside the enum leaves the switch and reaches the throw below.
    switch (field) {
        case ProfileField::Username:
            return "UPDATE users SET username = $1 WHERE id = $2";
        case ProfileField::FirstName:
            return "UPDATE users SET first_name = $1 WHERE id = $2";
        case ProfileField::LastName:
            return "UPDATE users SET last_name = $1 WHERE id = $2";
        case ProfileField::Description:
            return "UPDATE users SET description = $1 WHERE id = $2";
        case ProfileField::Email:
            return "UPDATE users SET email = $1 WHERE id = $2";
        case ProfileField::PhoneNumber:
            return "UPDATE users SET phone_number = $1 WHERE id = $2";
        case ProfileField::Gender:
            return "UPDATE users SET gender = $1 WHERE id = $2";
        case ProfileField::DateOfBirth:
            return "UPDATE users SET date_of_birth = $1 WHERE id = $2";
        case ProfileField::DriversLicenseReceivedAt:
            return "UPDATE users SET drivers_license_received_at = $1 WHERE id = $2";
        case ProfileField::LocationName:
            return "UPDATE users SET location_name = $1 WHERE id = $2";
        case ProfileField::LocationLat:
            return "UPDATE users SET location_lat = $1 WHERE id = $2";
        case ProfileField::LocationLon:
            return "UPDATE users SET location_lon = $1 WHERE id = $2";
        case ProfileField::IsDriver:
            return "UPDATE users SET is_driver = $1 WHERE id = $2";
        case ProfileField::AllowContactByEmail:
            return "UPDATE users SET allow_contact_by_email = $1 WHERE id = $2";
        case ProfileField::AllowContactByPhone:
            return "UPDATE users SET allow_contact_by_phone = $1 WHERE id = $2";
        case ProfileField::Visibility:
            return "UPDATE users SET visibility = $1 WHERE id = $2";
        case ProfileField::Currency:
            return "UPDATE users SET currency = $1 WHERE id = $2";
        case ProfileField::ProfilePicture:
            return "UPDATE users SET profile_picture = $1 WHERE id = $2";
        case ProfileField::StatusMessage:
            return "UPDATE users SET status_message = $1 WHERE id = $2";
    }
    throw std::invalid_argument("unknown profile field");
}

// Turns the variant into a bound parameter. std::monostate becomes SQL NULL and every other
// alternative is bound as it is, so a caller clears a field by passing monostate.
PgParam paramOf(const FieldValue& value) {
    return std::visit(
        [](const auto& v) -> PgParam {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return PgParam(std::nullopt);
            else
                return PgParam(v);
        },
        value);
}

// An empty string is stored as NULL, and nullopt stays nullopt, which updateVehicle reads as
// "leave unchanged". Example: "" becomes NULL and "Golf" is kept.
std::optional<std::string> orNull(const std::optional<std::string>& v) {
    return v && v->empty() ? std::nullopt : v;
}

// Clamps the limit to the int64 range, so SIZE_MAX binds as the largest bigint rather than as a
// negative number.
std::int64_t asLimit(std::size_t limit) {
    return static_cast<std::int64_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max()));
}

// The columns of core::Col, in its order; $1 is the viewer's id (-1 when
// nobody is signed in). Flags come as 0 or 1, as the person writers read
// them.
#define RIDENEAR_PG_PERSON_COLUMNS                                                                           \
    "u.id, u.pid, u.username, u.first_name, u.last_name, u.email, u.phone_number, u.description, "           \
    "u.date_of_birth, u.created_at, u.is_driver::int, u.drivers_license_received_at, u.location_name, "      \
    "u.location_lat, u.location_lon, u.realtime_lat, u.realtime_lon, u.gender, u.visibility, "               \
    "u.status_message, u.available_from, u.available_to, u.profile_picture, u.allow_contact_by_email::int, " \
    "u.allow_contact_by_phone::int, u.language_code, "                                                       \
    "(SELECT count(*) FROM favourites f WHERE f.favourite_id = u.id), "                                      \
    "($1::bigint >= 0 AND EXISTS(SELECT 1 FROM favourites f WHERE f.user_id = $1::bigint "                   \
    "AND f.favourite_id = u.id))::int, "                                                                     \
    "($1::bigint >= 0 AND EXISTS(SELECT 1 FROM favourites f WHERE f.user_id = u.id "                         \
    "AND f.favourite_id = $1::bigint))::int, "                                                               \
    "v.user_id, v.make, v.model, v.num_seats, v.description, v.picture, u.num_comments, u.record_version "
// A LEFT JOIN, so a user without a vehicle still comes back, with the v.* columns NULL. PgRow
// reads those as 0 or empty, and isNull still tells them apart.
#define RIDENEAR_PG_PERSON_FROM "FROM users u LEFT JOIN vehicles v ON v.user_id = u.id "

// A row of a result as the person writers read it: NULL reads as 0 or
// empty, as a SQLite statement's does.
class PgRow final : public Row {
  public:
    // Holds a reference to the result, so a PgRow is usable only while that result lives. Here
    // that means only during the visitor call.
    PgRow(const PgResult& r, int row) : r_(r), row_(row) {}
    bool isNull(int column) const override { return r_.isNull(row_, column); }
    // A NULL column gives 0 without reading the result's value.
    std::int64_t integer(int column) const override { return isNull(column) ? 0 : r_.integer(row_, column); }
    double real(int column) const override { return isNull(column) ? 0 : r_.real(row_, column); }
    // Returns an empty view for NULL. Otherwise the view points into r_, so it lasts only as long
    // as the result.
    std::string_view textView(int column) const override {
        return isNull(column) ? std::string_view() : r_.textView(row_, column);
    }

  private:
    const PgResult& r_;
    int row_;
};

}  // namespace

// $1 is the viewer, used for the favourite flags, and $2 is the person. Returns false when no user
// has that id; the visitor is then never called.
bool PgPeople::personById(std::int64_t id, std::int64_t viewerId, const RowVisitor& each) {
    auto r = c_.exec("SELECT " RIDENEAR_PG_PERSON_COLUMNS RIDENEAR_PG_PERSON_FROM "WHERE u.id = $2",
                     {viewerId, id});
    if (r.empty())
        return false;
    each(PgRow(r, 0));
    return true;
}

bool PgPeople::personByPid(const std::string& pid, std::int64_t viewerId, const RowVisitor& each) {
    auto r = c_.exec("SELECT " RIDENEAR_PG_PERSON_COLUMNS RIDENEAR_PG_PERSON_FROM "WHERE u.pid = $2",
                     {viewerId, pid});
    if (r.empty())
        return false;
    each(PgRow(r, 0));
    return true;
}

// Rows come in the server's order, not in the order of ids. An id given twice still matches its
// user once, and an unknown id gives no row.
void PgPeople::personsByIds(const std::vector<std::int64_t>& ids, std::int64_t viewerId,
                            const RowVisitor& each) {
    // Needed before building the list: with no ids the string would be just "{", list.back() would
    // overwrite that brace, and "}" is no array.
    if (ids.empty())
        return;
    // The ids are numbers written here, bound as one array.
    std::string list = "{";
    // Each id is followed by a comma, and the last comma becomes the closing brace. Example: ids 7
    // and 12 give "{7,12,", then "{7,12}".
    for (std::int64_t id : ids) {
        list += std::to_string(id);
        list += ',';
    }
    list.back() = '}';
    auto r =
        c_.exec("SELECT " RIDENEAR_PG_PERSON_COLUMNS RIDENEAR_PG_PERSON_FROM "WHERE u.id = ANY($2::bigint[])",
                {viewerId, list});
    for (int i = 0; i < r.rows(); ++i)
        each(PgRow(r, i));
}

std::optional<std::string> PgPeople::usernameOf(std::int64_t userId) {
    auto r = c_.exec("SELECT username FROM users WHERE id = $1", {userId});
    if (r.empty())
        return std::nullopt;
    return r.text(0, 0);
}

std::optional<std::int64_t> PgPeople::idByPid(const std::string& pid) {
    auto r = c_.exec("SELECT id FROM users WHERE pid = $1", {pid});
    if (r.empty())
        return std::nullopt;
    return r.integer(0, 0);
}

// Only Username runs in a savepoint. The other fields are updated directly, so an error from one
// of them reaches the caller straight from the statement.
void PgPeople::set(std::int64_t userId, ProfileField field, const FieldValue& value) {
    if (field != ProfileField::Username) {
        c_.exec(updateOf(field), {paramOf(value), userId});
        return;
    }
    try {
        // In a savepoint, so that a taken name leaves the unit of work usable.
        c_.guarded([&] { c_.exec(updateOf(field), {paramOf(value), userId}); });
    } catch (const PgError& e) {
        // Only a clash on the users_username constraint becomes UsernameTaken. Any other error is
        // rethrown unchanged.
        if (e.isUniqueViolation() && e.constraint() == "users_username")
            throw UsernameTaken("The username is taken.");
        throw;
    }
}

// A window has both ends or none. A row with either end NULL reads as no window, and so does an
// unknown user.
Availability PgPeople::availability(std::int64_t userId) {
    auto r = c_.exec("SELECT available_from, available_to FROM users WHERE id = $1", {userId});
    if (r.empty() || r.isNull(0, 0) || r.isNull(0, 1))
        return {};
    return {r.integer(0, 0), r.integer(0, 1)};
}

// Setting a full window also marks the user a driver, while clearing it leaves is_driver as it
// was. A window with only one end given clears both ends.
void PgPeople::setAvailability(std::int64_t userId, const Availability& window) {
    if (window.from && window.to) {
        c_.exec("UPDATE users SET is_driver = true, available_from = $1, available_to = $2 WHERE id = $3",
                {*window.from, *window.to, userId});
    } else {
        c_.exec("UPDATE users SET available_from = NULL, available_to = NULL WHERE id = $1", {userId});
    }
}

// listeners and countArea prefer these realtime coordinates over the home location through
// COALESCE.
void PgPeople::setRealtimePosition(std::int64_t userId, double lat, double lon, std::int64_t at) {
    c_.exec("UPDATE users SET realtime_lat = $1, realtime_lon = $2, realtime_at = $3 WHERE id = $4",
            {lat, lon, at, userId});
}

// Makes sure a vehicle row exists first, so each update below has a row to change. A field is
// written only when the change carries it, and an empty text clears it to NULL.
void PgPeople::updateVehicle(std::int64_t userId, const VehicleChange& change) {
    c_.exec("INSERT INTO vehicles (user_id) VALUES ($1) ON CONFLICT (user_id) DO NOTHING", {userId});
    auto setText = [&](const char* sql, const std::optional<std::string>& value) {
        if (value)
            c_.exec(sql, {orNull(value), userId});
    };
    setText("UPDATE vehicles SET make = $1 WHERE user_id = $2", change.make);
    // Seats bypass orNull: any value given is stored as it is, 0 included.
    if (change.numSeats)
        c_.exec("UPDATE vehicles SET num_seats = $1 WHERE user_id = $2", {*change.numSeats, userId});
    setText("UPDATE vehicles SET model = $1 WHERE user_id = $2", change.model);
    setText("UPDATE vehicles SET description = $1 WHERE user_id = $2", change.description);
    setText("UPDATE vehicles SET picture = $1 WHERE user_id = $2", change.picture);
}

// Adding a favourite that already exists does nothing, so the call can be repeated.
void PgPeople::addFavourite(std::int64_t userId, std::int64_t favourite, std::int64_t at) {
    c_.exec(
        "INSERT INTO favourites (user_id, favourite_id, created_at) VALUES ($1, $2, $3) "
        "ON CONFLICT (user_id, favourite_id) DO NOTHING",
        {userId, favourite, at});
}

void PgPeople::removeFavourite(std::int64_t userId, std::int64_t favourite) {
    c_.exec("DELETE FROM favourites WHERE user_id = $1 AND favourite_id = $2", {userId, favourite});
}

// Returns the devices of every user who has userId among their favourites, one entry per device,
// so a fan with two devices appears twice.
std::vector<DeviceOfUser> PgPeople::devicesOfFans(std::int64_t userId) {
    auto r = c_.exec(
        "SELECT d.token, d.user_id FROM favourites f JOIN push_devices d ON d.user_id = f.user_id "
        "WHERE f.favourite_id = $1",
        {userId});
    std::vector<DeviceOfUser> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.text(i, 0), r.integer(i, 1)});
    return out;
}

// Users other than except who have at least one push device. Each comes with its realtime
// position, or else its home one, and a coordinate is nullopt when both are NULL. There is no
// ORDER BY, so the server chooses which users the limit keeps.
std::vector<Listener> PgPeople::listeners(std::int64_t except, std::size_t limit) {
    auto r = c_.exec(
        "SELECT u.id, COALESCE(u.realtime_lat, u.location_lat), COALESCE(u.realtime_lon, u.location_lon) "
        "FROM users u WHERE u.id <> $1 AND EXISTS (SELECT 1 FROM push_devices d WHERE d.user_id = u.id) "
        "LIMIT $2",
        {except, asLimit(limit)});
    std::vector<Listener> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.integer(i, 0), r.optReal(i, 1), r.optReal(i, 2)});
    return out;
}

// The radius is widened by 0.1% plus 10 m for ST_DWithin; for example, 5 km asks for 5 * 1000 *
// 1.001 + 10 = 5015 m. $4 is now, compared against each user's window.
AreaCounts PgPeople::countArea(double lat, double lon, double radiusKm, std::int64_t now,
                               std::int64_t newSince) {
    // A circle a little larger than asked for the index; the exact cut is
    // made here, on the ellipsoid, as on SQLite.
    auto r = c_.exec(
        "SELECT COALESCE(realtime_lat, location_lat), COALESCE(realtime_lon, location_lon), created_at, "
        "is_driver, available_from <= $4::bigint AND $4::bigint < available_to FROM users "
        "WHERE ST_DWithin(position, ST_SetSRID(ST_MakePoint($2, $1), 4326)::geography, $3)",
        {lat, lon, radiusKm * 1000.0 * 1.001 + 10.0, now});
    AreaCounts counts;
    for (int i = 0; i < r.rows(); ++i) {
        // Skips rows that passed the widened circle but lie beyond radiusKm by distanceKm, so the
        // counts use the exact radius.
        if (distanceKm(lat, lon, r.real(i, 0), r.real(i, 1)) > radiusKm)
            continue;
        ++counts.users;
        // Strictly after newSince: a user created exactly at newSince is not new.
        if (r.integer(i, 2) > newSince)
            ++counts.newUsers;
        // A driver counts as inactive when now is outside the window. The same holds when there is
        // no window, because the comparison is then NULL and value_or(false) makes it false.
        if (r.boolean(i, 3) && !r.optBoolean(i, 4).value_or(false))
            ++counts.inactiveDrivers;
    }
    return counts;
}

// Returns the user linked to the social account, or nullopt when no user is linked to it.
std::optional<std::int64_t> PgPeople::linkedUser(std::int64_t accountId) {
    auto r = c_.exec("SELECT user_id FROM social_links WHERE account_id = $1", {accountId});
    if (r.empty())
        return std::nullopt;
    return r.integer(0, 0);
}

bool PgPeople::isLinked(std::int64_t userId) {
    return !c_.exec("SELECT 1 FROM social_links WHERE user_id = $1", {userId}).empty();
}

// Upsert on user_id, so a user holds one link, and linking again replaces the account and the
// time.
void PgPeople::link(std::int64_t userId, std::int64_t accountId, std::int64_t at) {
    c_.exec(
        "INSERT INTO social_links (user_id, account_id, linked_at) VALUES ($1, $2, $3) "
        "ON CONFLICT (user_id) DO UPDATE SET account_id = excluded.account_id, linked_at = "
        "excluded.linked_at",
        {userId, accountId, at});
}

std::int64_t PgPeople::addSocialUser(const std::string& pid, const std::string& username,
                                     const std::optional<std::string>& firstName,
                                     const std::optional<std::string>& lastName,
                                     const std::optional<std::string>& email, std::int64_t createdAt) {
    try {
        return c_.guarded([&] {
            return c_
                .exec(
                    "INSERT INTO users (pid, username, first_name, last_name, email, created_at) "
                    "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
                    {pid, username, firstName, lastName, email, createdAt})
                .integer(0, 0);
        });
    } catch (const PgError& e) {
        // Every unique violation is reported as UsernameTaken here, not only one on users_username
        // as in set.
        if (e.isUniqueViolation())
            throw UsernameTaken("The username " + username + " is taken.");
        throw;
    }
}

}  // namespace ridenear::service::storage
