/*
 * Drives picking a picture for an owner screen. selectImage either shows an action sheet or,
 * without a camera, goes straight to the library. The sheet's choice opens a picker presented by
 * the owner, and the picked image goes to the delegate. The owner and delegate are held weakly,
 * and the helper hands itself to the sheet and the picker only as a weak reference, so it must
 * stay owned by a shared_ptr for as long as they are open. Camera photos are also saved to the
 * albums, with their JPEG encoding done off the main loop.
 */
#include "app/helpers/ImagePickerHelper.h"

#include <cstdio>
#include <cstdlib>

#include "app/helpers/ImageViewLoader.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/PhotoAlbum.h"
#include "platform/Services.h"

namespace ridenear::app {

namespace {

constexpr double kJpegQuality = 0.92;
// Indices of the two choices, in the order their titles are passed to ActionSheet::make below; the
// two must stay in step.
constexpr int kTakePhotoIndex = 0;
constexpr int kFromGalleryIndex = 1;

}  // namespace

ImagePickerHelper::ImagePickerHelper(std::weak_ptr<ui::ViewController> owner,
                                     std::weak_ptr<ImagePickerHelperDelegate> delegate)
    : owner_(std::move(owner)), delegate_(std::move(delegate)) {}

void ImagePickerHelper::selectImage() {
    // If the owner screen is gone, nothing is shown.
    auto owner = owner_.lock();
    if (!owner) {
        return;
    }
    if (!ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera)) {
        showPicker(ui::ImagePickerSourceType::PhotoLibrary);
        return;
    }
    auto sheet =
        ui::ActionSheet::make(title_, weak_from_this(),
                              base::localized("edit_profile_action_select_photo_button_cancel"), std::nullopt,
                              {base::localized("edit_profile_action_select_photo_button_take_photo"),
                               base::localized("edit_profile_action_select_photo_button_from_gallery")});
    sheet->showInView(owner->view());
}

void ImagePickerHelper::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // Cancel is checked first, so whatever index the sheet assigns it, cancelling never opens a
    // picker.
    if (index == sheet.cancelButtonIndex()) {
        return;
    }
    if (index == kTakePhotoIndex) {
        showPicker(ui::ImagePickerSourceType::Camera);
    } else if (index == kFromGalleryIndex) {
        showPicker(ui::ImagePickerSourceType::PhotoLibrary);
    }
}

void ImagePickerHelper::showPicker(ui::ImagePickerSourceType source) {
    auto owner = owner_.lock();
    if (!owner) {
        return;
    }
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setSourceType(source);
    picker->setPickerDelegate(weak_from_this());
    picker->setAllowsEditing(false);
    if (source == ui::ImagePickerSourceType::Camera) {
        // The front camera is used only when it is asked for and the device has one; otherwise the
        // rear camera is used.
        const bool front = useFrontCamera_ && ui::ImagePickerController::isCameraDeviceAvailable(
                                                  ui::ImagePickerCameraDevice::Front);
        picker->setCameraDevice(front ? ui::ImagePickerCameraDevice::Front
                                      : ui::ImagePickerCameraDevice::Rear);
    }
    owner->presentViewController(picker, true);
}

void ImagePickerHelper::imagePickerControllerDidFinishPickingImage(ui::ImagePickerController& picker,
                                                                   const ui::Image& image) {
    // The picker is dismissed before the delegate hears of the image.
    picker.dismissViewControllerAnimated(true);
    // Only camera photos are saved to the albums; library picks are not saved again.
    if (picker.sourceType() == ui::ImagePickerSourceType::Camera) {
        keepTakenPhoto(image);
    }
    auto owner = owner_.lock();
    auto delegate = delegate_.lock();
    // If the owner or the delegate has gone by the time a picture arrives, the process is stopped.
    if (!owner || !delegate) {
        std::fprintf(stderr, "fatal: _owner != nil\n");
        std::abort();
    }
    delegate->didSelectImage(image);
}

void ImagePickerHelper::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
}

// The picture is saved through the ui call first. When both the photo album and image codec
// services exist, a JPEG copy is also handed to the album in the background; a failed save there
// is only logged.
void ImagePickerHelper::keepTakenPhoto(const ui::Image& image) {
    ui::saveImageToPhotosAlbum(image);
    const auto& services = platform::services();
    if (!services.photoAlbum || !services.imageCodec) {
        return;
    }
    // Encoding a camera photo takes a while: it is done off the main loop.
    services.imageCodec->runInBackground([album = services.photoAlbum, image] {
        auto jpeg = getDataFromImage(image);
        if (!jpeg) {
            return;
        }
        album->savePhoto(std::move(*jpeg),
                         [](std::optional<std::filesystem::path>, std::optional<platform::ImageError> error) {
                             if (error) {
                                 base::logf("Error: {}", error->description);
                             }
                         });
    });
}

std::optional<std::string> ImagePickerHelper::getDataFromImage(const ui::Image& image) {
    // An image without a bitmap yields none. Otherwise its width, height and RGBA pixels, together
    // with its orientation, go to the shared codec.
    const auto& bitmap = image.bitmap();
    if (!bitmap) {
        return std::nullopt;
    }
    return platform::imageCodec().encodeJpeg({bitmap->width, bitmap->height, bitmap->rgba}, kJpegQuality,
                                             image.orientation());
}

void ImagePickerHelper::pickFromFile(const std::shared_ptr<ui::ImagePickerController>& picker,
                                     const std::filesystem::path& file,
                                     std::function<void(std::optional<platform::ImageError>)> done) {
    // The picker is held weakly. If it closes before the file has loaded, the picture is dropped,
    // but done is still called with no error.
    std::weak_ptr<ui::ImagePickerController> weakPicker = picker;
    platform::photoAlbum().loadPicture(
        file, [weakPicker, done = std::move(done)](platform::DecodeResult result) {
            if (!result.ok()) {
                if (done) {
                    done(std::move(result.error));
                }
                return;
            }
            // Camera and library pictures are one pixel a point.
            ui::Image image = ImageViewLoader::imageFromPixels(std::move(*result.image), 1);
            if (auto shown = weakPicker.lock()) {
                shown->pickByUser(image);
            }
            if (done) {
                done(std::nullopt);
            }
        });
}

}  // namespace ridenear::app
