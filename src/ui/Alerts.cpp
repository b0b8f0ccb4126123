/*
 * Implements the alert, action sheet, share sheet, mail composer, image picker, dropdown banner
 * and progress overlay. Alerts, sheets, banners and progress overlays enter the runtime's overlays
 * list while shown and leave it when hidden. The list holds them by shared pointer, which keeps
 * them alive, and `openAlerts` and its siblings read it by type. Every change to the list redraws
 * the key window. Delegates are held weakly. On dismissal, an alert or sheet tells its delegate
 * will-dismiss at once and did-dismiss on a later turn of the run loop.
 */
#include "ui/Alerts.h"

#include <algorithm>

#include "ui/Appearance.h"
#include "ui/Application.h"
#include "ui/Runtime.h"
#include "ui/Window.h"

namespace ridenear::ui {

namespace {

// What shows above the screens changed: the whole window is drawn again.
void invalidateKeyWindow() {
    // Without a key window nothing is redrawn.
    if (auto window = Application::shared().keyWindow()) {
        window->invalidateAll();
    }
}

void addOverlay(const std::shared_ptr<Object>& o) {
    auto& list = Runtime::get().overlays();
    // An object already in the list is not added twice.
    if (std::find(list.begin(), list.end(), o) == list.end()) {
        list.push_back(o);
    }
    invalidateKeyWindow();
}

void removeOverlay(const Object* o) {
    auto& list = Runtime::get().overlays();
    // Entries are matched by raw pointer, since callers pass `this`.
    list.erase(std::remove_if(list.begin(), list.end(), [o](const auto& p) { return p.get() == o; }),
               list.end());
    invalidateKeyWindow();
}

template <typename T>
std::vector<std::shared_ptr<T>> overlaysOf() {
    std::vector<std::shared_ptr<T>> result;
    for (const auto& o : Runtime::get().overlays()) {
        // The result keeps the list's order.
        if (auto t = std::dynamic_pointer_cast<T>(o)) {
            result.push_back(t);
        }
    }
    return result;
}

}  // namespace

// AlertView -----------------------------------------------------------------------------

std::shared_ptr<AlertView> AlertView::make(std::optional<std::string> title,
                                           std::optional<std::string> message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles) {
    auto alert = std::make_shared<AlertView>();
    alert->title_ = std::move(title);
    alert->message_ = std::move(message);
    alert->delegate_ = std::move(delegate);
    // The cancel button takes index 0. With cancel "Cancel" and others {"OK","More"}, the indexes
    // are 0, 1 and 2 and `cancelIndex_` is 0. Without a cancel button it stays -1.
    if (cancelButtonTitle) {
        alert->buttons_.push_back(*cancelButtonTitle);
        alert->cancelIndex_ = 0;
    }
    for (auto& b : otherButtonTitles) {
        alert->buttons_.push_back(std::move(b));
    }
    return alert;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) {
        return std::nullopt;
    }
    return buttons_[static_cast<std::size_t>(index)];
}

int AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    // The new button's index is the count less one, after any cancel and other buttons.
    return numberOfButtons() - 1;
}

void AlertView::show() {
    auto self = sharedAs<AlertView>();
    // Nothing happens when `sharedAs` gives no pointer or the alert is already shown.
    if (!self || visible_) {
        return;
    }
    visible_ = true;
    addOverlay(self);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool) {
    auto self = sharedAs<AlertView>();
    if (!self || !visible_) {
        return;
    }
    // Will-dismiss is sent while the alert is still visible and listed.
    if (auto d = delegate()) {
        d->alertViewWillDismissWithButtonIndex(*this, index);
    }
    visible_ = false;
    removeOverlay(this);
    // The posted task holds `self`, which keeps the alert alive after it leaves the overlays until
    // did-dismiss has run. A delegate gone by then hears nothing.
    std::weak_ptr<AlertViewDelegate> weakDelegate = delegate_;
    Runtime::get().loop().post([self, weakDelegate, index] {
        if (auto d = weakDelegate.lock()) {
            d->alertViewDidDismissWithButtonIndex(*self, index);
        }
    });
}

bool AlertView::pressButtonByUser(int index) {
    auto self = sharedAs<AlertView>();
    // Out-of-range indexes and hidden alerts report false. Otherwise the delegate hears clicked,
    // then will-dismiss and did-dismiss.
    if (!self || !visible_ || index < 0 || index >= numberOfButtons()) {
        return false;
    }
    if (auto d = delegate()) {
        d->alertViewClickedButtonAtIndex(*this, index);
    }
    dismissWithClickedButtonIndex(index, true);
    return true;
}

// ActionSheet ------------------------------------------------------------------------------

std::shared_ptr<ActionSheet> ActionSheet::make(std::optional<std::string> title,
                                               std::weak_ptr<ActionSheetDelegate> delegate,
                                               std::optional<std::string> cancelButtonTitle,
                                               std::optional<std::string> destructiveButtonTitle,
                                               std::vector<std::string> otherButtonTitles) {
    auto sheet = std::make_shared<ActionSheet>();
    sheet->title_ = std::move(title);
    sheet->delegate_ = std::move(delegate);
    // The destructive button comes first, then the others, with cancel last. With destructive
    // "Delete", others {"Share"} and cancel "Cancel", the indexes are 0, 1 and 2 and the cancel
    // index is 2.
    if (destructiveButtonTitle) {
        sheet->destructiveIndex_ = 0;
        sheet->buttons_.push_back(*destructiveButtonTitle);
    }
    for (auto& b : otherButtonTitles) {
        sheet->buttons_.push_back(std::move(b));
    }
    if (cancelButtonTitle) {
        sheet->cancelIndex_ = static_cast<int>(sheet->buttons_.size());
        sheet->buttons_.push_back(*cancelButtonTitle);
    }
    return sheet;
}

std::optional<std::string> ActionSheet::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) {
        return std::nullopt;
    }
    return buttons_[static_cast<std::size_t>(index)];
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
    auto self = sharedAs<ActionSheet>();
    if (!self || visible_) {
        return;
    }
    visible_ = true;
    // The view is kept weakly, so `shownInView` is null once the view is gone.
    shownIn_ = view;
    addOverlay(self);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool) {
    auto self = sharedAs<ActionSheet>();
    if (!self || !visible_) {
        return;
    }
    if (auto d = delegate_.lock()) {
        d->actionSheetWillDismissWithButtonIndex(*this, index);
    }
    visible_ = false;
    removeOverlay(this);
    std::weak_ptr<ActionSheetDelegate> weakDelegate = delegate_;
    Runtime::get().loop().post([self, weakDelegate, index] {
        if (auto d = weakDelegate.lock()) {
            d->actionSheetDidDismissWithButtonIndex(*self, index);
        }
    });
}

bool ActionSheet::pressButtonByUser(int index) {
    auto self = sharedAs<ActionSheet>();
    if (!self || !visible_ || index < 0 || index >= numberOfButtons()) {
        return false;
    }
    if (auto d = delegate_.lock()) {
        d->actionSheetClickedButtonAtIndex(*this, index);
    }
    dismissWithClickedButtonIndex(index, true);
    return true;
}

// Share sheet, mail, pictures ------------------------------------------------------------

void ActivityViewController::finishByUser(const std::string& activity, bool completed) {
    // `keep` and the copied completion outlive the dismissal, so the handler still runs if
    // dismissing drops the controller's last owner.
    auto keep = sharedAs<ActivityViewController>();
    auto completion = completion_;
    dismissViewControllerAnimated(true, nullptr);
    if (completion) {
        completion(activity, completed);
    }
}

bool MailComposeViewController::canSendMail() {
    return Device::currentDevice().canSendMail();
}

void MailComposeViewController::finishByUser(MailComposeResult result) {
    auto keep = sharedAs<MailComposeViewController>();
    if (auto d = delegate_.lock()) {
        // The composer does not close itself; the delegate does.
        d->mailComposeControllerDidFinishWithResult(*this, result);
    }
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    // Only the camera depends on the device; the library and saved album always count as
    // available.
    return type != ImagePickerSourceType::Camera || Device::currentDevice().hasCamera();
}

bool ImagePickerController::isCameraDeviceAvailable(ImagePickerCameraDevice device) {
    const Device& d = Device::currentDevice();
    // The rear camera is available whenever the device has a camera.
    return device == ImagePickerCameraDevice::Front ? d.hasFrontCamera() : d.hasCamera();
}

void ImagePickerController::loadView() {
    NavigationController::loadView();
    navigationBar().applyAppearance(Appearance::shared().navigationBarInImagePicker);
}

void ImagePickerController::pickByUser(const Image& image) {
    auto keep = sharedAs<ImagePickerController>();
    if (auto d = delegate_.lock()) {
        d->imagePickerControllerDidFinishPickingImage(*this, image);
    }
}

void ImagePickerController::cancelByUser() {
    auto keep = sharedAs<ImagePickerController>();
    if (auto d = delegate_.lock()) {
        // With a delegate, the delegate decides what happens on cancel. Without one, the picker
        // dismisses itself.
        d->imagePickerControllerDidCancel(*this);
    } else {
        dismissViewControllerAnimated(true);
    }
}

namespace {
std::vector<Image>& album() {
    // The album is kept in a `RuntimeLocal`. Empty images are not saved, and `savedPhotos` returns
    // a copy.
    static RuntimeLocal<std::vector<Image>> photos;
    return photos.get();
}
}  // namespace

void saveImageToPhotosAlbum(const Image& image) {
    if (image) {
        album().push_back(image);
    }
}

std::vector<Image> savedPhotos() {
    return album();
}

// Banner -------------------------------------------------------------------------------------

std::shared_ptr<DropdownBanner> DropdownBanner::make(std::string title, std::string detail, Image image) {
    auto banner = std::make_shared<DropdownBanner>();
    banner->title_ = std::move(title);
    banner->detail_ = std::move(detail);
    banner->image_ = std::move(image);
    return banner;
}

void DropdownBanner::showAnimated(bool, double hideAfterSeconds) {
    auto self = sharedAs<DropdownBanner>();
    if (!self || showing_) {
        return;
    }
    showing_ = true;
    const Rect screen = Runtime::get().screen().bounds();
    // The banner is 64 points high and as wide as the screen.
    setFrame({0, 0, screen.width(), 64});
    if (auto window = Application::shared().keyWindow()) {
        window->addSubview(self);
    }
    addOverlay(self);
    std::weak_ptr<DropdownBanner> weak = self;
    // A negative delay is treated as 0. The timer holds the banner weakly, so a released banner is
    // not hidden or kept alive by it. `hide` cancels the timer.
    hideTimer_ = Runtime::get().loop().postDelayed(base::Seconds(std::max(0.0, hideAfterSeconds)), [weak] {
        if (auto banner = weak.lock()) {
            banner->hide();
        }
    });
}

void DropdownBanner::hide() {
    if (!showing_) {
        return;
    }
    // Keeps the banner alive while it leaves its superview and the overlays, which may hold its
    // last owners.
    auto keep = sharedAs<DropdownBanner>();
    showing_ = false;
    hideTimer_.cancel();
    removeFromSuperview();
    removeOverlay(this);
}

// Progress overlay ---------------------------------------------------------------------------

double& ProgressOverlay::defaultRingThickness() {
    // One shared value: changing it affects only overlays constructed afterwards, which copy it
    // into `ringThickness_`.
    static double thickness = 4;
    return thickness;
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::showInView(const std::shared_ptr<View>& view, bool) {
    auto overlay = std::make_shared<ProgressOverlay>();
    // `showing_` is set before the view is added, because `didMoveToWindow` starts the ticker only
    // while it is true.
    overlay->showing_ = true;
    if (view) {
        // With a null view the overlay is only listed, sized to nothing and in no view.
        overlay->setFrame(view->bounds());
        overlay->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        view->addSubview(overlay);
    }
    addOverlay(overlay);
    return overlay;
}

bool ProgressOverlay::hideInView(const std::shared_ptr<View>& view, bool animated) {
    bool hidden = false;
    for (const auto& overlay : shownProgressOverlays()) {
        // Overlays are matched by their superview, and every match is hidden.
        if (overlay->superview() == view) {
            overlay->hide(animated);
            hidden = true;
        }
    }
    return hidden;
}

void ProgressOverlay::didMoveToWindow() {
    // The redraw ticker runs at 30 only while the overlay is showing and in a window; leaving the
    // window stops it.
    if (showing_ && window() != nullptr) {
        ticker_.start(sharedAs<View>(), 30);
    } else {
        ticker_.stop();
    }
}

void ProgressOverlay::hide(bool) {
    if (!showing_) {
        return;
    }
    auto keep = sharedAs<ProgressOverlay>();
    showing_ = false;
    ticker_.stop();
    removeFromSuperview();
    removeOverlay(this);
}

std::vector<std::shared_ptr<AlertView>> openAlerts() {
    return overlaysOf<AlertView>();
}

std::vector<std::shared_ptr<ActionSheet>> openActionSheets() {
    return overlaysOf<ActionSheet>();
}

std::vector<std::shared_ptr<DropdownBanner>> shownBanners() {
    return overlaysOf<DropdownBanner>();
}

std::vector<std::shared_ptr<ProgressOverlay>> shownProgressOverlays() {
    return overlaysOf<ProgressOverlay>();
}

bool isInputBlocked(const View& view) {
    for (const auto& overlay : shownProgressOverlays()) {
        auto host = overlay->superview();
        // Input to a view is blocked when a showing overlay that blocks input has a host, the view
        // lies under that host, and the view is not the overlay itself.
        if (overlay->blocksInput() && host && view.isDescendantOfView(*host) && &view != overlay.get()) {
            return true;
        }
    }
    return false;
}

}  // namespace ridenear::ui
