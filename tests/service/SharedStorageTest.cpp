// Several service instances on one shared storage: what is written through
// one is what the others read, answers are never kept from before another
// instance wrote, and the originals of pictures are shared while each keeps
// its own scaled copies. The instances answer requests in this process; the
// storage they share is a real SQLite file.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>

#include "ServiceHarness.h"
#include "service/Pictures.h"
#include "service/Seed.h"
#include "service/Service.h"
#include "service/storage/SqliteStorage.h"
#include "support/TempDir.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

class SharedStorageTest : public ::testing::Test {
  protected:
    SharedStorageTest()
        : db(temp / "shared.sqlite"),
          blobs(std::make_shared<DirectoryPictureBlobs>(temp / "originals")),
          a(make("a")),
          b(make("b")) {}

    std::unique_ptr<Service> make(const std::string& name) {
        ServiceOptions options;
        options.dataDir = temp / name;
        options.passwordCost = PasswordCost::minimum();
        SharedStorage shared;
        shared.storage = std::make_unique<storage::SqliteStorage>(db);
        shared.pictures = blobs;
        return std::make_unique<Service>(options, std::move(shared));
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
    Database db;
    std::shared_ptr<DirectoryPictureBlobs> blobs;
    std::unique_ptr<Service> a;
    std::unique_ptr<Service> b;
};

TEST_F(SharedStorageTest, WhatOneInstanceWritesTheOtherReadsAtOnce) {
    a->addUser("rider", "a-long-password");
    // Signed up through one, signed in through the other.
    std::string key = std::string(
        result(v1(*b, "login", {{"username", "rider"}, {"password", "a-long-password"}})).at("Key").as_string());
    // A driver made available through one is found through the other at
    // once, and gone from it at once when he stops: no answer is kept.
    const Fields near{{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "10"}};
    EXPECT_TRUE(result(v1(*b, "getdriversbyradius", near)).as_array().empty());
    result(v1(*a, "updateuserprofile", {{"authkey", key}, {"locationlat", "59.911"}, {"locationlon", "10.751"}}));
    result(v1(*a, "setdriveravailability", {{"authkey", key}, {"isavailable", "true"}}));
    a->addUser("other", "a-long-password");
    std::string otherKey = std::string(
        result(v1(*a, "login", {{"username", "other"}, {"password", "a-long-password"}})).at("Key").as_string());
    const Fields asOther{{"authkey", otherKey}, {"lat", "59.91"}, {"lon", "10.75"}, {"radius", "10"}};
    ASSERT_EQ(result(v1(*b, "getdriversbyradius", asOther)).as_array().size(), 1u);
    ASSERT_EQ(result(v1(*b, "getdriversbyradius", near)).as_array().size(), 1u);
    result(v1(*a, "setdriveravailability", {{"authkey", key}, {"isavailable", "false"}}));
    EXPECT_TRUE(result(v1(*b, "getdriversbyradius", near)).as_array().empty());
    // A key revoked through one is refused by the other.
    EXPECT_EQ(a->revokeKeys("rider"), 1);
    json::value refused = json::parse(v1(*b, "getuserself", {{"authkey", key}}).body);
    EXPECT_EQ(errorCode(refused.as_object()), codes::kAuthKeyInvalid);
}

TEST_F(SharedStorageTest, PicturesSentToOneAreServedByTheOther) {
    a->addUser("rider", "a-long-password");
    std::string key = std::string(
        result(v1(*a, "login", {{"username", "rider"}, {"password", "a-long-password"}})).at("Key").as_string());
    const std::string png = drawDemoPicture(0, 7, "RN");
    Multipart upload = multipart({{"authkey", key}}, "file", png);
    HttpRequest request;
    request.method = "POST";
    request.path = "/v1/";
    request.query = "updateprofilepicture";
    request.contentType = upload.contentType;
    request.body = upload.body;
    std::string address = std::string(result(a->handle(request)).as_string());
    const std::string path = address.substr(address.find("/pictures/"));

    HttpRequest get;
    get.method = "GET";
    get.path = path;
    HttpResponse original = b->handle(get);
    EXPECT_EQ(original.status, 200);
    EXPECT_EQ(original.body, png);
    get.query = "w=64";
    HttpResponse small = b->handle(get);
    EXPECT_EQ(small.status, 200);
    EXPECT_LT(small.body.size(), png.size());
    EXPECT_TRUE(std::filesystem::is_empty(temp / "a" / "pictures")) << "originals are kept in the shared store";
}

TEST_F(SharedStorageTest, OnlyTheEmbeddedDatabaseIsSQLite) {
    EXPECT_THROW(a->database(), std::logic_error);
    ServiceOptions options;
    options.dataDir = temp / "embedded";
    EXPECT_NO_THROW(Service(options).database());
    EXPECT_THROW(Service(options, SharedStorage{}), std::invalid_argument);
}

}  // namespace
}  // namespace ridenear::service::test
