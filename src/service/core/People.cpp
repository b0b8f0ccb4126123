/*
 * Writes person and vehicle records from rows holding the columns of kPersonColumns, through one
 * template body for both JsonBuilder and JsonText writers. Whether a viewer sees a full record or
 * only pid and username is decided per row from the visibility text and the favourite flag.
 * records serves batches: refs with a version are first looked up in the person cache by viewer
 * and time, and the rest are read in one statement, written as text and put into the cache along
 * with the time span in which they stay correct. The public URL is prefixed to every picture name,
 * so changing it empties the cache.
 */
#include "service/core/People.h"

#include <boost/json.hpp>
#include <cmath>
#include <limits>

#include "service/JsonBuilder.h"
#include "service/JsonText.h"
#include "service/Text.h"
#include "service/core/PersonRow.h"
#include "service/storage/Storage.h"

namespace ridenear::service::core {

namespace json = boost::json;

namespace {

// A null column becomes JSON null; otherwise the column is read as text.
template <class Out>
void textOrNull(Out& out, const storage::Row& s, int col) {
    if (s.isNull(col))
        out.null();
    else
        out.string(s.textView(col));
}

template <class Out>
void realOrNull(Out& out, const storage::Row& s, int col) {
    if (s.isNull(col))
        out.null();
    else
        out.number(s.real(col));
}

// Times are stored as integers and shown as formatted UTC text.
template <class Out>
void timeOrNull(Out& out, const storage::Row& s, int col) {
    if (s.isNull(col))
        out.null();
    else
        out.string(formatUtc(s.integer(col)));
}

}  // namespace

People::People(std::string publicUrl, std::size_t cacheBytes)
    : publicUrl_(std::move(publicUrl)), cache_(cacheBytes) {}

void People::setPublicUrl(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    publicUrl_ = std::move(url);
    // Records written before name pictures at the old address.
    cache_.clear();
}

std::string People::pictureUrl(const std::string& name) const {
    return publicUrl_ + "/pictures/" + name;
}

bool People::visibleTo(std::int64_t userId, std::string_view visibility, bool favouritesViewer,
                       const std::optional<Caller>& viewer) {
    // The checks go in order: the user himself, then "everyone", then anonymous viewers, who see
    // nobody else, then "friends". Any other value counts as "loggedin".
    if (viewer && viewer->id == userId)
        return true;
    if (visibility == "everyone")
        return true;
    if (!viewer)
        return false;
    if (visibility == "friends")
        return favouritesViewer;
    return true;  // "loggedin"
}

bool People::visibleTo(const storage::Row& row, const std::optional<Caller>& viewer) {
    return visibleTo(row.integer(cId), row.textView(cVisibility), row.integer(cFavouritesViewer) != 0,
                     viewer);
}

double People::shownDistance(double km) {
    // Rounds to three decimals of a kilometre: 1.23456 km is shown as 1.235.
    return std::round(km * 1000.0) / 1000.0;
}

const std::vector<Language>& People::languages() {
    // A function-local static, built once on first use.
    static const std::vector<Language> list = {
        {"en", "English"}, {"nb", "Norsk bokmål"}, {"sv", "Svenska"}, {"da", "Dansk"},
        {"de", "Deutsch"}, {"fr", "Français"},     {"es", "Español"}, {"pl", "Polski"},
    };
    return list;
}

const char* People::languageName(const std::string& code) {
    // A linear search over the list; codes that are not in it give nullptr.
    for (const auto& l : languages()) {
        if (code == l.code)
            return l.name;
    }
    return nullptr;
}

template <class Out>
void People::writeVehicle(Out& out, const storage::Row& row) const {
    // The vehicle columns come from a LEFT JOIN, so a null vehicle user_id means the person has no
    // vehicle, and the field is written as null.
    if (row.isNull(cVehicleUser)) {
        out.null();
        return;
    }
    out.beginObject();
    out.plainKey("UserPid");
    // The vehicle is named by its owner's pid.
    out.string(row.textView(cPid));
    out.plainKey("Make");
    textOrNull(out, row, cMake);
    out.plainKey("Model");
    textOrNull(out, row, cModel);
    out.plainKey("NumSeats");
    out.integer(row.integer(cSeats));
    out.plainKey("Description");
    textOrNull(out, row, cVehicleDescription);
    out.plainKey("VehiclePictureUrl");
    if (row.isNull(cVehiclePicture))
        out.null();
    else
        out.string(pictureUrl(row.text(cVehiclePicture)));
    out.endObject();
}

template <class Out>
void People::writePerson(Out& out, const storage::Row& row, const std::optional<Caller>& viewer,
                         std::int64_t now, std::optional<double> distance) const {
    // Rows the viewer is allowed to see also include his own row; self unlocks the contact fields
    // below even when contact is not allowed.
    bool self = viewer && viewer->id == row.integer(cId);
    out.beginObject();
    out.plainKey("Pid");
    out.string(row.textView(cPid));
    out.plainKey("Username");
    out.string(row.textView(cUsername));
    out.plainKey("FirstName");
    textOrNull(out, row, cFirstName);
    out.plainKey("LastName");
    textOrNull(out, row, cLastName);
    // Contact details only for the user himself or when he allows contact.
    out.plainKey("Email");
    if (self || row.integer(cAllowEmail))
        textOrNull(out, row, cEmail);
    else
        out.null();
    out.plainKey("PhoneNumber");
    if (self || row.integer(cAllowPhone))
        textOrNull(out, row, cPhone);
    else
        out.null();
    out.plainKey("Description");
    textOrNull(out, row, cDescription);
    out.plainKey("DateOfBirth");
    textOrNull(out, row, cDateOfBirth);
    out.plainKey("CreatedAt");
    timeOrNull(out, row, cCreatedAt);
    out.plainKey("IsDriver");
    out.boolean(row.integer(cIsDriver) != 0);
    out.plainKey("DriversLicenseReceivedAt");
    textOrNull(out, row, cLicense);
    out.plainKey("LocationName");
    textOrNull(out, row, cLocationName);
    out.plainKey("LocationLat");
    realOrNull(out, row, cLocationLat);
    out.plainKey("LocationLon");
    realOrNull(out, row, cLocationLon);
    out.plainKey("RealtimeLocationLat");
    realOrNull(out, row, cRealtimeLat);
    out.plainKey("RealtimeLocationLon");
    realOrNull(out, row, cRealtimeLon);
    out.plainKey("Gender");
    textOrNull(out, row, cGender);
    out.plainKey("VisibleOnlyToLoggedInUsers");
    // Any visibility other than "everyone" is reported as true.
    out.boolean(row.textView(cVisibility) != "everyone");
    out.plainKey("IsAvailableNow");
    // The window is half-open: available from cFrom inclusive up to cTo exclusive, and never when
    // either end is null.
    out.boolean(!row.isNull(cFrom) && !row.isNull(cTo) && row.integer(cFrom) <= now &&
                now < row.integer(cTo));
    out.plainKey("AvailabilityStatusMessage");
    textOrNull(out, row, cStatus);
    out.plainKey("IsFacebookFriend");
    out.boolean(false);
    out.plainKey("IsFavourited");
    // For anonymous viewers the column is 0 anyway, and the check also keeps the field false
    // without one.
    out.boolean(viewer.has_value() && row.integer(cIsFavourited) != 0);
    out.plainKey("NumFavourited");
    out.integer(row.integer(cNumFavourited));
    out.plainKey("NumMutualFriends");
    out.integer(0);
    out.plainKey("NumComments");
    out.integer(row.integer(cNumComments));
    out.plainKey("TimeAvailableFrom");
    timeOrNull(out, row, cFrom);
    out.plainKey("TimeAvailableTo");
    timeOrNull(out, row, cTo);
    out.plainKey("ProfilePictureUrl");
    if (row.isNull(cPicture))
        out.null();
    else
        out.string(pictureUrl(row.text(cPicture)));
    out.plainKey("Distance");
    // Records written without a distance show 0.
    out.number(distance ? shownDistance(*distance) : 0.0);
    out.plainKey("Vehicle");
    writeVehicle(out, row);
    out.endObject();
}

void People::records(storage::PeopleStore& store, const std::vector<PersonRef>& refs, const std::optional<Caller>& who,
                     std::int64_t at,
                     const std::function<void(std::int64_t, std::shared_ptr<const PersonRecord>)>& each) {
    // The cache keys records by viewer as well as by user, because visibility, contact fields and
    // IsFavourited depend on who is looking.
    const std::int64_t viewerId = who ? who->id : PersonCache::kAnonymous;
    // Records written before from the same version are used as they are;
    // the rest are read in one statement, their ids bound as one JSON array
    // of numbers.
    std::vector<PersonCache::Lookup> lookups;
    std::vector<std::size_t> lookupRef;  // the ref of each lookup
    lookups.reserve(refs.size());
    lookupRef.reserve(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        // Refs without a version always skip the cache and are read from the store.
        if (refs[i].version) {
            lookups.push_back({refs[i].id, refs[i].pid, *refs[i].version});
            lookupRef.push_back(i);
        }
    }
    std::vector<std::shared_ptr<const PersonRecord>> found;
    // found is read in parallel with lookups; an empty pointer means no record is kept for that
    // user, version and time.
    cache_.findAll(viewerId, at, lookups, found);
    std::vector<bool> done(refs.size(), false);
    // lookupRef translates each hit back to its index in refs, so done marks the right ref.
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        if (found[i]) {
            done[lookupRef[i]] = true;
            each(lookups[i].userId, std::move(found[i]));
        }
    }
    std::vector<std::int64_t> missing;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (!done[i])
            missing.push_back(refs[i].id);
    }
    if (missing.empty())
        return;
    // One writer for every record, each written alone into the emptied
    // text (complete values at the top level take no separator).
    std::string text;
    text.reserve(4096);
    JsonText out(text);
    // The store gives rows in no particular order, and users that do not exist yield no row, which
    // is why they are left out.
    store.personsByIds(missing, viewerId, [&](const storage::Row& s) {
        text.clear();
        // Written without a distance, as writeUserRow always does.
        writeUserRow(out, s, who, at);
        // The record reads the same until the availability window opens or
        // closes next.
        std::int64_t from = std::numeric_limits<std::int64_t>::min();
        std::int64_t until = std::numeric_limits<std::int64_t>::max();
        // Example with open 100 and close 200: at 50 the record holds until 100; at 150 it holds
        // from 100 to 200; at 250 it holds from 200 on. max covers a window whose close is before
        // its open.
        if (!s.isNull(cFrom) && !s.isNull(cTo)) {
            std::int64_t open = s.integer(cFrom);
            std::int64_t close = s.integer(cTo);
            if (at < open)
                until = open;
            else if (at < close)
                from = open, until = close;
            else
                from = std::max(open, close);
        }
        std::int64_t id = s.integer(cId);
        // The record copies what was written, because text is cleared for the next row.
        auto record = std::make_shared<const PersonRecord>(PersonRecord::cut(text));
        cache_.put(id, viewerId, s.textView(cPid), s.integer(cRecordVersion), from, until, record);
        each(id, std::move(record));
    });
}

template <class Out>
void People::writeUserOf(Out& out, storage::PeopleStore& store, std::int64_t userId, const std::optional<Caller>& viewer,
                         std::int64_t at) const {
    const std::optional<Caller>& who = viewer;
    // -1 marks an anonymous viewer, which kPersonColumns reads as nobody's favourite. personById
    // returning false means no such user, which gives null.
    if (!store.personById(userId, who ? who->id : -1,
                          [&](const storage::Row& row) { writeUserRow(out, row, who, at); }))
        out.null();
}

template <class Out>
void People::writeUserRow(Out& out, const storage::Row& row, const std::optional<Caller>& viewer,
                          std::int64_t at) const {
    // Someone whose profile the viewer may not see is shown by name only.
    if (!visibleTo(row, viewer)) {
        out.beginObject();
        out.plainKey("Pid");
        out.string(row.textView(cPid));
        out.plainKey("Username");
        out.string(row.textView(cUsername));
        out.endObject();
        return;
    }
    // Visible users are written as full records with no distance.
    writePerson(out, row, viewer, at, std::nullopt);
}

json::value People::vehicleJson(const storage::Row& row) const {
    JsonBuilder out;
    writeVehicle(out, row);
    return std::move(out.result());
}

json::object People::personJson(const storage::Row& row, const std::optional<Caller>& viewer, std::int64_t now,
                                std::optional<double> distance) const {
    JsonBuilder out;
    writePerson(out, row, viewer, now, distance);
    // writePerson always writes one object, so as_object holds.
    return std::move(out.result().as_object());
}

json::object People::profileJson(const storage::Row& row, const std::optional<Caller>& viewer,
                                 std::int64_t now) const {
    json::object p = personJson(row, viewer, now, std::nullopt);
    if (row.isNull(cLanguage)) {
        // The profile adds the fields only the user's own profile view needs on top of the person
        // record.
        p["Language"] = nullptr;
    } else {
        std::string code = row.text(cLanguage);
        const char* name = languageName(code);
        // Codes outside languages() keep their code with a null name.
        p["Language"] =
            json::object{{"Code", code}, {"Name", name ? json::value(name) : json::value(nullptr)}};
    }
    // The raw visibility value, unlike the boolean VisibleOnlyToLoggedInUsers.
    p["Visibility"] = row.text(cVisibility);
    p["IsConnectedToFacebook"] = false;  // set by the caller, who has the connection
    p["AllowContactByEmail"] = row.integer(cAllowEmail) != 0;
    p["AllowContactByPhone"] = row.integer(cAllowPhone) != 0;
    return p;
}

json::value People::userJson(storage::PeopleStore& store, std::int64_t userId, const std::optional<Caller>& viewer,
                             std::int64_t at) const {
    JsonBuilder out;
    writeUserOf(out, store, userId, viewer, at);
    return std::move(out.result());
}

// The templates are defined in this file, so each writer type used elsewhere is instantiated here;
// no other Out type links.
template void People::writePerson(JsonText&, const storage::Row&, const std::optional<Caller>&, std::int64_t,
                                  std::optional<double>) const;
template void People::writePerson(JsonBuilder&, const storage::Row&, const std::optional<Caller>&, std::int64_t,
                                  std::optional<double>) const;
template void People::writeVehicle(JsonText&, const storage::Row&) const;
template void People::writeVehicle(JsonBuilder&, const storage::Row&) const;
template void People::writeUserRow(JsonText&, const storage::Row&, const std::optional<Caller>&,
                                   std::int64_t) const;
template void People::writeUserRow(JsonBuilder&, const storage::Row&, const std::optional<Caller>&,
                                   std::int64_t) const;
template void People::writeUserOf(JsonText&, storage::PeopleStore&, std::int64_t, const std::optional<Caller>&,
                                  std::int64_t) const;
template void People::writeUserOf(JsonBuilder&, storage::PeopleStore&, std::int64_t, const std::optional<Caller>&,
                                  std::int64_t) const;

}  // namespace ridenear::service::core
