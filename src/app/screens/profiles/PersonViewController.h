/*
 * Declares the profile screen's controller, which serves as the table's data source and delegate,
 * the action-sheet delegate, and the delegate of the profile editor and image picker. It keeps the
 * loaded person in `_person`, which stays empty until loaded, so `hasLoaded` and every query that
 * reads the person depend on that load having finished. Image uploads and the profile load are
 * each held as an `ApiService::Request`, and the upload queries report whether that handle is set.
 * A favourite tap is not sent at once: flags and the `_scheduledFavourite` timer hold it back for
 * up to `kFavouriteDelaySeconds`. The outlets are public shared pointers to the views built in
 * PersonViews.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/api/v1/ApiService.h"
#include "app/helpers/ImagePickerHelper.h"
#include "app/models/Person.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/nearby/LinkedScreens.h"
#include "app/screens/profiles/PersonViews.h"
#include "app/screens/profiles/ProfileLinkedScreens.h"
#include "base/RunLoop.h"
#include "ui/Alerts.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/ImageViewer.h"
#include "ui/TableView.h"

namespace ridenear::app {

// One user's profile: the header with the pictures, name and counters, the
// status or description, and a table of details. Another user's profile
// can be favourited, called, written to and paid; the own profile (opened
// with "myself") changes its pictures, leads to the editor and signs out.
class PersonViewController : public BaseViewController,
                             public PersonViewControllerInputs,
                             public EditProfileViewControllerDelegate,
                             public ImagePickerHelperDelegate,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public ui::ActionSheetDelegate {
  public:
    // `kScreenName` and the `kShow*` names are plain C strings, so comparing them with a
    // `std::string` identifier compares the text, not the pointers.
    static constexpr const char* kScreenName = "Person";
    static constexpr const char* kMyself = "myself";
    static constexpr const char* kShowChat = "showChat";
    static constexpr const char* kShowPay = "showPay";
    static constexpr const char* kShowEditProfile = "showEditProfile";
    static constexpr const char* kShowGiveRating = "showGiveRating";
    static constexpr const char* kShowPayAndFakeFirstTime = "showPayAndFakeFirstTime";
    // A favourite tap is sent this long after the last tap at the latest.
    static constexpr double kFavouriteDelaySeconds = 5.0;
    // The texts of the detail rows.
    enum class DetailRow {
        // `detailText` and `detailIcon` each turn one of these values into the string for its row,
        // and `definedRows` decides which values appear and in what order.
        MemberSince,
        DrivingExperience,
        Age,
        MutualFriends,
        Gender,
        Location,
        Vehicle,
        Seats,
        Phone,
        Email
    };

    PersonViewController();
    ~PersonViewController() override;

    // PersonViewControllerInputs.
    void setDelegate(std::weak_ptr<PersonViewControllerDelegate> delegate) override {
        // The delegate is held weakly, so the controller never keeps it alive and must lock it
        // before each use, since it may already be gone.
        _delegate = std::move(delegate);
    }
    void setPid(const std::string& pid) override;
    // Returns a reference to the stored `_pid`, which stays valid only while this controller lives
    // and until `setPid` changes it.
    const std::string& pid() const { return _pid; }

    // Whether payment is offered where the device is (by its locale's
    // country; tests may pin it).
    static bool isPayAvailableForMyRegion();
    // A held value fixes the answer of `isPayAvailableForMyRegion` for every instance, because
    // both are static.
    static void setPayAvailableOverride(std::optional<bool> available);

    // Queries.
    const std::optional<Person>& person() const { return _person; }
    bool isShowingOwnProfile() const { return _isShowingOwnProfile; }
    bool isShowingSelf() const;
    // True exactly when `_person` holds a value; nothing else is checked.
    bool hasLoaded() const { return _person.has_value(); }
    bool needsToLogInToShowProfile() const;
    bool needsToLogInToContactDriver() const;
    bool shouldShowPrivateMessageButton() const;
    bool shouldShowCallButton() const;
    bool showPayButton() const { return _showPayButton; }
    bool hasScheduledFav() const { return _hasScheduledFav; }
    bool hasScheduledUnfav() const { return _hasScheduledUnfav; }
    // 0 none, 1 the driver's header, 2 the passenger's.
    int whichHeaderIsLoaded() const { return _whichHeaderIsLoaded; }
    // The detail rows shown, in order.
    std::vector<DetailRow> definedRows() const;
    // Each upload counts as running for as long as its request handle converts to true.
    bool isUploadingProfileImage() const { return static_cast<bool>(_requestUploadProfileImage); }
    bool isUploadingVehicleImage() const { return static_cast<bool>(_requestUploadVehicleImage); }
    // Both return references to the owned shared pointers, and either may be null.
    const std::shared_ptr<ui::ImageViewerController>& imageViewer() const { return _imageViewer; }
    const std::shared_ptr<ImagePickerHelper>& imagePicker() const { return _imagePicker; }

    // Actions.
    void favouriteOrUnfavouriteUser(ui::Object* sender);
    void logOut(ui::Object* sender);
    void didClickLargePhoto(ui::Object* sender);
    void didClickSmallPhoto(ui::Object* sender);
    void makePhonecall(ui::Object* sender);
    void pay(ui::Object* sender);
    void payAndFakeFirstTime(ui::Object* sender);
    void giveRating(ui::Object* sender);
    void sendPrivateMessage(ui::Object* sender);
    void close(ui::Object* sender);
    void editProfile(ui::Object* sender);

    // EditProfileViewControllerDelegate, ImagePickerHelperDelegate.
    void didChangeProfileData() override;
    void didSelectImage(const ui::Image& image) override;

    // Screen.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldPerformSegueWithIdentifier(const std::string& identifier, ui::Object* sender) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // Table.
    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
        ui::TableView&, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                           const ui::IndexPath& indexPath) override;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

    // Outlets.
    std::shared_ptr<ui::TableView> tableView;
    // `viewTableHeader` has the `PersonHeaderView` type, whose layout differs between the driver
    // and passenger variants; `whichHeaderIsLoaded` records which of the two is in use.
    std::shared_ptr<PersonHeaderView> viewTableHeader;
    std::shared_ptr<ui::View> viewBlankTableFooter;
    std::shared_ptr<PersonDescriptionCell> cellDescription;
    std::shared_ptr<ui::Label> labelName;
    std::shared_ptr<ui::Label> labelUsername;
    std::shared_ptr<ui::Label> labelDescription;
    std::shared_ptr<ui::Label> labelMutualFriends;
    std::shared_ptr<ui::Label> labelNumMutualFriends;
    std::shared_ptr<ui::Label> labelNumFavourited;
    std::shared_ptr<ui::ImageView> imageViewLarge;
    std::shared_ptr<ui::ImageView> imageViewSmall;
    std::shared_ptr<ui::ImageView> imageViewMutualFriends;
    std::shared_ptr<ui::ImageView> imageViewFavourited;
    std::shared_ptr<ui::ProgressView> progressLarge;
    std::shared_ptr<ui::ProgressView> progressSmall;
    std::shared_ptr<ui::View> viewMutualFriendsBox;
    std::shared_ptr<ui::Button> buttonPrivateMessage;
    std::shared_ptr<ui::Button> buttonPay;
    std::shared_ptr<ui::Button> buttonFavourite;
    std::shared_ptr<ui::Button> buttonGiveRating;
    std::shared_ptr<ui::BarButtonItem> barButtonLogOut;
    std::shared_ptr<ui::BarButtonItem> barButtonClose;
    std::shared_ptr<ui::BarButtonItem> barButtonEditProfile;
    std::shared_ptr<ui::BarButtonItem> barButtonCall;
    // The label of the last post-favourite message while it shows.
    std::shared_ptr<ui::Label> postFavouriteLabel() const { return _postFavouriteLabel.lock(); }

  private:
    void loadPerson();
    void didLoadPerson(Person person);
    void refreshBarButtons();
    void refreshView();
    void loadHeader(bool driver);
    void refreshFavouriteIcon();
    void cancelScheduledFavourite();
    void sendFavouriteRequest(bool favourite);
    void showPostFavouriteMessage(bool favourited);
    void didClickProfilePhoto(const std::shared_ptr<ui::ImageView>& view);
    void didClickVehiclePhoto(const std::shared_ptr<ui::ImageView>& view);
    void showFullscreenImage(const std::string& url, const std::shared_ptr<ui::ImageView>& clickedView);
    void uploadProfilePicture(std::string data);
    void uploadVehiclePicture(std::string data);
    void showAlert(const std::string& titleKey, const std::string& buttonKey);
    bool isAtRootOfModalStack();
    std::string detailText(DetailRow row) const;
    std::string detailIcon(DetailRow row) const;

    // Set only through `setDelegate`; it is weak, so it may expire while the screen is still open.
    std::weak_ptr<PersonViewControllerDelegate> _delegate;
    std::string _pid;
    std::optional<Person> _person;
    // `_whichHeaderIsLoaded` takes the values listed at `whichHeaderIsLoaded`: 0 before any header
    // is built, 1 for the driver's and 2 for the passenger's.
    bool _isShowingOwnProfile = false;
    bool _showPayButton = false;
    int _whichHeaderIsLoaded = 0;
    // The favourite state and count remembered alongside the pending flags below, which are read
    // back through `hasScheduledFav` and `hasScheduledUnfav`.
    bool _originalIsFavourited = false;
    std::int32_t _originalNumFavourited = 0;
    bool _hasScheduledFav = false;
    bool _hasScheduledUnfav = false;
    // Holds the delayed favourite send. It is a member, so its lifetime is bound to the
    // controller.
    base::ScopedTimer _scheduledFavourite;
    bool _gotoEditVehicle = false;
    // Kept as an int alongside `didSelectImage`, which receives the picked image without saying
    // which picture it is for.
    int _whichImageIsPicked = 0;
    std::shared_ptr<ImagePickerHelper> _imagePicker;
    // One handle per request kind, so a profile upload and a vehicle upload can be in flight at
    // the same time.
    ApiService::Request _requestLoad;
    ApiService::Request _requestUploadProfileImage;
    ApiService::Request _requestUploadVehicleImage;
    // Measurements stored as float, whereas the layout code in PersonViews works in double.
    float _originalHeightDescriptionCell = 0;
    float _originalHeightDescriptionLabel = 0;
    float _originalConstraintConstantUsername = 0;
    float _originalConstraintConstantDescription = 0;
    float _originalConstraintConstantButtonPrivateMessage = 0;
    // Owned here and exposed through `imageViewer()`; it stays null until something creates it.
    std::shared_ptr<ui::ImageViewerController> _imageViewer;
    // Held weakly, so once the message's label is released, `postFavouriteLabel()` returns null.
    std::weak_ptr<ui::Label> _postFavouriteLabel;
    // A second timer member, kept separate from `_scheduledFavourite` so a pending alert and a
    // pending favourite do not share a timer.
    base::ScopedTimer _pendingAlert;
};

}  // namespace ridenear::app
