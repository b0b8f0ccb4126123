// Signing in and out against the reference service: a real program with a
// real SQLite file, over HTTP on loopback.

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "platform/SecureStore.h"
#include "service/ServiceHarness.h"

namespace ridenear::app {
namespace {

using testing::ShellFixture;

class AppDelegateEndToEndTest : public ShellFixture {
  protected:
    AppDelegateEndToEndTest() {
        services.settings().set("service.baseUrl",
                                "http://127.0.0.1:" + std::to_string(service.process().port()));
        // The service keeps the real time.
        services.loop().setWallTime(std::chrono::system_clock::now());
    }

    // Reads the inbox; answers whether it succeeded.
    bool readInbox() {
        std::optional<bool> ok;
        auto inbox = app->apiV2()->getMessageInboxWithResponse(
            [&](bool success, std::optional<std::vector<Message>>) { ok = success; });
        runUntil([&] { return ok.has_value(); });
        return ok.value_or(false);
    }

    service::test::ServiceFixture service;
};

TEST_F(AppDelegateEndToEndTest, SignInReachesTheStoreAndVersionTwoAndSignOutUndoesIt) {
    launch();
    ASSERT_TRUE(service.addUser("ola", "correct horse"));

    std::optional<std::string> key;
    bool loggedIn = false;
    auto login = app->api()->loginWithUsername(
        "ola", "correct horse", [&](const ApiRequestStatus& status, std::optional<std::string> k) {
            EXPECT_TRUE(status.isOK()) << status.errorMessage().value_or("");
            key = std::move(k);
            loggedIn = true;
            return false;
        });
    runUntil([&] { return loggedIn; });
    ASSERT_TRUE(key);
    std::optional<Person> self;
    bool fetched = false;
    auto userSelf =
        app->api()->getUserSelf(*key, [&](const ApiRequestStatus& status, std::optional<Person> p) {
            EXPECT_TRUE(status.isOK());
            self = std::move(p);
            fetched = true;
            return false;
        });
    runUntil([&] { return fetched; });
    ASSERT_TRUE(self);

    app->handleLogin(*self, *key, false);
    EXPECT_TRUE(SessionStorage::hasSession());
    EXPECT_EQ(services.secureStore().get(SessionStorage::authKeyItemName()), *key);
    EXPECT_EQ(app->apiV2()->authorizationHeader(), "Token token=\"" + *key + "\"");
    // The service accepts the key the version 2 client now sends.
    EXPECT_TRUE(readInbox());
    EXPECT_TRUE(alerts().empty());

    app->handleLogOut();
    EXPECT_EQ(didLogOutCount, 1);
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_FALSE(services.secureStore().get(SessionStorage::authKeyItemName()));
    EXPECT_EQ(app->apiV2()->authorizationHeader(), std::nullopt);
    // Without the key the service refuses; being signed out already, the
    // user sees no alert about it.
    EXPECT_FALSE(readInbox());
    EXPECT_EQ(didLogOutCount, 2);
    EXPECT_TRUE(alerts().empty());

    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find(*key), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace ridenear::app
