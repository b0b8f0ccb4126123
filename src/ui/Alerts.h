#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/RunLoop.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace ridenear::ui {

class AlertView;

class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewWillDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
};

// A modal alert: title, message and buttons; the cancel button (if any) is
// index 0 and the others follow in order. Shown alerts are kept by the kit
// until they are dismissed.
class AlertView : public Object {
  public:
    static std::shared_ptr<AlertView> make(std::optional<std::string> title,
                                           std::optional<std::string> message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {});

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> m) { message_ = std::move(m); }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    int cancelButtonIndex() const { return cancelIndex_; }
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::optional<std::string> buttonTitleAtIndex(int index) const;
    int addButtonWithTitle(const std::string& title);
    const std::vector<std::string>& buttonTitles() const { return buttons_; }

    void show();
    bool isVisible() const { return visible_; }
    // Closes without asking which button was clicked; the delegate hears
    // will-dismiss at once and did-dismiss on the next turn of the loop.
    void dismissWithClickedButtonIndex(int index, bool animated);
    // The user presses a button: clicked, then the dismissal.
    bool pressButtonByUser(int index);

  private:
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int tag_ = 0;
    bool visible_ = false;
};

class ActionSheet;

class ActionSheetDelegate {
  public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int) {}
    virtual void actionSheetWillDismissWithButtonIndex(ActionSheet&, int) {}
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int) {}
};

// Choices that slide up from the bottom: the destructive button first, then
// the others, the cancel button last.
class ActionSheet : public Object {
  public:
    static std::shared_ptr<ActionSheet> make(std::optional<std::string> title,
                                             std::weak_ptr<ActionSheetDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::optional<std::string> destructiveButtonTitle,
                                             std::vector<std::string> otherButtonTitles = {});

    const std::optional<std::string>& title() const { return title_; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> d) { delegate_ = std::move(d); }
    int cancelButtonIndex() const { return cancelIndex_; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::optional<std::string> buttonTitleAtIndex(int index) const;
    const std::vector<std::string>& buttonTitles() const { return buttons_; }

    void showInView(const std::shared_ptr<View>& view);
    bool isVisible() const { return visible_; }
    std::shared_ptr<View> shownInView() const { return shownIn_.lock(); }
    void dismissWithClickedButtonIndex(int index, bool animated);
    bool pressButtonByUser(int index);

  private:
    std::optional<std::string> title_;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;
    int tag_ = 0;
    bool visible_ = false;
    std::weak_ptr<View> shownIn_;
};

// The share sheet: items to share; the user picks a service or cancels.
class ActivityViewController : public ViewController {
  public:
    explicit ActivityViewController(std::vector<std::string> items) : items_(std::move(items)) {}
    const std::vector<std::string>& activityItems() const { return items_; }
    // Called with the chosen service (empty when cancelled) and whether it completed.
    void setCompletionHandler(std::function<void(const std::string&, bool)> h) { completion_ = std::move(h); }
    // The user shares with `activity` (or cancels with ""): the sheet closes.
    void finishByUser(const std::string& activity, bool completed);

  private:
    std::vector<std::string> items_;
    std::function<void(const std::string&, bool)> completion_;
};

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
  public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResult(MailComposeViewController&, MailComposeResult) = 0;
};

// The mail composer: recipients, subject and body that the user may send.
// Its delegate closes it.
class MailComposeViewController : public ViewController {
  public:
    // Whether the device has a mail account (see Device::setCapabilities).
    static bool canSendMail();

    const std::vector<std::string>& toRecipients() const { return to_; }
    void setToRecipients(std::vector<std::string> to) { to_ = std::move(to); }
    const std::string& subject() const { return subject_; }
    void setSubject(std::string s) { subject_ = std::move(s); }
    const std::string& messageBody() const { return body_; }
    bool isBodyHTML() const { return html_; }
    void setMessageBody(std::string body, bool isHTML) {
        body_ = std::move(body);
        html_ = isHTML;
    }
    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> d) {
        delegate_ = std::move(d);
    }
    // The user sends, saves or cancels: the delegate is told.
    void finishByUser(MailComposeResult result);

  private:
    std::vector<std::string> to_;
    std::string subject_;
    std::string body_;
    bool html_ = false;
    std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
};

enum class ImagePickerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };
enum class ImagePickerCameraDevice { Rear, Front };

class ImagePickerController;

class ImagePickerControllerDelegate {
  public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingImage(ImagePickerController&, const Image&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

// Takes a photo or picks one from the library.
class ImagePickerController : public NavigationController {
  public:
    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    static bool isCameraDeviceAvailable(ImagePickerCameraDevice device);

    ImagePickerSourceType sourceType() const { return source_; }
    void setSourceType(ImagePickerSourceType t) { source_ = t; }
    ImagePickerCameraDevice cameraDevice() const { return camera_; }
    void setCameraDevice(ImagePickerCameraDevice d) { camera_ = d; }
    bool allowsEditing() const { return editing_; }
    void setAllowsEditing(bool e) { editing_ = e; }
    void setPickerDelegate(std::weak_ptr<ImagePickerControllerDelegate> d) { delegate_ = std::move(d); }
    void pickByUser(const Image& image);
    void cancelByUser();

    // Its bar takes the look set for bars inside the image picker.
    void loadView() override;

  private:
    ImagePickerSourceType source_ = ImagePickerSourceType::PhotoLibrary;
    ImagePickerCameraDevice camera_ = ImagePickerCameraDevice::Rear;
    bool editing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
};

// Saves a picture to the device's photo album (recorded).
void saveImageToPhotosAlbum(const Image& image);
std::vector<Image> savedPhotos();

// A banner that drops down from the top of the window and hides itself.
class DropdownBanner : public View {
  public:
    static std::shared_ptr<DropdownBanner> make(std::string title, std::string detail = {}, Image image = {});

    const std::string& title() const { return title_; }
    const std::string& detail() const { return detail_; }
    const Image& image() const { return image_; }
    const Image& backgroundImage() const { return background_; }
    void setBackgroundImage(const Image& i) { updateDisplayed(background_, i); }
    const Color& titleColor() const { return titleColor_; }
    void setTitleColor(const Color& c) { updateDisplayed(titleColor_, c); }
    const Color& detailColor() const { return detailColor_; }
    void setDetailColor(const Color& c) { updateDisplayed(detailColor_, c); }

    // The background picture stretched over it (else a dark bar), the image
    // at the left and the title with the detail under it, below the status bar.
    void draw(GraphicsContext& gc) const override;
    // "banner" and the title, with the detail after a dash.
    std::vector<AccessibleText> accessibleTexts() const override;

    // Shows it in the key window and hides it after `seconds`.
    void showAnimated(bool animated, double hideAfterSeconds);
    void hide();
    bool isShowing() const { return showing_; }

  private:
    std::string title_;
    std::string detail_;
    Image image_;
    Image background_;
    Color titleColor_ = Color::whiteColor();
    Color detailColor_ = Color::whiteColor();
    bool showing_ = false;
    base::ScopedTimer hideTimer_;
};

// A progress ring over a view that dims it and blocks its input while shown.
class ProgressOverlay : public View {
  public:
    static std::shared_ptr<ProgressOverlay> showInView(const std::shared_ptr<View>& view, bool animated);
    // Hides the overlays shown in `view`; true when there was one.
    static bool hideInView(const std::shared_ptr<View>& view, bool animated);

    bool dimsBackground() const { return dims_; }
    void setDimsBackground(bool d) { updateDisplayed(dims_, d); }
    bool blocksInput() const { return blocks_; }
    void setBlocksInput(bool b) { blocks_ = b; }
    double ringThickness() const { return ringThickness_; }
    void setRingThickness(double t) { updateDisplayed(ringThickness_, t); }
    const std::string& text() const { return text_; }
    void setText(std::string t) { updateDisplayed(text_, std::move(t)); }
    void hide(bool animated);
    bool isShowing() const { return showing_; }

    // The default ring thickness for overlays made from now on.
    static double& defaultRingThickness();

    // Where the dark box goes in the bounds: big enough for the ring and
    // the text, in the middle.
    Rect boxRect(const GraphicsContext& gc) const;
    // The dimming (when it dims), a rounded dark box with a turning ring of
    // ringThickness and the text under it.
    void draw(GraphicsContext& gc) const override;
    // "progress" and the text.
    std::vector<AccessibleText> accessibleTexts() const override;

  protected:
    void didMoveToWindow() override;

  private:
    bool dims_ = true;
    bool blocks_ = true;
    double ringThickness_ = defaultRingThickness();
    std::string text_;
    bool showing_ = false;
    look::RedrawTicker ticker_;
};

// What is shown above the screens now.
std::vector<std::shared_ptr<AlertView>> openAlerts();
std::vector<std::shared_ptr<ActionSheet>> openActionSheets();
std::vector<std::shared_ptr<DropdownBanner>> shownBanners();
std::vector<std::shared_ptr<ProgressOverlay>> shownProgressOverlays();
// Whether a progress overlay that blocks input covers `view`.
bool isInputBlocked(const View& view);

class GraphicsContext;

// Where the parts of an open alert or action sheet are on a screen of the
// given bounds: its box and one rectangle per button (by button index).
struct OverlayLayout {
    Rect dimmed;  // the area dimmed behind it
    Rect box;
    std::vector<Rect> buttons;
};
OverlayLayout layoutAlert(const AlertView& alert, const Rect& screen);
OverlayLayout layoutActionSheet(const ActionSheet& sheet, const Rect& screen);
// Draws the open alerts and action sheets above everything else.
void drawPresentedOverlays(GraphicsContext& gc, const Rect& screen);
// Their texts for screen readers, in reading order.
std::vector<View::AccessibleText> presentedOverlayTexts();

}  // namespace ridenear::ui
