// Two service programs on one PostgreSQL database, as an operator runs
// them behind a load balancer: what is written through one is read through
// the other, a push written through one reaches a device streaming from the
// other, and failed sign-ins through one count on the other. The database
// is a private PostgreSQL server the tests start (skipped where its
// programs are not installed).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "ServiceHarness.h"
#include "service/Service.h"
#include "support/PrivatePostgres.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

class TwoInstances : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        auto* server = ridenear::test::PrivatePostgres::instance(&whyNot);
        if (!server)
            GTEST_SKIP() << whyNot;
        uri = server->createDatabase();
        a = std::make_unique<ServiceFixture>(std::vector<std::string>{"--database", uri});
        b = std::make_unique<ServiceFixture>(std::vector<std::string>{"--database", uri});
    }

    bool addUser(const std::string& name) {
        return runBinary({"user", "add", name, "--data", a->dataDir().string(), "--database", uri,
                          "--password-cost", "minimum"},
                         "correct horse\n") == 0;
    }
    static json::value v2(ServiceFixture& service, const std::string& method, const std::string& path,
                          const std::string& key, const Fields& form = {}, int* status = nullptr) {
        return v2Request(service.process().port(), method, path, key, form, status);
    }

    std::string uri;
    std::unique_ptr<ServiceFixture> a;
    std::unique_ptr<ServiceFixture> b;
};

TEST_F(TwoInstances, AMessagePostedThroughOneReachesADeviceStreamingFromTheOther) {
    ASSERT_TRUE(addUser("alice"));
    ASSERT_TRUE(addUser("bob"));
    const std::string alice = a->login("alice");
    const std::string bob = b->login("bob");
    const std::string bobPid(b->call("getuserself", {{"authkey", bob}}).at("result").as_object().at("Pid").as_string());
    int status = 0;
    v2(*b, "POST", "push/apple", bob, {{"DeviceToken", "ab12cd34"}}, &status);
    ASSERT_EQ(status, 201);
    EventStreamClient stream(b->process().port(), "/push/stream?token=ab12cd34",
                             {{"Authorization", "Token token=\"" + bob + "\""}});
    ASSERT_EQ(stream.status(), 200);

    v2(*a, "POST", "messages", alice, {{"ToUserId", bobPid}, {"Text", "Are you there?"}}, &status);
    ASSERT_EQ(status, 201);
    const std::string data = stream.nextData();
    EXPECT_NE(data.find("\"type\":\"Message\""), std::string::npos) << data;
    EXPECT_NE(data.find("alice: Are you there?"), std::string::npos) << data;
    // Read through the other instance, the conversation is the same.
    json::value inbox = v2(*b, "GET", "messages/inbox", bob);
    ASSERT_TRUE(inbox.is_array());
    ASSERT_EQ(inbox.as_array().size(), 1u);
    EXPECT_EQ(inbox.as_array()[0].at("Text"), "Are you there?");
}

TEST_F(TwoInstances, FailedSignInsThroughOneCountOnTheOther) {
    ASSERT_TRUE(addUser("carol"));
    for (int i = 0; i < 5; ++i) {
        auto envelope = (i % 2 ? *a : *b).call("login", {{"username", "carol"}, {"password", "wrong password"}});
        EXPECT_EQ(errorCode(envelope), codes::kLoginFailed) << i;
    }
    // Locked everywhere now, even with the right password.
    for (ServiceFixture* s : {a.get(), b.get()}) {
        auto envelope = s->call("login", {{"username", "carol"}, {"password", "correct horse"}});
        EXPECT_EQ(errorCode(envelope), codes::kLoginThrottled);
    }
}

}  // namespace
}  // namespace ridenear::service::test
