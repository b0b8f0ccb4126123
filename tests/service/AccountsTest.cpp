// Accounts: adding users from the command line, signing in, auth keys,
// revocation and sign-in throttling.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>
#include <vector>

#include "ServiceHarness.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

// Signing in returns a key of 64 lowercase hex characters, which is 32 bytes, and that key alone
// must be enough for getuserself to find the account.
TEST(ServiceAccounts, SignInGivesA32ByteKeyThatOpensTheSession) {
    ServiceFixture service;
    ASSERT_TRUE(service.addUser("alice", "correct horse"));
    auto envelope = service.call("login", {{"username", "alice"}, {"password", "correct horse"}});
    ASSERT_EQ(errorCode(envelope), 0);
    const auto& auth = envelope.at("result").as_object();
    // The key is copied into a std::string so it can be matched against the regex and sent back
    // later as the authkey form field.
    std::string key(auth.at("Key").as_string());
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}"))) << key;
    // IsNewUser is false because the account already existed, having been added from the command
    // line before the sign-in.
    EXPECT_EQ(auth.at("IsNewUser"), false);

    auto self = service.call("getuserself", {{"authkey", key}});
    ASSERT_EQ(errorCode(self), 0);
    EXPECT_EQ(self.at("result").as_object().at("Username"), "alice");

    // Each sign-in gets its own key; usernames match without regard to case.
    std::string second = service.login("ALICE");
    // A second sign-in, with the username in capitals, yields a different key, while the first key
    // still opens the session. Signing in again therefore does not end earlier sessions.
    EXPECT_NE(second, key);
    EXPECT_EQ(errorCode(service.call("getuserself", {{"authkey", key}})), 0);
}

// Both the main database file and its write-ahead log are searched byte for byte, because a recent
// write may so far exist only in the log.
TEST(ServiceAccounts, KeysAreStoredOnlyAsHashes) {
    ServiceFixture service;
    std::string key = service.signUp("bob");
    // The process is terminated before reading, so the files cannot change while the test searches
    // them.
    service.process().terminate();
    for (const char* file : {"ridenear.sqlite", "ridenear.sqlite-wal"}) {
        std::string bytes = ridenear::test::readFile(service.dataDir() / file);
        EXPECT_EQ(bytes.find(key), std::string::npos) << file;
        EXPECT_EQ(bytes.find("correct horse"), std::string::npos) << file;
    }
}

// A wrong password and an unknown username must give the same code and the same message, so a
// caller cannot tell from the answer whether the username exists.
TEST(ServiceAccounts, WrongOrUnknownCredentialsGiveTheSameUserFacingError) {
    ServiceFixture service;
    ASSERT_TRUE(service.addUser("carol", "correct horse"));
    auto wrong = service.call("login", {{"username", "carol"}, {"password", "battery staple"}});
    auto unknown = service.call("login", {{"username", "nobody"}, {"password", "battery staple"}});
    EXPECT_EQ(errorCode(wrong), 30001);
    EXPECT_EQ(errorCode(unknown), 30001);
    EXPECT_EQ(wrong.at("errorMessage"), unknown.at("errorMessage"));
    EXPECT_TRUE(wrong.at("result").is_null());
    // A request that sends no password fails as a missing parameter, 10003, and not as a
    // credential error.
    EXPECT_EQ(errorCode(service.call("login", {{"username", "carol"}})), 10003);
}

TEST(ServiceAccounts, ThrottlesSignInAfterRepeatedFailures) {
    // The limit is lowered to 3 by a command-line flag, so the lock is reached after only a few
    // calls.
    ServiceFixture service({"--login-max-failures", "3"});
    ASSERT_TRUE(service.addUser("dave", "correct horse"));
    // Failures below the limit do not lock; a success clears the count.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errorCode(service.call("login", {{"username", "dave"}, {"password", "nope nope"}})), 30001);
    }
    // This correct sign-in must reset the failure count. If it did not, the count would go 2 → 3
    // on the first failure of the next loop, and the later attempts would get 30002 instead of
    // 30001.
    EXPECT_FALSE(service.login("dave").empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(errorCode(service.call("login", {{"username", "dave"}, {"password", "nope nope"}})), 30001);
    }
    // Now even the right password is refused, with a message for the user.
    auto locked = service.call("login", {{"username", "Dave"}, {"password", "correct horse"}});
    EXPECT_EQ(errorCode(locked), 30002);
    // Only the word "minutes" is checked, not a particular wait time.
    EXPECT_NE(std::string(locked.at("errorMessage").as_string()).find("minutes"), std::string::npos);
    // Other users are not affected.
    EXPECT_FALSE(service.signUp("erin").empty());
}

TEST(ServiceAccounts, ParallelWrongPasswordsAreCountedBeforeAnyIsChecked) {
    ServiceFixture service;
    // A password hash of the real cost, so that checking one takes a while.
    ASSERT_EQ(runBinary({"user", "add", "frank", "--data", service.dataDir().string(), "--password-cost",
                         "interactive"},
                        "correct horse\n"),
              0);
    // Forty wrong passwords at once: exactly as many are checked as the
    // limit allows (5), the rest are refused as locked.
    constexpr int kAttempts = 40;
    // -1 marks a reply that was not a JSON object. Such a reply counts toward neither total below.
    std::vector<std::int64_t> codes(kAttempts, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kAttempts; ++i) {
        // Each thread writes only its own slot of codes, indexed by its captured i, so the vector
        // needs no lock.
        threads.emplace_back([&, i] {
            // Each thread posts straight to the service port as a URL-encoded form. Every request
            // uses a different wrong password.
            HttpResult r = httpRequest(
                service.process().port(), "POST", "/v1/?login", "application/x-www-form-urlencoded",
                formEncode({{"username", "frank"}, {"password", "wrong " + std::to_string(i)}}));
            boost::system::error_code ec;
            auto v = json::parse(r.body, ec);
            if (!ec && v.is_object())
                codes[static_cast<std::size_t>(i)] = errorCode(v.as_object());
        });
    }
    for (auto& t : threads)
        t.join();
    // 5 + 35 = 40, so every reply must carry one of the two codes, and no more than the limit may
    // reach the password check.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 30001), 5);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 30002), kAttempts - 5);
    // After the burst the account stays locked even for the right password.
    EXPECT_EQ(errorCode(service.call("login", {{"username", "frank"}, {"password", "correct horse"}})),
              30002);
}

// frank is revoked from the command line. grace's key serves as a control that must keep working.
TEST(ServiceAccounts, EveryActionThatNeedsAKeyRefusesAMissingUnknownOrRevokedOne) {
    ServiceFixture service;
    std::string key = service.signUp("frank");
    std::string other = service.signUp("grace");
    ASSERT_EQ(0, service.runRevoke("frank"));

    const char* actions[] = {"getmutualfriends",      "connectfacebook",      "getuserself",
                             "setdriveravailability", "setrealtimelocation",  "favouriteuser",
                             "unfavouriteuser",       "getuserprofile",       "updateuserprofile",
                             "savevehicle",           "updateprofilepicture", "updatevehiclepicture"};
    for (const char* action : actions) {
        // base carries the parameters these actions read, so each action reaches its key check
        // instead of stopping at a missing field.
        Fields base = {{"pid", "x"}, {"lat", "1"}, {"lon", "1"}, {"isavailable", "0"}, {"accesstoken", "t"}};
        EXPECT_EQ(errorCode(service.call(action, base)), 30102) << action << " without key";
        Fields unknown = base;
        // A 64-character key has the shape of a real one but matches no session.
        unknown.emplace_back("authkey", std::string(64, 'a'));
        EXPECT_EQ(errorCode(service.call(action, unknown)), 30102) << action << " with unknown key";
        Fields revoked = base;
        revoked.emplace_back("authkey", key);
        EXPECT_EQ(errorCode(service.call(action, revoked)), 30102) << action << " with revoked key";
    }
    // Actions where the key is optional still refuse a bad one that is sent.
    for (const char* action : {"getdriversbyradius", "getuser", "getvehicle"}) {
        // key is frank's revoked key, sent to actions that would also answer without any key.
        Fields fields = {{"lat", "1"}, {"lon", "1"},     {"radius", "5"},
                         {"pid", "x"}, {"userpid", "x"}, {"authkey", key}};
        EXPECT_EQ(errorCode(service.call(action, fields)), 30102) << action;
    }
    // The other user's session is untouched.
    EXPECT_EQ(errorCode(service.call("getuserself", {{"authkey", other}})), 0);
}

// Duplicates are refused even when they differ only in case. The short password and the names
// containing a space or a quote are refused as well.
TEST(ServiceAccounts, CommandLineRefusesWeakOrDuplicateAccounts) {
    ServiceFixture service;
    EXPECT_TRUE(service.addUser("heidi", "long enough"));
    EXPECT_FALSE(service.addUser("heidi", "long enough"));
    EXPECT_FALSE(service.addUser("HEIDI", "long enough"));
    EXPECT_FALSE(service.addUser("ivan", "short"));
    EXPECT_FALSE(service.addUser("bad name", "long enough"));
    EXPECT_FALSE(service.addUser("x'; DROP TABLE users;--", "long enough"));
    // The refused attempts leave the first heidi account able to sign in.
    EXPECT_FALSE(service.login("heidi", "long enough").empty());
}

}  // namespace
}  // namespace ridenear::service::test
