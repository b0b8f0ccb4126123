/*
 * Tests for the Linux picture codec. The codec encodes RGBA pixels as PNG or JPEG, and
 * decodePicture turns bytes back into width, height, rgba and orientation, or into an error with a
 * code and a description. The helpers build flat images and patch real encoder output. They
 * rewrite the size in a PNG header and recompute its checksum, rewrite the size in a JPEG frame
 * header, or insert an APP1 segment. These let the tests feed the decoder exact malformed inputs.
 * Other tests cover EXIF orientation, size limits, random damage, nearest-pixel drawing and the
 * codec's background queue.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestPictures.h"
#include "platform/HttpClient.h"
#include "platform/linux/PictureCodec.h"

namespace ridenear::platform::native {
namespace {

using test::pattern;

// Flat colour, which JPEG keeps nearly exactly.
DecodedImage flat(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Fills rgba with width*height pixels of four bytes each, with alpha 255. A width or height of
    // zero gives an empty buffer.
    DecodedImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    }
    return image;
}

// Computes, one bit at a time, the CRC-32 that PNG chunks carry. It starts from all ones and
// inverts the result at the end.
std::uint32_t crc32(const std::string& data) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only for odd values.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Writes v big-endian, as PNG stores it, over four existing bytes. The string must already hold
// at+4 bytes.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}

// A PNG that claims another size in its header (with a correct checksum).
std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
    // Offsets for a real 2x2 PNG: width at 16, height at 20, then five more header bytes end at
    // 28, and the CRC sits at 29. The CRC covers the 4-byte type plus 13 data bytes from offset
    // 12, hence substr(12, 17).
    std::string png = *encodePng(PixelsView::of(pattern(2, 2)));
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ..., CRC.
    put32(png, 16, width);
    put32(png, 20, height);
    put32(png, 29, crc32(png.substr(12, 17)));
    return png;
}

// A JPEG that claims another size in its frame header.
std::string jpegDeclaring(std::uint16_t width, std::uint16_t height) {
    // Finds the first FF C0 frame marker and overwrites its big-endian height and width, leaving
    // the pixel data for 2x2.
    std::string jpeg = *encodeJpeg(PixelsView::of(pattern(2, 2)), 0.9);
    const std::size_t sof = jpeg.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    // Marker (2), length (2), precision (1), height (2), width (2).
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width);
    return jpeg;
}

// A JPEG with an extra APP1 segment right after its start marker.
std::string jpegWithApp1(const std::string& payload) {
    // The segment goes in after the two start bytes, before the encoder's own segments.
    std::string jpeg = *encodeJpeg(PixelsView::of(pattern(2, 2)), 0.9);
    std::string segment = "\xFF\xE1";
    // The length field counts its own two bytes plus the payload, so a 6-byte payload gives 8.
    const std::size_t length = payload.size() + 2;
    segment.push_back(static_cast<char>(length >> 8));
    segment.push_back(static_cast<char>(length));
    segment += payload;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST(PictureCodecTest, PngKeepsEveryPixelAndItsAlpha) {
    DecodedImage image = pattern(3, 2, 128);
    // Pixel 0 is made black and fully transparent. An exact match below shows PNG keeps even the
    // colour under zero alpha.
    image.rgba[3] = 0;  // one fully transparent pixel
    image.rgba[0] = image.rgba[1] = image.rgba[2] = 0;
    auto png = encodePng(PixelsView::of(image));
    ASSERT_TRUE(png);
    auto decoded = decodePicture(*png);
    ASSERT_TRUE(decoded.ok()) << decoded.error->description;
    EXPECT_EQ(decoded.image->width, 3);
    EXPECT_EQ(decoded.image->height, 2);
    // A PNG carries no EXIF data, so orientation stays 0.
    EXPECT_EQ(decoded.image->orientation, 0);
    EXPECT_EQ(decoded.image->rgba, image.rgba);
}

TEST(PictureCodecTest, JpegKeepsSizeAndColour) {
    auto jpeg = encodeJpeg(PixelsView::of(flat(5, 3, 200, 40, 90)), 0.92);
    ASSERT_TRUE(jpeg);
    auto decoded = decodePicture(*jpeg);
    ASSERT_TRUE(decoded.ok()) << decoded.error->description;
    EXPECT_EQ(decoded.image->width, 5);
    EXPECT_EQ(decoded.image->height, 3);
    // JPEG is lossy, so each channel may drift by up to 3. Alpha must come back as exactly 255
    // because JPEG stores none.
    for (std::size_t i = 0; i < decoded.image->rgba.size(); i += 4) {
        EXPECT_NEAR(decoded.image->rgba[i], 200, 3);
        EXPECT_NEAR(decoded.image->rgba[i + 1], 40, 3);
        EXPECT_NEAR(decoded.image->rgba[i + 2], 90, 3);
        EXPECT_EQ(decoded.image->rgba[i + 3], 255);
    }
}

TEST(PictureCodecTest, JpegQualityChangesTheBytesAndTransparentPixelsTurnBlack) {
    const DecodedImage image = pattern(8, 8);
    auto high = encodeJpeg(PixelsView::of(image), 0.92);
    auto low = encodeJpeg(PixelsView::of(image), 0.1);
    ASSERT_TRUE(high && low);
    // Quality 0.92 and 0.1 must give different bytes, while the same quality twice must give the
    // same bytes.
    EXPECT_NE(*high, *low);
    EXPECT_EQ(*high, *encodeJpeg(PixelsView::of(image), 0.92));  // the encoder is deterministic

    // All pixels are white with alpha 0. A red value of at most 3 after decoding shows the colour
    // under zero alpha is not kept.
    DecodedImage clear = flat(4, 4, 255, 255, 255);
    for (std::size_t i = 3; i < clear.rgba.size(); i += 4) {
        clear.rgba[i] = 0;
    }
    auto decoded = decodePicture(*encodeJpeg(PixelsView::of(clear), 0.92));
    ASSERT_TRUE(decoded.ok());
    EXPECT_LE(decoded.image->rgba[0], 3);
}

TEST(PictureCodecTest, OrientationTravelsThroughExifData) {
    for (int orientation = 0; orientation < 8; ++orientation) {
        // The third argument is written into EXIF and read back unchanged for each value from 0 to
        // 7.
        auto jpeg = encodeJpeg(PixelsView::of(pattern(3, 2)), 0.9, orientation);
        ASSERT_TRUE(jpeg);
        auto decoded = decodePicture(*jpeg);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.image->orientation, orientation);
        EXPECT_EQ(decoded.image->width, 3);  // pixels stay as stored
    }
    // Camera values: 6 is a picture to be turned right, 8 left, 3 down.
    EXPECT_EQ(orientationFromExif(6), 3);
    EXPECT_EQ(orientationFromExif(8), 2);
    EXPECT_EQ(orientationFromExif(3), 1);
    EXPECT_EQ(orientationFromExif(9), 0);
}

TEST(PictureCodecTest, DamagedExifDataIsIgnored) {
    const std::string cases[] = {
        std::string("Exif\0\0", 6),                                         // nothing after the name
        std::string("Exif\0\0XX\0\x2a\0\0\0\x08", 14),                      // unknown byte order
        std::string("Exif\0\0MM\0\x2a\xff\xff\xff\xf0", 14),                // directory far outside
        std::string("Exif\0\0MM\0\x2a\0\0\0\x08\xff\xff", 16),              // many entries, none there
        std::string("Exif\0\0II\x2a\0\x08\0\0\0\x01\0\x12\x01\x04\0", 20),  // entry cut short
        std::string("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x09\0\0", 28),  // value 9
    };
    // Each damaged payload must still let the picture decode, with orientation left at 0 rather
    // than an error.
    for (const auto& payload : cases) {
        auto decoded = decodePicture(jpegWithApp1(payload));
        ASSERT_TRUE(decoded.ok()) << decoded.error->description;
        EXPECT_EQ(decoded.image->orientation, 0);
    }
    // Little-endian data is read too.
    auto decoded = decodePicture(
        jpegWithApp1(std::string("Exif\0\0II\x2a\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 28)));
    ASSERT_TRUE(decoded.ok());
    // The same kind of entry in the other byte order must be read rather than ignored.
    EXPECT_EQ(decoded.image->orientation, 3);
}

TEST(PictureCodecTest, BadPicturesAreRefusedWithAClearError) {
    const std::string png = *encodePng(PixelsView::of(pattern(4, 4)));
    const std::string jpeg = *encodeJpeg(PixelsView::of(pattern(8, 8)), 0.9);
    std::string badCrc = png;
    // Byte 30 lies inside the IHDR CRC at 29 to 32. XOR with 0x55 always changes it, so the
    // checksum no longer matches.
    badCrc[30] = static_cast<char>(badCrc[30] ^ 0x55);
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    };
    const Case cases[] = {
        {"zero bytes", "", url_error::kCannotDecodeContentData},
        {"text", "<html>Not found</html>", url_error::kCannotDecodeContentData},
        {"JPEG signature only", "\xFF\xD8\xFF", url_error::kCannotDecodeContentData},
        {"PNG signature only", std::string("\x89PNG\r\n\x1a\n", 8), url_error::kCannotDecodeContentData},
        {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2), url_error::kCannotDecodeContentData},
        {"truncated PNG", png.substr(0, png.size() - 20), url_error::kCannotDecodeContentData},
        {"PNG with a bad checksum", badCrc, url_error::kCannotDecodeContentData},
        {"PNG declaring 100000 x 100000", pngDeclaring(100000, 100000), url_error::kDataLengthExceedsMaximum},
        {"PNG declaring 8193 x 1", pngDeclaring(8193, 1), url_error::kDataLengthExceedsMaximum},
        {"PNG declaring 0 x 5", pngDeclaring(0, 5), url_error::kCannotDecodeContentData},
        {"JPEG declaring 60000 x 60000", jpegDeclaring(60000, 60000), url_error::kDataLengthExceedsMaximum},
        {"JPEG declaring 6000 x 6000", jpegDeclaring(6000, 6000), url_error::kDataLengthExceedsMaximum},
    };
    // Every case must fail with the expected code and a non-empty description, so callers can show
    // the reason.
    for (const auto& c : cases) {
        auto result = decodePicture(c.bytes);
        EXPECT_FALSE(result.ok()) << c.name;
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->code, c.code) << c.name << ": " << result.error->description;
        EXPECT_FALSE(result.error->description.empty()) << c.name;
    }
}

TEST(PictureCodecTest, LimitsAreTheCodecsOwn) {
    const std::string png = *encodePng(PixelsView::of(pattern(4, 4)));
    // The 4x4 PNG has side 4 and 16 pixels. It passes at {4, 16} and fails at {3, 16} or {4, 15}.
    // So the first field caps the side, the second caps the pixel count, and both limits are
    // inclusive.
    EXPECT_TRUE(decodePicture(png, DecodeLimits{4, 16}).ok());
    EXPECT_FALSE(decodePicture(png, DecodeLimits{3, 16}).ok());
    EXPECT_FALSE(decodePicture(png, DecodeLimits{4, 15}).ok());
    // A codec built with limits applies them in decode and reports an oversize as
    // kDataLengthExceedsMaximum.
    NativeImageCodec codec(DecodeLimits{3, 100});
    auto refused = codec.decode(png);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, url_error::kDataLengthExceedsMaximum);
}

// Random damage to real pictures: every outcome is a picture or an error.
TEST(PictureCodecTest, DamagedBytesNeverCrashTheDecoder) {
    const std::string originals[] = {*encodePng(PixelsView::of(pattern(6, 5, 200))),
                                     *encodeJpeg(PixelsView::of(pattern(6, 5)), 0.8, 3)};
    // A fixed seed makes every run apply the same damage, so a failure can be repeated.
    std::mt19937 random(20260101);
    int decoded = 0;
    int refused = 0;
    for (const auto& original : originals) {
        for (int round = 0; round < 150; ++round) {
            std::string bytes = original;
            // Each round overwrites 1 to 4 random bytes with random values.
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < flips; ++k) {
                bytes[random() % bytes.size()] = static_cast<char>(random());
            }
            // Rounds 0, 5, 10 and so on also cut the data to a random length below its size,
            // possibly zero.
            if (round % 5 == 0) {
                bytes.resize(random() % bytes.size());
            }
            auto result = decodePicture(bytes);
            if (result.ok()) {
                ++decoded;
                // A picture that does decode must have a buffer of exactly width*height*4 bytes.
                EXPECT_EQ(result.image->rgba.size(), static_cast<std::size_t>(result.image->width) *
                                                         static_cast<std::size_t>(result.image->height) * 4);
            } else {
                ++refused;
                EXPECT_FALSE(result.error->description.empty());
            }
        }
    }
    EXPECT_GT(refused, 0);
    // 2 originals times 150 rounds gives 300 outcomes. refused > 0 shows the damage did reach the
    // decoder's checks.
    EXPECT_EQ(decoded + refused, 300);
}

TEST(PictureCodecTest, DrawingTakesTheNearestPixelWithHardEdges) {
    const DecodedImage source = pattern(2, 2);
    // Twice as large, one pixel in from the left: each pixel becomes a 2x2 block.
    auto drawn = drawPicture(PixelsView::of(source), 6, 4, PixelTransform{2, 0, 0, 2, 1, 0});
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->width, 6);
    ASSERT_EQ(drawn->height, 4);
    auto at = [&](const DecodedImage& image, int x, int y) {
        // Byte index of pixel (x, y). size_t keeps the product from overflowing int.
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                               static_cast<std::size_t>(x)) *
                              4;
        return std::vector<std::uint8_t>(image.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                         image.rgba.begin() + static_cast<std::ptrdiff_t>(i + 4));
    };
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(at(*drawn, 0, y), (std::vector<std::uint8_t>{0, 0, 0, 0}));  // left of the picture
        EXPECT_EQ(at(*drawn, 5, y), (std::vector<std::uint8_t>{0, 0, 0, 0}));  // right of it
        for (int x = 1; x < 5; ++x) {
            // Destination x maps to source (x-1)/2 and y to y/2. For example, (4, 3) takes source
            // pixel (1, 1). Exact equality shows no blending between neighbours.
            EXPECT_EQ(at(*drawn, x, y), at(source, (x - 1) / 2, y / 2)) << x << "," << y;
        }
    }
}

TEST(PictureCodecTest, DrawingKeepsTranslucentColours) {
    DecodedImage source = flat(1, 1, 200, 100, 50);
    source.rgba[3] = 128;
    // A 1x1 canvas with a default transform must keep the colour within 2 and the alpha at exactly
    // 128.
    auto drawn = drawPicture(PixelsView::of(source), 1, 1, PixelTransform{});
    ASSERT_TRUE(drawn);
    EXPECT_NEAR(drawn->rgba[0], 200, 2);
    EXPECT_NEAR(drawn->rgba[1], 100, 2);
    EXPECT_NEAR(drawn->rgba[2], 50, 2);
    EXPECT_EQ(drawn->rgba[3], 128);
}

TEST(PictureCodecTest, NoCanvasForImpossibleSizesOrPixels) {
    const DecodedImage source = pattern(2, 2);
    // Zero or negative sizes, or a canvas of 100000 x 100000, give no result.
    EXPECT_FALSE(drawPicture(PixelsView::of(source), 0, 4, {}));
    EXPECT_FALSE(drawPicture(PixelsView::of(source), 4, -1, {}));
    EXPECT_FALSE(drawPicture(PixelsView::of(source), 100000, 100000, {}));
    DecodedImage broken = source;
    // One byte short of width*height*4 makes the pixels invalid for drawing and for both encoders.
    broken.rgba.pop_back();
    EXPECT_FALSE(drawPicture(PixelsView::of(broken), 2, 2, {}));
    EXPECT_FALSE(encodeJpeg(PixelsView::of(broken), 0.9));
    EXPECT_FALSE(encodePng(PixelsView::of(broken)));
    // A transform that flattens the picture draws nothing.
    auto empty = drawPicture(PixelsView::of(source), 2, 2, PixelTransform{0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(empty);
    // 2x2 pixels at 4 bytes each is 16 bytes, all zero: transparent black.
    EXPECT_EQ(empty->rgba, std::vector<std::uint8_t>(16, 0));
}

TEST(PictureCodecTest, BackgroundWorkRunsOffTheCallingThreadInOrder) {
    std::mutex mutex;
    std::vector<int> order;
    const std::thread::id caller = std::this_thread::get_id();
    // Starts true and is ANDed in each task, so a single task on the calling thread makes it
    // false.
    bool elsewhere = true;
    {
        NativeImageCodec codec;
        for (int i = 0; i < 5; ++i) {
            // i is captured by value so each task records its own index. The shared vector and
            // flag are guarded by the mutex.
            codec.runInBackground([&, i] {
                std::lock_guard lock(mutex);
                elsewhere = elsewhere && std::this_thread::get_id() != caller;
                order.push_back(i);
            });
        }
    }  // works given before the codec closes still run
    // These are read only after the codec's scope ends. All five entries, in the order given, show
    // the queued work ran in submission order.
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace ridenear::platform::native
