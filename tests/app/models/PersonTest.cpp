/*
 * Tests the JSON mapping and derived values of Person, and of UserProfile, which keeps Person's 30
 * keys in order and adds five of its own. Vehicle, Auth and Currency are covered too.
 * fullPersonJson supplies every key, and personWith replaces a single key so each case differs
 * from a full record in one value. The rules checked are these. Missing keys give defaults, and a
 * null clears a value or gives its default, except on keys where it rejects the whole record. A
 * value of the wrong type rejects the record, while a date text that does not parse becomes
 * absent. toJson writes every key and reads back equal through serialized text.
 */
#include "app/models/Person.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>
#include <functional>
#include <limits>

#include "app/models/Auth.h"
#include "app/models/Currency.h"
#include "app/models/DataParser.h"
#include "app/models/UserProfile.h"
#include "base/JsonMapping.h"

namespace ridenear::app {
namespace {

// A user object as the service sends it, every key filled.
boost::json::object fullPersonJson() {
    return boost::json::parse(R"({
        "Pid": "u1", "Username": "kari", "FirstName": "Kari", "LastName": "Nordmann",
        "Email": "kari@example.org", "PhoneNumber": "+4790000000", "Description": "Drives to Bergen",
        "DateOfBirth": "1980-02-29", "CreatedAt": "2014-05-17T08:30:00Z", "IsDriver": true,
        "DriversLicenseReceivedAt": "1999-06-01", "LocationName": "Oslo",
        "LocationLat": 59.9139, "LocationLon": 10.7522, "RealtimeLocationLat": 59.91, "RealtimeLocationLon": 10.75,
        "Gender": "female", "VisibleOnlyToLoggedInUsers": true, "IsAvailableNow": true,
        "AvailabilityStatusMessage": "Leaving at five", "IsFacebookFriend": true, "IsFavourited": true,
        "NumFavourited": 12, "NumMutualFriends": 3, "NumComments": 41,
        "TimeAvailableFrom": "2014-05-17T15:00:00", "TimeAvailableTo": "2014-05-17T19:00:00Z",
        "ProfilePictureUrl": "https://img.example.org/u1.jpg", "Distance": 1.25,
        "Vehicle": {"UserPid": "u1", "Make": "Volvo", "Model": "V70", "NumSeats": 4,
                    "Description": "Blue", "VehiclePictureUrl": "https://img.example.org/v1.jpg"}
    })")
        .as_object();
}

// Assigning through the key inserts it if absent. The result is empty whenever fromJson rejects
// the changed object.
std::optional<Person> personWith(std::string_view key, boost::json::value value) {
    auto o = fullPersonJson();
    o[key] = std::move(value);
    return Person::fromJson(o);
}

// Coordinates and distance are floats, so they are compared with float literals such as 59.9139f.
TEST(PersonTest, ReadsEveryKey) {
    const auto p = Person::fromJson(fullPersonJson());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pid(), "u1");
    EXPECT_EQ(p->username(), "kari");
    EXPECT_EQ(p->phoneNumber(), "+4790000000");
    EXPECT_EQ(p->dateOfBirth(), DataParser::parseDateString("1980-02-29"));
    EXPECT_EQ(p->createdAt(), DataParser::parseDateString("2014-05-17T08:30:00Z"));
    EXPECT_TRUE(p->isDriver());
    EXPECT_EQ(p->locationLat(), 59.9139f);
    EXPECT_EQ(p->realtimeLocationLon(), 10.75f);
    EXPECT_TRUE(p->visibleOnlyToLoggedInUsers());
    EXPECT_EQ(p->numFavourited(), 12);
    EXPECT_EQ(p->numComments(), 41);
    EXPECT_EQ(p->timeAvailableFrom(), DataParser::parseDateString("2014-05-17T15:00:00"));
    EXPECT_EQ(p->distance(), 1.25f);
    ASSERT_TRUE(p->vehicle());
    EXPECT_EQ(p->vehicle()->numSeats(), 4);
    // Make and model are joined with a space.
    EXPECT_EQ(p->vehicle()->makeAndOrModel(), "Volvo V70");
    // As an item of the nearby list.
    const NearbyEntity& item = *p;
    EXPECT_EQ(item.getPerson(), &*p);
    EXPECT_EQ(item.getText(), "Leaving at five");
    EXPECT_EQ(item.getDistance(), 1.25f);
    EXPECT_EQ(item.numComments(), 41);
    EXPECT_EQ(item.pid(), "u1");
}

// An empty object still builds a record, with every field at its default.
TEST(PersonTest, MissingKeysGiveDefaults) {
    const auto p = Person::fromJson(boost::json::object{});
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->pid());
    EXPECT_FALSE(p->isDriver());
    EXPECT_EQ(p->numComments(), 0);
    EXPECT_EQ(p->locationLat(), 0.0f);
    EXPECT_FALSE(p->createdAt());
    EXPECT_FALSE(p->vehicle());
}

// What a JSON null does to each key: absent, a null default, or no record.
TEST(PersonTest, NullRules) {
    // Rows with builds false are keys where a null rejects the whole record. The other rows name
    // what the null leaves in that field.
    struct Case {
        const char* key;
        bool builds;
        std::function<bool(const Person&)> check;
    };
    const Case cases[] = {
        {"Pid", true, [](const Person& p) { return !p.pid(); }},
        {"Description", true, [](const Person& p) { return !p.description(); }},
        {"DateOfBirth", true, [](const Person& p) { return !p.dateOfBirth(); }},
        {"TimeAvailableTo", true, [](const Person& p) { return !p.timeAvailableTo(); }},
        {"Vehicle", true, [](const Person& p) { return !p.vehicle(); }},
        {"LocationLat", true,
         [](const Person& p) { return std::isnan(p.locationLat()) && !p.hasLocation(); }},
        {"LocationLon", true,
         [](const Person& p) { return std::isnan(p.locationLon()) && !p.hasLocation(); }},
        {"RealtimeLocationLat", true, [](const Person& p) { return std::isnan(p.realtimeLocationLat()); }},
        {"RealtimeLocationLon", true, [](const Person& p) { return std::isnan(p.realtimeLocationLon()); }},
        {"IsAvailableNow", true, [](const Person& p) { return !p.isAvailableNow(); }},
        {"IsFacebookFriend", true, [](const Person& p) { return !p.isFacebookFriend(); }},
        {"IsFavourited", true, [](const Person& p) { return !p.isFavourited(); }},
        {"VisibleOnlyToLoggedInUsers", true, [](const Person& p) { return !p.visibleOnlyToLoggedInUsers(); }},
        {"NumFavourited", true, [](const Person& p) { return p.numFavourited() == 0; }},
        {"NumMutualFriends", true, [](const Person& p) { return p.numMutualFriends() == 0; }},
        {"Distance", true, [](const Person& p) { return p.distance() == 0.0f; }},
        {"IsDriver", false, nullptr},
        {"NumComments", false, nullptr},
    };
    for (const auto& c : cases) {
        const auto p = personWith(c.key, nullptr);
        ASSERT_EQ(p.has_value(), c.builds) << c.key;
        if (p) {
            EXPECT_TRUE(c.check(*p)) << c.key;
        }
    }
    // The failure reason names the key and the null.
    std::string why;
    auto o = fullPersonJson();
    o["NumComments"] = nullptr;
    EXPECT_FALSE(Person::fromJson(o, &why));
    EXPECT_EQ(why, "NumComments: null is not allowed");
}

// A missing latitude reads as 0 and the location still counts. A null latitude reads as NaN and
// does not count. A missing location name also leaves no location.
TEST(PersonTest, LocationNullVersusMissing) {
    auto o = fullPersonJson();
    o.erase("LocationLat");
    const auto missing = Person::fromJson(o);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->locationLat(), 0.0f);
    EXPECT_TRUE(missing->hasLocation());

    const auto null = personWith("LocationLat", nullptr);
    ASSERT_TRUE(null);
    EXPECT_FALSE(null->hasLocation());

    o = fullPersonJson();
    o.erase("LocationName");
    EXPECT_FALSE(Person::fromJson(o)->hasLocation());
}

// Each case is rejected. It may be a string where a bool is wanted, or 2147483648, one past the
// largest 32-bit int. It may be a fraction for an integer, or 1e40, beyond the float range. It may
// be a number for a date, or a wrong vehicle value. A top-level value that is not an object is
// rejected too, even an array holding a valid person.
TEST(PersonTest, BadValuesBuildNoRecord) {
    const std::pair<const char*, boost::json::value> cases[] = {
        {"IsDriver", "true"}, {"NumComments", 2147483648LL},
        {"NumComments", 1.5}, {"LocationLat", "59.9"},
        {"Distance", 1e40},   {"CreatedAt", 1400315400},
        {"Vehicle", "Volvo"}, {"Vehicle", boost::json::parse(R"({"NumSeats": "four"})")},
        {"Pid", 17},
    };
    for (const auto& [key, value] : cases) {
        EXPECT_FALSE(personWith(key, value)) << key << " = " << boost::json::serialize(value);
    }
    for (const char* json :
         {"[]", "null", "\"u1\"", "[{\"Pid\": \"u1\", \"IsDriver\": false, \"NumComments\": 0}]"}) {
        EXPECT_FALSE(Person::fromJson(boost::json::parse(json))) << json;
    }
    // A date text that does not parse leaves the date absent but keeps the record.
    const auto p = personWith("CreatedAt", "2014-05-17T08:30:00.000Z");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->createdAt());
}

// Dates are written as UTC text. A local midnight on 1980-02-29 in winter (UTC+1) becomes 23:00Z
// on the 28th, and 15:00 local in summer (UTC+2) becomes 13:00Z.
TEST(PersonTest, WritesAllThirtyFieldsAndReadsThemBack) {
    const auto p = Person::fromJson(fullPersonJson());
    ASSERT_TRUE(p);
    const boost::json::object o = p->toJson();
    EXPECT_EQ(o.size(), 30u);
    EXPECT_EQ(o.at("CreatedAt"), "2014-05-17T08:30:00Z");
    EXPECT_EQ(o.at("DateOfBirth"), "1980-02-28T23:00:00Z");  // local midnight written in UTC
    EXPECT_EQ(o.at("TimeAvailableFrom"), "2014-05-17T13:00:00Z");
    EXPECT_TRUE(o.at("IsDriver").is_bool());
    EXPECT_TRUE(o.at("NumComments").is_int64());
    EXPECT_TRUE(o.at("Vehicle").is_object());

    // Through text, as the stored session person travels.
    const auto back = Person::fromJson(boost::json::parse(boost::json::serialize(o)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *p);
    EXPECT_EQ(back->dateOfBirth(), p->dateOfBirth());
    EXPECT_EQ(back->timeAvailableTo(), p->timeAvailableTo());
}

// Absent values and a NaN coordinate are written as JSON null, and reading them back gives a
// record equal to the one written.
TEST(PersonTest, AbsentAndNaNWriteAsNullAndReadBack) {
    Person p;
    p.setLocationLat(std::numeric_limits<float>::quiet_NaN());
    p.setNumComments(2);
    const auto o = p.toJson();
    EXPECT_EQ(o.size(), 30u);
    EXPECT_TRUE(o.at("Pid").is_null());
    EXPECT_TRUE(o.at("CreatedAt").is_null());
    EXPECT_TRUE(o.at("Vehicle").is_null());
    EXPECT_TRUE(o.at("LocationLat").is_null());
    const auto back = Person::fromJson(boost::json::parse(boost::json::serialize(o)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
}

// realName joins first and last names with a space, or uses whichever one is set.
// realNameOrUsername falls back to the username when neither is set.
TEST(PersonTest, RealName) {
    struct Case {
        std::optional<std::string> first, last, username, realName, realNameOrUsername;
    };
    const Case cases[] = {
        {"Kari", "Nordmann", "kari", "Kari Nordmann", "Kari Nordmann"},
        {"Kari", std::nullopt, "kari", "Kari", "Kari"},
        {std::nullopt, "Nordmann", "kari", "Nordmann", "Nordmann"},
        {std::nullopt, std::nullopt, "kari", std::nullopt, "kari"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Person p;
        p.setFirstName(c.first);
        p.setLastName(c.last);
        p.setUsername(c.username);
        EXPECT_EQ(p.realName(), c.realName);
        EXPECT_EQ(p.hasRealName(), c.first || c.last);
        EXPECT_EQ(p.realNameOrUsername(), c.realNameOrUsername);
    }
}

// When available, a non-empty status and description are joined by a blank line, and an empty
// string counts as missing. When not available, only the description is used.
TEST(PersonTest, AvailabilityStatusTextAndOrDescription) {
    struct Case {
        bool available;
        std::optional<std::string> status, description, expected;
    };
    const Case cases[] = {
        {true, "Leaving at five", "", "Leaving at five"},
        {true, "Leaving at five", std::nullopt, "Leaving at five"},
        {true, "Leaving at five", "Drives to Bergen", "Leaving at five\n\nDrives to Bergen"},
        {true, "", "Drives to Bergen", "Drives to Bergen"},
        {true, std::nullopt, "Drives to Bergen", "Drives to Bergen"},
        {true, std::nullopt, std::nullopt, std::nullopt},
        {false, "Leaving at five", "Drives to Bergen", "Drives to Bergen"},
        {false, "Leaving at five", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Person p;
        p.setIsAvailableNow(c.available);
        p.setAvailabilityStatusMessage(c.status);
        p.setDescription(c.description);
        EXPECT_EQ(p.availabilityStatusTextAndOrDescription(), c.expected)
            << c.available << " " << c.status.value_or("(none)") << " " << c.description.value_or("(none)");
    }
}

// The gender match ignores case but must be the whole word, so "males" is neither.
TEST(PersonTest, Gender) {
    struct Case {
        std::optional<std::string> gender;
        bool male, female;
    };
    const Case cases[] = {
        {"male", true, false},   {"Male", true, false}, {"MALE", true, false},        {"Female", false, true},
        {"males", false, false}, {"", false, false},    {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        Person p;
        p.setGender(c.gender);
        EXPECT_EQ(p.isMale(), c.male) << c.gender.value_or("(none)");
        EXPECT_EQ(p.isFemale(), c.female) << c.gender.value_or("(none)");
    }
}

// UserProfile's keys start with Person's 30 keys in the same order. A null for
// IsConnectedToFacebook reads as false, but a null IsDriver still rejects the profile.
TEST(UserProfileTest, TableIsPersonsAndItsOwn) {
    const auto keys = UserProfile::jsonMapping().keys();
    ASSERT_EQ(keys.size(), 35u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 30), Person::jsonMapping().keys());
    EXPECT_EQ(std::vector<std::string>(keys.begin() + 30, keys.end()),
              (std::vector<std::string>{"Language", "Visibility", "IsConnectedToFacebook",
                                        "AllowContactByEmail", "AllowContactByPhone"}));

    auto o = fullPersonJson();
    o["Language"] = boost::json::parse(R"({"Code": "nb", "Name": "Norsk"})");
    o["Visibility"] = "friends";
    o["IsConnectedToFacebook"] = nullptr;
    o["AllowContactByEmail"] = true;
    const auto u = UserProfile::fromJson(o);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->pid(), "u1");
    ASSERT_TRUE(u->vehicle());
    EXPECT_EQ(u->vehicle()->make(), "Volvo");
    ASSERT_TRUE(u->language());
    EXPECT_EQ(u->language()->code(), "nb");
    EXPECT_EQ(u->visibility(), "friends");
    EXPECT_FALSE(u->isConnectedToFacebook());
    EXPECT_TRUE(u->allowContactByEmail());

    const auto back = UserProfile::fromJson(boost::json::parse(boost::json::serialize(u->toJson())));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *u);
    // Through the base class the profile still writes all its fields.
    const BaseModel& asBase = *u;
    EXPECT_EQ(asBase.toJson().size(), 35u);

    o["IsDriver"] = nullptr;
    EXPECT_FALSE(UserProfile::fromJson(o));
}

// A null NumSeats reads as 0, and makeAndOrModel is absent when neither make nor model is set. A
// null IsNewUser reads as false. Currency writes its absent Name as null, after Code.
TEST(OtherRecordsTest, NullDefaultsAndDerivedValues) {
    const auto v = Vehicle::fromJson(boost::json::parse(R"({"Make": "Volvo", "NumSeats": null})"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->numSeats(), 0);
    EXPECT_EQ(v->makeAndOrModel(), "Volvo");
    Vehicle onlyModel;
    onlyModel.setModel("V70");
    EXPECT_EQ(onlyModel.makeAndOrModel(), "V70");
    EXPECT_EQ(Vehicle().makeAndOrModel(), std::nullopt);
    EXPECT_EQ(Vehicle::jsonMapping().keys(), (std::vector<std::string>{"UserPid", "Make", "Model", "NumSeats",
                                                                       "Description", "VehiclePictureUrl"}));

    const auto a = Auth::fromJson(boost::json::parse(R"({"Key": "k", "IsNewUser": null})"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->key(), "k");
    EXPECT_FALSE(a->isNewUser());
    EXPECT_TRUE(Auth::fromJson(boost::json::parse(R"({"IsNewUser": true})"))->isNewUser());

    const auto c = Currency::fromJson(boost::json::parse(R"({"Code": "NOK", "Name": null})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->code(), "NOK");
    EXPECT_FALSE(c->name());
    EXPECT_EQ(boost::json::serialize(c->toJson()), R"({"Code":"NOK","Name":null})");
}

// updateFromJson changes only the keys the answer carries. A bad value fails the whole update and
// leaves every field as it was, even the valid Model in that same answer.
TEST(OtherRecordsTest, UpdateFromJsonKeepsWhatTheAnswerLeavesOut) {
    Vehicle v;
    v.setMake("Volvo");
    v.setNumSeats(4);
    EXPECT_TRUE(v.updateFromJson(boost::json::parse(R"({"Model": "V70"})")));
    EXPECT_EQ(v.makeAndOrModel(), "Volvo V70");
    EXPECT_FALSE(v.updateFromJson(boost::json::parse(R"({"Model": "XC90", "NumSeats": "7"})")));
    EXPECT_EQ(v.model(), "V70");
    EXPECT_EQ(v.numSeats(), 4);
}

}  // namespace
}  // namespace ridenear::app
