#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/screens/base/BaseViewController.h"
#include "app/screens/driver/DriverLinkedScreens.h"
#include "base/Cancellable.h"
#include "ui/Controls.h"

namespace ridenear::app {

// The advert of a driver's profile that the service draws for social
// media, shown right after he went available: he shares it or skips.
class ProfileAdViewController : public BaseViewController, public ProfileAdViewControllerInputs {
  public:
    static constexpr const char* kScreenName = "Profile ad";
    // Screens this high or lower have no room for the social icons.
    static constexpr double kSmallScreenHeight = 600;

    ProfileAdViewController();
    ~ProfileAdViewController() override;

    // ProfileAdViewControllerInputs.
    void setPersonPid(const std::string& personPid) override { _personPid = personPid; }
    const std::string& personPid() const { return _personPid; }

    // The advert's address: the service base, "/v2/ProfileAdGenerator/" and the pid.
    std::string advertAddress() const;
    // Fetches an image; the completion runs on the main loop with whether it
    // worked and the image. Dropping the returned handle stops it.
    [[nodiscard]] static base::Cancellable downloadImageWithURL(
        const std::string& url, std::function<void(bool success, const ui::Image& image)> completion);
    bool isDownloading() const { return static_cast<bool>(_download); }
    // How many times the advert was fetched (for tests).
    int downloads() const { return _downloads; }

    void share(ui::Object* sender);
    void skip(ui::Object* sender);
    void dismiss();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::shared_ptr<ui::ImageView> imageViewProfileAd;
    std::shared_ptr<ui::Button> buttonShare;
    std::shared_ptr<ui::Button> buttonClose;
    std::shared_ptr<ui::ImageView> imageViewFacebook;
    std::shared_ptr<ui::ImageView> imageViewInstagram;
    std::shared_ptr<ui::ImageView> imageViewSnapchat;
    std::shared_ptr<ui::ImageView> imageViewWeibo;
    std::shared_ptr<ui::Label> labelTitle;
    // Says that the picture could not be saved for sharing (hidden otherwise).
    std::shared_ptr<ui::Label> labelShareFailed;

  private:
    void presentShareSheet(const std::string& item);

    std::string _personPid;
    base::Cancellable _download;
    int _downloads = 0;
    bool _isSaving = false;
};

}  // namespace ridenear::app
