/*
 * Tests the image resize helpers. fittedSize computes a target point size from pixel dimensions,
 * an orientation and a box. resizedImageToSize and resizedImageToFitInSize draw a new upright
 * bitmap. The fixture installs the native image codec and a scale-2 main screen, so one point is
 * two canvas pixels. Test pictures come from pattern, whose pixels all differ. expectUpright maps
 * every stored pixel through an orientation's placement function and checks where it landed. The
 * last test resizes on the codec's background queue and posts the result back to the main loop.
 */
#include "app/helpers/ResizeCategory.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fake/TestServices.h"
#include "platform/linux/PictureCodec.h"
#include "ui/Application.h"
#include "ui/TestDriver.h"

namespace ridenear::app {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// A picture whose every pixel has its own colour: red counts columns, green rows.
ui::Image pattern(int width, int height, int orientation) {
    // Pixels are appended row by row as four RGBA bytes. The colour values fit in a byte for
    // coordinates up to 12, and the pictures here are at most 10 wide.
    auto bitmap = std::make_shared<ui::Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bitmap->rgba.insert(bitmap->rgba.end(), {static_cast<std::uint8_t>(10 + x * 20),
                                                     static_cast<std::uint8_t>(10 + y * 20), 99, 255});
        }
    }
    ui::Image::Data data;
    // Scale 1 makes the point size equal the pixel size. The orientation is only recorded; the
    // pixels stay as stored.
    data.size = {static_cast<double>(width), static_cast<double>(height)};
    data.scale = 1;
    data.orientation = orientation;
    data.bitmap = bitmap;
    return ui::Image(std::move(data));
}

Pixel pixelAt(const ui::Bitmap& bitmap, int x, int y) {
    // Example: pixel (2, 1) of a 3-wide bitmap starts at byte (1 * 3 + 2) * 4 = 20.
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) + static_cast<std::size_t>(x)) *
        4;
    return {bitmap.rgba[i], bitmap.rgba[i + 1], bitmap.rgba[i + 2], bitmap.rgba[i + 3]};
}

class ResizeCategoryTest : public ::testing::Test {
  protected:
    ResizeCategoryTest() {
        services.services().imageCodec = std::make_shared<platform::native::NativeImageCodec>();
        services.reinstall();
        // An empty screen size with scale 2: the resized canvases get two pixels per point.
        ui::Screen::mainScreen().configure({}, 2);
    }

    // Every stored pixel (x, y) of a w x h picture must stand at `upright(x, y)`.
    void expectUpright(const ui::Image& source, const ui::Image& result,
                       const std::function<std::pair<int, int>(int, int, int, int)>& upright) {
        const ui::Bitmap& in = *source.bitmap();
        ASSERT_TRUE(result.bitmap());
        const ui::Bitmap& out = *result.bitmap();
        // Turning a picture swaps its width and height but keeps its pixel count, so the byte
        // counts must match.
        ASSERT_EQ(out.rgba.size(), in.rgba.size());
        for (int y = 0; y < in.height; ++y) {
            for (int x = 0; x < in.width; ++x) {
                auto [ux, uy] = upright(x, y, in.width, in.height);
                EXPECT_EQ(pixelAt(out, ux, uy), pixelAt(in, x, y))
                    << "orientation " << source.orientation() << ", stored pixel " << x << "," << y;
            }
        }
    }

    platform::fake::TestServices services;
    ui::TestDriver driver{services.loop()};
};

TEST_F(ResizeCategoryTest, EveryOrientationIsTurnedUpright) {
    // Where the stored pixel (x, y) of a w x h picture stands once upright.
    using Place = std::function<std::pair<int, int>(int, int, int, int)>;
    const std::pair<int, Place> table[] = {
        {kImageOrientationUp,
         [](int x, int y, int, int) {
             return std::pair{x, y};
         }},
        {kImageOrientationDown,
         [](int x, int y, int w, int h) {
             return std::pair{w - 1 - x, h - 1 - y};
         }},
        {kImageOrientationLeft,
         [](int x, int y, int w, int) {
             // Left: a 3 x 2 stored picture stands 2 wide and 3 high, and stored pixel (0, 0)
             // lands at (0, 2).
             return std::pair{y, w - 1 - x};
         }},
        {kImageOrientationRight,
         [](int x, int y, int, int h) {
             // Right: stored pixel (0, 0) of a 3 x 2 picture lands at (1, 0), the top of the last
             // column.
             return std::pair{h - 1 - y, x};
         }},
        {kImageOrientationUpMirrored,
         [](int x, int y, int w, int) {
             return std::pair{w - 1 - x, y};
         }},
        {kImageOrientationDownMirrored,
         [](int x, int y, int, int h) {
             return std::pair{x, h - 1 - y};
         }},
        {kImageOrientationLeftMirrored,
         [](int x, int y, int, int) {
             return std::pair{y, x};
         }},
        {kImageOrientationRightMirrored,
         [](int x, int y, int w, int h) {
             return std::pair{h - 1 - y, w - 1 - x};
         }},
    };
    for (const auto& [orientation, upright] : table) {
        // 3 x 2 pixels asked for at 1.5 x 1 points: on a scale-2 screen one
        // stored pixel makes one canvas pixel.
        const ui::Image source = pattern(3, 2, orientation);
        const ui::Image result = resizedImageToSize(source, {1.5, 1});
        ASSERT_TRUE(result) << orientation;
        // For the orientations counted as sideways, the requested 1.5 x 1 points come back as 1 x
        // 1.5. At scale 2 that is a bitmap 2 pixels wide instead of 3.
        const bool sideways = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
        EXPECT_EQ(result.size(), sideways ? (ui::Size{1, 1.5}) : (ui::Size{1.5, 1})) << orientation;
        EXPECT_EQ(result.scale(), 2);
        // The result carries the screen's scale and is itself upright, so no orientation is left
        // to apply.
        EXPECT_EQ(result.orientation(), 0);
        EXPECT_EQ(result.bitmap()->width, sideways ? 2 : 3);
        expectUpright(source, result, upright);
    }
}

TEST_F(ResizeCategoryTest, ACameraPictureTurnedRightFitsUpright) {
    // 3264 x 2448 pixels turned right, fitted into a 100 x 100 box: the
    // width ratio is the smaller, so the target is 100 x 75 and the canvas
    // 75 points wide and 100 high.
    EXPECT_EQ(fittedSize(3264, 2448, kImageOrientationRight, {100, 100}, true), (ui::Size{100, 75}));

    // The same picture in small: 8 x 6 pixels into a 4 x 4 box.
    const ui::Image source = pattern(8, 6, kImageOrientationRight);
    // 8 x 6 into 4 x 4: the ratios are 4/8 = 0.5 and 4/6 ≈ 0.67. The smaller one gives 4 x 3, so
    // the canvas is 3 x 4 points.
    EXPECT_EQ(fittedSize(8, 6, kImageOrientationRight, {4, 4}, true), (ui::Size{4, 3}));
    const ui::Image result = resizedImageToFitInSize(source, {4, 4}, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.size(), (ui::Size{3, 4}));
    // 3 x 4 points at scale 2 are 6 x 8 pixels, the same count as the 8 x 6 source, so each stored
    // pixel is copied exactly once.
    EXPECT_EQ(result.bitmap()->width, 6);
    EXPECT_EQ(result.bitmap()->height, 8);
    expectUpright(source, result, [](int x, int y, int, int h) { return std::pair{h - 1 - y, x}; });
}

TEST_F(ResizeCategoryTest, FittedSizes) {
    struct Case {
        const char* name;
        int sw, sh, orientation;
        ui::Size box;
        bool scaleIfSmaller;
        ui::Size expected;
    };
    // Worked cases. 100 x 80 scaled up into 300 x 300 takes the smaller ratio, 3, giving 300 x
    // 240. In "down keeps the box", 100 x 80 into 300 x 50 takes ratio 0.625, giving 62.5 x 50,
    // floored to 62. In "rounded down", 3 x 7 into 2 x 100 gives 2 x 4.67, floored to 4. The side
    // taken from the box keeps its fraction.
    const Case cases[] = {
        {"smaller, kept", 100, 80, 0, {300, 300}, false, {100, 80}},
        {"smaller, scaled up", 100, 80, 0, {300, 300}, true, {300, 240}},
        {"one side as large as the box", 300, 80, 0, {300, 300}, false, {300, 80}},
        {"landscape camera picture", 3264, 2448, 0, {100, 100}, true, {100, 75}},
        {"portrait picture", 2448, 3264, 0, {320, 320}, true, {240, 320}},
        {"box turned for a sideways picture", 100, 80, kImageOrientationLeft, {300, 50}, false, {50, 40}},
        {"mirrored sideways turns the box too",
         100,
         80,
         kImageOrientationRightMirrored,
         {300, 50},
         true,
         {50, 40}},
        {"down keeps the box", 100, 80, kImageOrientationDown, {300, 50}, true, {62, 50}},
        // Equal ratios take the height from the box and compute the width.
        {"tie", 802, 401, 0, {200.5, 100.25}, true, {200, 100.25}},
        {"rounded down", 3, 7, 0, {2, 100}, true, {2, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fittedSize(c.sw, c.sh, c.orientation, c.box, c.scaleIfSmaller), c.expected) << c.name;
    }
}

TEST_F(ResizeCategoryTest, ScaleIfSmallerDecidesWhetherASmallPictureGrows) {
    const ui::Image small = pattern(10, 8, 0);
    // Without scaleIfSmaller, a picture that already fits comes back as the very same image.
    EXPECT_EQ(resizedImageToFitInSize(small, {30, 30}, false), small);  // the same image
    const ui::Image grown = resizedImageToFitInSize(small, {30, 30}, true);
    ASSERT_TRUE(grown);
    // 10 x 8 into 30 x 30 takes ratio 3, giving 30 x 24 points, which is 60 x 48 pixels at scale
    // 2.
    EXPECT_EQ(grown.size(), (ui::Size{30, 24}));
    EXPECT_EQ(grown.bitmap()->width, 60);
    EXPECT_EQ(grown.bitmap()->height, 48);
    // Each stored pixel became a 6 x 6 block with no blending at the seams.
    EXPECT_EQ(pixelAt(*grown.bitmap(), 5, 5), pixelAt(*small.bitmap(), 0, 0));
    // Pixel (5, 5) is the last of the first 6 x 6 block and (6, 6) the first of the next, so the
    // seams carry no blending.
    EXPECT_EQ(pixelAt(*grown.bitmap(), 6, 6), pixelAt(*small.bitmap(), 1, 1));
    EXPECT_EQ(pixelAt(*grown.bitmap(), 59, 47), pixelAt(*small.bitmap(), 9, 7));
}

TEST_F(ResizeCategoryTest, ABitmapOfTheRequestedSizeIsReturnedItself) {
    const ui::Image image = pattern(4, 3, kImageOrientationRight);
    // Asking for the image's own 4 x 3 size returns it unchanged, even though it is flagged as
    // turned. The swapped 3 x 4 size makes a new image.
    EXPECT_EQ(resizedImageToSize(image, {4, 3}), image);
    EXPECT_NE(resizedImageToSize(image, {3, 4}), image);
}

TEST_F(ResizeCategoryTest, UnknownOrientationsFail) {
    // These values are outside the eight orientations in the table. Both entry points throw
    // logic_error, and the first is also checked for its message.
    for (int orientation : {8, -1, 42}) {
        try {
            resizedImageToSize(pattern(2, 2, orientation), {1, 1});
            ADD_FAILURE() << "no failure for " << orientation;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid image orientation");
        }
        EXPECT_THROW(resizedImageToFitInSize(pattern(2, 2, orientation), {1, 1}, true), std::logic_error);
    }
}

TEST_F(ResizeCategoryTest, NoCanvasNoImage) {
    // A zero or negative target width, a null image, and an image with no bitmap all give a falsy
    // image rather than an exception.
    EXPECT_FALSE(resizedImageToSize(pattern(2, 2, 0), {0, 5}));
    EXPECT_FALSE(resizedImageToSize(pattern(2, 2, 0), {-3, 5}));
    EXPECT_FALSE(resizedImageToSize(ui::Image(), {5, 5}));
    EXPECT_FALSE(resizedImageToSize(ui::Image::named("Marker.png"), {5, 5}));  // no pixels to draw
    EXPECT_FALSE(resizedImageToFitInSize(ui::Image(), {5, 5}, true));
}

TEST_F(ResizeCategoryTest, RunsOnTheCodecsBackgroundQueue) {
    const ui::Image source = pattern(8, 6, kImageOrientationRight);
    std::optional<ui::Image> scaled;
    // The source is captured by copy for the background task. scaled is only written by the
    // closure posted to the main loop.
    platform::imageCodec().runInBackground([&, source] {
        ui::Image result = resizedImageToFitInSize(source, {4, 4}, true);
        platform::mainLoop().post([&, result] { scaled = result; });
    });
    // runUntil spins the test loop until the posted result arrives, and the assert fails the test
    // if it never does.
    ASSERT_TRUE(services.loop().runUntil([&] { return scaled.has_value(); }));
    EXPECT_EQ(scaled->size(), (ui::Size{3, 4}));
}

}  // namespace
}  // namespace ridenear::app
