// Several service instances on one shared storage: what is written through
// one is what the others read, answers are never kept from before another
// instance wrote, and the originals of pictures are shared while each keeps
// its own scaled copies. The instances answer requests in this process; the
// storage they share is a real SQLite file, or a database on the test
// program's private PostgreSQL server (with the pictures and the sign-in
// counts there too).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>

#include "ServiceHarness.h"
#include "service/Pictures.h"
#include "service/Seed.h"
#include "service/Service.h"
#include "service/storage/PgLoginThrottle.h"
#include "service/storage/PgStorage.h"
#include "service/storage/SqliteStorage.h"
#include "support/PrivatePostgres.h"
#include "support/TempDir.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

// One SQLite file for every instance.
class SqliteShared {
  public:
    explicit SqliteShared(const std::filesystem::path& dir)
        : db_(dir / "shared.sqlite"), blobs_(std::make_shared<DirectoryPictureBlobs>(dir / "originals")) {}
    std::optional<std::string> unavailable() const { return std::nullopt; }
    SharedStorage make() {
        SharedStorage shared;
        shared.storage = std::make_unique<storage::SqliteStorage>(db_);
        shared.pictures = blobs_;
        return shared;
    }

  private:
    Database db_;
    std::shared_ptr<DirectoryPictureBlobs> blobs_;
};

// One PostgreSQL database for every instance, each with its own pools.
class PostgresShared {
  public:
    explicit PostgresShared(const std::filesystem::path&) {
        std::string whyNot;
        if (auto* server = ridenear::test::PrivatePostgres::instance(&whyNot))
            uri_ = server->createDatabase();
        else
            unavailable_ = "no private PostgreSQL: " + whyNot;
    }
    const std::optional<std::string>& unavailable() const { return unavailable_; }
    SharedStorage make() {
        SharedStorage shared;
        if (unavailable_)
            return shared;
        shared.storage = std::make_unique<storage::PgStorage>(uri_);
        auto side = std::make_shared<storage::PgStorage>(uri_);
        shared.pictures = std::make_shared<storage::PgPictureBlobs>(side);
        ServiceOptions defaults;
        shared.throttle = std::make_unique<storage::PgLoginThrottle>(side, defaults.loginMaxFailures,
                                                                     defaults.loginLockoutSeconds);
        return shared;
    }

  private:
    std::optional<std::string> unavailable_;
    std::string uri_;
};

template <class Backend>
class SharedStorageTest : public ::testing::Test {
  protected:
    SharedStorageTest() : backend(temp.path()) {
        if (!backend.unavailable()) {
            a = make("a");
            b = make("b");
        }
    }
    void SetUp() override {
        if (auto whyNot = backend.unavailable())
            GTEST_SKIP() << *whyNot;
    }

    std::unique_ptr<Service> make(const std::string& name) {
        ServiceOptions options;
        options.dataDir = temp / name;
        options.passwordCost = PasswordCost::minimum();
        return std::make_unique<Service>(options, backend.make());
    }

    static HttpResponse v1(Service& service, const std::string& action, const Fields& fields) {
        HttpRequest request;
        request.method = "POST";
        request.path = "/v1/";
        request.query = action;
        request.contentType = "application/x-www-form-urlencoded";
        request.body = formEncode(fields);
        request.peer = "127.0.0.1";
        return service.handle(request);
    }
    static json::value result(const HttpResponse& response) {
        json::value envelope = json::parse(response.body);
        EXPECT_EQ(errorCode(envelope.as_object()), 0) << response.body;
        return envelope.as_object().contains("result") ? envelope.at("result") : json::value();
    }

    ridenear::test::TempDir temp;
    Backend backend;
    std::unique_ptr<Service> a;
    std::unique_ptr<Service> b;
};

using Backends = ::testing::Types<SqliteShared, PostgresShared>;
TYPED_TEST_SUITE(SharedStorageTest, Backends);

TYPED_TEST(SharedStorageTest, WhatOneInstanceWritesTheOtherReadsAtOnce) {
    this->a->addUser("rider", "a-long-password");
    // Signed up through one, signed in through the other.
    std::string key = std::string(
        this->result(this->v1(*this->b, "login", {{"username", "rider"}, {"password", "a-long-password"}}))
            .at("Key")
            .as_string());
    // A driver made available through one is found through the other at
    // once, and gone from it at once when he stops: no answer is kept.
    const Fields near{{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "10"}};
    EXPECT_TRUE(this->result(this->v1(*this->b, "getdriversbyradius", near)).as_array().empty());
    this->result(this->v1(*this->a, "updateuserprofile",
                          {{"authkey", key}, {"locationlat", "59.911"}, {"locationlon", "10.751"}}));
    this->result(this->v1(*this->a, "setdriveravailability", {{"authkey", key}, {"isavailable", "true"}}));
    this->a->addUser("other", "a-long-password");
    std::string otherKey = std::string(
        this->result(this->v1(*this->a, "login", {{"username", "other"}, {"password", "a-long-password"}}))
            .at("Key")
            .as_string());
    const Fields asOther{{"authkey", otherKey}, {"lat", "59.91"}, {"lon", "10.75"}, {"radius", "10"}};
    ASSERT_EQ(this->result(this->v1(*this->b, "getdriversbyradius", asOther)).as_array().size(), 1u);
    ASSERT_EQ(this->result(this->v1(*this->b, "getdriversbyradius", near)).as_array().size(), 1u);
    this->result(this->v1(*this->a, "setdriveravailability", {{"authkey", key}, {"isavailable", "false"}}));
    EXPECT_TRUE(this->result(this->v1(*this->b, "getdriversbyradius", near)).as_array().empty());
    // A key revoked through one is refused by the other.
    EXPECT_EQ(this->a->revokeKeys("rider"), 1);
    json::value refused = json::parse(this->v1(*this->b, "getuserself", {{"authkey", key}}).body);
    EXPECT_EQ(errorCode(refused.as_object()), codes::kAuthKeyInvalid);
}

TYPED_TEST(SharedStorageTest, PicturesSentToOneAreServedByTheOther) {
    this->a->addUser("rider", "a-long-password");
    std::string key = std::string(
        this->result(this->v1(*this->a, "login", {{"username", "rider"}, {"password", "a-long-password"}}))
            .at("Key")
            .as_string());
    const std::string png = drawDemoPicture(0, 7, "RN");
    Multipart upload = multipart({{"authkey", key}}, "file", png);
    HttpRequest request;
    request.method = "POST";
    request.path = "/v1/";
    request.query = "updateprofilepicture";
    request.contentType = upload.contentType;
    request.body = upload.body;
    std::string address = std::string(this->result(this->a->handle(request)).as_string());
    const std::string path = address.substr(address.find("/pictures/"));

    HttpRequest get;
    get.method = "GET";
    get.path = path;
    HttpResponse original = this->b->handle(get);
    EXPECT_EQ(original.status, 200);
    EXPECT_EQ(original.body, png);
    get.query = "w=64";
    HttpResponse small = this->b->handle(get);
    EXPECT_EQ(small.status, 200);
    EXPECT_LT(small.body.size(), png.size());
    EXPECT_TRUE(std::filesystem::is_empty(this->temp / "a" / "pictures"))
        << "originals are kept in the shared store";
}

TYPED_TEST(SharedStorageTest, OnlyTheEmbeddedDatabaseIsSQLite) {
    EXPECT_THROW(this->a->database(), std::logic_error);
    ServiceOptions options;
    options.dataDir = this->temp / "embedded";
    EXPECT_NO_THROW(Service(options).database());
    EXPECT_THROW(Service(options, SharedStorage{}), std::invalid_argument);
}

}  // namespace
}  // namespace ridenear::service::test
