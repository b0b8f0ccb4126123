/*
 * Tests what `ApiService` does with answers and what it sends. It covers the order of caller and
 * delegate reports, how results map into model records, the form fields each action sends, the
 * synchronous position report, multipart uploads with progress and cancellation, and how
 * `ApiParameters` formats values. Each test scripts the server's replies, starts a call and runs
 * the manual loop until the callback has run. Wire tests then read the requests the server
 * recorded and check the method, path, query, content type and the exact order of the form fields.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "ApiFixture.h"
#include "app/models/DataParser.h"

namespace ridenear::app {
namespace {

using test::Fields;
using test::ScriptedReply;
using testing::ApiFixture;

// A NaN location is left out of the form, as the "NaN latitude" case below shows.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a UTC time from a calendar date and time of day. `sys_days` counts days in UTC.
base::WallTime utc(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
    return base::WallTime(std::chrono::sys_days{std::chrono::year{y} / m / d} + std::chrono::hours{h} +
                          std::chrono::minutes{min});
}

class ApiServiceTest : public ApiFixture {
  protected:
    // Waits for the exchange to be answered and handled.
    void finish(const bool& called) {
        runUntil([&] { return called; });
    }

    // Gives the newest recorded request, or an empty one after a failed expectation so the caller
    // can continue.
    test::ReceivedRequest lastRequest() {
        auto all = server.requests();
        EXPECT_FALSE(all.empty());
        return all.empty() ? test::ReceivedRequest{} : all.back();
    }
};

// --- Dispatch ---

TEST_F(ApiServiceTest, CallerFirstThenErrorDelegateThenAlertDelegate) {
    // Shows the dispatch order: the caller's callback first, then the error delegate for an
    // unhandled error, then the alert delegate.
    server.enqueue(
        ScriptedReply::json(R"({"errorCode":30001,"errorMessage":"No seats left","alert":"Hi there"})"));
    bool called = false;
    auto runActionCall = api.runAction("getlanguages", ApiParameters(), [&](const ApiRequestStatus& status) {
        events.push_back("caller");
        EXPECT_TRUE(status.hasError());
        EXPECT_TRUE(status.hasAlert());
        called = true;
        return false;
    });
    finish(called);
    EXPECT_EQ(events, (std::vector<std::string>{"caller", "error:30001:No seats left", "alert:Hi there"}));
}

TEST_F(ApiServiceTest, HandledErrorsAreNotReportedButAlertsAlwaysAre) {
    struct Case {
        const char* body;
        bool handled;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {R"({"errorCode":30001,"errorMessage":"m","alert":"a"})", true, {"caller", "alert:a"}},
        {R"({"errorCode":0,"alert":"welcome"})", false, {"caller", "alert:welcome"}},
        {R"({"errorCode":0})", false, {"caller"}},
        {R"({"errorCode":12,"errorMessage":null})", false, {"caller", "error:12:<none>"}},
    };
    for (const auto& c : cases) {
        events.clear();
        server.enqueue(ScriptedReply::json(c.body));
        bool called = false;
        auto runActionCall2 = api.runAction("getlanguages", ApiParameters(), [&](const ApiRequestStatus&) {
            events.push_back("caller");
            called = true;
            return c.handled;
        });
        finish(called);
        EXPECT_EQ(events, c.expected) << c.body;
    }
}

TEST_F(ApiServiceTest, UnhandledNetworkFailuresGoToTheNetworkReport) {
    // Both calls fail at the network level unhandled. The first report is new and the second old,
    // because the failure run continues.
    server.enqueue(ScriptedReply::of(ScriptedReply::Kind::CloseBeforeAnswer));
    server.enqueue(ScriptedReply::of(ScriptedReply::Kind::CloseBeforeAnswer));
    for (int i = 0; i < 2; ++i) {
        bool called = false;
        auto getLanguagesCall = api.getLanguages(
            [&](const ApiRequestStatus& status, std::optional<std::vector<Language>> languages) {
                EXPECT_TRUE(status.isNetworkError());
                EXPECT_FALSE(languages);
                called = true;
                return false;
            });
        finish(called);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"network:new", "network:old"}));
}

TEST_F(ApiServiceTest, GoneDelegatesAndAGoneServiceAreHarmless) {
    server.enqueue(ScriptedReply::json(R"({"errorCode":30001,"alert":"a"})"));
    bool called = false;
    // This handle outlives the service that made it. The service is destroyed and the delegate
    // released before the answer arrives, yet the callback still runs and nothing is reported.
    ApiService::Request call;  // outlives the service
    {
        ApiService shortLived;
        shortLived.setDelegate(delegate);
        shortLived.setErrorDelegate(delegate);
        call = shortLived.runAction("getlanguages", ApiParameters(), [&](const ApiRequestStatus&) {
            called = true;
            return false;
        });
    }
    delegate.reset();
    finish(called);
    EXPECT_TRUE(events.empty());
}

// --- Results ---

TEST_F(ApiServiceTest, ResultsAreMappedIntoRecords) {
    // A null `LocationLat` maps to NaN, and an integer `Distance` of 3 maps to 3.0f.
    server.enqueue(ScriptedReply::json(R"({"errorCode":0,"result":[
        {"Pid":"p1","IsDriver":true,"NumComments":2,"Distance":1.5,"LocationLat":null},
        {"Pid":"p2","IsDriver":false,"NumComments":0,"Distance":3}]})"));
    bool called = false;
    auto getNearbyDriversCall =
        api.getNearbyDrivers(std::nullopt, 59.9f, 10.75f, 50,
                             [&](const ApiRequestStatus& status, std::optional<std::vector<Person>> drivers) {
                                 EXPECT_TRUE(status.isOK());
                                 EXPECT_FALSE(status.hasAlert());
                                 EXPECT_TRUE(drivers);
                                 if (drivers) {
                                     EXPECT_EQ(drivers->size(), 2u);
                                     EXPECT_EQ(drivers->at(0).pid(), "p1");
                                     EXPECT_EQ(drivers->at(0).distance(), 1.5f);
                                     EXPECT_TRUE(std::isnan(drivers->at(0).locationLat()));
                                     EXPECT_EQ(drivers->at(1).distance(), 3.0f);
                                 }
                                 called = true;
                                 return true;
                             });
    finish(called);
}

TEST_F(ApiServiceTest, ResultsThatDoNotMapAreAbsentWithAnOkStatus) {
    struct Case {
        const char* body;
    };
    // A required field that is null, an array of non-objects, a string and a missing result all
    // give an OK status with no person.
    const char* bodies[] = {
        R"({"errorCode":0,"result":{"Pid":"p","IsDriver":true,"NumComments":null}})",  // a required null
        R"({"errorCode":0,"result":[1,2]})",                                           // not objects
        R"({"errorCode":0,"result":"text"})",
        R"({"errorCode":0})",
    };
    for (const char* body : bodies) {
        server.enqueue(ScriptedReply::json(body));
        bool called = false;
        auto getPersonCall = api.getPerson(std::nullopt, "p",
                                           [&](const ApiRequestStatus& status, std::optional<Person> person) {
                                               EXPECT_TRUE(status.isOK()) << body;
                                               EXPECT_FALSE(person) << body;
                                               called = true;
                                               return true;
                                           });
        finish(called);
    }
}

TEST_F(ApiServiceTest, SignInPassesTheKeyAndTheNewUserFlagOnly) {
    // A null `IsNewUser` reads as false, an error gives no key, and the username login's callback
    // has no flag, so false is recorded for it.
    server.enqueue(ScriptedReply::json(R"({"result":{"Key":"k-123","IsNewUser":null}})"));
    server.enqueue(ScriptedReply::json(R"({"result":{"Key":"k-456","IsNewUser":true}})"));
    server.enqueue(ScriptedReply::json(R"({"errorCode":30010,"errorMessage":"Wrong password"})"));
    std::vector<std::pair<std::optional<std::string>, bool>> seen;
    bool called = false;
    auto loginWithUsernameCall =
        api.loginWithUsername("ola", "pw", [&](const ApiRequestStatus&, std::optional<std::string> key) {
            seen.emplace_back(key, false);
            called = true;
            return true;
        });
    finish(called);
    called = false;
    auto loginWithFacebookCall = api.loginWithFacebook(
        "fb-token", [&](const ApiRequestStatus&, std::optional<std::string> key, bool isNew) {
            seen.emplace_back(key, isNew);
            called = true;
            return true;
        });
    finish(called);
    called = false;
    auto loginWithFacebookCall2 = api.loginWithFacebook(
        "fb-token", [&](const ApiRequestStatus& status, std::optional<std::string> key, bool isNew) {
            EXPECT_EQ(status.errorCode(), 30010);
            seen.emplace_back(key, isNew);
            called = true;
            return true;
        });
    finish(called);
    const std::vector<std::pair<std::optional<std::string>, bool>> expected = {
        {"k-123", false}, {"k-456", true}, {std::nullopt, false}};
    EXPECT_EQ(seen, expected);
}

// --- The wire form of every action ---

TEST_F(ApiServiceTest, EveryActionSendsItsFieldsInOrder) {
    // Availability times are sent in ISO 8601 UTC form, for example 2014-05-17T08:30:00Z.
    const auto from = utc(2014, 5, 17, 8, 30);
    const auto to = utc(2014, 5, 17, 22, 0);
    // 1990-02-03 in Oslo starts at 23:00 UTC the day before.
    const auto birthday = utc(1990, 2, 2, 23);
    // At noon UTC the date is the same in Oslo, so 2008-06-01 is sent.
    const auto licence = utc(2008, 6, 1, 12);
    auto ignoreStatus = [](const ApiRequestStatus&) { return true; };
    auto ignorePerson = [](const ApiRequestStatus&, std::optional<Person>) { return true; };
    auto ignorePeople = [](const ApiRequestStatus&, std::optional<std::vector<Person>>) { return true; };
    auto ignoreProfile = [](const ApiRequestStatus&, std::optional<UserProfile>) { return true; };
    auto ignoreVehicle = [](const ApiRequestStatus&, std::optional<Vehicle>) { return true; };

    struct Case {
        const char* name;
        std::function<ApiService::Request()> call;
        const char* action;
        Fields fields;
    };
    // Rules shown by these cases: absent optional values are left out, booleans are sent as 1 or
    // 0, and an optional authkey goes after the other fields while a required one comes first.
    // `availableto` comes before `availablefrom`, and `numseats` is sent only when a make is.
    const std::vector<Case> cases = {
        {"nearby drivers signed out",
         [&] { return api.getNearbyDrivers(std::nullopt, 59.91273f, 10.74609f, 50, ignorePeople); },
         "getdriversbyradius",
         {{"lat", "59.91273"}, {"lon", "10.74609"}, {"radius", "50"}}},
        {"nearby drivers signed in",
         [&] { return api.getNearbyDrivers("key", -33.5f, 151.25f, 50, ignorePeople); },
         "getdriversbyradius",
         {{"lat", "-33.5"}, {"lon", "151.25"}, {"radius", "50"}, {"authkey", "key"}}},
        {"mutual friends",
         [&] { return api.getMutualFriends("key", "u1", ignorePeople); },
         "getmutualfriends",
         {{"authkey", "key"}, {"pid", "u1"}}},
        {"person without a session",
         [&] { return api.getPerson(std::nullopt, "u1", ignorePerson); },
         "getuser",
         {{"pid", "u1"}}},
        {"person with a session",
         [&] { return api.getPerson("key", "u1", ignorePerson); },
         "getuser",
         {{"pid", "u1"}, {"authkey", "key"}}},
        {"vehicle",
         [&] { return api.getVehicle("key", "u1", ignoreVehicle); },
         "getvehicle",
         {{"userpid", "u1"}, {"authkey", "key"}}},
        {"vehicle signed out",
         [&] { return api.getVehicle(std::nullopt, "u1", ignoreVehicle); },
         "getvehicle",
         {{"userpid", "u1"}}},
        {"login",
         [&] {
             // A space, & and = in the values must come back unchanged after form decoding.
             return api.loginWithUsername("ola nordmann", "p&ss=word", [](auto&&, auto&&) { return true; });
         },
         "login",
         {{"username", "ola nordmann"}, {"password", "p&ss=word"}}},
        {"facebook login",
         [&] { return api.loginWithFacebook("tok", [](auto&&, auto&&, bool) { return true; }); },
         "loginfacebook",
         {{"accesstoken", "tok"}}},
        {"connect facebook",
         [&] { return api.connectFacebook("key", "tok", ignoreStatus); },
         "connectfacebook",
         {{"authkey", "key"}, {"accesstoken", "tok"}}},
        {"user self",
         [&] { return api.getUserSelf("key", ignorePerson); },
         "getuserself",
         {{"authkey", "key"}}},
        {"driver status short",
         [&] { return api.setDriverStatus("key", true, "Going north", ignorePerson); },
         "setdriveravailability",
         {{"authkey", "key"}, {"isavailable", "1"}, {"message", "Going north"}}},
        {"driver status short, no message",
         [&] { return api.setDriverStatus("key", false, std::nullopt, ignorePerson); },
         "setdriveravailability",
         {{"authkey", "key"}, {"isavailable", "0"}}},
        {"driver status window",
         [&] { return api.setDriverStatus("key", true, from, to, std::string("Hei"), ignorePerson); },
         "setdriveravailability",
         {{"authkey", "key"},
          {"isavailable", "1"},
          {"availableto", "2014-05-17T22:00:00Z"},
          {"availablefrom", "2014-05-17T08:30:00Z"},
          {"message", "Hei"}}},
        {"driver status window without a start",
         [&] { return api.setDriverStatus("key", true, std::nullopt, to, std::nullopt, ignorePerson); },
         "setdriveravailability",
         {{"authkey", "key"}, {"isavailable", "1"}, {"availableto", "2014-05-17T22:00:00Z"}}},
        {"realtime position",
         [&] { return api.setRealtimePosition("key", 59.9f, 10.7f, ignoreStatus); },
         "setrealtimelocation",
         {{"authkey", "key"}, {"lat", "59.9"}, {"lon", "10.7"}}},
        {"favourite",
         [&] { return api.addUserToFavourites("key", "u2", ignoreStatus); },
         "favouriteuser",
         {{"authkey", "key"}, {"pid", "u2"}}},
        {"unfavourite",
         [&] { return api.removeUserFromFavourites("key", "u2", ignoreStatus); },
         "unfavouriteuser",
         {{"authkey", "key"}, {"pid", "u2"}}},
        {"user profile",
         [&] { return api.getUserProfile("key", ignoreProfile); },
         "getuserprofile",
         {{"authkey", "key"}}},
        {"profile update, everything",
         [&] {
             // The wire order differs from the argument order: the location fields come before the
             // licence date, and the booleans come after both.
             return api.updateUserProfile("key", "ola", "Ola", "Nordmann", "Likes jazz", "ola@example.com",
                                          "+4712345678", "male", birthday, true, false, "everyone", true,
                                          licence, "Oslo", 59.91f, 10.75f, "NOK", ignoreProfile);
         },
         "updateuserprofile",
         {{"authkey", "key"},
          {"username", "ola"},
          {"firstname", "Ola"},
          {"lastname", "Nordmann"},
          {"description", "Likes jazz"},
          {"email", "ola@example.com"},
          {"phonenumber", "+4712345678"},
          {"gender", "male"},
          {"dateofbirth", "1990-02-03"},
          {"locationname", "Oslo"},
          {"locationlat", "59.91"},
          {"locationlon", "10.75"},
          {"driverslicensereceivedat", "2008-06-01"},
          {"isdriver", "1"},
          {"visibility", "everyone"},
          {"allowcontactbyemail", "1"},
          {"allowcontactbyphone", "0"},
          {"currency", "NOK"}}},
        {"profile update, NaN latitude",
         [&] {
             return api.updateUserProfile("key", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true,
                                          "friends", false, std::nullopt, "Bergen", kNaN, 5.32f, std::nullopt,
                                          ignoreProfile);
         },
         "updateuserprofile",
         {{"authkey", "key"},
          {"locationname", "Bergen"},
          {"locationlon", "5.32"},
          {"isdriver", "0"},
          {"visibility", "friends"},
          {"allowcontactbyemail", "0"},
          {"allowcontactbyphone", "1"}}},
        {"languages",
         [&] { return api.getLanguages([](auto&&, auto&&) { return true; }); },
         "getlanguages",
         {}},
        {"vehicle save",
         [&] { return api.saveVehicle("key", "Volvo", "V70", 5, "Red", ignoreVehicle); },
         "savevehicle",
         {{"authkey", "key"},
          {"make", "Volvo"},
          {"numseats", "5"},
          {"model", "V70"},
          {"description", "Red"}}},
        {"vehicle save without a make",
         [&] { return api.saveVehicle("key", std::nullopt, "V70", 5, "Red", ignoreVehicle); },
         "savevehicle",
         {{"authkey", "key"}, {"model", "V70"}, {"description", "Red"}}},
        {"vehicle save, make only",
         [&] { return api.saveVehicle("key", "Saab", std::nullopt, 4, std::nullopt, ignoreVehicle); },
         "savevehicle",
         {{"authkey", "key"}, {"make", "Saab"}, {"numseats", "4"}}},
    };
    for (const auto& c : cases) {
        const std::size_t before = server.requestCount();
        auto request = c.call();
        // These callbacks ignore the answer, so the test waits for the request to stop running
        // instead.
        runUntil([&] { return !request->isRunning(); });
        ASSERT_EQ(server.requestCount(), before + 1) << c.name;
        const auto received = lastRequest();
        EXPECT_EQ(received.method, "POST") << c.name;
        EXPECT_EQ(received.path, "/v1/") << c.name;
        EXPECT_EQ(received.query, c.action) << c.name;
        // This is a prefix check, so a charset parameter after the form type still passes.
        EXPECT_EQ(received.header("Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0),
                  0u)
            << c.name;
        EXPECT_EQ(received.formFields(), c.fields) << c.name;
    }
}

TEST_F(ApiServiceTest, TheSynchronousPositionReportSendsTheSameFields) {
    bool called = false;
    auto setRealtimePositionSynchronouslyCall =
        api.setRealtimePositionSynchronously("key", 63.43f, 10.39f, [&](const ApiRequestStatus&) {
            called = true;
            return true;
        });
    // The exchange is finished but the callback is only queued until the loop runs.
    EXPECT_FALSE(called);
    loop().runUntilIdle();
    EXPECT_TRUE(called);
    const auto received = lastRequest();
    EXPECT_EQ(received.query, "setrealtimelocation");
    EXPECT_EQ(received.formFields(), (Fields{{"authkey", "key"}, {"lat", "63.43"}, {"lon", "10.39"}}));
}

// --- Uploads ---

TEST_F(ApiServiceTest, PictureUploadsSendOneFilePartAndReportProgressToTheEnd) {
    // Fills 2 MiB with the pattern (i·31) mod 251, which includes zero bytes. Any reordered, lost
    // or truncated byte fails the comparison.
    std::string picture(2 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<char>(i * 31 % 251);
    }
    using Upload = std::function<ApiService::Request(ApiService::ProgressCallback,
                                                     ApiService::ObjectCallback<std::string>)>;
    // Both upload actions run through the same checks, with only the action name differing.
    const std::pair<const char*, Upload> uploads[] = {
        {"updateprofilepicture",
         [&](auto progress, auto response) {
             return api.updateProfilePicture("key", picture, progress, response);
         }},
        {"updatevehiclepicture",
         [&](auto progress, auto response) {
             return api.updateVehiclePicture("key", picture, progress, response);
         }},
    };
    for (const auto& [action, upload] : uploads) {
        events.clear();
        server.enqueue(
            ScriptedReply::json(R"({"result":"https://img.example/p.jpg","alert":"Looking good"})"));
        std::vector<float> fractions;
        std::optional<std::string> address;
        bool called = false;
        auto call = upload([&](float f) { fractions.push_back(f); },
                           [&](const ApiRequestStatus& status, std::optional<std::string> url) {
                               EXPECT_TRUE(status.isOK());
                               EXPECT_TRUE(status.hasAlert());
                               address = url;
                               called = true;
                               // The callback returns false, yet no events follow: the status is
                               // OK, and an upload's alert is not passed on.
                               return false;
                           });
        finish(called);
        EXPECT_EQ(address, "https://img.example/p.jpg") << action;
        // The alert of an upload's answer is not passed on.
        EXPECT_TRUE(events.empty()) << action;
        ASSERT_FALSE(fractions.empty()) << action;
        // Progress never decreases, starts at zero or above and ends at exactly 1.0.
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << action;
        EXPECT_GE(fractions.front(), 0.0f) << action;
        EXPECT_EQ(fractions.back(), 1.0f) << action;

        const auto received = lastRequest();
        EXPECT_EQ(received.query, action);
        const auto parts = received.parts();
        // The multipart body holds the authkey as a plain part, then the picture as a file part
        // with its own name and type.
        ASSERT_EQ(parts.size(), 2u) << action;
        EXPECT_EQ(parts[0].name, "authkey");
        EXPECT_EQ(parts[0].data, "key");
        EXPECT_FALSE(parts[0].fileName);
        EXPECT_EQ(parts[1].name, "file");
        EXPECT_EQ(parts[1].fileName, "quorvaln.data");
        EXPECT_EQ(parts[1].contentType, "application/octet-stream");
        EXPECT_TRUE(parts[1].data == picture) << action;
    }
}

TEST_F(ApiServiceTest, UnhandledUploadErrorsAreReported) {
    server.enqueue(ScriptedReply::json(R"({"errorCode":30200,"errorMessage":"Too big","alert":"a"})"));
    bool called = false;
    auto updateProfilePictureCall = api.updateProfilePicture(
        "key", "bytes", nullptr, [&](const ApiRequestStatus& status, std::optional<std::string> url) {
            EXPECT_EQ(status.errorCode(), 30200);
            EXPECT_FALSE(url);
            called = true;
            return false;
        });
    finish(called);
    // The unhandled error is reported but the alert "a" is not.
    EXPECT_EQ(events, (std::vector<std::string>{"error:30200:Too big"}));
}

TEST_F(ApiServiceTest, ACancelledUploadReportsNothingMore) {
    server.enqueue(ScriptedReply::of(ScriptedReply::Kind::Hang));
    bool called = false;
    int progressAfterCancel = 0;
    bool cancelled = false;
    auto request = api.updateVehiclePicture(
        "key", std::string(64 * 1024, 'x'), [&](float) { progressAfterCancel += cancelled ? 1 : 0; },
        [&](const ApiRequestStatus&, std::optional<std::string>) {
            called = true;
            return false;
        });
    ASSERT_TRUE(server.waitForRequests(1));
    request->cancel();
    cancelled = true;
    runUntil([&] { return !request->isRunning(); });
    loop().runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_EQ(progressAfterCancel, 0);
    EXPECT_TRUE(events.empty());
}

TEST(ApiParametersTest, ValueTexts) {
    // Floats are written without an exponent or trailing zeros. 1/3 gives seven significant
    // digits, 0.00001 and 1e8 stay in plain notation, and 0 is "0".
    const std::pair<float, const char*> floats[] = {
        {59.91273f, "59.91273"}, {10.75f, "10.75"},          {-33.5f, "-33.5"},       {0.0f, "0"},
        {50.0f, "50"},           {1.0f / 3.0f, "0.3333333"}, {123456.7f, "123456.7"}, {0.00001f, "0.00001"},
        {1e8f, "100000000"},
    };
    for (const auto& [value, text] : floats) {
        EXPECT_EQ(ApiParameters::floatText(value), text) << text;
    }
    ApiParameters p;
    // The adders chain, and the fields keep their insertion order, with booleans as "1" and "0".
    p.addBool("t", true).addBool("f", false).addInt("n", -42).addString("s", "x");
    EXPECT_EQ(p.fields(), (platform::FormFields{{"t", "1"}, {"f", "0"}, {"n", "-42"}, {"s", "x"}}));
}

}  // namespace
}  // namespace ridenear::app
