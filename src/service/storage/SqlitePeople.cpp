/*
 * Reads and changes users' profiles, availability, live positions, vehicles, favourites, push
 * devices and social-account links in SQLite. Person reads run the shared queries of core and hand
 * each matching row to the caller's visitor instead of building objects here. Profile updates take
 * their SQL from a fixed column name per field and bind every value, and a username clash comes
 * out as UsernameTaken. countArea reruns one prepared statement for each search box and filters
 * the rows by exact distance.
 */
#include "service/storage/SqliteStorage.h"

#include "service/Geo.h"
#include "service/core/PersonRow.h"

namespace ridenear::service::storage {

namespace {

// The column of each field: fixed texts of this program (values are bound).
const char* columnOf(ProfileField field) {
    switch (field) {
    case ProfileField::Username: return "username";
    case ProfileField::FirstName: return "first_name";
    case ProfileField::LastName: return "last_name";
    case ProfileField::Description: return "description";
    case ProfileField::Email: return "email";
    case ProfileField::PhoneNumber: return "phone_number";
    case ProfileField::Gender: return "gender";
    case ProfileField::DateOfBirth: return "date_of_birth";
    case ProfileField::DriversLicenseReceivedAt: return "drivers_license_received_at";
    case ProfileField::LocationName: return "location_name";
    case ProfileField::LocationLat: return "location_lat";
    case ProfileField::LocationLon: return "location_lon";
    case ProfileField::IsDriver: return "is_driver";
    case ProfileField::AllowContactByEmail: return "allow_contact_by_email";
    case ProfileField::AllowContactByPhone: return "allow_contact_by_phone";
    case ProfileField::Visibility: return "visibility";
    case ProfileField::Currency: return "currency";
    case ProfileField::ProfilePicture: return "profile_picture";
    case ProfileField::StatusMessage: return "status_message";
    }
    // Reached only for a value outside the listed enumerators, since every case returns.
    throw std::invalid_argument("unknown profile field");
}

std::optional<std::string> orNull(const std::optional<std::string>& v) {
    // Turns an empty text into nullopt, so updateVehicle binds an absent value rather than "" for
    // that column.
    return v && v->empty() ? std::nullopt : v;
}

}  // namespace

bool SqlitePeople::personById(std::int64_t id, std::int64_t viewerId, const RowVisitor& each) {
    // The viewer is bound as ?1 and the person as ?2 of the shared query. Only the first row goes
    // to the visitor, and false means no row matched.
    auto s = c_.prepare(core::kPersonById);
    s.bind(1, viewerId).bind(2, id);
    if (!s.step())
        return false;
    each(s);
    return true;
}

bool SqlitePeople::personByPid(const std::string& pid, std::int64_t viewerId, const RowVisitor& each) {
    auto s = c_.prepare(core::kPersonByPid);
    s.bind(1, viewerId).bind(2, pid);
    if (!s.step())
        return false;
    each(s);
    return true;
}

void SqlitePeople::personsByIds(const std::vector<std::int64_t>& ids, std::int64_t viewerId,
                                const RowVisitor& each) {
    if (ids.empty())
        return;
    // The ids are numbers written here, bound as one JSON array.
    std::string list = "[";
    for (std::int64_t id : ids) {
        list += std::to_string(id);
        list += ',';
    }
    // This replaces the trailing comma, so ids 4 and 9 give "[4,9," and then "[4,9]". The empty
    // check above keeps a lone "[" from turning into "]".
    list.back() = ']';
    auto s = c_.prepare(core::kPeopleByIds);
    s.bind(1, viewerId).bind(2, list);
    while (s.step())
        each(s);
}

std::optional<std::int64_t> SqlitePeople::idByPid(const std::string& pid) {
    auto s = c_.prepare("SELECT id FROM users WHERE pid = ?1");
    s.bind(1, pid);
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

std::optional<std::string> SqlitePeople::usernameOf(std::int64_t userId) {
    auto s = c_.prepare("SELECT username FROM users WHERE id = ?1");
    s.bind(1, userId);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

void SqlitePeople::set(std::int64_t userId, ProfileField field, const FieldValue& value) {
    // Only columnOf's fixed names enter the SQL text; the value is always parameter ?1.
    auto s = c_.prepare(std::string("UPDATE users SET ") + columnOf(field) + " = ?1 WHERE id = ?2");
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // monostate binds NULL and bool is stored as 0 or 1; every other alternative is bound
            // as it is.
            if constexpr (std::is_same_v<T, std::monostate>)
                s.bindNull(1);
            else if constexpr (std::is_same_v<T, bool>)
                s.bind(1, static_cast<std::int64_t>(v));
            else
                s.bind(1, v);
        },
        value);
    s.bind(2, userId);
    try {
        s.run();
    } catch (const DatabaseError& e) {
        // A constraint failure becomes UsernameTaken only while the username is being set; other
        // fields and other errors are rethrown unchanged.
        if (e.isConstraint() && field == ProfileField::Username)
            throw UsernameTaken("The username is taken.");
        throw;
    }
}

Availability SqlitePeople::availability(std::int64_t userId) {
    auto s = c_.prepare("SELECT available_from, available_to FROM users WHERE id = ?1");
    s.bind(1, userId);
    // No user, or a NULL in either bound, gives an empty Availability.
    if (!s.step() || s.isNull(0) || s.isNull(1))
        return {};
    return {s.integer(0), s.integer(1)};
}

void SqlitePeople::setAvailability(std::int64_t userId, const Availability& window) {
    // Setting both bounds also marks the user as a driver. If either bound is missing, both are
    // cleared and is_driver is left as it was.
    if (window.from && window.to) {
        c_.prepare("UPDATE users SET is_driver = 1, available_from = ?1, available_to = ?2 WHERE id = ?3")
            .bind(1, *window.from)
            .bind(2, *window.to)
            .bind(3, userId)
            .run();
    } else {
        c_.prepare("UPDATE users SET available_from = NULL, available_to = NULL WHERE id = ?1")
            .bind(1, userId)
            .run();
    }
}

void SqlitePeople::setRealtimePosition(std::int64_t userId, double lat, double lon, std::int64_t at) {
    c_.prepare("UPDATE users SET realtime_lat = ?1, realtime_lon = ?2, realtime_at = ?3 WHERE id = ?4")
        .bind(1, lat)
        .bind(2, lon)
        .bind(3, at)
        .bind(4, userId)
        .run();
}

void SqlitePeople::updateVehicle(std::int64_t userId, const VehicleChange& change) {
    // This makes sure a vehicles row exists so the updates below have one to change; an existing
    // row is left alone.
    c_.prepare("INSERT OR IGNORE INTO vehicles (user_id) VALUES (?1)").bind(1, userId).run();
    // Each text field is written only when present, and an empty text goes through orNull first.
    auto setText = [&](const char* sql, const std::optional<std::string>& value) {
        if (value)
            c_.prepare(sql).bind(1, orNull(value)).bind(2, userId).run();
    };
    setText("UPDATE vehicles SET make = ?1 WHERE user_id = ?2", change.make);
    if (change.numSeats) {
        c_.prepare("UPDATE vehicles SET num_seats = ?1 WHERE user_id = ?2")
            .bind(1, *change.numSeats)
            .bind(2, userId)
            .run();
    }
    setText("UPDATE vehicles SET model = ?1 WHERE user_id = ?2", change.model);
    setText("UPDATE vehicles SET description = ?1 WHERE user_id = ?2", change.description);
    setText("UPDATE vehicles SET picture = ?1 WHERE user_id = ?2", change.picture);
}

void SqlitePeople::addFavourite(std::int64_t userId, std::int64_t favourite, std::int64_t at) {
    c_.prepare("INSERT OR IGNORE INTO favourites (user_id, favourite_id, created_at) VALUES (?1, ?2, ?3)")
        .bind(1, userId)
        .bind(2, favourite)
        .bind(3, at)
        .run();
}

void SqlitePeople::removeFavourite(std::int64_t userId, std::int64_t favourite) {
    c_.prepare("DELETE FROM favourites WHERE user_id = ?1 AND favourite_id = ?2")
        .bind(1, userId)
        .bind(2, favourite)
        .run();
}

std::vector<DeviceOfUser> SqlitePeople::devicesOfFans(std::int64_t userId) {
    // There is one entry per push device of each user who has userId as a favourite, so a fan with
    // two devices appears twice.
    auto s = c_.prepare(
        "SELECT d.token, d.user_id FROM favourites f JOIN push_devices d ON d.user_id = f.user_id WHERE "
        "f.favourite_id = ?1");
    s.bind(1, userId);
    std::vector<DeviceOfUser> out;
    while (s.step())
        out.push_back({s.text(0), s.integer(1)});
    return out;
}

std::vector<Listener> SqlitePeople::listeners(std::int64_t except, std::size_t limit) {
    // Only users with at least one push device are joined in, and GROUP BY folds their devices
    // into one row each. The position prefers the live one and falls back to the stored location;
    // either coordinate may still be NULL.
    auto s = c_.prepare(
        "SELECT u.id, COALESCE(u.realtime_lat, u.location_lat), COALESCE(u.realtime_lon, u.location_lon) "
        "FROM users u JOIN push_devices d ON d.user_id = u.id "
        "WHERE u.id != ?1 GROUP BY u.id LIMIT ?2");
    s.bind(1, except).bind(2, static_cast<std::int64_t>(limit));
    std::vector<Listener> out;
    while (s.step())
        out.push_back({s.integer(0), s.optReal(1), s.optReal(2)});
    return out;
}

AreaCounts SqlitePeople::countArea(double lat, double lon, double radiusKm, std::int64_t now,
                                   std::int64_t newSince) {
    // Read from the users_position index alone (the expressions match it).
    auto s = c_.prepare(
        "SELECT COALESCE(realtime_lat, location_lat), COALESCE(realtime_lon, location_lon), created_at, "
        "is_driver, available_from, available_to FROM users "
        "WHERE COALESCE(realtime_lat, location_lat) BETWEEN ?1 AND ?2 "
        "AND COALESCE(realtime_lon, location_lon) BETWEEN ?3 AND ?4");
    AreaCounts counts;
    // The statement is prepared once, then reset and rebound for each box from boxesAround. A row
    // with a NULL coordinate fails BETWEEN, so real(0) and real(1) are never read from NULL here.
    for (const auto& box : boxesAround(lat, lon, radiusKm)) {
        s.reset();
        s.bind(1, box.minLat).bind(2, box.maxLat).bind(3, box.minLon).bind(4, box.maxLon);
        while (s.step()) {
            // The box only narrows the search; a row beyond radiusKm by exact distance is skipped
            // before anything is counted.
            if (distanceKm(lat, lon, s.real(0), s.real(1)) > radiusKm)
                continue;
            ++counts.users;
            if (s.integer(2) > newSince)
                ++counts.newUsers;
            // Availability is the half-open window available_from <= now < available_to: from 100
            // and to 200 counts at now 150 but not at now 200. A driver outside the window, or
            // with no window, counts as inactive.
            bool available = !s.isNull(4) && !s.isNull(5) && s.integer(4) <= now && now < s.integer(5);
            if (s.integer(3) && !available)
                ++counts.inactiveDrivers;
        }
    }
    return counts;
}

std::optional<std::int64_t> SqlitePeople::linkedUser(std::int64_t accountId) {
    auto s = c_.prepare("SELECT user_id FROM social_links WHERE account_id = ?1");
    s.bind(1, accountId);
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

bool SqlitePeople::isLinked(std::int64_t userId) {
    auto s = c_.prepare("SELECT 1 FROM social_links WHERE user_id = ?1");
    s.bind(1, userId);
    return s.step();
}

void SqlitePeople::link(std::int64_t userId, std::int64_t accountId, std::int64_t at) {
    // For a user who is already linked, the account and link time are replaced, so each user keeps
    // at most one link.
    c_.prepare(
          "INSERT INTO social_links (user_id, account_id, linked_at) VALUES (?1, ?2, ?3) "
          "ON CONFLICT (user_id) DO UPDATE SET account_id = excluded.account_id, linked_at = excluded.linked_at")
        .bind(1, userId)
        .bind(2, accountId)
        .bind(3, at)
        .run();
}

std::int64_t SqlitePeople::addSocialUser(const std::string& pid, const std::string& username,
                                         const std::optional<std::string>& firstName,
                                         const std::optional<std::string>& lastName,
                                         const std::optional<std::string>& email, std::int64_t createdAt) {
    try {
        c_.prepare(
              "INSERT INTO users (pid, username, first_name, last_name, email, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, pid)
            .bind(2, username)
            .bind(3, firstName)
            .bind(4, lastName)
            .bind(5, email)
            .bind(6, createdAt)
            .run();
    } catch (const DatabaseError& e) {
        // Any constraint failure of this insert is reported as UsernameTaken, with the name in the
        // message.
        if (e.isConstraint())
            throw UsernameTaken("The username " + username + " is taken.");
        throw;
    }
    return c_.lastInsertId();
}

}  // namespace ridenear::service::storage
