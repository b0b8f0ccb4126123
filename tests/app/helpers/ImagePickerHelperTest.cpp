/*
 * Tests the image picker helper against the real picture services that test::PictureServices
 * installs. With the capabilities the fixture leaves in place, selectImage presents a library
 * picker at once; with a camera, it first shows an action sheet whose buttons lead to the camera,
 * the library or nothing. Picks go through ImagePickerHelper::pickFromFile, and the main loop is
 * run until its completion fires. A camera pick must reach the owner, the saved photos and a JPEG
 * in the temporary Pictures folder, while a library pick reaches only the owner. getDataFromImage
 * is pinned to JPEG quality 0.92 by comparing bytes.
 */
#include "app/helpers/ImagePickerHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/helpers/ImageViewLoader.h"
#include "app/helpers/PictureServices.h"
#include "platform/HttpClient.h"
#include "ui/Alerts.h"
#include "ui/Application.h"

namespace ridenear::app {
namespace {

namespace fs = std::filesystem;

// Both the presenting screen and the delegate, so the picker is presented from it and every image
// handed to didSelectImage is kept in order for the tests to count and inspect.
class OwnerScreen : public ui::ViewController, public ImagePickerHelperDelegate {
  public:
    void didSelectImage(const ui::Image& image) override { selected.push_back(image); }
    std::vector<ui::Image> selected;
};

// Fills a width×height RGBA image whose red channel steps by 30 per pixel, so neighbouring pixels
// differ and the encoded bytes depend on the content; pattern(4, 3) gives 12 pixels, 48 bytes.
platform::DecodedImage pattern(int width, int height) {
    platform::DecodedImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        // The cast wraps past 255, so pixel 9 gets red 270 mod 256 = 14.
        image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(i * 30), 100, 200, 255});
    }
    return image;
}

class ImagePickerHelperTest : public ::testing::Test {
  protected:
    // The owner is shown as root and settled before any test presents a picker, because
    // presentedPicker reads the owner's presented controller; the front camera is asked for unless
    // a case changes it.
    ImagePickerHelperTest() {
        fixture.driver.showRoot(owner);
        fixture.driver.settle();
        helper->setUseFrontCamera(true);
    }

    std::shared_ptr<ui::ImagePickerController> presentedPicker() {
        // Yields null both when nothing is presented and when something other than a picker is,
        // which the tests read as "no picker".
        return std::dynamic_pointer_cast<ui::ImagePickerController>(owner->presentedViewController());
    }

    // A camera photo (EXIF orientation "right") written as a file to pick.
    fs::path photoFile() {
        const fs::path file = fixture.temp / "camera" / "IMG_0001.JPG";
        ridenear::test::writeFile(
            file, *platform::native::encodeJpeg(platform::PixelsView::of(pattern(4, 3)), 0.95, 3));
        return file;
    }

    // Picks `file` in the picker that is up and waits until the owner has it.
    void pick(const fs::path& file) {
        auto picker = presentedPicker();
        ASSERT_TRUE(picker);
        // Outer optional empty means the completion has not run yet; an inner value means the pick
        // failed.
        std::optional<std::optional<platform::ImageError>> done;
        ImagePickerHelper::pickFromFile(picker, file, [&](auto error) { done = error; });
        // runUntil gives false if the loop stops waiting, which fails here instead of reading an
        // empty optional below.
        ASSERT_TRUE(fixture.loop->runUntil([&] { return done.has_value(); }));
        // The streamed description is evaluated only when the assertion fails, that is, only when
        // an error is present, so the dereference is valid.
        ASSERT_FALSE(done->has_value()) << (*done)->description;
        // Lets the dismissal and the delegate call finish before the caller checks the owner.
        fixture.driver.settle();
    }

    std::vector<fs::path> savedFiles() {
        std::vector<fs::path> files;
        std::error_code ec;
        // The error_code overloads make a missing Pictures folder give an empty list instead of
        // throwing, and iteration stops at the first error.
        for (fs::directory_iterator it(fixture.temp / "Pictures", ec), end; !ec && it != end;
             it.increment(ec)) {
            files.push_back(it->path());
        }
        return files;
    }

    test::PictureServices fixture;
    std::shared_ptr<OwnerScreen> owner = std::make_shared<OwnerScreen>();
    // Members initialise in order, so owner exists before the helper is created for it.
    std::shared_ptr<ImagePickerHelper> helper = ImagePickerHelper::create(owner);
};

TEST_F(ImagePickerHelperTest, WithoutACameraTheLibraryOpensAtOnce) {
    helper->selectImage();
    EXPECT_TRUE(ui::openActionSheets().empty());
    auto picker = presentedPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType(), ui::ImagePickerSourceType::PhotoLibrary);
    EXPECT_FALSE(picker->allowsEditing());
}

TEST_F(ImagePickerHelperTest, WithACameraTheUserChooses) {
    ui::Device::currentDevice().setCapabilities(true, true, false);
    helper->setTitle("Profile picture");
    struct Case {
        int button;
        bool frontCamera;
        bool useFront;
        std::optional<ui::ImagePickerSourceType> source;
        ui::ImagePickerCameraDevice device;
    };
    // Button 0 takes a photo, 1 opens the library and 2 cancels. The camera is Front only when the
    // device has a front camera and the helper asked for it: frontCamera true with useFront false
    // gives Rear. The device field is checked only for camera cases.
    const Case cases[] = {
        {0, true, true, ui::ImagePickerSourceType::Camera, ui::ImagePickerCameraDevice::Front},
        {0, true, false, ui::ImagePickerSourceType::Camera, ui::ImagePickerCameraDevice::Rear},
        {0, false, true, ui::ImagePickerSourceType::Camera, ui::ImagePickerCameraDevice::Rear},
        {1, true, true, ui::ImagePickerSourceType::PhotoLibrary, ui::ImagePickerCameraDevice::Rear},
        {2, true, true, std::nullopt, ui::ImagePickerCameraDevice::Rear},  // cancel
    };
    for (const auto& c : cases) {
        // Only the second argument is varied per case, matching the frontCamera column.
        ui::Device::currentDevice().setCapabilities(true, c.frontCamera, false);
        helper->setUseFrontCamera(c.useFront);
        helper->selectImage();
        auto sheets = ui::openActionSheets();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0]->title(), "Profile picture");
        EXPECT_EQ(sheets[0]->buttonTitles(),
                  (std::vector<std::string>{"Take photo", "Choose from library", "Cancel"}));
        EXPECT_EQ(sheets[0]->cancelButtonIndex(), 2);
        EXPECT_EQ(sheets[0]->shownInView(), owner->view());
        ASSERT_TRUE(fixture.driver.pressActionSheetButton(c.button));
        fixture.driver.settle();
        auto picker = presentedPicker();
        if (!c.source) {
            EXPECT_FALSE(picker) << c.button;
            continue;
        }
        ASSERT_TRUE(picker) << c.button;
        EXPECT_EQ(picker->sourceType(), *c.source);
        if (c.source == ui::ImagePickerSourceType::Camera) {
            EXPECT_EQ(picker->cameraDevice(), c.device) << c.frontCamera << c.useFront;
        }
        // Cancelling closes the picker so the next case starts with nothing presented; the owner
        // still gets no image, as checked after the loop.
        picker->cancelByUser();
        fixture.driver.settle();
        EXPECT_FALSE(owner->presentedViewController());
    }
    EXPECT_TRUE(owner->selected.empty());
}

TEST_F(ImagePickerHelperTest, APhotoTakenIsKeptAndHandedToTheOwner) {
    ui::Device::currentDevice().setCapabilities(true, true, false);
    helper->selectImage();
    ASSERT_TRUE(fixture.driver.pressActionSheetButton(0));
    fixture.driver.settle();
    // The sheet's first button put up a camera picker, so this pick counts as a photo taken.
    pick(photoFile());

    EXPECT_FALSE(owner->presentedViewController());  // dismissed
    ASSERT_EQ(owner->selected.size(), 1u);
    const ui::Image& image = owner->selected[0];
    EXPECT_EQ(image.orientation(), 3);
    EXPECT_EQ(image.bitmap()->width, 4);
    // The bitmap keeps its stored 4×3 pixels while size reports the upright 3×4, the orientation
    // swapping width and height.
    EXPECT_EQ(image.size(), (ui::Size{3, 4}));  // upright size, one pixel a point
    ASSERT_EQ(ui::savedPhotos().size(), 1u);
    EXPECT_EQ(ui::savedPhotos()[0], image);

    // The photo lands in the pictures folder, orientation and all.
    const fs::path expected = fixture.temp / "Pictures" / "ridenear-photo-1.jpg";
    // The folder write is asynchronous, so the loop runs until exactly that one file, numbered 1,
    // is there.
    ASSERT_TRUE(fixture.loop->runUntil([&] { return savedFiles() == std::vector<fs::path>{expected}; }));
    const auto files = savedFiles();
    auto saved = platform::native::decodePicture(ridenear::test::readFile(files[0]));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.image->width, 4);
    EXPECT_EQ(saved.image->orientation, 3);
}

TEST_F(ImagePickerHelperTest, APictureFromTheLibraryIsNotCopied) {
    helper->selectImage();
    pick(photoFile());
    ASSERT_EQ(owner->selected.size(), 1u);
    EXPECT_TRUE(ui::savedPhotos().empty());
    // Draining the loop first means a late asynchronous save would show up in the folder check.
    fixture.loop->runUntilIdle();
    EXPECT_TRUE(savedFiles().empty());
}

TEST_F(ImagePickerHelperTest, AFileThatIsNoPictureLeavesThePickerOpen) {
    helper->selectImage();
    ridenear::test::writeFile(fixture.temp / "notes.txt", "not a picture");
    // A text file and a file that does not exist must both complete with an error; afterwards the
    // picker is still presented and the owner has nothing.
    for (const fs::path& file : {fixture.temp / "notes.txt", fixture.temp / "missing.jpg"}) {
        std::optional<std::optional<platform::ImageError>> done;
        ImagePickerHelper::pickFromFile(presentedPicker(), file, [&](auto error) { done = error; });
        ASSERT_TRUE(fixture.loop->runUntil([&] { return done.has_value(); }));
        EXPECT_TRUE(done->has_value()) << file;
    }
    fixture.driver.settle();
    EXPECT_TRUE(presentedPicker());
    EXPECT_TRUE(owner->selected.empty());
}

TEST_F(ImagePickerHelperTest, UploadDataIsJpegAtQuality92) {
    const platform::DecodedImage pixels = pattern(6, 4);
    ui::Image image = ImageViewLoader::imageFromPixels(pixels, 1);
    auto data = ImagePickerHelper::getDataFromImage(image);
    ASSERT_TRUE(data);
    // Byte equality with quality 0.92 and inequality with 0.91 pin the quality exactly; decoding
    // then confirms the 6×4 size.
    EXPECT_EQ(*data, *platform::native::encodeJpeg(platform::PixelsView::of(pixels), 0.92));
    EXPECT_NE(*data, *platform::native::encodeJpeg(platform::PixelsView::of(pixels), 0.91));
    auto decoded = platform::native::decodePicture(*data);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.image->width, 6);
    EXPECT_EQ(decoded.image->height, 4);

    // An empty image and an image named as an asset both give no data.
    EXPECT_FALSE(ImagePickerHelper::getDataFromImage(ui::Image()));
    EXPECT_FALSE(ImagePickerHelper::getDataFromImage(ui::Image::named("Marker.png")));
}

}  // namespace
}  // namespace ridenear::app
