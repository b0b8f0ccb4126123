// Acknowledged writes survive a restart, also after the process is killed
// in the middle of a burst of writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ServiceHarness.h"
#include "service/Database.h"
#include "service/Geo.h"
#include "service/Seed.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

TEST(ServiceDurability, RestartFindsEverythingThatWasWritten) {
    ServiceFixture service;
    std::string key = service.signUp("keeper");
    std::string friendKey = service.signUp("friend");
    // favouriteuser names the other person by pid, not by key, so the friend's pid is read from
    // the friend's own getuserself answer.
    std::string friendPid(
        service.call("getuserself", {{"authkey", friendKey}}).at("result").as_object().at("Pid").as_string());
    ASSERT_EQ(errorCode(service.call("updateuserprofile",
                                     {{"authkey", key}, {"firstname", "Kim"}, {"isdriver", "1"}})),
              0);
    ASSERT_EQ(errorCode(service.call("savevehicle", {{"authkey", key}, {"make", "Saab"}, {"numseats", "5"}})),
              0);
    ASSERT_EQ(errorCode(service.call("favouriteuser", {{"authkey", key}, {"pid", friendPid}})), 0);
    ASSERT_EQ(errorCode(service.call("setdriveravailability",
                                     {{"authkey", key}, {"isavailable", "1"}, {"message", "Still here"}})),
              0);
    ASSERT_EQ(
        errorCode(service.call("setrealtimelocation", {{"authkey", key}, {"lat", "59.9"}, {"lon", "10.7"}})),
        0);
    // The answer's result holds the picture's URL, which is kept so that the same address can be
    // fetched after the restart.
    auto picture = service.upload("updateprofilepicture", {{"authkey", key}}, drawDemoPicture(0, 3, "KP"));
    ASSERT_EQ(errorCode(picture), 0);

    // Every call before this point has been acknowledged, so each value checked below must have
    // been stored durably, not just held by the running process.
    service.restart();

    // The key is still valid, and everything is there.
    auto self = service.call("getuserself", {{"authkey", key}});
    ASSERT_EQ(errorCode(self), 0);
    const auto& person = self.at("result").as_object();
    EXPECT_EQ(person.at("FirstName"), "Kim");
    EXPECT_EQ(person.at("Vehicle").as_object().at("Make"), "Saab");
    EXPECT_EQ(person.at("AvailabilityStatusMessage"), "Still here");
    EXPECT_EQ(person.at("IsAvailableNow"), true);
    EXPECT_EQ(service.call("getuser", {{"pid", friendPid}, {"authkey", key}})
                  .at("result")
                  .as_object()
                  .at("IsFavourited"),
              true);
    // Only keeper made himself available and gave a position, and friend never did, so exactly one
    // driver within 5 km shows that the driver lookup still finds him after the restart.
    auto nearby = service.call("getdriversbyradius", {{"lat", "59.9"}, {"lon", "10.7"}, {"radius", "5"}});
    EXPECT_EQ(nearby.at("result").as_array().size(), 1u);
    // The picture address from before the restart still serves the picture
    // (the service may have a new port; the path is the same).
    std::string url(picture.at("result").as_string());
    // If the URL had no "/pictures/" part, find would return npos and substr would throw
    // std::out_of_range, which fails the test.
    std::string path = url.substr(url.find("/pictures/"));
    EXPECT_EQ(httpRequest(service.process().port(), "GET", path).status, 200);
}

// Takes the data back to before the conversations table and the record
// versions came.
void undoConversationsAndRecordVersions(Connection& c) {
    // Ten triggers, named for the record versions of users, vehicles and favourites and for the
    // conversations kept from messages, are dropped by name, before the table and the column they
    // are named for.
    for (const char* trigger :
         {"users_record_version", "vehicles_record_version_insert", "vehicles_record_version_update",
          "vehicles_record_version_delete", "favourites_record_version_insert",
          "favourites_record_version_update", "favourites_record_version_delete",
          "messages_conversation_insert", "messages_conversation_update", "messages_conversation_delete"})
        c.exec(("DROP TRIGGER " + std::string(trigger)).c_str());
    // With the triggers gone, the conversations table and the users' record_version column are
    // removed, so the file has neither.
    c.exec("DROP TABLE conversations");
    c.exec("ALTER TABLE users DROP COLUMN record_version");
    // Nor did it have what later versions added: the position index of the
    // area statistics and the payments' idempotency keys.
    c.exec("DROP INDEX users_position");
    c.exec("DROP TABLE payment_keys");
}

// The driver is made available and placed, the service is ended, and the database file is rolled
// back by hand: driver_index is recreated in an older seven-column shape and left empty, and the
// schema number is set to 3. After a start, only a rebuild from the user rows can find the driver
// again.
TEST(ServiceDurability, DriverIndexOfAnEarlierVersionIsRebuiltFromTheUsers) {
    ServiceFixture service;
    std::string key = service.signUp("driver");
    ASSERT_EQ(errorCode(service.call("setdriveravailability", {{"authkey", key}, {"isavailable", "1"}})), 0);
    ASSERT_EQ(
        errorCode(service.call("setrealtimelocation", {{"authkey", key}, {"lat", "59.9"}, {"lon", "10.7"}})),
        0);
    // The process is ended before the file is opened directly, so nothing else writes to it while
    // its schema is rolled back.
    service.process().terminate();
    {
        // The data as the version before left it: the index kept the
        // availability window as two more dimensions. It is left empty
        // here, so only a rebuild from the user rows can find the driver.
        Connection c(service.dataDir() / "ridenear.sqlite", DatabaseOptions{});
        c.exec("DROP TABLE driver_index");
        c.exec(
            "CREATE VIRTUAL TABLE driver_index USING rtree(id, min_lat, max_lat, min_lon, max_lon, min_t, "
            "max_t)");
        undoConversationsAndRecordVersions(c);
        // user_version is SQLite's own header number for the schema; 3 labels the file as the
        // earlier layout just built, with the old driver_index shape.
        c.exec("PRAGMA user_version=3");
    }
    service.start();
    auto nearby = service.call("getdriversbyradius", {{"lat", "59.9"}, {"lon", "10.7"}, {"radius", "5"}});
    // Exactly one match, and it is the driver signed up above, so the empty index was filled from
    // the users table.
    ASSERT_EQ(nearby.at("result").as_array().size(), 1u);
    EXPECT_EQ(nearby.at("result").as_array()[0].as_object().at("Username"), "driver");
    // Later changes keep the rebuilt index up to date.
    ASSERT_EQ(
        errorCode(service.call("setrealtimelocation", {{"authkey", key}, {"lat", "60.9"}, {"lon", "10.7"}})),
        0);
    // 60.9 is about one degree of latitude, roughly 111 km, north of the search point, so an empty
    // answer within 5 km shows that the rebuilt index took the move rather than keeping the old
    // entry.
    EXPECT_TRUE(service.call("getdriversbyradius", {{"lat", "59.9"}, {"lon", "10.7"}, {"radius", "5"}})
                    .at("result")
                    .as_array()
                    .empty());
}

// Three messages are sent, the conversations table and the record versions are dropped, and the
// schema number is set to 4; after a start, the inboxes must list the right conversations, found
// again from the messages alone.
TEST(ServiceDurability, ConversationsOfAnEarlierVersionAreFoundFromTheMessages) {
    ServiceFixture service;
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");
    std::string carol = service.signUp("carol");
    auto pidOf = [&](const std::string& key) {
        return std::string(
            service.call("getuserself", {{"authkey", key}}).at("result").at("Pid").as_string());
    };
    // The message goes through v2 with the sender's key in a Token header; an ASSERT inside this
    // lambda only returns from the lambda, and the failure is still recorded for the test.
    auto send = [&](const std::string& from, const std::string& to, const std::string& text) {
        HttpResult r =
            httpRequest(service.process().port(), "POST", "/v2/messages", "application/x-www-form-urlencoded",
                        formEncode({{"ToUserId", pidOf(to)}, {"Text", text}}),
                        {{"Authorization", "Token token=\"" + from + "\""}});
        ASSERT_EQ(r.status, 201) << r.body;
    };
    // Returns the Text of each inbox entry in the order the service lists them.
    auto inbox = [&](const std::string& key) {
        HttpResult r = httpRequest(service.process().port(), "GET", "/v2/messages/inbox", "", "",
                                   {{"Authorization", "Token token=\"" + key + "\""}});
        EXPECT_EQ(r.status, 200);
        std::vector<std::string> texts;
        boost::json::value list = boost::json::parse(r.body);
        for (const auto& m : list.as_array())
            texts.emplace_back(m.at("Text").as_string());
        return texts;
    };
    send(alice, bob, "to bob");
    send(carol, alice, "to alice");
    send(bob, alice, "bob again");
    service.process().terminate();
    {
        // The data as the version before left it: no conversations, no
        // record versions.
        Connection c(service.dataDir() / "ridenear.sqlite", DatabaseOptions{});
        undoConversationsAndRecordVersions(c);
        c.exec("PRAGMA user_version=4");
    }
    service.start();
    // Alice has two conversations: with bob, whose newest message is "bob again" (it was sent
    // after "to bob"), and with carol, whose only message is "to alice". The newer conversation is
    // listed first.
    EXPECT_EQ(inbox(alice), (std::vector<std::string>{"bob again", "to alice"}));
    // Bob's only conversation is with alice, and its newest message is his own "bob again".
    EXPECT_EQ(inbox(bob), (std::vector<std::string>{"bob again"}));
    // Later messages and changes keep them up to date.
    send(alice, carol, "to carol");
    // "to carol" becomes the newest message of the carol conversation and moves it ahead of bob's,
    // so the rebuilt conversations take new messages.
    EXPECT_EQ(inbox(alice), (std::vector<std::string>{"to carol", "bob again"}));
    auto profile = service.call("updateuserprofile", {{"authkey", bob}, {"firstname", "Robert"}});
    ASSERT_EQ(errorCode(profile), 0);
    HttpResult r = httpRequest(service.process().port(), "GET", "/v2/messages/inbox", "", "",
                               {{"Authorization", "Token token=\"" + alice + "\""}});
    // Bob's profile was changed after the rebuild; finding Robert in alice's raw inbox body shows
    // the answer carries that change.
    EXPECT_NE(r.body.find("\"FirstName\":\"Robert\""), std::string::npos) << r.body;
}

// Three accounts each send setdriveravailability over and over with the message "write i"; once at
// least 60 writes are acknowledged the process is killed, and each account's stored message must
// be its last acknowledged write or the one just after it.
TEST(ServiceDurability, KillDuringABurstLosesNoAcknowledgedWrite) {
    ServiceFixture service;
    std::string key = service.signUp("burst");
    // Several writers; each records the last write the service acknowledged.
    constexpr int kWriters = 3;
    std::vector<std::string> keys = {key, service.signUp("burst2"), service.signUp("burst3")};
    std::atomic<int> acknowledged{0};
    std::atomic<bool> killed{false};
    // Each slot is written only by its own thread and read only after join, which orders those
    // writes before the reads, so no lock guards it.
    std::vector<int> lastAcked(kWriters, -1);
    std::mutex mutex;
    std::condition_variable enough;
    std::vector<std::thread> writers;
    unsigned short port = service.process().port();
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // Writers usually stop through the failed request below, because killed is set only
            // after the kill.
            for (int i = 0; !killed; ++i) {
                std::string body = formEncode({{"authkey", keys[static_cast<std::size_t>(w)]},
                                               {"isavailable", "0"},
                                               {"message", "write " + std::to_string(i)}});
                auto r = httpRequest(port, "POST", "/v1/?setdriveravailability",
                                     "application/x-www-form-urlencoded", body);
                // A refused connection or any non-zero errorCode ends this writer, so the kill
                // itself stops each loop.
                if (r.status != 200 || r.body.find("\"errorCode\":0") == std::string::npos)
                    break;
                lastAcked[static_cast<std::size_t>(w)] = i;
                // The atomic increment gives each acknowledgement its own count; every count from
                // 60 on wakes the waiting main thread.
                if (++acknowledged >= 60)
                    enough.notify_all();
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        // wait_for checks the predicate before it waits, so acknowledgements that came earlier
        // still count; after 120 s the wait ends anyway and the ASSERT_GE below reports the
        // shortfall.
        enough.wait_for(lock, std::chrono::seconds(120), [&] { return acknowledged >= 60; });
    }
    // The kill comes before killed is set, so the writers are mid-burst when the process dies; the
    // other order would let them finish quietly before the kill.
    service.process().kill();
    killed = true;
    for (auto& t : writers)
        t.join();
    ASSERT_GE(acknowledged.load(), 60);

    service.start();
    for (int w = 0; w < kWriters; ++w) {
        auto self = service.call("getuserself", {{"authkey", keys[static_cast<std::size_t>(w)]}});
        ASSERT_EQ(errorCode(self), 0);
        // A writer that the others outran under load may have had no write
        // stored at all (-1).
        const json::value& message = self.at("result").as_object().at("AvailabilityStatusMessage");
        // "write " is six characters, so "write 17" gives 17; a message that is not a string gives
        // -1, the same value as a writer with no acknowledged write.
        int stored = message.is_string() ? std::stoi(std::string(message.as_string()).substr(6)) : -1;
        // The stored write is the last acknowledged one, or the one after it
        // that was committed but whose answer was lost with the process.
        int last = lastAcked[static_cast<std::size_t>(w)];
        // For example, with 41 as the last acknowledgement, 41 or 42 passes, but 40 would mean an
        // acknowledged write was lost.
        EXPECT_TRUE(stored == last || stored == last + 1)
            << "writer " << w << " stored " << stored << " acked " << last;
    }
}

// Seeds 400 people around the given point, signs in as the demo account with the printed password,
// and compares both the signed-in and the anonymous driver lists with lists built straight from
// the database.
TEST(ServiceDurability, SeedBuildsANeighbourhoodWithADemoAccount) {
    ridenear::test::TempDir dir;
    std::string out;
    ASSERT_EQ(runBinary({"seed", "--data", (dir / "data").string(), "--near", "59.91,10.75", "--users", "400",
                         "--random-seed", "7", "--password-cost", "minimum"},
                        "", &out),
              0)
        << out;
    auto at = out.find("password ");
    ASSERT_NE(at, std::string::npos) << out;
    // The password is taken as the 12 characters after "password ", which is 9 characters long.
    std::string password = out.substr(at + 9, 12);
    // Seeding twice is refused: it would mix two neighbourhoods.
    EXPECT_NE(runBinary({"seed", "--data", (dir / "data").string(), "--near", "59.91,10.75"}, ""), 0);

    // The service is started on the seeded data directory alone, so everything the test finds
    // there came from seed.
    ServiceProcess process(dir / "data", dir / "log");
    auto login = httpRequest(process.port(), "POST", "/v1/?login", "application/x-www-form-urlencoded",
                             formEncode({{"username", "demo"}, {"password", password}}));
    auto auth = json::parse(login.body).as_object();
    ASSERT_EQ(errorCode(auth), 0) << login.body;
    std::string key(auth.at("result").as_object().at("Key").as_string());
    auto nearby =
        json::parse(
            httpRequest(process.port(), "POST", "/v1/?getdriversbyradius",
                        "application/x-www-form-urlencoded",
                        formEncode({{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "50"}, {"authkey", key}}))
                .body)
            .as_object();
    const auto& drivers = nearby.at("result").as_array();
    ASSERT_GT(drivers.size(), 5u);
    double previous = 0;
    for (const auto& d : drivers) {
        const auto& p = d.as_object();
        EXPECT_EQ(p.at("IsAvailableNow"), true);
        EXPECT_TRUE(p.at("Vehicle").is_object());
        double distance = p.at("Distance").to_number<double>();
        // previous starts at 0 and follows each distance, so the list must be in non-decreasing
        // distance order.
        EXPECT_GE(distance, previous);
        EXPECT_LE(distance, 50);
        previous = distance;
    }
    // Anonymous callers get exactly the 50 nearest public drivers available
    // now, checked against every driver in the database.
    {
        Database db(dir / "data" / "ridenear.sqlite");
        auto lease = db.acquire();
        // A driver's position is the real-time one when there is one, and the home location
        // otherwise; availability is checked against unixepoch(), which is the current time.
        auto all = lease->prepare(
            "SELECT pid, CASE WHEN realtime_lat IS NOT NULL THEN realtime_lat ELSE location_lat END, "
            "CASE WHEN realtime_lat IS NOT NULL THEN realtime_lon ELSE location_lon END FROM users "
            "WHERE is_driver = 1 AND visibility = 'everyone' AND available_from <= unixepoch() "
            "AND available_to > unixepoch()");
        std::vector<std::pair<double, std::string>> expected;
        while (all.step()) {
            double d = distanceKm(59.91, 10.75, all.real(1), all.real(2));
            if (d <= 50)
                expected.emplace_back(d, all.text(0));
        }
        // The pairs sort by distance, with ties broken by pid; requiring more than 50 before
        // cutting to 50 makes sure the limit is really tested.
        std::sort(expected.begin(), expected.end());
        ASSERT_GT(expected.size(), 50u);
        expected.resize(50);
        auto anonymous =
            json::parse(httpRequest(process.port(), "POST", "/v1/?getdriversbyradius",
                                    "application/x-www-form-urlencoded",
                                    formEncode({{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "50"}}))
                            .body)
                .as_object();
        std::vector<std::string> got;
        for (const auto& d : anonymous.at("result").as_array())
            got.emplace_back(d.as_object().at("Pid").as_string());
        std::vector<std::string> want;
        for (const auto& e : expected)
            want.push_back(e.second);
        EXPECT_EQ(got, want);

        // Signed in, the demo user also sees drivers shown to signed-in users
        // and to their friends where he is one, but never himself.
        auto visible = lease->prepare(
            "SELECT u.pid, CASE WHEN u.realtime_lat IS NOT NULL THEN u.realtime_lat ELSE u.location_lat END, "
            "CASE WHEN u.realtime_lat IS NOT NULL THEN u.realtime_lon ELSE u.location_lon END FROM users u "
            "WHERE u.is_driver = 1 AND u.username != 'demo' AND u.available_from <= unixepoch() "
            "AND u.available_to > unixepoch() AND (u.visibility != 'friends' OR EXISTS("
            "SELECT 1 FROM favourites f JOIN users d ON d.id = f.favourite_id "
            "WHERE f.user_id = u.id AND d.username = 'demo'))");
        std::vector<std::pair<double, std::string>> expectedSignedIn;
        while (visible.step()) {
            double d = distanceKm(59.91, 10.75, visible.real(1), visible.real(2));
            if (d <= 50)
                expectedSignedIn.emplace_back(d, visible.text(0));
        }
        std::sort(expectedSignedIn.begin(), expectedSignedIn.end());
        ASSERT_GT(expectedSignedIn.size(), 50u);
        expectedSignedIn.resize(50);
        std::vector<std::string> gotSignedIn;
        // drivers is the list fetched earlier with demo's key, so it is the signed-in answer.
        for (const auto& d : drivers)
            gotSignedIn.emplace_back(d.as_object().at("Pid").as_string());
        std::vector<std::string> wantSignedIn;
        for (const auto& e : expectedSignedIn)
            wantSignedIn.push_back(e.second);
        EXPECT_EQ(gotSignedIn, wantSignedIn);
    }
    // Pictures drawn for the neighbourhood are served.
    std::string url(drivers[0].as_object().at("Vehicle").as_object().at("VehiclePictureUrl").as_string());
    auto picture = httpRequest(process.port(), "GET", url.substr(url.find("/pictures/")));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.headers["content-type"], "image/jpeg");
}

}  // namespace
}  // namespace ridenear::service::test
