// Picture uploads: only whole JPEG or PNG files are kept, under names the
// service chooses, and served back at the address the action returns.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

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
    // The app asks for copies scaled to the pixels it draws; they are made
    // at the next of a few steps.
    auto scaled = httpRequest(service.process().port(), "GET", picture + "?w=120&h=60");
    EXPECT_EQ(scaled.status, 200);
    auto scaledInfo = inspectPicture(scaled.body);
    ASSERT_TRUE(scaledInfo);
    EXPECT_EQ(scaledInfo->kind, PictureInfo::Kind::Png);
    EXPECT_EQ(scaledInfo->width, 128);
    EXPECT_EQ(scaledInfo->height, 64);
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
    EXPECT_EQ(thumb->width, 96);
    EXPECT_EQ(thumb->height, 96);
    auto vehicle = service.call("getvehicle", {{"userpid", std::string(self.at("Pid").as_string())}});
    EXPECT_EQ(vehicle.at("result").as_object().at("VehiclePictureUrl"), car.at("result"));
}

// A photo as a camera stores it: 64 x 32 pixels in four flat quarters
// (red, green at the top; blue, white at the bottom), with an EXIF block
// that holds the orientation (none for 0).
enum Quarter : std::uint32_t {
    kRed = 0xdc2020,
    kGreen = 0x20c820,
    kBlue = 0x2020dc,
    kWhite = 0xf0f0f0,
};

std::string cameraPhoto(int orientation) {
    const int width = 64;
    const int height = 32;
    std::vector<unsigned char> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t c =
                y < height / 2 ? (x < width / 2 ? kRed : kGreen) : (x < width / 2 ? kBlue : kWhite);
            rgb.insert(rgb.end(), {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                   static_cast<unsigned char>(c)});
        }
    }
    std::string jpeg = encodeJpeg(rgb.data(), width, height, 95);
    if (orientation == 0)
        return jpeg;
    // APP1: "Exif\0\0", big-endian TIFF header, one directory with the
    // orientation (SHORT, one value), no next directory.
    const std::string app1 = std::string(
                                 "\xFF\xE1\0\x22"
                                 "Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0",
                                 29) +
                             static_cast<char>(orientation) + std::string(6, '\0');
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// The colour at the middle of each quarter of an upright bitmap, in the
// order top left, top right, bottom left, bottom right; 0 for a colour that
// is none of the four.
std::vector<std::uint32_t> quarters(const Bitmap& b) {
    std::vector<std::uint32_t> out;
    for (int y : {b.height / 4, b.height * 3 / 4}) {
        for (int x : {b.width / 4, b.width * 3 / 4}) {
            std::uint32_t px = b.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(b.width) +
                                        static_cast<std::size_t>(x)] &
                               0xffffff;
            std::uint32_t match = 0;
            for (std::uint32_t c : {kRed, kGreen, kBlue, kWhite}) {
                bool close = true;
                for (int shift : {0, 8, 16}) {
                    close = close && std::abs(static_cast<int>((px >> shift) & 0xff) -
                                              static_cast<int>((c >> shift) & 0xff)) < 40;
                }
                if (close)
                    match = c;
            }
            out.push_back(match);
        }
    }
    return out;
}

TEST_F(ServiceUploads, ScaledCopiesOfTurnedPhotosAreUpright) {
    // Where each stored quarter shows for each EXIF orientation: the stored
    // first row goes to one side and the stored first column to another.
    struct Case {
        int orientation;
        bool portrait;
        std::vector<std::uint32_t> upright;  // top left, top right, bottom left, bottom right
    };
    const Case cases[] = {
        {0, false, {kRed, kGreen, kBlue, kWhite}},  // no EXIF data
        {1, false, {kRed, kGreen, kBlue, kWhite}},  // rows top, columns left
        {2, false, {kGreen, kRed, kWhite, kBlue}},  // rows top, columns right
        {3, false, {kWhite, kBlue, kGreen, kRed}},  // rows bottom, columns right
        {4, false, {kBlue, kWhite, kRed, kGreen}},  // rows bottom, columns left
        {5, true, {kRed, kBlue, kGreen, kWhite}},   // rows left, columns top
        {6, true, {kBlue, kRed, kWhite, kGreen}},   // rows right, columns top
        {7, true, {kWhite, kGreen, kBlue, kRed}},   // rows right, columns bottom
        {8, true, {kGreen, kWhite, kRed, kBlue}},   // rows left, columns bottom
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const std::string photo = cameraPhoto(c.orientation);
        const int uprightWidth = c.portrait ? 32 : 64;
        const int uprightHeight = c.portrait ? 64 : 32;
        auto info = inspectPicture(photo);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, uprightWidth);
        EXPECT_EQ(info->height, uprightHeight);
        // Pictures drawn into profile adverts are decoded upright too.
        auto decoded = decodePicture(photo);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, uprightWidth);
        EXPECT_EQ(quarters(*decoded), c.upright);

        auto envelope = service.upload("updateprofilepicture", {{"authkey", key}}, photo);
        ASSERT_EQ(errorCode(envelope), 0) << json::serialize(envelope);
        std::string picture = path(envelope.at("result"));
        // The original is sent as stored, EXIF data and all.
        EXPECT_EQ(httpRequest(service.process().port(), "GET", picture).body, photo);
        // "w" alone keeps the aspect of the upright picture; the box of "w"
        // and "h" applies to it. The 40 x 70 box is larger than the upright
        // picture, which is sent at its own size.
        struct Ask {
            std::string query;
            int width;
            int height;
        };
        const Ask asks[] = {
            {"?w=16", 16, c.portrait ? 32 : 8},
            {c.portrait ? "?w=16&h=32" : "?w=32&h=16", c.portrait ? 16 : 32, c.portrait ? 32 : 16},
            {c.portrait ? "?w=40&h=70" : "?w=70&h=40", uprightWidth, uprightHeight},
        };
        for (const auto& ask : asks) {
            SCOPED_TRACE(ask.query);
            auto scaled = httpRequest(service.process().port(), "GET", picture + ask.query);
            ASSERT_EQ(scaled.status, 200);
            if (c.orientation <= 1 && ask.width == uprightWidth) {
                EXPECT_EQ(scaled.body, photo);  // already upright: the original will do
                continue;
            }
            EXPECT_EQ(scaled.body.find("Exif"), std::string::npos) << "the copy carries EXIF data";
            auto bitmap = decodePicture(scaled.body);
            ASSERT_TRUE(bitmap);
            EXPECT_EQ(bitmap->width, ask.width);
            EXPECT_EQ(bitmap->height, ask.height);
            EXPECT_EQ(quarters(*bitmap), c.upright);
            // The kept copy is the same.
            EXPECT_EQ(httpRequest(service.process().port(), "GET", picture + ask.query).body, scaled.body);
        }
    }
}

TEST_F(ServiceUploads, CopiesKeptBeforeTurnedPhotosWereSetUprightAreNotServed) {
    const std::string photo = cameraPhoto(6);
    auto envelope = service.upload("updateprofilepicture", {{"authkey", key}}, photo);
    ASSERT_EQ(errorCode(envelope), 0);
    std::string picture = path(envelope.at("result"));
    std::string name = picture.substr(picture.rfind('/') + 1);
    // A sideways copy under the name copies used to have.
    const std::string sideways = cameraPhoto(0);
    auto sized = service.dataDir() / "pictures" / "sized";
    std::filesystem::create_directories(sized);
    std::ofstream(sized / (name.substr(0, 32) + "-16x32.jpg"), std::ios::binary) << sideways;

    auto scaled = httpRequest(service.process().port(), "GET", picture + "?w=16&h=32");
    ASSERT_EQ(scaled.status, 200);
    EXPECT_TRUE(scaled.body != sideways) << "the old copy was served";
    auto bitmap = decodePicture(scaled.body);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 16);
    EXPECT_EQ(quarters(*bitmap), (std::vector<std::uint32_t>{kBlue, kRed, kWhite, kGreen}));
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
        // The pixels are whole, but the end chunk is missing.
        {"without its end", png.substr(0, png.size() - 12), 30106},
        // Anything after the end chunk (a page to be served as a picture).
        {"with trailing data", png + "<html><script>alert(1)</script></html>", 30106},
        {"with a trailing byte", png + std::string(1, '\0'), 30106},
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

// A JPEG of one colour, or of noise (which does not compress).
std::string jpegOf(int width, int height, bool noise) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3,
                                   90);
    std::uint32_t x = 12345;
    if (noise) {
        for (auto& c : rgb) {
            x = x * 1103515245u + 12345u;
            c = static_cast<unsigned char>(x >> 23);
        }
    }
    return encodeJpeg(rgb.data(), width, height, 92);
}

std::uint64_t bytesUnder(const std::filesystem::path& dir, int* files = nullptr) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        total += e.file_size();
        if (files)
            ++*files;
    }
    return total;
}

TEST_F(ServiceUploads, CopiesAreMadeAtAFewStepsOnly) {
    auto envelope = service.upload("updateprofilepicture", {{"authkey", key}}, drawDemoPicture(0, 7, "ST"));
    ASSERT_EQ(errorCode(envelope), 0);
    std::string picture = path(envelope.at("result"));
    auto first = httpRequest(service.process().port(), "GET", picture + "?w=100&h=100");
    ASSERT_EQ(first.status, 200);
    auto info = inspectPicture(first.body);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 128);
    EXPECT_EQ(info->height, 128);
    for (const char* query : {"?w=101&h=101", "?w=128&h=128", "?w=97&h=127"}) {
        EXPECT_EQ(httpRequest(service.process().port(), "GET", picture + query).body, first.body) << query;
    }
    int files = 0;
    bytesUnder(service.dataDir() / "pictures" / "sized", &files);
    EXPECT_EQ(files, 1);
}

TEST_F(ServiceUploads, WidthAloneKeepsTheAspectOfATallPicture) {
    auto envelope = service.upload("updateprofilepicture", {{"authkey", key}}, jpegOf(500, 2000, false));
    ASSERT_EQ(errorCode(envelope), 0);
    std::string picture = path(envelope.at("result"));
    // 1024 wide would be 4096 tall; the longer side is capped, not cut.
    auto tall = inspectPicture(httpRequest(service.process().port(), "GET", picture + "?w=1000").body);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->width, 500);  // the original: the box is larger
    EXPECT_EQ(tall->height, 2000);
    auto narrow = inspectPicture(httpRequest(service.process().port(), "GET", picture + "?w=300").body);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->width, 384);
    EXPECT_EQ(narrow->height, 1536);
    // 2048 wide would be 8192 tall: the copy is as tall as a copy may be,
    // and as wide as the aspect says.
    auto capped = resizePicture(jpegOf(1000, 4000, false), 2048, 0);
    ASSERT_TRUE(capped);
    auto cappedInfo = inspectPicture(*capped);
    ASSERT_TRUE(cappedInfo);
    EXPECT_EQ(cappedInfo->width, 512);
    EXPECT_EQ(cappedInfo->height, 2048);
}

TEST(ServicePictureCache, KeptCopiesStayWithinTheirCap) {
    ServiceFixture service({"--picture-cache-mb", "1"});
    std::string key = service.signUp("keeper");
    auto envelope = service.upload("updateprofilepicture", {{"authkey", key}}, jpegOf(1500, 1500, true));
    ASSERT_EQ(errorCode(envelope), 0);
    std::string url(envelope.at("result").as_string());
    std::string picture = url.substr(url.find("/pictures/"));
    std::uint64_t made = 0;
    for (int w : {1024, 768, 512}) {
        for (int h : {1024, 768, 512}) {
            auto copy = httpRequest(service.process().port(), "GET",
                                    picture + "?w=" + std::to_string(w) + "&h=" + std::to_string(h));
            ASSERT_EQ(copy.status, 200);
            auto info = inspectPicture(copy.body);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->width, w);
            EXPECT_EQ(info->height, h);
            made += copy.body.size();
            EXPECT_LE(bytesUnder(service.dataDir() / "pictures" / "sized"), 1024u * 1024u) << w << "x" << h;
        }
    }
    // More was made than is kept.
    EXPECT_GT(made, 1024u * 1024u);
}

TEST(ServicePictureCache, ScalingDoesNotHoldUpOtherRequests) {
    // One thread answers requests; scaling a large picture takes it long.
    ServiceFixture service({"--threads", "1"});
    std::string key = service.signUp("scaler");
    auto envelope = service.upload("updateprofilepicture", {{"authkey", key}}, jpegOf(2000, 5000, false));
    ASSERT_EQ(errorCode(envelope), 0);
    std::string url(envelope.at("result").as_string());
    std::string picture = url.substr(url.find("/pictures/"));
    // Three copies asked for, each on its own connection...
    std::vector<int> scaling;
    for (int side : {100, 200, 300}) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(service.process().port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        std::string request = "GET " + picture + "?w=" + std::to_string(side) +
                              " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        scaling.push_back(fd);
    }
    // ...and a plain request after them is answered while they are still
    // being made.
    HttpResult ping = httpRequest(service.process().port(), "GET", "/v2/test/ping");
    EXPECT_EQ(ping.status, 200);
    for (int fd : scaling) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "a copy was answered before the plain request";
    }
    for (int fd : scaling) {
        timeval tv{120, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string answer;
        char buf[65536];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            answer.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u);
    }
}

}  // namespace
}  // namespace ridenear::service::test
