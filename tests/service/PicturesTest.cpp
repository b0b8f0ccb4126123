// Picture uploads: only whole JPEG or PNG files are kept, under names the
// service chooses, and served back at the address the action returns.

#include <gtest/gtest.h>

#include "ServiceHarness.h"
#include "service/Pictures.h"
#include "service/Seed.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

TEST(ServicePictureCheck, AcceptsOnlyCompletePicturesWithinLimits) {
    std::string png = drawDemoPicture(0, 10, "AB");
    std::string jpeg = drawDemoPicture(1, 20, "");
    auto pngInfo = inspectPicture(png);
    ASSERT_TRUE(pngInfo);
    EXPECT_EQ(pngInfo->kind, PictureInfo::Kind::Png);
    EXPECT_EQ(pngInfo->width, 256);
    auto jpegInfo = inspectPicture(jpeg);
    ASSERT_TRUE(jpegInfo);
    EXPECT_EQ(jpegInfo->kind, PictureInfo::Kind::Jpeg);
    EXPECT_EQ(jpegInfo->width, 320);
    EXPECT_EQ(jpegInfo->height, 200);

    EXPECT_FALSE(inspectPicture(""));
    EXPECT_FALSE(inspectPicture("GIF89a......"));
    EXPECT_FALSE(inspectPicture(png.substr(0, png.size() / 2)));
    EXPECT_FALSE(inspectPicture(jpeg.substr(0, jpeg.size() / 2)));
    EXPECT_FALSE(inspectPicture(jpeg.substr(0, 3)));
    std::string corrupt = png;
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x5a);
    EXPECT_FALSE(inspectPicture(corrupt));

    // A tiny file that claims a huge bitmap is refused before decoding.
    std::vector<unsigned char> rgb(3 * 4, 200);
    std::string small = encodeJpeg(rgb.data(), 2, 2, 80);
    ASSERT_TRUE(inspectPicture(small));
    std::string huge = small;
    auto sof = huge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    huge[sof + 5] = static_cast<char>(0xFF);  // height high byte
    huge[sof + 7] = static_cast<char>(0xFF);  // width high byte
    EXPECT_FALSE(inspectPicture(huge));
}

TEST(ServicePictureStore, ServesOnlyNamesItCouldHaveChosen) {
    EXPECT_TRUE(PictureStore::isValidName("0123456789abcdef0123456789abcdef.jpg"));
    EXPECT_TRUE(PictureStore::isValidName("0123456789abcdef0123456789abcdef.png"));
    for (const char* bad :
         {"", "../ridenear.sqlite", "0123456789abcdef0123456789abcdef.jpg/..",
          "0123456789ABCDEF0123456789abcdef.jpg", "0123456789abcdef0123456789abcdef.gif",
          ".0123456789abcdef0123456789abcdef.jpg.tmp", "0123456789abcdef0123456789abcde.jpg"}) {
        EXPECT_FALSE(PictureStore::isValidName(bad)) << bad;
    }
}

class ServiceUploads : public ::testing::Test {
  protected:
    ServiceFixture service;
    std::string key = service.signUp("uploader");

    std::string path(const json::value& url) {
        std::string text(url.as_string());
        std::string prefix = "http://127.0.0.1:" + std::to_string(service.process().port());
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        return text.substr(prefix.size());
    }
};

TEST_F(ServiceUploads, ProfileAndVehiclePicturesAreStoredAndServed) {
    std::string png = drawDemoPicture(0, 99, "UP");
    auto envelope = service.upload("updateprofilepicture", {{"authkey", key}}, png);
    ASSERT_EQ(errorCode(envelope), 0) << json::serialize(envelope);
    std::string picture = path(envelope.at("result"));
    EXPECT_TRUE(picture.ends_with(".png"));
    auto served = httpRequest(service.process().port(), "GET", picture);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.headers["content-type"], "image/png");
    EXPECT_EQ(served.body, png);
    // The app asks for copies scaled to the pixels it draws.
    auto scaled = httpRequest(service.process().port(), "GET", picture + "?w=120&h=60");
    EXPECT_EQ(scaled.status, 200);
    auto scaledInfo = inspectPicture(scaled.body);
    ASSERT_TRUE(scaledInfo);
    EXPECT_EQ(scaledInfo->kind, PictureInfo::Kind::Png);
    EXPECT_EQ(scaledInfo->width, 120);
    EXPECT_EQ(scaledInfo->height, 60);
    // The second time it comes from the kept copy, the same bytes.
    EXPECT_EQ(httpRequest(service.process().port(), "GET", picture + "?w=120&h=60").body, scaled.body);
    // Width alone keeps the aspect; never larger than the original; odd
    // values are ignored.
    EXPECT_EQ(inspectPicture(httpRequest(service.process().port(), "GET", picture + "?w=64").body)->height,
              64);
    EXPECT_EQ(httpRequest(service.process().port(), "GET", picture + "?w=1000&h=1000").body, png);
    EXPECT_EQ(httpRequest(service.process().port(), "GET", picture + "?w=0&h=0").body, png);
    EXPECT_EQ(httpRequest(service.process().port(), "GET", picture + "?w=abc&h=-5").body, png);
    auto self = service.call("getuserself", {{"authkey", key}}).at("result").as_object();
    EXPECT_EQ(self.at("ProfilePictureUrl"), envelope.at("result"));

    std::string jpeg = drawDemoPicture(1, 5, "");
    auto car = service.upload("updatevehiclepicture", {{"authkey", key}}, jpeg);
    ASSERT_EQ(errorCode(car), 0);
    EXPECT_EQ(httpRequest(service.process().port(), "GET", path(car.at("result"))).body, jpeg);
    auto thumb = inspectPicture(
        httpRequest(service.process().port(), "GET", path(car.at("result")) + "?w=80&h=80").body);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->kind, PictureInfo::Kind::Jpeg);
    EXPECT_EQ(thumb->width, 80);
    EXPECT_EQ(thumb->height, 80);
    auto vehicle = service.call("getvehicle", {{"userpid", std::string(self.at("Pid").as_string())}});
    EXPECT_EQ(vehicle.at("result").as_object().at("VehiclePictureUrl"), car.at("result"));
}

TEST_F(ServiceUploads, RefusesFilesThatAreNotWholePictures) {
    std::string png = drawDemoPicture(0, 1, "NO");
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    };
    const Case cases[] = {
        {"text", "hello, world", 30106},
        {"empty", "", 30106},
        {"truncated", png.substr(0, png.size() - 40), 30106},
        {"too large", std::string(6 * 1024 * 1024, '\xff'), 30106},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorCode(service.upload("updateprofilepicture", {{"authkey", key}}, c.bytes)), c.code)
            << c.name;
    }
    auto noFile = multipart({{"authkey", key}}, "", "");
    auto r = httpRequest(service.process().port(), "POST", "/v1/?updateprofilepicture", noFile.contentType,
                         noFile.body);
    EXPECT_EQ(errorCode(json::parse(r.body).as_object()), 10003);
    // Nothing was kept: the profile has no picture.
    auto self = service.call("getuserself", {{"authkey", key}}).at("result").as_object();
    EXPECT_TRUE(self.at("ProfilePictureUrl").is_null());
}

}  // namespace
}  // namespace ridenear::service::test
