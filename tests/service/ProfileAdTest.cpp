// The driver's profile advert: a picture drawn from his profile, served at
// /v2/ProfileAdGenerator/PID, drawn anew only when the profile changes.

#include <gtest/gtest.h>

#include "ServiceHarness.h"
#include "service/Pictures.h"
#include "service/ProfileAd.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

// A JPEG of one colour.
std::string solidJpeg(unsigned char r, unsigned char g, unsigned char b, int width = 64, int height = 48) {
    std::vector<unsigned char> rgb;
    for (int i = 0; i < width * height; ++i) {
        rgb.push_back(r);
        rgb.push_back(g);
        rgb.push_back(b);
    }
    return encodeJpeg(rgb.data(), width, height, 95);
}

struct Pixel {
    int r, g, b;
};

Pixel pixelAt(const Bitmap& bitmap, int x, int y) {
    std::uint32_t p = bitmap.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) +
                                    static_cast<std::size_t>(x)];
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
            static_cast<int>(p & 0xff)};
}

TEST(ProfileAdDrawing, ShowsThePicturesItIsGiven) {
    ProfileAdContent content;
    content.name = "Åse Ødegård";
    content.username = "ase";
    content.statusText = std::string(600, 'x');  // cut after three lines
    content.vehicleTitle = "Volvo V70";
    content.vehicleDetails = "4 seats";
    content.availableNow = true;

    auto plain = decodePicture(renderProfileAd(content));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, kProfileAdSide);
    EXPECT_EQ(plain->height, kProfileAdSide);

    content.profilePicture = solidJpeg(230, 20, 20);
    content.vehiclePicture = solidJpeg(20, 20, 230);
    auto withPictures = decodePicture(renderProfileAd(content));
    ASSERT_TRUE(withPictures);
    // The profile picture fills the circle in the upper middle, the vehicle
    // picture the box at the lower left.
    Pixel face = pixelAt(*withPictures, kProfileAdSide / 2, 300);
    EXPECT_GT(face.r, 180);
    EXPECT_LT(face.g, 80);
    Pixel car = pixelAt(*withPictures, 250, 870);
    EXPECT_GT(car.b, 180);
    EXPECT_LT(car.r, 80);
    Pixel noFace = pixelAt(*plain, kProfileAdSide / 2 - 140, 300);
    EXPECT_LT(noFace.r, 80);

    // Pictures that cannot be read are left out rather than failing the advert.
    content.profilePicture = "not a picture";
    content.vehiclePicture = solidJpeg(1, 2, 3).substr(0, 100);
    EXPECT_TRUE(decodePicture(renderProfileAd(content)));
}

class ProfileAdService : public ::testing::Test {
  protected:
    ServiceFixture service;

    HttpResult ad(const std::string& pid, const Fields& headers = {}, const std::string& method = "GET") {
        return httpRequest(service.process().port(), method, "/v2/ProfileAdGenerator/" + pid, "", "",
                           headers);
    }

    std::string pidOf(const std::string& key) {
        auto self = service.call("getuserself", {{"authkey", key}});
        return std::string(self.at("result").as_object().at("Pid").as_string());
    }

    static std::int64_t code(const HttpResult& r) {
        boost::system::error_code ec;
        auto v = json::parse(r.body, ec);
        if (ec || !v.is_object() || !v.as_object().contains("Code"))
            return -1;
        return v.as_object().at("Code").as_int64();
    }
};

TEST_F(ProfileAdService, ServesTheAdvertAndDrawsItAnewWhenTheProfileChanges) {
    std::string key = service.signUp("driver.dan");
    std::string pid = pidOf(key);
    service.call("updateuserprofile", {{"authkey", key},
                                       {"firstname", "Dan"},
                                       {"lastname", "Berg"},
                                       {"visibility", "everyone"},
                                       {"isdriver", "1"},
                                       {"allowcontactbyemail", "0"},
                                       {"allowcontactbyphone", "0"}});
    service.call("savevehicle", {{"authkey", key}, {"make", "Volvo"}, {"model", "V70"}, {"numseats", "4"}});
    ASSERT_EQ(errorCode(service.upload("updateprofilepicture", {{"authkey", key}}, solidJpeg(200, 30, 30))),
              0);

    HttpResult first = ad(pid);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.headers["content-type"], "image/jpeg");
    auto info = inspectPicture(first.body);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, PictureInfo::Kind::Jpeg);
    EXPECT_EQ(info->width, kProfileAdSide);
    EXPECT_EQ(info->height, kProfileAdSide);
    auto bitmap = decodePicture(first.body);
    ASSERT_TRUE(bitmap);
    EXPECT_GT(pixelAt(*bitmap, kProfileAdSide / 2, 300).r, 150);  // his picture

    HttpResult again = ad(pid);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.headers["etag"], first.headers["etag"]);

    // Each change to what the advert shows draws it anew.
    std::string etag = first.headers["etag"];
    std::string body = first.body;
    const std::vector<std::pair<std::string, Fields>> changes = {
        {"setdriveravailability", {{"authkey", key}, {"isavailable", "1"}, {"message", "Going north"}}},
        {"savevehicle", {{"authkey", key}, {"make", "Saab"}, {"numseats", "2"}}},
        {"updateuserprofile",
         {{"authkey", key},
          {"firstname", "Daniel"},
          {"visibility", "everyone"},
          {"isdriver", "1"},
          {"allowcontactbyemail", "0"},
          {"allowcontactbyphone", "0"}}},
    };
    for (const auto& [action, fields] : changes) {
        SCOPED_TRACE(action);
        ASSERT_EQ(errorCode(service.call(action, fields)), 0);
        HttpResult changed = ad(pid);
        ASSERT_EQ(changed.status, 200);
        EXPECT_NE(changed.headers["etag"], etag);
        EXPECT_NE(changed.body, body);
        etag = changed.headers["etag"];
        body = changed.body;
    }
    ASSERT_EQ(errorCode(service.upload("updateprofilepicture", {{"authkey", key}}, solidJpeg(30, 200, 30))),
              0);
    HttpResult newPicture = ad(pid);
    EXPECT_NE(newPicture.headers["etag"], etag);
    EXPECT_GT(pixelAt(*decodePicture(newPicture.body), kProfileAdSide / 2, 300).g, 150);
}

TEST_F(ProfileAdService, RefusesWithClientErrors) {
    std::string key = service.signUp("hidden.hal");
    std::string pid = pidOf(key);
    ASSERT_EQ(errorCode(service.call("updateuserprofile", {{"authkey", key},
                                                           {"visibility", "loggedin"},
                                                           {"isdriver", "1"},
                                                           {"allowcontactbyemail", "0"},
                                                           {"allowcontactbyphone", "0"}})),
              0);
    std::string other = service.signUp("viewer.vic");

    struct Case {
        const char* name;
        std::string pid;
        Fields headers;
        std::string method;
        int status;
        std::int64_t code;
    };
    const Case cases[] = {
        {"unknown pid", "0000000000000000", {}, "GET", 404, 20004},
        {"a path, not a pid", pid + "%2F..", {}, "GET", 404, 20004},
        {"two segments", pid + "/x", {}, "GET", 404, 20004},
        {"hidden from strangers", pid, {}, "GET", 403, 20005},
        {"a wrong token", pid, {{"Authorization", "Token token=\"nope\""}}, "GET", 401, 20001},
        {"not GET", pid, {}, "DELETE", 405, 20007},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResult r = ad(c.pid, c.headers, c.method);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(code(r), c.code) << r.body;
        EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
    }
    // A signed-in viewer (or the driver himself) may see it.
    for (const std::string& viewer : {key, other}) {
        HttpResult r = ad(pid, {{"Authorization", "Token token=\"" + viewer + "\""}});
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(inspectPicture(r.body));
    }
}

}  // namespace
}  // namespace ridenear::service::test
