/*
 * Builds and drives the screen that fetches a driver's generated advert picture and lets him save
 * it for sharing or skip it. loadView lays out each control in code, at fixed offsets from the
 * screen's bounds. viewDidLoad sets the localized titles and wires the two buttons. viewWillAppear
 * starts a single fetch when no picture is shown and no fetch is held. The fetch goes through
 * downloadImageWithURL, whose callbacks check a shared live flag so that a cancelled handle never
 * reaches the completion. Share stays disabled until a picture arrives; it then saves the picture
 * as JPEG to the photo album and hands the saved file's path to a share sheet.
 */
#include "app/screens/profiles/ProfileAdViewController.h"

#include <algorithm>

#include "app/api/ServiceEndpoint.h"
#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/ImagePickerHelper.h"
#include "app/helpers/ImageViewLoader.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/shell/AppDelegate.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/HttpClient.h"
#include "platform/PhotoAlbum.h"
#include "platform/Services.h"
#include "ui/Alerts.h"
#include "ui/Application.h"
#include "ui/Containers.h"

namespace ridenear::app {

namespace {

constexpr double kSide = 24;
constexpr double kButtonHeight = 44;
constexpr double kIconSize = 32;
// The advert is a square picture.
constexpr double kAdSide = 272;

// Makes an aspect-fit image view from a bundled image name; loadView sets its frame later.
std::shared_ptr<ui::ImageView> icon(const std::string& name) {
    auto view = std::make_shared<ui::ImageView>();
    view->setImage(ui::Image::named(name));
    view->setContentMode(ui::ContentMode::ScaleAspectFit);
    return view;
}

}  // namespace

ProfileAdViewController::ProfileAdViewController() = default;
ProfileAdViewController::~ProfileAdViewController() = default;

std::string ProfileAdViewController::advertAddress() const {
    return serviceBaseUrl() + "/v2/ProfileAdGenerator/" + ApiV2Service::escapeSegment(_personPid);
}

base::Cancellable ProfileAdViewController::downloadImageWithURL(
    const std::string& url, std::function<void(bool success, const ui::Image& image)> completion) {
    platform::HttpRequest request;
    request.url = url;
    // The flag is shared by the returned handle and every callback. Once the handle sets it false,
    // each later step returns without calling completion, even if the exchange or the decode has
    // already finished.
    auto live = std::make_shared<bool>(true);
    auto exchange = platform::httpClient().start(
        std::move(request),
        [live, completion](platform::HttpResult result) {
            if (!*live) {
                return;
            }
            // A failed exchange reports false with an empty image and never reaches the decoder.
            if (!result.ok()) {
                completion(false, {});
                return;
            }
            // Decoding a large picture takes a while: off the main loop.
            platform::services().imageCodec->runInBackground(
                [live, completion, body = std::move(result.response.body)] {
                    platform::DecodeResult decoded = platform::imageCodec().decode(body);
                    // The decoded result is posted back to the main loop, so completion and its UI
                    // work run there. live is checked again because the handle may have been
                    // cancelled during decoding.
                    platform::mainLoop().post([live, completion, decoded = std::move(decoded)]() mutable {
                        if (!*live) {
                            return;
                        }
                        if (!decoded.ok()) {
                            completion(false, {});
                            return;
                        }
                        // The pixels are wrapped at the main screen's scale, so the image's size
                        // in points matches the display.
                        completion(true, ImageViewLoader::imageFromPixels(std::move(*decoded.image),
                                                                          ui::Screen::mainScreen().scale()));
                    });
                });
        },
        nullptr);
    // The exchange handle is moved into a shared_ptr so the cancel lambda can hold and cancel it.
    // Clearing live first also drops a result that is already queued on the main loop.
    return base::Cancellable([live, exchange = std::make_shared<base::Cancellable>(std::move(exchange))] {
        *live = false;
        exchange->cancel();
    });
}

void ProfileAdViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    const double width = screen.width();
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(StyleHelper::colorVomo());

    labelTitle = std::make_shared<ui::Label>(ui::Rect{kSide, 28, width - 2 * kSide, 72});
    labelTitle->setFont(StyleHelper::fontDuur().withSize(22));
    labelTitle->setTextColor(ui::Color::whiteColor());
    labelTitle->setTextAlignment(ui::TextAlignment::Center);
    labelTitle->setNumberOfLines(2);
    labelTitle->setBackgroundColor(ui::Color::clear());
    labelTitle->setOpaque(false);
    root->addSubview(labelTitle);

    // The advert square is at most 272 points wide and shrinks to fit inside both side margins.
    // For example, a 300-wide screen gives side = min(272, 252) = 252, centred at x = (300 − 252)
    // / 2 = 24.
    const double side = std::min(kAdSide, width - 2 * kSide);
    imageViewProfileAd = std::make_shared<ui::ImageView>(ui::Rect{(width - side) / 2, 104, side, side});
    imageViewProfileAd->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageViewProfileAd->setBackgroundColor(ui::Color::white(1, 0.15));
    root->addSubview(imageViewProfileAd);

    imageViewFacebook = icon("ProfileAd_Facebook.png");
    imageViewInstagram = icon("ProfileAd_Instagram.png");
    imageViewSnapchat = icon("ProfileAd_Snapchat.png");
    imageViewWeibo = icon("ProfileAd_Weibo.png");
    const double iconsTop = imageViewProfileAd->frame().maxY() + 16;
    const double gap = 16;
    // Four 32-point icons with three 16-point gaps take 176 points, so the row starts at (width −
    // 176) / 2. On a 375-wide screen that is 99.5, and x then advances by 48 per icon.
    double x = (width - (4 * kIconSize + 3 * gap)) / 2;
    for (const auto& view : {imageViewFacebook, imageViewInstagram, imageViewSnapchat, imageViewWeibo}) {
        view->setFrame({x, iconsTop, kIconSize, kIconSize});
        root->addSubview(view);
        x += kIconSize + gap;
    }

    // The bottom controls stack upward: close sits 20 above the bottom edge, share 8 above close,
    // and the failure label 44 above share's top.
    buttonClose = std::make_shared<ui::Button>(
        ui::Rect{kSide, screen.height() - 20 - kButtonHeight, width - 2 * kSide, kButtonHeight});
    buttonClose->setBackgroundColor(ui::Color::clear());
    buttonClose->setOpaque(false);
    buttonClose->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    buttonClose->titleLabel().setFont(StyleHelper::fontBarButton().withSize(16));
    root->addSubview(buttonClose);
    buttonShare = std::make_shared<ui::Button>(
        ui::Rect{kSide, buttonClose->frame().minY() - 8 - kButtonHeight, width - 2 * kSide, kButtonHeight});
    buttonShare->setBackgroundColor(ui::Color::whiteColor());
    buttonShare->setTitleColor(StyleHelper::colorVomo(), ui::ControlState::Normal);
    buttonShare->setTitleColor(ui::Color::white(0.6), ui::ControlState::Disabled);
    buttonShare->titleLabel().setFont(StyleHelper::fontBarButtonBold().withSize(16));
    buttonShare->layer().setCornerRadius(4);
    root->addSubview(buttonShare);

    labelShareFailed =
        std::make_shared<ui::Label>(ui::Rect{kSide, buttonShare->frame().minY() - 44, width - 2 * kSide, 40});
    labelShareFailed->setFont(StyleHelper::fontBarButton().withSize(13));
    labelShareFailed->setTextColor(ui::Color::whiteColor());
    labelShareFailed->setTextAlignment(ui::TextAlignment::Center);
    labelShareFailed->setNumberOfLines(2);
    labelShareFailed->setBackgroundColor(ui::Color::clear());
    labelShareFailed->setOpaque(false);
    labelShareFailed->setHidden(true);
    root->addSubview(labelShareFailed);
    setView(root);
}

void ProfileAdViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    const auto self = sharedAs<ProfileAdViewController>();
    navigationItem().setHidesBackButton(true);
    labelTitle->setText(FormatHelper::capitalizeString(base::localized("profile_ad_title")));
    setTitlesForAllStates(*buttonShare,
                          FormatHelper::capitalizeString(base::localized("profile_ad_button_share")));
    setTitlesForAllStates(*buttonClose, base::localized("profile_ad_button_skip"));
    // Share starts disabled; only a successful download enables it.
    buttonShare->setEnabled(false);
    buttonShare->addTarget(self, &ProfileAdViewController::share, ui::ControlEvent::TouchUpInside);
    buttonClose->addTarget(self, &ProfileAdViewController::skip, ui::ControlEvent::TouchUpInside);
    setScreenName(kScreenName);
}

void ProfileAdViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) {
        nav->setNavigationBarHidden(true, animated);
    }
    // A fetch starts only when no image is shown and no download handle is held, so appearing
    // again after a success, or while a fetch runs, does not fetch twice. Each start is counted in
    // _downloads, and the picture view is dimmed to half while it loads.
    if (!imageViewProfileAd->image() && !_download) {
        imageViewProfileAd->setAlpha(0.5);
        ++_downloads;
        // The callback holds the screen only weakly; if the screen is gone by then, the result is
        // ignored.
        std::weak_ptr<ProfileAdViewController> weak = sharedAs<ProfileAdViewController>();
        _download = downloadImageWithURL(advertAddress(), [weak](bool success, const ui::Image& image) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // The handle is detached before the result is used. On failure the view returns to
            // full opacity but stays empty, and share stays disabled.
            self->_download.detach();
            self->imageViewProfileAd->setAlpha(1.0);
            if (success) {
                self->imageViewProfileAd->setImage(image);
                self->buttonShare->setEnabled(true);
            }
        });
    }
    // Screens 600 points high or lower hide all four icons; this is checked again on each
    // appearance.
    const bool small = ui::Screen::mainScreen().bounds().height() <= kSmallScreenHeight;
    for (const auto& view : {imageViewFacebook, imageViewInstagram, imageViewSnapchat, imageViewWeibo}) {
        view->setHidden(small);
    }
}

void ProfileAdViewController::share(ui::Object*) {
    const ui::Image& image = imageViewProfileAd->image();
    // Does nothing when there is no picture or a save is already running, so repeated taps start
    // only one save.
    if (!image || _isSaving) {
        return;
    }
    // The desktop shares a picture by its file: it is saved to the pictures
    // folder and its address handed to the share sheet.
    std::optional<std::string> jpeg = ImagePickerHelper::getDataFromImage(image);
    // If the picture cannot be turned into JPEG data, the tap does nothing and no message is
    // shown.
    if (!jpeg) {
        return;
    }
    // _isSaving blocks further taps until the save callback clears it, and any earlier failure
    // message is hidden.
    _isSaving = true;
    labelShareFailed->setHidden(true);
    std::weak_ptr<ProfileAdViewController> weak = sharedAs<ProfileAdViewController>();
    platform::photoAlbum().savePhoto(std::move(*jpeg), [weak](std::optional<std::filesystem::path> path,
                                                              std::optional<platform::ImageError> error) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->_isSaving = false;
        // No path means the save failed: the error is logged ("no file" when none is given) and
        // the failure label is shown. _isSaving is already cleared, so the user can tap share
        // again.
        if (!path) {
            base::logf("Error: {}", error ? error->description : std::string("no file"));
            self->labelShareFailed->setText(base::localized("profile_ad_text_share_failed"));
            self->labelShareFailed->setHidden(false);
            return;
        }
        self->presentShareSheet(path->string());
    });
}

void ProfileAdViewController::presentShareSheet(const std::string& item) {
    auto sheet = std::make_shared<ui::ActivityViewController>(std::vector<std::string>{item});
    // The share event is tracked whether or not the sheet completed. Only a completed share plays
    // the app's peek animation, and only when an app delegate exists.
    sheet->setCompletionHandler([](const std::string&, bool completed) {
        TrackerHelper::trackEvent(TrackerEventCategory::Social, "Share", std::string("Profile ad"));
        if (completed) {
            if (AppDelegate* app = AppDelegate::current()) {
                app->showPeekAnimation();
            }
        }
    });
    presentViewController(sheet, true);
}

void ProfileAdViewController::skip(ui::Object*) {
    dismiss();
}

void ProfileAdViewController::dismiss() {
    // Inside a navigation controller, whoever presented that navigation controller dismisses it,
    // which closes the whole stack. Otherwise the screen's own presenter dismisses it; with
    // neither, nothing happens.
    if (auto presenting = navigationController() ? navigationController()->presentingViewController()
                                                 : presentingViewController()) {
        presenting->dismissViewControllerAnimated(true);
    }
}

}  // namespace ridenear::app
