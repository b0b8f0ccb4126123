/*
 * Declares the profile editor screen as a single object that serves several roles: the table's
 * data source and delegate, the delegate of its text fields, text view and wheels, the image
 * picker's delegate and the vehicle editor's delegate. It holds the profile and the vehicle
 * through shared pointers. Pictures picked but not yet uploaded are kept as optionals, and the one
 * open wheel, if any, is kept in _openPicker. Each row has a fixed logical index within its
 * section and a displayed index path, and the two can differ while some rows are not shown.
 * actualIndexPath maps a logical row to its displayed path. The five field tags are distinct, so
 * the single text-field delegate can tell its fields apart by tag.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/v1/ApiService.h"
#include "app/helpers/ImagePickerHelper.h"
#include "app/models/UserProfile.h"
#include "app/models/Vehicle.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/profiles/EditProfileViews.h"
#include "app/screens/profiles/EditVehicleLinked.h"
#include "app/screens/profiles/ProfileLinkedScreens.h"
#include "base/TextFormat.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// The signed-in user's profile editor: names, home place, description,
// driver and licence, vehicle, phone, e-mail, gender, birthday, visibility,
// contact permissions and the profile picture. Done saves everything in one
// chain of calls; a failed step leaves the editor open with the edits.
class EditProfileViewController : public BaseTableViewController,
                                  public EditProfileViewControllerInputs,
                                  public EditVehicleViewControllerDelegate,
                                  public ImagePickerHelperDelegate,
                                  public ui::TextFieldDelegate,
                                  public ui::TextViewDelegate,
                                  public ui::PickerViewDataSource,
                                  public ui::PickerViewDelegate {
  public:
    static constexpr const char* kScreenName = "Edit profile";
    static constexpr const char* kShowLocation = "showLocation";
    static constexpr const char* kShowVehicle = "showVehicle";
    // The longest description the service keeps, in characters.
    static constexpr std::size_t kMaxDescriptionLength = 2000;
    // Field tags.
    static constexpr int kTagEmail = 1;
    static constexpr int kTagFirstName = 2;
    static constexpr int kTagLastName = 3;
    static constexpr int kTagPhone = 4;
    static constexpr int kTagUsername = 5;

    EditProfileViewController();
    ~EditProfileViewController() override;

    // EditProfileViewControllerInputs.
    void setDelegate(std::weak_ptr<EditProfileViewControllerDelegate> delegate) override {
        // Held weakly, so the editor never keeps its delegate alive.
        _delegate = std::move(delegate);
    }
    void setGotoVehicleAtStartup(bool gotoVehicle) override { _gotoVehicleAtStartup = gotoVehicle; }
    bool gotoVehicleAtStartup() const { return _gotoVehicleAtStartup; }

    // State.
    const std::shared_ptr<UserProfile>& profile() const { return _profile; }
    const std::shared_ptr<Vehicle>& vehicle() const { return _vehicle; }
    bool hasRetrievedVehicle() const { return _hasRetrievedVehicle; }
    bool isSaving() const { return _isSaving; }
    // A picked profile picture waits as a string of data, while the vehicle photo waits as an
    // image; each test reports only whether such a value is waiting.
    bool hasPendingProfileImage() const { return _imageDataProfile.has_value(); }
    bool hasPendingVehicleImage() const { return _imageVehicle.has_value(); }
    bool isPickerOpen() const;

    // Checks.
    bool isUsernameAcceptable() const;
    bool isEmailAcceptable() const;
    // Only digits, blanks, "+", "-" and brackets (an empty number is fine).
    bool isPhoneAcceptable() const;
    bool isBirthdayAcceptable() const;
    bool isDescriptionAcceptable() const;
    bool hasMandatoryFields() const;
    // What keeps Done off, as texts for the user (empty when nothing does).
    std::vector<std::string> problems() const;

    // The text field of a logical row (for tests and the keyboard).
    std::shared_ptr<ui::TextField> textFieldWithTag(int tag);
    // The cell shown for a logical row, scrolled into sight (none while the
    // row is not shown).
    std::shared_ptr<ui::TableViewCell> cellForLogicalRow(int section, int logicalRow);
    const std::shared_ptr<TextViewCell>& descriptionCell() const { return _descriptionCell; }
    // The displayed index path of a logical row (none while it is not shown).
    std::optional<ui::IndexPath> actualIndexPath(int section, int logicalRow) const;
    // The argument order here is row before section, the reverse of actualIndexPath and
    // cellForLogicalRow.
    int translateRow(int row, int section) const;

    // Actions.
    void save(ui::Object* sender);
    void cancel(ui::Object* sender);
    void selectProfilePhoto(ui::Object* sender);
    void closeKeyboard(ui::Object* sender);
    void didChangeDate(ui::Object* sender);
    void didToggleIsDriver(ui::Object* sender);
    void textFieldDidChange(ui::Object* sender);

    // EditVehicleViewControllerDelegate, ImagePickerHelperDelegate.
    void didChangeVehicle(const std::shared_ptr<Vehicle>& vehicle) override;
    void didChangeVehiclePhoto(const ui::Image& image) override;
    void didSelectImage(const ui::Image& image) override;

    // Screen.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // Table.
    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
        ui::TableView&, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                           const ui::IndexPath& indexPath) override;
    std::optional<std::string> tableViewTitleForFooterInSection(ui::TableView&, int section) override;
    std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&,
                                                                   const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;

    // Text inputs.
    void textFieldDidBeginEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    void textViewDidChange(ui::TextView& view) override;
    void textViewDidEndEditing(ui::TextView& view) override;
    bool textViewShouldChangeTextInRange(ui::TextView& view, ui::TextRange range,
                                         const std::string& text) override;

    // Pickers.
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView& picker, int component) override;
    std::optional<std::string> pickerViewTitleForRow(ui::PickerView& picker, int row, int component) override;
    void pickerViewDidSelectRow(ui::PickerView& picker, int row, int component) override;

    // Outlets.
    std::shared_ptr<ui::View> viewTableHeader;
    std::shared_ptr<ui::ImageView> imageViewProfile;
    std::shared_ptr<ui::Button> buttonEditPhoto;
    std::shared_ptr<ui::BarButtonItem> barButtonDone;
    std::shared_ptr<ui::BarButtonItem> barButtonCancel;
    std::shared_ptr<ui::ProgressView> progressView;
    std::shared_ptr<ui::View> phoneInputAccessoryView;
    std::shared_ptr<ui::BarButtonItem> barButtonCloseKeyboard;

  private:
    // Names the wheel that is open, with None meaning no wheel row is shown. Because _openPicker
    // is a single field, at most one wheel can be open at a time.
    enum class Picker { None, Licence, Gender, Birthday, Visibility };
    void loadProfile();
    void loadVehicle();
    void refreshView();
    void refreshDoneButton();
    void refreshProblems();
    void refreshDescriptionPlaceholder();
    void togglePicker(Picker picker);
    bool isPickerShowing(int section, int logicalRow) const;
    std::vector<int> logicalRows(int section) const;
    void endSaving();
    void saveVehicleStep();
    void uploadProfileImageStep();
    void uploadVehicleImageStep();
    void saveProfileStep();
    void showProgress(double start);
    void hideProgress();
    void openVehicleIfReady();
    std::string formatted(const std::optional<base::WallTime>& date) const;
    std::shared_ptr<ui::TableViewCell> textCell(int tag, const std::string& labelKey,
                                                const std::string& value, ui::KeyboardType keyboard,
                                                ui::TextAutocapitalizationType caps, bool red);
    std::shared_ptr<ui::TableViewCell> plainCell(const std::string& labelKey, const std::string& value,
                                                 bool red, bool disclosure);

    std::weak_ptr<EditProfileViewControllerDelegate> _delegate;
    bool _gotoVehicleAtStartup = false;
    // The vehicle editor's setVehicle keeps the shared Vehicle it is given and edits it in place.
    // A vehicle passed to it from here therefore changes under this pointer.
    std::shared_ptr<UserProfile> _profile;
    std::shared_ptr<Vehicle> _vehicle;
    bool _hasRetrievedVehicle = false;
    std::optional<std::string> _imageDataProfile;
    std::optional<ui::Image> _imageVehicle;
    // In the vehicle editor, the same helper type is created with the screen as its delegate and
    // returns the chosen image through didSelectImage.
    std::shared_ptr<ImagePickerHelper> _imagePicker;
    std::unique_ptr<base::StyleDateFormatter> _dateFormatter;
    // Held weakly, so the screen never keeps a field alive after its cell is gone; it must be
    // locked before use.
    std::weak_ptr<ui::TextField> _activeTextField;
    Picker _openPicker = Picker::None;
    int _whichImageIsUploading = 0;
    // These two values mark a part of the progress bar. The defaults, start 0 with span 1, cover
    // the whole bar.
    double _progressStart = 0;
    double _progressSpan = 1;
    bool _hasAppeared = false;
    bool _isSaving = false;
    // There is one request handle per kind of call: the profile load, the vehicle load and the
    // save.
    ApiService::Request _requestProfile;
    ApiService::Request _requestVehicle;
    ApiService::Request _requestSave;
    // Held by the screen rather than dequeued, so descriptionCell() hands out the same cell whose
    // text view and placeholder the description methods work on.
    std::shared_ptr<TextViewCell> _descriptionCell;
    // Owned outright, unlike the shared outlets.
    std::unique_ptr<ui::NavigationItem> _phoneBarItem;
    std::shared_ptr<ui::Label> _labelProblems;
};

}  // namespace ridenear::app
