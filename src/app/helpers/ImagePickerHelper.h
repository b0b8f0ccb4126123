#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ImageLoader.h"
#include "ui/Alerts.h"
#include "ui/ViewController.h"

namespace ridenear::app {

// What a screen that picks pictures with ImagePickerHelper adopts.
class ImagePickerHelperDelegate {
  public:
    virtual ~ImagePickerHelperDelegate() = default;
    virtual void didSelectImage(const ui::Image& image) = 0;
};

// Lets the user take a photo or pick one from the library for its owner
// screen, and turns a picture into the JPEG data that uploads send. The
// owner keeps the helper; the helper knows its owner weakly.
class ImagePickerHelper : public ui::ActionSheetDelegate,
                          public ui::ImagePickerControllerDelegate,
                          public std::enable_shared_from_this<ImagePickerHelper> {
  public:
    // A helper for `owner`, a screen that adopts ImagePickerHelperDelegate.
    template <typename Owner>
    static std::shared_ptr<ImagePickerHelper> create(const std::shared_ptr<Owner>& owner) {
        return std::shared_ptr<ImagePickerHelper>(
            new ImagePickerHelper(std::static_pointer_cast<ui::ViewController>(owner),
                                  std::static_pointer_cast<ImagePickerHelperDelegate>(owner)));
    }

    std::shared_ptr<ui::ViewController> owner() const { return owner_.lock(); }
    bool useFrontCamera() const { return useFrontCamera_; }
    void setUseFrontCamera(bool front) { useFrontCamera_ = front; }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }

    // Without a camera, the library at once; otherwise an action sheet in
    // the owner's view to choose the camera or the library.
    void selectImage();

    // JPEG data of the picture at quality 0.92 (its orientation kept as
    // EXIF data); none for an image without pixels.
    static std::optional<std::string> getDataFromImage(const ui::Image& image);

    // The Linux stand-in for the camera and the library: the picture in
    // `file` is read off the main loop and handed to `picker` as the one the
    // user picked. `done` (may be empty) gets the error when the file is no
    // picture; the picker then stays open.
    static void pickFromFile(const std::shared_ptr<ui::ImagePickerController>& picker,
                             const std::filesystem::path& file,
                             std::function<void(std::optional<platform::ImageError>)> done = nullptr);

    // ActionSheetDelegate, ImagePickerControllerDelegate.
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void imagePickerControllerDidFinishPickingImage(ui::ImagePickerController& picker,
                                                    const ui::Image& image) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;

  private:
    ImagePickerHelper(std::weak_ptr<ui::ViewController> owner,
                      std::weak_ptr<ImagePickerHelperDelegate> delegate);
    void showPicker(ui::ImagePickerSourceType source);
    static void keepTakenPhoto(const ui::Image& image);

    std::weak_ptr<ui::ViewController> owner_;
    std::weak_ptr<ImagePickerHelperDelegate> delegate_;
    bool useFrontCamera_ = false;
    std::optional<std::string> title_;
};

}  // namespace ridenear::app
