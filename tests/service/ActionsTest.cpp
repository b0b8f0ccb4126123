// The version 1 actions over HTTP against a real service and database.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <set>
#include <string>

#include "ServiceHarness.h"
#include "service/Geo.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

// Every test places its drivers relative to this centre point and searches around it.
const double kLat = 59.91;
const double kLon = 10.75;

// Formats now plus an offset as UTC text with whole seconds and a trailing Z, the only form the
// availability tests accept. For example, -1 hour gives the time an hour ago. The 32-byte buffer
// holds the 20 characters and the terminator.
std::string utcText(std::chrono::seconds fromNow) {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + fromNow);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Six decimals are about 0.1 m of latitude (1e-6 × 111 km). Several tests recompute distances from
// this same rounded text.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// A point `km` kilometres north of the centre.
double northOf(double km) {
    // 111.25 is used as the kilometres per degree of latitude. northOf(10) = 59.91 + 10/111.25 ≈
    // 59.9999.
    return kLat + km / 111.25;
}

// gtest builds a new fixture, and with it a new ServiceFixture, for each test, so drivers from one
// test never appear in another's nearby list.
class ServiceActions : public ::testing::Test {
  protected:
    // A signed-in driver available for the next hours at `km` north of the centre.
    std::string driver(const std::string& name, double km, const Fields& profile = {}) {
        // The driver is made a driver first, together with any extra profile fields. Its window
        // then runs from an hour ago to three hours ahead, so it is available now. Finally its
        // position is set.
        std::string key = service.signUp(name);
        Fields fields = {{"authkey", key}, {"isdriver", "1"}};
        // Extra profile fields are appended after isdriver, so a test can add visibility or
        // similar settings in the same update.
        fields.insert(fields.end(), profile.begin(), profile.end());
        EXPECT_EQ(errorCode(service.call("updateuserprofile", fields)), 0) << name;
        EXPECT_EQ(errorCode(service.call("setdriveravailability",
                                         {{"authkey", key},
                                          {"isavailable", "1"},
                                          {"availablefrom", utcText(-std::chrono::hours(1))},
                                          {"availableto", utcText(std::chrono::hours(3))},
                                          {"message", name + " is driving"}})),
                  0);
        EXPECT_EQ(errorCode(service.call("setrealtimelocation",
                                         {{"authkey", key}, {"lat", num(northOf(km))}, {"lon", num(kLon)}})),
                  0);
        return key;
    }

    // Reads the caller's own Pid through getuserself, using the key.
    std::string pidOf(const std::string& key) {
        auto self = service.call("getuserself", {{"authkey", key}});
        return std::string(self.at("result").as_object().at("Pid").as_string());
    }

    // An empty key sends no authkey at all, so the search runs as an anonymous caller. If result
    // is not an array, an empty array is returned, and the name comparisons then fail with a
    // readable mismatch.
    json::array nearby(const std::string& key = "", int radius = 50) {
        Fields fields = {{"lat", num(kLat)}, {"lon", num(kLon)}, {"radius", std::to_string(radius)}};
        if (!key.empty())
            fields.emplace_back("authkey", key);
        auto envelope = service.call("getdriversbyradius", fields);
        EXPECT_EQ(errorCode(envelope), 0) << json::serialize(envelope);
        if (!envelope.at("result").is_array())
            return {};
        return envelope.at("result").as_array();
    }

    // Turns a list of person objects into their usernames in list order, which the tests compare
    // against the expected nearest-first order.
    static std::vector<std::string> usernames(const json::array& people) {
        std::vector<std::string> out;
        for (const auto& p : people)
            out.emplace_back(p.as_object().at("Username").as_string());
        return out;
    }

    ServiceFixture service;
};

// Five drivers are placed, but only near (1 km) and mid (10 km) qualify. far is beyond 50 km,
// later is not available until two hours from now, and off has been switched off.
TEST_F(ServiceActions, NearbyDriversAreThoseAvailableWithinTheRadiusNearestFirst) {
    driver("mid", 10);
    driver("near", 1);
    driver("far", 80);
    // Available later, not now.
    std::string later = service.signUp("later");
    ASSERT_EQ(
        errorCode(service.call("setdriveravailability", {{"authkey", later},
                                                         {"isavailable", "1"},
                                                         {"availablefrom", utcText(std::chrono::hours(2))},
                                                         {"availableto", utcText(std::chrono::hours(4))}})),
        0);
    service.call("setrealtimelocation", {{"authkey", later}, {"lat", num(northOf(2))}, {"lon", num(kLon)}});
    // Was available, then switched off.
    std::string off = driver("off", 3);
    service.call("setdriveravailability", {{"authkey", off}, {"isavailable", "0"}});

    auto people = nearby();
    // Order matters: the nearer driver must come first.
    EXPECT_EQ(usernames(people), (std::vector<std::string>{"near", "mid"}));
    ASSERT_EQ(people.size(), 2u);
    const auto& near = people[0].as_object();
    // The tolerance grows with distance: ±0.02 at 1 km and ±0.15 at 10 km.
    EXPECT_NEAR(near.at("Distance").to_number<double>(), 1.0, 0.02);
    EXPECT_NEAR(people[1].as_object().at("Distance").to_number<double>(), 10.0, 0.15);
    EXPECT_EQ(near.at("IsAvailableNow"), true);
    EXPECT_EQ(near.at("IsDriver"), true);
    EXPECT_EQ(near.at("AvailabilityStatusMessage"), "near is driving");
    EXPECT_TRUE(near.at("TimeAvailableFrom").is_string());

    // A wider radius reaches the far driver.
    EXPECT_EQ(usernames(nearby("", 100)), (std::vector<std::string>{"near", "mid", "far"}));
}

TEST_F(ServiceActions, NearbyHonoursTheEdgeOfTheRadiusInEveryDirection) {
    // Around the first circle the search tries (4 km) and the edge of the
    // radius (50 km), to the north and to the east.
    const double kmPerDegreeEast = 111.32 * std::cos(kLat * 3.14159265358979 / 180);
    struct Place {
        const char* name;
        double north, east;
        bool inside;
    };
    // Places lie just inside and just outside 4 km and 50 km. outside4 is beyond 4 km but still
    // within 50, so it is expected in the list. east49 is 49.5 / 55.8 ≈ 0.887° east.
    const Place places[] = {
        {"centre", 0.5, 0, true},   {"inside4", 3.8, 0, true},   {"outside4", 4.2, 0, true},
        {"north49", 49.7, 0, true}, {"north51", 50.4, 0, false}, {"east49", 0, 49.5, true},
        {"east51", 0, 50.6, false}, {"south49", -49.7, 0, true}, {"west51", 0, -50.6, false},
    };
    std::vector<std::pair<double, std::string>> expected;
    for (const auto& p : places) {
        std::string key = driver(p.name, 0);
        double lat = northOf(p.north);
        double lon = kLon + p.east / kmPerDegreeEast;
        ASSERT_EQ(errorCode(service.call("setrealtimelocation",
                                         {{"authkey", key}, {"lat", num(lat)}, {"lon", num(lon)}})),
                  0);
        // The distance is computed with the service's own distanceKm from the same six-decimal
        // text the service received, so expected and reported distances can agree within 0.0006
        // km.
        double d = distanceKm(kLat, kLon, std::stod(num(lat)), std::stod(num(lon)));
        // Checks the test data itself: a place whose inside flag disagrees with its computed
        // distance stops the test.
        ASSERT_EQ(d <= 50, p.inside) << p.name << " is " << d << " km away";
        if (p.inside)
            expected.emplace_back(d, p.name);
    }
    // Sorting the pairs orders the expected names by distance, nearest first.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names;
    for (const auto& e : expected)
        names.push_back(e.second);
    auto people = nearby("", 50);
    EXPECT_EQ(usernames(people), names);
    // The loop is bounded by both sizes, so a length mismatch already reported above cannot index
    // past either list.
    for (std::size_t i = 0; i < people.size() && i < expected.size(); ++i) {
        EXPECT_NEAR(people[i].as_object().at("Distance").to_number<double>(), expected[i].first, 0.0006)
            << expected[i].second;
    }
}

// The key set must match exactly: no key may be missing and none may be added.
TEST_F(ServiceActions, PersonCarriesEveryKeyOfTheRecord) {
    std::string key = driver("keys", 1);
    // A vehicle is saved so that Vehicle is an object that can be checked below.
    service.call("savevehicle", {{"authkey", key}, {"make", "Volvo"}, {"numseats", "4"}});
    // An anonymous getuser, by Pid only.
    auto person = service.call("getuser", {{"pid", pidOf(key)}}).at("result").as_object();
    const std::set<std::string> expected = {"Pid",
                                            "Username",
                                            "FirstName",
                                            "LastName",
                                            "Email",
                                            "PhoneNumber",
                                            "Description",
                                            "DateOfBirth",
                                            "CreatedAt",
                                            "IsDriver",
                                            "DriversLicenseReceivedAt",
                                            "LocationName",
                                            "LocationLat",
                                            "LocationLon",
                                            "RealtimeLocationLat",
                                            "RealtimeLocationLon",
                                            "Gender",
                                            "VisibleOnlyToLoggedInUsers",
                                            "IsAvailableNow",
                                            "AvailabilityStatusMessage",
                                            "IsFacebookFriend",
                                            "IsFavourited",
                                            "NumFavourited",
                                            "NumMutualFriends",
                                            "NumComments",
                                            "TimeAvailableFrom",
                                            "TimeAvailableTo",
                                            "ProfilePictureUrl",
                                            "Distance",
                                            "Vehicle"};
    std::set<std::string> keys;
    // Only the keys are collected. The values are checked separately below.
    for (const auto& [k, v] : person)
        keys.emplace(k);
    EXPECT_EQ(keys, expected);
    // Numbers the app reads as integers and booleans are never null.
    EXPECT_TRUE(person.at("NumComments").is_int64());
    EXPECT_TRUE(person.at("IsDriver").is_bool());
    EXPECT_TRUE(person.at("CreatedAt").is_string());
    EXPECT_EQ(person.at("Vehicle").as_object().at("Make"), "Volvo");
    // No home location was given: coordinates are null, not 0.
    EXPECT_TRUE(person.at("LocationLat").is_null());
}

// hidden allows only signed-in callers, friendsOnly allows only people its owner has favourited,
// and open allows everyone.
TEST_F(ServiceActions, VisibilityHidesProfilesFromAnonymousCallers) {
    std::string hidden = driver("hidden", 2, {{"visibility", "loggedin"}});
    std::string friendsOnly = driver("friendsonly", 3, {{"visibility", "friends"}});
    driver("open", 4);
    std::string viewer = service.signUp("viewer");

    // Anonymous callers see only open. A signed-in viewer also sees hidden, but not friendsonly
    // until that owner favours the viewer.
    EXPECT_EQ(usernames(nearby()), (std::vector<std::string>{"open"}));
    EXPECT_EQ(usernames(nearby(viewer)), (std::vector<std::string>{"hidden", "open"}));

    auto anonymous = service.call("getuser", {{"pid", pidOf(hidden)}});
    EXPECT_EQ(errorCode(anonymous), 30105);
    // getvehicle applies the same visibility to the owner's vehicle.
    EXPECT_EQ(errorCode(service.call("getvehicle", {{"userpid", pidOf(hidden)}})), 30105);
    auto signedIn = service.call("getuser", {{"pid", pidOf(hidden)}, {"authkey", viewer}});
    ASSERT_EQ(errorCode(signedIn), 0);
    EXPECT_EQ(signedIn.at("result").as_object().at("VisibleOnlyToLoggedInUsers"), true);

    // "friends": only people the owner has marked as favourites.
    EXPECT_EQ(errorCode(service.call("getuser", {{"pid", pidOf(friendsOnly)}, {"authkey", viewer}})), 30105);
    // The owner, friendsOnly, favours the viewer. It is the owner's choice that unlocks the
    // profile, not the viewer's.
    ASSERT_EQ(errorCode(service.call("favouriteuser", {{"authkey", friendsOnly}, {"pid", pidOf(viewer)}})),
              0);
    EXPECT_EQ(errorCode(service.call("getuser", {{"pid", pidOf(friendsOnly)}, {"authkey", viewer}})), 0);
    EXPECT_EQ(usernames(nearby(viewer)), (std::vector<std::string>{"hidden", "friendsonly", "open"}));
    // A user always sees himself.
    EXPECT_EQ(errorCode(service.call("getuser", {{"pid", pidOf(friendsOnly)}, {"authkey", friendsOnly}})), 0);
}

TEST_F(ServiceActions, FavouritesAreReflectedForTheCallerOnly) {
    std::string star = driver("star", 1);
    std::string fan = service.signUp("fan");
    std::string starPid = pidOf(star);
    ASSERT_EQ(errorCode(service.call("favouriteuser", {{"authkey", fan}, {"pid", starPid}})), 0);
    // Twice is the same as once.
    ASSERT_EQ(errorCode(service.call("favouriteuser", {{"authkey", fan}, {"pid", starPid}})), 0);

    auto asFan = service.call("getuser", {{"pid", starPid}, {"authkey", fan}}).at("result").as_object();
    EXPECT_EQ(asFan.at("IsFavourited"), true);
    // NumFavourited is 1 after two identical calls, so a repeated favourite is not counted twice.
    EXPECT_EQ(asFan.at("NumFavourited"), 1);
    auto anonymous = service.call("getuser", {{"pid", starPid}}).at("result").as_object();
    // An anonymous caller sees the same count, but IsFavourited is false, because it reflects only
    // the caller's own favourites.
    EXPECT_EQ(anonymous.at("IsFavourited"), false);
    EXPECT_EQ(anonymous.at("NumFavourited"), 1);
    // star is the only driver, so the first nearby entry is star.
    EXPECT_EQ(nearby(fan).at(0).as_object().at("IsFavourited"), true);

    ASSERT_EQ(errorCode(service.call("unfavouriteuser", {{"authkey", fan}, {"pid", starPid}})), 0);
    auto after = service.call("getuser", {{"pid", starPid}, {"authkey", fan}}).at("result").as_object();
    EXPECT_EQ(after.at("IsFavourited"), false);
    EXPECT_EQ(after.at("NumFavourited"), 0);

    // Favouriting oneself gives 30107. A Pid that matches no user gives 30104 for both favouriting
    // and unfavouriting.
    EXPECT_EQ(errorCode(service.call("favouriteuser", {{"authkey", fan}, {"pid", pidOf(fan)}})), 30107);
    EXPECT_EQ(errorCode(service.call("favouriteuser", {{"authkey", fan}, {"pid", "doesnotexist"}})), 30104);
    EXPECT_EQ(errorCode(service.call("unfavouriteuser", {{"authkey", fan}, {"pid", "doesnotexist"}})), 30104);
}

TEST_F(ServiceActions, ProfileUpdateStoresEveryFieldAndReturnsTheProfile) {
    std::string key = service.signUp("paula");
    // Every profile field is sent at once. "Kåsa" checks that non-ASCII text comes back unchanged.
    Fields fields = {{"authkey", key},
                     {"username", "paula.k"},
                     {"firstname", "Paula"},
                     {"lastname", "Kåsa"},
                     {"description", "Likes early starts."},
                     {"email", "paula@example.org"},
                     {"phonenumber", "+47 900 00 000"},
                     {"gender", "Female"},
                     {"dateofbirth", "1990-04-30"},
                     {"locationname", "Old Town"},
                     {"locationlat", "59.9"},
                     {"locationlon", "10.7"},
                     {"driverslicensereceivedat", "2010-06-01"},
                     {"isdriver", "1"},
                     {"visibility", "loggedin"},
                     {"allowcontactbyemail", "1"},
                     {"allowcontactbyphone", "0"},
                     {"currency", "NOK"}};
    auto envelope = service.call("updateuserprofile", fields);
    ASSERT_EQ(errorCode(envelope), 0) << json::serialize(envelope);
    auto profile = service.call("getuserprofile", {{"authkey", key}}).at("result").as_object();
    // The update's own result must equal what getuserprofile returns afterwards.
    EXPECT_EQ(profile, envelope.at("result").as_object());
    EXPECT_EQ(profile.at("Username"), "paula.k");
    EXPECT_EQ(profile.at("LastName"), "Kåsa");
    // "Female" is stored and returned in lowercase.
    EXPECT_EQ(profile.at("Gender"), "female");
    EXPECT_EQ(profile.at("DateOfBirth"), "1990-04-30");
    EXPECT_EQ(profile.at("DriversLicenseReceivedAt"), "2010-06-01");
    EXPECT_NEAR(profile.at("LocationLat").to_number<double>(), 59.9, 1e-9);
    EXPECT_EQ(profile.at("Visibility"), "loggedin");
    EXPECT_EQ(profile.at("AllowContactByEmail"), true);
    EXPECT_EQ(profile.at("AllowContactByPhone"), false);
    EXPECT_EQ(profile.at("IsConnectedToFacebook"), false);
    EXPECT_EQ(profile.at("IsDriver"), true);

    // The new username signs in; others see the e-mail (allowed) but not the phone.
    std::string other = service.signUp("quentin");
    EXPECT_FALSE(service.login("paula.k").empty());
    // Seen by another signed-in user, the e-mail is shown because allowcontactbyemail is 1, and
    // the phone is null because allowcontactbyphone is 0.
    auto seen = service.call("getuser", {{"pid", pidOf(key)}, {"authkey", other}}).at("result").as_object();
    EXPECT_EQ(seen.at("Email"), "paula@example.org");
    EXPECT_TRUE(seen.at("PhoneNumber").is_null());

    // An empty text clears a field; fields not sent stay as they are.
    ASSERT_EQ(errorCode(service.call("updateuserprofile", {{"authkey", key}, {"description", ""}})), 0);
    auto cleared = service.call("getuserprofile", {{"authkey", key}}).at("result").as_object();
    EXPECT_TRUE(cleared.at("Description").is_null());
    EXPECT_EQ(cleared.at("FirstName"), "Paula");
}

// Each case also sends lastname "Changed". Since every case must fail, LastName still being null
// at the end shows that a refused update writes none of its fields.
TEST_F(ServiceActions, ProfileUpdateRefusesBadValuesAndChangesNothing) {
    std::string key = service.signUp("rita");
    service.signUp("taken");
    struct Case {
        Fields fields;
        int code;
    };
    // Unparsable values give 10004, for example "30.04.1990" or "1990-02-30", which is no real
    // date. Values that parse but are refused give 30004, for example a birth date in 2999. A
    // username already in use gives 30003.
    const Case cases[] = {
        {{{"email", "not-an-address"}}, 30004},
        {{{"phonenumber", "call me maybe"}}, 30004},
        {{{"firstname", std::string(101, 'x')}}, 30004},
        {{{"username", "taken"}}, 30003},
        {{{"username", "a b"}}, 30004},
        {{{"dateofbirth", "30.04.1990"}}, 10004},
        {{{"dateofbirth", "1990-02-30"}}, 10004},
        {{{"dateofbirth", "2999-01-01"}}, 30004},
        {{{"visibility", "nobody"}}, 10004},
        {{{"gender", "robot"}}, 10004},
        {{{"locationlat", "north"}}, 10004},
        {{{"locationlat", "nan"}}, 10004},
        {{{"locationlon", "181"}}, 10004},
        {{{"isdriver", "maybe"}}, 10004},
        {{{"currency", "kroner"}}, 10004},
        {{{"description", std::string("bad\x01text")}}, 10004},
        {{{"description", std::string("\xff\xfe")}}, 10004},
    };
    for (const auto& c : cases) {
        Fields fields = {{"authkey", key}, {"lastname", "Changed"}};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        // The first field name labels the failing case.
        EXPECT_EQ(errorCode(service.call("updateuserprofile", fields)), c.code) << c.fields[0].first;
    }
    auto profile = service.call("getuserprofile", {{"authkey", key}}).at("result").as_object();
    EXPECT_TRUE(profile.at("LastName").is_null());
    EXPECT_EQ(profile.at("Username"), "rita");
}

TEST_F(ServiceActions, VehicleIsSavedPartByPartAndShownToOthers) {
    std::string key = service.signUp("victor");
    auto saved = service.call("savevehicle", {{"authkey", key},
                                              {"make", "Skoda"},
                                              {"model", "Octavia"},
                                              {"numseats", "4"},
                                              {"description", "Roomy"}});
    ASSERT_EQ(errorCode(saved), 0);
    const auto& vehicle = saved.at("result").as_object();
    // UserPid links the vehicle to its owner's Pid.
    EXPECT_EQ(vehicle.at("UserPid"), json::value(pidOf(key)));
    EXPECT_EQ(vehicle.at("NumSeats"), 4);
    // Without a make only the other fields change.
    ASSERT_EQ(errorCode(service.call("savevehicle", {{"authkey", key}, {"model", "Superb"}})), 0);
    auto fetched = service.call("getvehicle", {{"userpid", pidOf(key)}});
    ASSERT_EQ(errorCode(fetched), 0);
    EXPECT_EQ(fetched.at("result").as_object().at("Make"), "Skoda");
    EXPECT_EQ(fetched.at("result").as_object().at("Model"), "Superb");
    EXPECT_EQ(fetched.at("result").as_object().at("Description"), "Roomy");

    // A non-numeric numseats refuses the whole save.
    EXPECT_EQ(
        errorCode(service.call("savevehicle", {{"authkey", key}, {"make", "Skoda"}, {"numseats", "four"}})),
        10004);
    std::string walker = service.signUp("walker");
    auto none = service.call("getvehicle", {{"userpid", pidOf(walker)}});
    EXPECT_EQ(errorCode(none), 0);
    // A user with no vehicle gives success with a null result. This differs from an unknown user,
    // which gives 30104.
    EXPECT_TRUE(none.at("result").is_null());
    EXPECT_EQ(errorCode(service.call("getvehicle", {{"userpid", "nobody"}})), 30104);
    EXPECT_EQ(errorCode(service.call("getvehicle", {})), 10003);
}

TEST_F(ServiceActions, AvailabilityWindowIsCheckedAndReturnedInThePerson) {
    std::string key = service.signUp("wendy");
    std::string from = utcText(-std::chrono::minutes(5));
    std::string to = utcText(std::chrono::hours(2));
    auto on =
        service.call("setdriveravailability",
                     {{"authkey", key}, {"isavailable", "1"}, {"availablefrom", from}, {"availableto", to}});
    ASSERT_EQ(errorCode(on), 0);
    const auto& person = on.at("result").as_object();
    EXPECT_EQ(person.at("IsAvailableNow"), true);
    // The window times come back exactly as the text that was sent.
    EXPECT_EQ(person.at("TimeAvailableFrom"), json::value(from));
    EXPECT_EQ(person.at("TimeAvailableTo"), json::value(to));
    EXPECT_EQ(person.at("Username"), "wendy");

    struct Case {
        const char* name;
        Fields fields;
        int code;
    };
    // The failing cases: an end an hour in the past; an end before the start; an end eight days
    // away; a time with no Z; a time with fractional seconds; a missing isavailable; and an
    // isavailable that is not a boolean.
    const Case cases[] = {
        {"end in the past", {{"isavailable", "1"}, {"availableto", utcText(-std::chrono::hours(1))}}, 30005},
        {"end before start",
         {{"isavailable", "1"},
          {"availablefrom", utcText(std::chrono::hours(3))},
          {"availableto", utcText(std::chrono::hours(2))}},
         30005},
        {"longer than a week",
         {{"isavailable", "1"}, {"availableto", utcText(std::chrono::hours(24 * 8))}},
         30005},
        {"local time text", {{"isavailable", "1"}, {"availableto", "2030-01-01T10:00:00"}}, 10004},
        {"fractional seconds", {{"isavailable", "1"}, {"availableto", "2030-01-01T10:00:00.000Z"}}, 10004},
        {"no isavailable", {{"availableto", to}}, 10003},
        {"isavailable not a bool", {{"isavailable", "yes"}}, 10004},
    };
    // Each case is sent with wendy's key. All must be refused, and afterwards the window must
    // still end at to.
    for (const auto& c : cases) {
        Fields fields = {{"authkey", key}};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(errorCode(service.call("setdriveravailability", fields)), c.code) << c.name;
    }
    // A refused change leaves the window as it was.
    auto self = service.call("getuserself", {{"authkey", key}}).at("result").as_object();
    EXPECT_EQ(self.at("TimeAvailableTo"), json::value(to));

    // The short form keeps the running window and sets the message; off clears it.
    auto message =
        service.call("setdriveravailability", {{"authkey", key}, {"isavailable", "1"}, {"message", "Hi"}});
    EXPECT_EQ(message.at("result").as_object().at("TimeAvailableTo"), json::value(to));
    EXPECT_EQ(message.at("result").as_object().at("AvailabilityStatusMessage"), "Hi");
    auto off = service.call("setdriveravailability", {{"authkey", key}, {"isavailable", "0"}});
    EXPECT_EQ(off.at("result").as_object().at("IsAvailableNow"), false);
    // Switching off clears the window end to null as well as IsAvailableNow.
    EXPECT_TRUE(off.at("result").as_object().at("TimeAvailableTo").is_null());
    // The short form on a driver without a window opens one from now.
    auto reopened = service.call("setdriveravailability", {{"authkey", key}, {"isavailable", "1"}});
    EXPECT_EQ(reopened.at("result").as_object().at("IsAvailableNow"), true);
}

TEST_F(ServiceActions, RealtimePositionMovesTheDriverInTheNearbyList) {
    // At 100 km the mover is outside the default 50 km radius, so the first anonymous search must
    // come back empty.
    std::string key = driver("mover", 100);
    // The same signed-out question again after a write is answered afresh,
    // not from the service's short cache of signed-out answers.
    EXPECT_TRUE(nearby().empty());
    ASSERT_EQ(errorCode(service.call("setrealtimelocation",
                                     {{"authkey", key}, {"lat", num(northOf(5))}, {"lon", num(kLon)}})),
              0);
    // This is the same anonymous question as before, asked after the move to 5 km. It must now
    // list the mover.
    auto people = nearby();
    ASSERT_EQ(people.size(), 1u);
    // The tolerance 1e-5 is larger than the six-decimal rounding of the sent latitude.
    EXPECT_NEAR(people[0].as_object().at("RealtimeLocationLat").to_number<double>(), northOf(5), 1e-5);

    // A latitude of 95 is out of range (10004). A missing lon is a missing parameter (10003).
    EXPECT_EQ(errorCode(service.call("setrealtimelocation", {{"authkey", key}, {"lat", "95"}, {"lon", "1"}})),
              10004);
    EXPECT_EQ(errorCode(service.call("setrealtimelocation", {{"authkey", key}, {"lat", "1"}})), 10003);
}

TEST_F(ServiceActions, NearbyRecordsShowEveryChangeToTheDriverAtOnce) {
    // Person records written for one nearby answer are reused by the next;
    // after every change the listed record must read as a fresh one does.
    std::string star = driver("star", 2);
    std::string starPid = pidOf(star);
    std::string viewer = service.signUp("viewer");
    std::string other = service.signUp("other");
    // Distance depends on where the search was made, while getuser is not a search from a point,
    // so Distance is dropped before the records are compared.
    auto withoutDistance = [](json::object person) {
        person.erase("Distance");
        return person;
    };
    // For one caller, signed in or anonymous, the listed nearby record must equal a fresh getuser
    // for the same caller.
    auto check = [&](const std::string& key) {
        Fields lookup = {{"pid", starPid}};
        if (!key.empty())
            lookup.emplace_back("authkey", key);
        auto fresh = service.call("getuser", lookup);
        ASSERT_EQ(errorCode(fresh), 0);
        auto people = nearby(key);
        ASSERT_EQ(people.size(), 1u);
        EXPECT_EQ(withoutDistance(people[0].as_object()), withoutDistance(fresh.at("result").as_object()));
    };
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"nothing", [] {}},
        {"his name",
         [&] {
             service.call("updateuserprofile", {{"authkey", star}, {"firstname", "Stella"}});
         }},
        {"his vehicle",
         [&] {
             service.call("savevehicle", {{"authkey", star}, {"make", "Volvo"}, {"numseats", "4"}});
         }},
        {"his status message",
         [&] {
             service.call("setdriveravailability",
                          {{"authkey", star}, {"isavailable", "1"}, {"message", "Go"}});
         }},
        {"the viewer favours him",
         [&] {
             service.call("favouriteuser", {{"authkey", viewer}, {"pid", starPid}});
         }},
        {"someone else favours him",
         [&] {
             service.call("favouriteuser", {{"authkey", other}, {"pid", starPid}});
         }},
        {"the viewer stops favouring him",
         [&] {
             service.call("unfavouriteuser", {{"authkey", viewer}, {"pid", starPid}});
         }},
        {"he moves",
         [&] {
             service.call("setrealtimelocation",
                          {{"authkey", star}, {"lat", num(northOf(3))}, {"lon", num(kLon)}});
         }},
    };
    // Each change is checked before and after, for the viewer and for an anonymous caller. A
    // record reused from the earlier search must therefore reflect the change.
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        check(viewer);
        check("");
        change.make();
        check(viewer);
        check("");
    }
    // After all the changes: the viewer favoured and then unfavoured star, while other still
    // favours him, so NumFavourited is 1.
    EXPECT_EQ(nearby(viewer).at(0).as_object().at("FirstName"), "Stella");
    EXPECT_EQ(nearby(viewer).at(0).as_object().at("NumFavourited"), 1);
    // The same record from another place: only the distance differs.
    auto from = [&](double km) {
        auto envelope = service.call(
            "getdriversbyradius",
            {{"lat", num(northOf(km))}, {"lon", num(kLon)}, {"radius", "50"}, {"authkey", viewer}});
        EXPECT_EQ(errorCode(envelope), 0);
        return envelope.at("result").as_array().at(0).as_object();
    };
    json::object here = from(0);
    json::object there = from(10);
    // star moved to 3 km north, so the distance is 3 from the centre and 10 − 3 = 7 from 10 km
    // north.
    EXPECT_NEAR(here.at("Distance").to_number<double>(), 3.0, 0.05);
    EXPECT_NEAR(there.at("Distance").to_number<double>(), 7.0, 0.1);
    EXPECT_EQ(withoutDistance(here), withoutDistance(there));
}

TEST_F(ServiceActions, NearbyQueryChecksItsParameters) {
    struct Case {
        Fields fields;
        int code;
    };
    // lat must be a finite number, and "1e999" is too large for a double. radius must be present
    // and positive. An empty authkey counts as none and succeeds, as does a search near the pole
    // and the date line.
    const Case cases[] = {
        {{{"lon", "10"}, {"radius", "50"}}, 10003},
        {{{"lat", "north"}, {"lon", "10"}, {"radius", "50"}}, 10004},
        {{{"lat", "1e999"}, {"lon", "10"}, {"radius", "50"}}, 10004},
        {{{"lat", "60"}, {"lon", "10"}, {"radius", "0"}}, 10004},
        {{{"lat", "60"}, {"lon", "10"}, {"radius", "-5"}}, 10004},
        {{{"lat", "60"}, {"lon", "10"}}, 10003},
        {{{"lat", "60"}, {"lon", "10"}, {"radius", "50"}}, 0},
        {{{"lat", "89.99"}, {"lon", "179.99"}, {"radius", "500"}}, 0},
        {{{"lat", "60"}, {"lon", "10"}, {"radius", "50"}, {"authkey", ""}}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorCode(service.call("getdriversbyradius", c.fields)), c.code) << formEncode(c.fields);
    }
}

TEST_F(ServiceActions, NearbyFindsDriversAcrossTheDateLine) {
    std::string key = service.signUp("pacific");
    // With no availablefrom, the window runs up to one hour ahead.
    service.call("setdriveravailability",
                 {{"authkey", key}, {"isavailable", "1"}, {"availableto", utcText(std::chrono::hours(1))}});
    // 179.95 and -179.95 are 0.1° apart across the date line. At 17° south that is 0.1 × 111.32 ×
    // cos 17° ≈ 10.65 km, hence 10.6 ± 0.2.
    service.call("setrealtimelocation", {{"authkey", key}, {"lat", "-17.0"}, {"lon", "179.95"}});
    auto envelope =
        service.call("getdriversbyradius", {{"lat", "-17.0"}, {"lon", "-179.95"}, {"radius", "50"}});
    ASSERT_EQ(envelope.at("result").as_array().size(), 1u);
    EXPECT_NEAR(envelope.at("result").as_array()[0].as_object().at("Distance").to_number<double>(), 10.6,
                0.2);
}

TEST_F(ServiceActions, UserLookupsAndSocialActions) {
    std::string key = service.signUp("xena");
    EXPECT_EQ(errorCode(service.call("getuser", {{"pid", "nobody"}})), 30104);
    EXPECT_EQ(errorCode(service.call("getuser", {})), 10003);
    // getmutualfriends returns an array even when there is nothing to list.
    auto friends = service.call("getmutualfriends", {{"authkey", key}, {"pid", pidOf(key)}});
    EXPECT_EQ(errorCode(friends), 0);
    EXPECT_TRUE(friends.at("result").is_array());
    // Both Facebook actions answer 30110 for this token.
    EXPECT_EQ(errorCode(service.call("loginfacebook", {{"accesstoken", "token"}})), 30110);
    EXPECT_EQ(errorCode(service.call("connectfacebook", {{"authkey", key}, {"accesstoken", "token"}})),
              30110);
    // SQL in a value is just text.
    EXPECT_EQ(errorCode(service.call("getuser", {{"pid", "x' OR '1'='1"}})), 30104);
}

}  // namespace
}  // namespace ridenear::service::test
