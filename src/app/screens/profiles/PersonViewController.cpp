/*
 * Shows one person's profile as a table. The header holds photos, a favourite counter and the pay
 * and rating buttons; section 0 is a description cell; section 1 lists detail rows; a message
 * button is pinned to the bottom. setPid picks the person or the signed-in user, viewWillAppear
 * starts loadPerson, and didLoadPerson stores the answer and calls refreshView, which swaps in a
 * driver or passenger header and sizes the description. Favourite taps change the counter at once
 * but send the request after a delay or when the screen goes away. Picked photos are encoded in
 * the background and uploaded with progress bars.
 */
#include "app/screens/profiles/PersonViewController.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cmath>

#include "app/api/v1/ApiRequest.h"
#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/ImageService.h"
#include "app/helpers/ImageViewLoader.h"
#include "app/helpers/PayHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/models/Vehicle.h"
#include "app/screens/nearby/Precondition.h"
#include "app/screens/payments/PaymentInfo.h"
#include "app/screens/payments/PaymentViews.h"
#include "app/session/SessionStorage.h"
#include "app/shell/AppDelegate.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/Services.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

namespace {

// Line spacing handed to StyleHelper::setText for the description label.
constexpr double kDescriptionLineSpacing = 5.5;
// Height of the bottom message button, and the bottom table inset reserved while it shows.
constexpr double kPrivateMessageHeight = 50;
// Width requested from the image service for the fullscreen photo. The height is scaled from the
// tapped view's aspect ratio.
constexpr double kFullscreenWidth = 512;
// Time the post-favourite message takes to grow. The fade that follows lasts kPostFavFadeSeconds.
constexpr double kPostFavGrowSeconds = 0.86;
constexpr double kPostFavFadeSeconds = 0.43;

// Process-wide override for the region check, set through setPayAvailableOverride. While it is
// empty, the default locale decides. The function-local static is created on first use.
std::optional<bool>& payOverride() {
    static std::optional<bool> value;
    return value;
}

// A segue may target a navigation controller. In that case its first screen is returned, or null
// when its stack is empty; otherwise the destination itself is returned.
std::shared_ptr<ui::ViewController> firstScreenOf(const std::shared_ptr<ui::ViewController>& destination) {
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(destination)) {
        return navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().front();
    }
    return destination;
}

std::optional<std::string> authKey() {
    return SessionStorage::getAuthKey();
}

}  // namespace

PersonViewController::PersonViewController() = default;
PersonViewController::~PersonViewController() = default;

bool PersonViewController::isPayAvailableForMyRegion() {
    // A set override wins over the locale, so the answer can be forced either way.
    if (payOverride()) {
        return *payOverride();
    }
    // Payment is offered in Norway and Denmark, and where the locale names
    // no country.
    const std::string country = icu::Locale::getDefault().getCountry();
    if (country.empty()) {
        return true;
    }
    // The country code is compared in upper case, so "no" becomes "NO" and matches. The cast to
    // unsigned char keeps std::toupper defined for every byte.
    std::string upper = country;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return upper == "NO" || upper == "DK";
}

void PersonViewController::setPayAvailableOverride(std::optional<bool> available) {
    payOverride() = available;
}

void PersonViewController::setPid(const std::string& pid) {
    // kMyself asks for the signed-in user. This requires a session and a stored person, and it
    // sets the own-profile flag so that loadPerson uses the self endpoint. A stored person without
    // a pid leaves _pid empty.
    if (pid == kMyself) {
        precondition(SessionStorage::hasSession(), "[SessionStorage hasSession]");
        const std::optional<Person> me = SessionStorage::getPerson();
        precondition(me.has_value(), "me != nil");
        _isShowingOwnProfile = true;
        _pid = me->pid().value_or("");
    } else {
        _pid = pid;
    }
}

// --- Queries -------------------------------------------------------------------------------------

bool PersonViewController::isShowingSelf() const {
    // The own-profile flag answers at once. Otherwise the loaded person's pid is compared with the
    // stored session person's pid, which gives false before loading or when the loaded pid is
    // missing.
    if (_isShowingOwnProfile) {
        return true;
    }
    const std::optional<Person> me = SessionStorage::getPerson();
    return _person && me && _person->pid() && _person->pid() == me->pid();
}

bool PersonViewController::needsToLogInToShowProfile() const {
    // Only true for a loaded profile marked as visible to logged-in users while there is no
    // session; always false before loading.
    return _person && _person->visibleOnlyToLoggedInUsers() && !SessionStorage::hasSession();
}

bool PersonViewController::needsToLogInToContactDriver() const {
    return !SessionStorage::hasSession();
}

bool PersonViewController::shouldShowPrivateMessageButton() const {
    // This is also true for another person not yet loaded, but refreshView keeps the button hidden
    // until loading finishes.
    return !isShowingSelf() && !needsToLogInToShowProfile();
}

bool PersonViewController::shouldShowCallButton() const {
    // The call button needs a loaded person other than self, with a phone number, whose profile is
    // not hidden.
    return _person && !isShowingSelf() && _person->phoneNumber() && !needsToLogInToShowProfile();
}

// Builds the detail rows in a fixed order, adding each one only when its field is set. For
// example, a person with createdAt, gender and a vehicle gives MemberSince, Gender, Vehicle,
// Seats. The list is empty before loading and for hidden profiles. It is rebuilt on every row
// count and cell request, so this order is the table order.
std::vector<PersonViewController::DetailRow> PersonViewController::definedRows() const {
    std::vector<DetailRow> rows;
    if (!_person || needsToLogInToShowProfile()) {
        return rows;
    }
    const Person& p = *_person;
    if (p.createdAt()) {
        rows.push_back(DetailRow::MemberSince);
    }
    if (p.driversLicenseReceivedAt()) {
        rows.push_back(DetailRow::DrivingExperience);
    }
    if (p.dateOfBirth()) {
        rows.push_back(DetailRow::Age);
    }
    // Nobody pays himself: his own profile keeps the mutual-friends box.
    if (_showPayButton && p.isDriver() && !isShowingSelf()) {
        rows.push_back(DetailRow::MutualFriends);
    }
    if (p.gender()) {
        rows.push_back(DetailRow::Gender);
    }
    if (p.locationName()) {
        rows.push_back(DetailRow::Location);
    }
    // A vehicle adds two rows: make and model, then seats.
    if (p.vehicle()) {
        rows.push_back(DetailRow::Vehicle);
        rows.push_back(DetailRow::Seats);
    }
    if (p.phoneNumber()) {
        rows.push_back(DetailRow::Phone);
    }
    if (p.email()) {
        rows.push_back(DetailRow::Email);
    }
    return rows;
}

std::string PersonViewController::detailText(DetailRow row) const {
    // The optional fields are dereferenced without checks. This is valid only for rows that
    // definedRows produced, because it adds each row only when its field is set.
    const Person& p = *_person;
    switch (row) {
        case DetailRow::MemberSince:
            return FormatHelper::formatMemberSince(*p.createdAt());
        case DetailRow::DrivingExperience:
            return FormatHelper::formatDriverExperience(*p.driversLicenseReceivedAt());
        case DetailRow::Age:
            return FormatHelper::formatAge(*p.dateOfBirth());
        case DetailRow::MutualFriends:
            return FormatHelper::formatNumMutualFriends(p.numMutualFriends());
        case DetailRow::Gender:
            return base::localized(p.isMale() ? "person_details_text_gender_male"
                                              : "person_details_text_gender_female");
        case DetailRow::Location:
            return p.locationName().value_or("");
        case DetailRow::Vehicle:
            return p.vehicle()->makeAndOrModel().value_or("");
        case DetailRow::Seats:
            return FormatHelper::formatNumSeats(p.vehicle()->numSeats());
        case DetailRow::Phone:
            return p.phoneNumber().value_or("");
        case DetailRow::Email:
            return p.email().value_or("");
    }
    // Reached only if the value is outside the named enumerators.
    return {};
}

std::string PersonViewController::detailIcon(DetailRow row) const {
    switch (row) {
        case DetailRow::MemberSince:
            return "Info_Member.png";
        case DetailRow::DrivingExperience:
            return "Info_DriversLicense.png";
        case DetailRow::Age:
            return "Info_Birthday.png";
        case DetailRow::MutualFriends:
            return "Info_MutualFriends.png";
        case DetailRow::Gender:
            // Uses the same isMale test as the gender text in detailText, so the icon and the text
            // always agree.
            return _person->isMale() ? "Info_GenderMale.png" : "Info_GenderFemale.png";
        case DetailRow::Location:
            return "Info_Location.png";
        case DetailRow::Vehicle:
            return "Info_Vehicle.png";
        case DetailRow::Seats:
            return "Info_NumSeats.png";
        case DetailRow::Phone:
            return "Info_Phone.png";
        case DetailRow::Email:
            return "Info_Mail.png";
    }
    return {};
}

// --- Screen --------------------------------------------------------------------------------------

void PersonViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    namespace A = ui::Autoresizing;
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(ui::Color::whiteColor());
    tableView = std::make_shared<ui::TableView>(screen, ui::TableViewStyle::Plain);
    // The table fills the root view and follows its size.
    tableView->setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight);
    tableView->setBackgroundColor(ui::Color::whiteColor());
    tableView->setRowHeight(44);
    // 20 points for the status bar plus the navigation bar height. The inset starts the content
    // below the bars, and the matching negative offset shows the first row right under them.
    const double top = 20 + ui::NavigationBar::kHeight;
    tableView->setContentInset({top, 0, 0, 0});
    tableView->setContentOffset({0, -top});
    root->addSubview(tableView);

    barButtonClose = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Close.png"));
    barButtonEditProfile = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Edit.png"));
    barButtonCall = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Call.png"));
    // The title is set in viewDidLoad, from the localized text.
    barButtonLogOut = ui::BarButtonItem::withTitle("");
    setView(root);
}

void PersonViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // Shared pointer to this screen, used as the target of buttons and bar items and as the
    // table's data source and delegate.
    const auto self = sharedAs<PersonViewController>();
    // The region is decided once per view load: it fixes the pay button and the mutual-friends
    // row. pay() checks the region again at tap time.
    _showPayButton = isPayAvailableForMyRegion();

    const double width = view()->bounds().width();
    // The description cell comes from a separate view set sized to the current width. It never
    // goes through table reuse: section 0 returns this very instance.
    PersonOffscreenViews offscreen = PersonOffscreenViews::load(width);
    cellDescription = offscreen.cellDescription;
    labelUsername = cellDescription->labelUsername;
    labelDescription = cellDescription->labelDescription;
    viewBlankTableFooter = offscreen.viewBlankTableFooter;
    buttonPrivateMessage = offscreen.buttonPrivateMessage;
    const ui::Rect bounds = view()->bounds();
    // Pinned to the bottom edge. The flexible top margin keeps it there when the view changes
    // size.
    buttonPrivateMessage->setFrame(
        {0, bounds.height() - kPrivateMessageHeight, width, kPrivateMessageHeight});
    buttonPrivateMessage->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                                              ui::Autoresizing::FlexibleTopMargin);
    view()->addSubview(buttonPrivateMessage);
    setTitlesForAllStates(*buttonPrivateMessage, FormatHelper::capitalizeString(
                                                     base::localized("person_details_button_send_message")));
    buttonPrivateMessage->addTarget(self, &PersonViewController::sendPrivateMessage,
                                    ui::ControlEvent::TouchUpInside);

    ViewHelper::addTopBounceAreaColor(StyleHelper::colorGray(), *tableView);
    tableView->setTableFooterView(viewBlankTableFooter);
    tableView->setDataSource(self);
    tableView->setDelegate(self);
    tableView->registerCell(PersonDetailCellTableViewCell::kReuseIdentifier,
                            [] { return std::make_shared<PersonDetailCellTableViewCell>(); });

    _imagePicker = ImagePickerHelper::create(self);

    // The nib sizes are captured before any refreshView zeroes a constraint. The height
    // calculation subtracts these originals, so they must be read here, ahead of viewWillAppear.
    _originalHeightDescriptionCell = static_cast<float>(cellDescription->frame().height());
    _originalHeightDescriptionLabel = static_cast<float>(labelDescription->frame().height());
    _originalConstraintConstantUsername = static_cast<float>(cellDescription->constraintsUsername);
    _originalConstraintConstantDescription = static_cast<float>(cellDescription->constraintsDescription);
    _originalConstraintConstantButtonPrivateMessage = static_cast<float>(kPrivateMessageHeight);

    barButtonClose->setTarget(self, &PersonViewController::close);
    barButtonEditProfile->setTarget(self, &PersonViewController::editProfile);
    barButtonCall->setTarget(self, &PersonViewController::makePhonecall);
    barButtonLogOut->setTitle(base::localized("person_details_button_log_out"));
    barButtonLogOut->setTarget(self, &PersonViewController::logOut);
    setScreenName(kScreenName);
}

void PersonViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Loads only once. didChangeProfileData clears _person to force a new load.
    if (!_person) {
        loadPerson();
    }
    refreshBarButtons();
    refreshView();
}

void PersonViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    // A favourite tap not yet sent goes now.
    if (_hasScheduledFav || _hasScheduledUnfav) {
        // Read before cancelScheduledFavourite, which clears both flags.
        const bool favourite = _hasScheduledFav;
        cancelScheduledFavourite();
        sendFavouriteRequest(favourite);
    }
}

void PersonViewController::close(ui::Object*) {
    dismissViewControllerAnimated(true);
}

void PersonViewController::editProfile(ui::Object*) {
    performSegueWithIdentifier(kShowEditProfile, this);
}

// --- Loading -------------------------------------------------------------------------------------

void PersonViewController::loadPerson() {
    auto api = getApi();
    // A request still held in _requestLoad blocks a second one, so repeated appearances do not
    // stack loads.
    if (!api || _requestLoad) {
        return;
    }
    // A weak reference, so a pending answer does not keep a closed screen alive.
    std::weak_ptr<PersonViewController> weak = sharedAs<PersonViewController>();
    auto answer = [weak](const ApiRequestStatus& status, std::optional<Person> person) {
        auto self = weak.lock();
        if (!self) {
            return false;
        }
        // The handle is detached on every answer, before the status is checked.
        self->_requestLoad.detach();
        if (!status.isOK() || !person) {
            return false;
        }
        self->didLoadPerson(std::move(*person));
        return true;
    };
    if (_isShowingOwnProfile) {
        const std::optional<std::string> key = authKey();
        // The own profile needs an auth key. Without one, nothing is requested and the screen
        // stays empty.
        if (!key) {
            return;
        }
        _requestLoad = api->getUserSelf(*key, answer);
    } else {
        // Other people are loaded with an optional key, so a signed-out user can still ask for
        // public profiles.
        _requestLoad = api->getPerson(authKey(), _pid, answer);
    }
}

void PersonViewController::didLoadPerson(Person person) {
    _person = std::move(person);
    // Baseline for the favourite counter and for rolling it back when a favourite request fails.
    _originalNumFavourited = _person->numFavourited();
    _originalIsFavourited = _person->isFavourited();
    // A public profile seen without a session: the contact details are
    // replaced by texts that say why they are hidden.
    if (!needsToLogInToShowProfile() && !SessionStorage::hasSession()) {
        if (_person->email()) {
            // The email is replaced by a text built from the username, which falls back to an
            // empty string.
            _person->setEmail(FormatHelper::getFakeSensuredEmailAddress(_person->username().value_or("")));
        }
        if (_person->phoneNumber()) {
            _person->setPhoneNumber(FormatHelper::getFakeSensuredPhoneNumber());
        }
    }
    // Uses the username as the title, even when a real name exists.
    setTitle(_person->username().value_or(""));
    refreshBarButtons();
    refreshView();
}

// --- Bar and view --------------------------------------------------------------------------------

bool PersonViewController::isAtRootOfModalStack() {
    // True only when this screen is the only screen of a navigation controller that was itself
    // presented.
    auto nav = navigationController();
    return nav && nav->viewControllers().size() == 1 && nav->presentingViewController() != nullptr;
}

void PersonViewController::refreshBarButtons() {
    ui::NavigationItem& item = navigationItem();
    const bool atRoot = isAtRootOfModalStack();
    // The own profile at the modal root gets close and edit on the left and log out on the right.
    // It returns early, so the call button is never shown here.
    if (_isShowingOwnProfile && atRoot) {
        item.setLeftBarButtonItems({barButtonClose, barButtonEditProfile});
        item.setRightBarButtonItems({barButtonLogOut});
        return;
    }
    // Away from the modal root, the left bar items are left as they are.
    if (atRoot) {
        item.setLeftBarButtonItems({barButtonClose});
    }
    if (shouldShowCallButton()) {
        item.setRightBarButtonItems({barButtonCall});
    } else {
        item.setRightBarButtonItems({});
    }
}

void PersonViewController::loadHeader(bool driver) {
    // 1 means the driver header and 2 the passenger header. The header is rebuilt only when the
    // kind changes, for example from 2 to 1 when a reloaded passenger has become a driver.
    const int wanted = driver ? 1 : 2;
    if (_whichHeaderIsLoaded == wanted) {
        return;
    }
    const auto self = sharedAs<PersonViewController>();
    // Every outlet below is copied from the new header, so the rest of the controller always works
    // on the views currently shown.
    viewTableHeader = PersonHeaderView::make(tableView->bounds().width(), driver);
    _whichHeaderIsLoaded = wanted;
    imageViewLarge = viewTableHeader->imageViewLarge;
    imageViewSmall = viewTableHeader->imageViewSmall;
    progressLarge = viewTableHeader->progressLarge;
    progressSmall = viewTableHeader->progressSmall;
    labelName = viewTableHeader->labelName;
    imageViewFavourited = viewTableHeader->imageViewFavourited;
    labelNumFavourited = viewTableHeader->labelNumFavourited;
    viewMutualFriendsBox = viewTableHeader->viewMutualFriendsBox;
    imageViewMutualFriends = viewTableHeader->imageViewMutualFriends;
    labelNumMutualFriends = viewTableHeader->labelNumMutualFriends;
    labelMutualFriends = viewTableHeader->labelMutualFriends;
    buttonPay = viewTableHeader->buttonPay;
    buttonFavourite = viewTableHeader->buttonFavourite;
    buttonGiveRating = viewTableHeader->buttonGiveRating;
    viewTableHeader->buttonLarge->addTarget(self, &PersonViewController::didClickLargePhoto,
                                            ui::ControlEvent::TouchUpInside);
    // Only the small photo button and the pay button may be missing from a header; the other
    // buttons are used without checks.
    if (viewTableHeader->buttonSmall) {
        viewTableHeader->buttonSmall->addTarget(self, &PersonViewController::didClickSmallPhoto,
                                                ui::ControlEvent::TouchUpInside);
    }
    buttonFavourite->addTarget(self, &PersonViewController::favouriteOrUnfavouriteUser,
                               ui::ControlEvent::TouchUpInside);
    if (buttonPay) {
        buttonPay->addTarget(self, &PersonViewController::pay, ui::ControlEvent::TouchUpInside);
    }
    buttonGiveRating->addTarget(self, &PersonViewController::giveRating, ui::ControlEvent::TouchUpInside);
    setTitlesForAllStates(*buttonGiveRating, base::localized("person_details_button_give_rating"));
}

void PersonViewController::refreshView() {
    // Load and upload answers may call this before the view exists. viewWillAppear refreshes once
    // it does.
    if (!isViewLoaded()) {
        return;
    }
    const bool loaded = _person.has_value();
    // The table and the message button stay hidden until a person is loaded.
    tableView->setHidden(!loaded);
    buttonPrivateMessage->setHidden(!loaded);
    if (loaded) {
        const Person& p = *_person;
        loadHeader(p.isDriver());
        if (p.isDriver()) {
            // Drivers other than self get the pay button when the region allows it, and the
            // mutual-friends box is hidden in its place. buttonPay is used without a check here,
            // so driver headers must provide it.
            const bool pay = _showPayButton && !isShowingSelf();
            buttonPay->setHidden(!pay);
            viewMutualFriendsBox->setHidden(pay);
        } else {
            // Passengers always show the mutual-friends box.
            viewMutualFriendsBox->setHidden(false);
        }
        labelMutualFriends->setText(base::localized("person_details_text_mutual_friends"));
        if (buttonPay) {
            setTitlesForAllStates(*buttonPay, FormatHelper::capitalizeString(
                                                  base::localized("person_details_button_tip_driver")));
        }
        // Rating someone is for signed-in users looking at someone else.
        buttonGiveRating->setHidden(isShowingSelf() || !SessionStorage::hasSession() ||
                                    needsToLogInToShowProfile());
        tableView->setTableHeaderView(viewTableHeader);
        viewTableHeader->layoutIfNeeded();

        labelName->setText(FormatHelper::capitalizeString(p.realNameOrUsername().value_or("")));
        labelUsername->setText(p.username().value_or(""));
        // An empty username collapses its gap by zeroing the constraint.
        // tableViewHeightForRowAtIndexPath subtracts the same original constant.
        cellDescription->constraintsUsername =
            labelUsername->text().empty() ? 0 : _originalConstraintConstantUsername;

        std::string description;
        // A hidden profile always shows the explanation text, so its gap always keeps the original
        // size.
        if (needsToLogInToShowProfile()) {
            description = base::localized("person_details_text_description_profile_hidden");
            cellDescription->constraintsDescription = _originalConstraintConstantDescription;
        } else {
            description = p.availabilityStatusTextAndOrDescription().value_or("");
            cellDescription->constraintsDescription =
                description.empty() ? 0 : _originalConstraintConstantDescription;
        }
        StyleHelper::setText(description, kDescriptionLineSpacing, *labelDescription,
                             ui::TextAlignment::Center);

        const bool showMessage = shouldShowPrivateMessageButton();
        buttonPrivateMessage->setHidden(!showMessage);
        // The bottom inset equals the button height while the button shows and is zero otherwise,
        // so the last detail row can scroll clear of it.
        const double messageHeight = showMessage ? _originalConstraintConstantButtonPrivateMessage : 0;
        tableView->setContentInset({tableView->contentInset().top, 0, messageHeight, 0});

        // Pictures: a new upload's picture stays until its address comes.
        ImageService::loadResizedImage(p.profilePictureUrl(), p.isDriver() ? imageViewSmall : imageViewLarge);
        if (p.isDriver()) {
            if (p.vehicle() && p.vehicle()->vehiclePictureUrl()) {
                ImageService::loadResizedImage(p.vehicle()->vehiclePictureUrl(), imageViewLarge);
            } else {
                // Stops any load still running into the large view before the bundled placeholder
                // is set.
                ImageViewLoader::cancelImageLoad(*imageViewLarge);
                imageViewLarge->setImage(ui::Image::named("Vomocab.png"));
            }
        }
        labelNumMutualFriends->setText(std::to_string(p.numMutualFriends()));
        refreshFavouriteIcon();
    }
    // The description cell is resized to the table width and laid out now, so the height
    // calculation measures the labels with their current text. This runs even before a person is
    // loaded.
    cellDescription->setFrame({0, 0, tableView->bounds().width(), cellDescription->frame().height()});
    cellDescription->setNeedsLayout();
    cellDescription->layoutIfNeeded();
    tableView->reloadData();
}

void PersonViewController::refreshFavouriteIcon() {
    // Does nothing until a person is loaded and a header supplies the icon view.
    if (!_person || !imageViewFavourited) {
        return;
    }
    const bool fav = _person->isFavourited();
    // Four icons: driver or passenger, each with a favourited and an unfavourited form.
    const char* icon = _person->isDriver()
                           ? (fav ? "Favourited_yes.png" : "Favourited_no.png")
                           : (fav ? "Favourited_Passenger_yes.png" : "Favourited_Passenger_no.png");
    imageViewFavourited->setImage(ui::Image::named(icon));
    // The button over the counter shows the icon (and takes the taps).
    buttonFavourite->setImage(ui::Image::named(icon), ui::ControlState::Normal);
    labelNumFavourited->setText(std::to_string(_person->numFavourited()));
}

// --- Table ---------------------------------------------------------------------------------------

int PersonViewController::numberOfSectionsInTableView(ui::TableView&) {
    // The table is empty until a person is loaded.
    return _person ? 2 : 0;
}

int PersonViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
    if (!_person) {
        return 0;
    }
    if (section == 0) {
        return 1;
    }
    return static_cast<int>(definedRows().size());
}

std::shared_ptr<ui::TableViewCell> PersonViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    if (indexPath.section == 0) {
        // Section 0 always returns the one description cell.
        return cellDescription;
    }
    auto cell = std::dynamic_pointer_cast<PersonDetailCellTableViewCell>(
        table.dequeueReusableCellWithIdentifier(PersonDetailCellTableViewCell::kReuseIdentifier));
    // Falls back to a new cell if the dequeued cell is missing or of another type.
    if (!cell) {
        cell = std::make_shared<PersonDetailCellTableViewCell>();
    }
    const std::vector<DetailRow> rows = definedRows();
    // An index outside the current row list leaves the cell as it was dequeued.
    if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < rows.size()) {
        const DetailRow row = rows[static_cast<std::size_t>(indexPath.row)];
        cell->imageViewLeft->setImage(ui::Image::named(detailIcon(row)));
        cell->labelRight->setText(detailText(row));
    }
    return cell;
}

std::optional<double> PersonViewController::tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& indexPath) {
    if (indexPath.section != 0) {
        return table.rowHeight();
    }
    // Starts from the cell's nib height, removes any collapsed gap, and swaps the label's nib
    // height for the height its text needs. For example, a cell of 120 with a label of 20, an
    // empty username with a gap of 10, and text fitting 43.2 gives ceil(110 - 20) + ceil(43.2) =
    // 90 + 44 = 134.
    float h = _originalHeightDescriptionCell;
    if (labelUsername->text().empty()) {
        h -= _originalConstraintConstantUsername;
    }
    if (labelDescription->text().empty()) {
        h -= _originalConstraintConstantDescription;
    }
    const float text =
        labelDescription->text().empty()
            ? 0.0F
            : static_cast<float>(ViewHelper::calculateRectToFitTextFor(*labelDescription).height());
    return std::ceil(h - _originalHeightDescriptionLabel) + std::ceil(text);
}

// --- Favourites ----------------------------------------------------------------------------------

void PersonViewController::favouriteOrUnfavouriteUser(ui::Object*) {
    // Ignored before loading, without a session, or on one's own profile.
    if (!_person || !SessionStorage::hasSession() || isShowingSelf()) {
        return;
    }
    const bool favourited = !_person->isFavourited();
    _person->setIsFavourited(favourited);
    // The count is always derived from the values of the last load, not from the current count.
    // For an original of 7, not favourited, taps give 8, then 7, then 8, never 9.
    int delta = 0;
    if (favourited && !_originalIsFavourited) {
        delta = 1;
    } else if (!favourited && _originalIsFavourited) {
        delta = -1;
    }
    _person->setNumFavourited(_originalNumFavourited + delta);
    refreshFavouriteIcon();
    // Any earlier pending send is cancelled, so rapid taps send only the final state.
    cancelScheduledFavourite();
    (favourited ? _hasScheduledFav : _hasScheduledUnfav) = true;
    std::weak_ptr<PersonViewController> weak = sharedAs<PersonViewController>();
    _scheduledFavourite =
        platform::mainLoop().postDelayed(base::Seconds(kFavouriteDelaySeconds), [weak, favourited] {
            if (auto self = weak.lock()) {
                self->_hasScheduledFav = false;
                self->_hasScheduledUnfav = false;
                self->sendFavouriteRequest(favourited);
            }
        });
    // The delegate hears about the change right away, before anything is sent.
    if (auto delegate = _delegate.lock()) {
        if (favourited) {
            delegate->didFavouriteUser(*_person);
        } else {
            delegate->didUnfavouriteUser(*_person);
        }
    }
    showPostFavouriteMessage(favourited);
}

void PersonViewController::cancelScheduledFavourite() {
    _hasScheduledFav = false;
    _hasScheduledUnfav = false;
    _scheduledFavourite.cancel();
}

void PersonViewController::sendFavouriteRequest(bool favourite) {
    auto api = getApi();
    const std::optional<std::string> key = authKey();
    // Nothing is sent without an API, an auth key or a loaded person.
    if (!api || !key || !_person) {
        return;
    }
    TrackerHelper::trackEvent(TrackerEventCategory::CoreFunctionality,
                              favourite ? "Favourite user" : "Unfavourite user");
    std::weak_ptr<PersonViewController> weak = sharedAs<PersonViewController>();
    auto answer = [weak](const ApiRequestStatus& status) {
        auto self = weak.lock();
        // On failure, the person goes back to the values from the last load and the icon and
        // counter are redrawn.
        if (self && !status.isOK() && self->_person) {
            self->_person->setIsFavourited(self->_originalIsFavourited);
            self->_person->setNumFavourited(self->_originalNumFavourited);
            self->refreshFavouriteIcon();
        }
        return false;
    };
    // Prefers the loaded person's own pid and falls back to the pid given through setPid.
    const std::string pid = _person->pid().value_or(_pid);
    if (favourite) {
        // Sent also when the screen goes away right after.
        api->addUserToFavourites(*key, pid, answer).detach();
    } else {
        api->removeUserFromFavourites(*key, pid, answer).detach();
    }
}

void PersonViewController::showPostFavouriteMessage(bool favourited) {
    // The label is centred on the header, so nothing is shown without one.
    if (!viewTableHeader) {
        return;
    }
    // Only one message at a time: a previous label that is still animating is removed.
    if (auto old = _postFavouriteLabel.lock()) {
        old->removeFromSuperview();
    }
    auto label = std::make_shared<ui::Label>();
    label->setText(FormatHelper::capitalizeString(base::localized(
        favourited ? "person_details_post_fav_message" : "person_details_post_unfav_message")));
    label->setTextColor(StyleHelper::colorVomo());
    label->setFont(StyleHelper::fontDuur());
    label->setBackgroundColor(ui::Color::clear());
    label->setOpaque(false);
    label->sizeToFit();
    // The header's bounds are converted to root-view coordinates, because the label is added to
    // the root view.
    const ui::Rect header = viewTableHeader->convertRectToView(viewTableHeader->bounds(), view().get());
    label->setCenter({header.midX(), header.midY()});
    view()->addSubview(label);
    _postFavouriteLabel = label;
    // The width is at least 1, so the division below never divides by zero.
    const double labelWidth = std::max(1.0, label->bounds().width());
    // Scale factor that makes the label span the view width minus 40. For example, a view of 320
    // and a label of 70 give (320 - 40) / 70 = 4.
    const float grow =
        (static_cast<float>(view()->bounds().width()) - 40.0F) / static_cast<float>(labelWidth);
    // The label starts at 1% size, grows, then fades, and is finally removed. The weak reference
    // lets a label already replaced by a newer message be skipped.
    label->setTransform(ui::AffineTransform::scale(0.01, 0.01));
    std::weak_ptr<ui::Label> weakLabel = label;
    ui::View::animate(
        kPostFavGrowSeconds, [label, grow] { label->setTransform(ui::AffineTransform::scale(grow, grow)); },
        [weakLabel](bool) {
            auto shown = weakLabel.lock();
            if (!shown) {
                return;
            }
            ui::View::animate(
                kPostFavFadeSeconds, [shown] { shown->setAlpha(0); },
                [weakLabel](bool) {
                    if (auto gone = weakLabel.lock()) {
                        gone->removeFromSuperview();
                    }
                });
        });
}

// --- Sign-out ------------------------------------------------------------------------------------

void PersonViewController::logOut(ui::Object*) {
    // Asks for confirmation. actionSheetClickedButtonAtIndex acts only on index 0.
    auto sheet = ui::ActionSheet::make(base::localized("person_details_action_log_out_title"),
                                       sharedAs<PersonViewController>(),
                                       base::localized("person_details_action_log_out_button_no"),
                                       base::localized("person_details_action_log_out_button_yes"));
    sheet->showInView(view());
}

void PersonViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) {
    if (index != 0) {
        return;
    }
    // Order of steps: the app handles the sign-out, then the delegate is told, the event is
    // tracked, and the presenting screen dismisses everything.
    if (AppDelegate* app = AppDelegate::current()) {
        app->handleLogOut();
    }
    if (auto delegate = _delegate.lock()) {
        delegate->didLogOut();
    }
    TrackerHelper::trackEvent(TrackerEventCategory::Login, "Log out");
    // This screen may be presented directly or inside a navigation controller. The precondition
    // requires one of the two to have a presenter.
    auto presenting = presentingViewController();
    if (!presenting) {
        if (auto nav = navigationController()) {
            presenting = nav->presentingViewController();
        }
    }
    precondition(presenting != nullptr, "self.presentingViewController != nil");
    presenting->dismissViewControllerAnimated(true);
}

// --- Pictures ------------------------------------------------------------------------------------

void PersonViewController::didClickLargePhoto(ui::Object*) {
    if (!_person) {
        return;
    }
    // In the driver header the large image is the vehicle; in the passenger header it is the
    // profile photo.
    if (_person->isDriver()) {
        didClickVehiclePhoto(imageViewLarge);
    } else {
        didClickProfilePhoto(imageViewLarge);
    }
}

void PersonViewController::didClickSmallPhoto(ui::Object*) {
    // Only the driver header has a small photo, which is the profile photo.
    if (_person && _person->isDriver()) {
        didClickProfilePhoto(imageViewSmall);
    }
}

void PersonViewController::didClickProfilePhoto(const std::shared_ptr<ui::ImageView>& view) {
    // On one's own profile a tap changes the photo. 0 routes the picked image to the profile
    // upload.
    if (isShowingSelf()) {
        _whichImageIsPicked = 0;
        TrackerHelper::trackEvent(TrackerEventCategory::BuildProfile, "Change profile photo",
                                  std::string("Profile"));
        _imagePicker->setUseFrontCamera(true);
        _imagePicker->setTitle(base::localized("person_details_action_change_profile_photo_title"));
        _imagePicker->selectImage();
        return;
    }
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Show fullscreen photo", std::string("Profile"));
    if (_person && _person->profilePictureUrl()) {
        showFullscreenImage(*_person->profilePictureUrl(), view);
    }
}

void PersonViewController::didClickVehiclePhoto(const std::shared_ptr<ui::ImageView>& view) {
    if (isShowingSelf()) {
        if (_person && _person->vehicle()) {
            // 1 routes the picked image to the vehicle upload.
            _whichImageIsPicked = 1;
            TrackerHelper::trackEvent(TrackerEventCategory::BuildProfile, "Change vehicle photo",
                                      std::string("Profile"));
            _imagePicker->setUseFrontCamera(false);
            _imagePicker->setTitle(base::localized("person_details_action_change_vehicle_photo_title"));
            _imagePicker->selectImage();
        } else {
            // Without a vehicle, edit profile opens and is asked to jump to the vehicle editor.
            // prepareForSegue passes this flag on and clears it.
            _gotoEditVehicle = true;
            performSegueWithIdentifier(kShowEditProfile, this);
        }
        return;
    }
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Show fullscreen photo", std::string("Vehicle"));
    if (_person && _person->vehicle() && _person->vehicle()->vehiclePictureUrl()) {
        showFullscreenImage(*_person->vehicle()->vehiclePictureUrl(), view);
    }
}

void PersonViewController::showFullscreenImage(const std::string& url,
                                               const std::shared_ptr<ui::ImageView>& clickedView) {
    if (!clickedView) {
        return;
    }
    const ui::Rect b = clickedView->bounds();
    // A zero width would divide by zero in the height below.
    if (b.width() <= 0) {
        return;
    }
    // The height keeps the tapped view's aspect ratio. A 300 by 200 view gives trunc(512 * 200 /
    // 300) = 341.
    const auto height =
        static_cast<std::int32_t>(std::trunc(static_cast<float>(kFullscreenWidth) *
                                             static_cast<float>(b.height()) / static_cast<float>(b.width())));
    const std::string address =
        ImageService::buildResizedPath(url, static_cast<std::int32_t>(kFullscreenWidth), height);
    // The viewer dims the background fully.
    _imageViewer = ui::ImageViewerController::show(*this, clickedView->image(), *clickedView, 1.0);
    // The tapped view's image is handed over as well, along with the address of the larger
    // version.
    ImageViewLoader::setImage(_imageViewer->imageView(), address, clickedView->image());
}

void PersonViewController::didSelectImage(const ui::Image& image) {
    // Encoding a full-size photo takes a while: off the main loop, with the
    // data handed back to it.
    std::weak_ptr<PersonViewController> weak = sharedAs<PersonViewController>();
    // Captured now, because a later tap can change _whichImageIsPicked before the background work
    // ends.
    const int which = _whichImageIsPicked;
    platform::services().imageCodec->runInBackground([weak, image, which] {
        std::optional<std::string> data = ImagePickerHelper::getDataFromImage(image);
        // The result goes back to the main loop, where the screen may already be gone.
        platform::mainLoop().post([weak, which, data = std::move(data)]() mutable {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // An image that gives no data shows an alert, and nothing is uploaded.
            if (!data) {
                ui::AlertView::make(base::localized("edit_profile_alert_picture_unreadable_title"),
                                    std::nullopt, {}, base::localized("generic_alert_button_close"))
                    ->show();
                return;
            }
            if (which == 1) {
                self->uploadVehiclePicture(std::move(*data));
            } else {
                self->uploadProfilePicture(std::move(*data));
            }
        });
    });
}

void PersonViewController::uploadVehiclePicture(std::string data) {
    auto api = getApi();
    const std::optional<std::string> key = authKey();
    if (!api || !key) {
        return;
    }
    // The bar is reset and shown, and any earlier vehicle upload is cancelled, so only one runs at
    // a time.
    progressLarge->setProgress(0);
    progressLarge->setHidden(false);
    _requestUploadVehicleImage.cancel();
    std::weak_ptr<PersonViewController> weak = sharedAs<PersonViewController>();
    _requestUploadVehicleImage = api->updateVehiclePicture(
        *key, std::move(data),
        [weak](float progress) {
            if (auto self = weak.lock()) {
                self->progressLarge->setProgress(progress);
            }
        },
        [weak](const ApiRequestStatus& status, std::optional<std::string> url) {
            auto self = weak.lock();
            if (!self) {
                return false;
            }
            self->_requestUploadVehicleImage.detach();
            if (status.isOK() && url) {
                if (std::optional<Person> me = SessionStorage::getPerson(); me && me->vehicle()) {
                    // Only the copy in memory: the stored person is not written back.
                    Vehicle vehicle = *me->vehicle();
                    vehicle.setVehiclePictureUrl(*url);
                    me->setVehicle(vehicle);
                }
                if (self->_person && self->_person->vehicle()) {
                    Vehicle vehicle = *self->_person->vehicle();
                    vehicle.setVehiclePictureUrl(*url);
                    self->_person->setVehicle(vehicle);
                }
                self->refreshView();
            }
            // The bar is hidden after success and after failure alike.
            self->progressLarge->setHidden(true);
            return false;
        });
}

void PersonViewController::uploadProfilePicture(std::string data) {
    auto api = getApi();
    const std::optional<std::string> key = authKey();
    if (!api || !key || !_person) {
        return;
    }
    // The delegate is told before the upload starts, whatever the upload's outcome.
    if (auto delegate = _delegate.lock()) {
        delegate->didChangeProfileImage();
    }
    // The profile photo sits in the small view of the driver header and in the large view of the
    // passenger header.
    auto bar = _person->isDriver() ? progressSmall : progressLarge;
    bar->setProgress(0);
    bar->setHidden(false);
    _requestUploadProfileImage.cancel();
    std::weak_ptr<PersonViewController> weak = sharedAs<PersonViewController>();
    // The bar that was shown is held weakly, so it is updated and hidden even if refreshView swaps
    // headers during the upload.
    std::weak_ptr<ui::ProgressView> weakBar = bar;
    _requestUploadProfileImage = api->updateProfilePicture(
        *key, std::move(data),
        [weakBar](float progress) {
            if (auto shown = weakBar.lock()) {
                shown->setProgress(progress);
            }
        },
        [weak, weakBar](const ApiRequestStatus& status, std::optional<std::string> url) {
            auto self = weak.lock();
            if (!self) {
                return false;
            }
            self->_requestUploadProfileImage.detach();
            if (status.isOK() && url) {
                if (std::optional<Person> me = SessionStorage::getPerson()) {
                    me->setProfilePictureUrl(*url);
                    // The new address is written back to session storage here, unlike the vehicle
                    // picture.
                    SessionStorage::setPerson(me);
                }
                if (self->_person) {
                    self->_person->setProfilePictureUrl(*url);
                }
                self->refreshView();
            }
            if (auto shown = weakBar.lock()) {
                shown->setHidden(true);
            }
            return false;
        });
}

// --- Calling, chat, pay, rating --------------------------------------------------------------------

void PersonViewController::showAlert(const std::string& titleKey, const std::string& buttonKey) {
    ui::AlertView::make(base::localized(titleKey), std::nullopt, {}, base::localized(buttonKey))->show();
}

void PersonViewController::makePhonecall(ui::Object*) {
    if (!_person || !_person->phoneNumber()) {
        return;
    }
    // Signed out: the attempt is tracked and an alert is shown instead of calling.
    if (!SessionStorage::hasSession()) {
        TrackerHelper::trackEvent(TrackerEventCategory::Communication, "Try call");
        showAlert("person_details_alert_needs_to_log_in_title",
                  "person_details_alert_needs_to_log_in_button_close");
        return;
    }
    TrackerHelper::trackEvent(TrackerEventCategory::Communication, "Call");
    // Opens a tel: address built from the number after FormatHelper cleans it up.
    ui::Application::shared().openURL("tel:" + FormatHelper::cleanUpPhoneNumber(*_person->phoneNumber()));
}

void PersonViewController::pay(ui::Object*) {
    // The region is checked again at tap time, so the override and locale apply now and not only
    // at view load.
    if (!isPayAvailableForMyRegion()) {
        showAlert("person_details_alert_pay_not_available_title",
                  "person_details_alert_pay_not_available_button_close");
    } else if (SessionStorage::hasSession()) {
        performSegueWithIdentifier(kShowPay, this);
    } else {
        showAlert("person_details_alert_needs_to_log_in_to_pay_title",
                  "person_details_alert_needs_to_log_in_to_pay_button_close");
    }
}

void PersonViewController::payAndFakeFirstTime(ui::Object*) {
    performSegueWithIdentifier(kShowPayAndFakeFirstTime, this);
}

void PersonViewController::giveRating(ui::Object*) {
    performSegueWithIdentifier(kShowGiveRating, this);
}

void PersonViewController::sendPrivateMessage(ui::Object*) {
    triggerSegue(kShowChat, this);
}

bool PersonViewController::shouldPerformSegueWithIdentifier(const std::string& identifier, ui::Object*) {
    if (identifier == kShowChat && !SessionStorage::hasSession()) {
        std::weak_ptr<PersonViewController> weak = sharedAs<PersonViewController>();
        // Without a session the chat segue is blocked. The alert is posted with zero delay, so it
        // shows after the current event has been handled, and _pendingAlert holds its handle.
        _pendingAlert = platform::mainLoop().postDelayed(base::Seconds(0), [weak] {
            if (auto self = weak.lock()) {
                self->showAlert("person_details_alert_needs_to_log_in_title",
                                "person_details_alert_needs_to_log_in_button_close");
            }
        });
        return false;
    }
    return true;
}

void PersonViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    const std::string& identifier = segue.identifier();
    // The inputs are cast on the first screen, so destinations wrapped in a navigation controller
    // work too.
    auto destination = firstScreenOf(segue.destinationViewController());
    if (identifier == kShowChat) {
        if (auto* chat = dynamic_cast<ChatViewControllerInputs*>(destination.get())) {
            // The chat gets _pid, which for the own profile is the stored person's pid.
            chat->setUserPid(_pid);
        }
        if (destination && _person) {
            destination->setTitle(_person->realNameOrUsername().value_or(""));
        }
    } else if (identifier == kShowPay) {
        if (_person) {
            // The payment info is built from the loaded person, with the currency from PayHelper.
            auto info = std::make_shared<PaymentInfo>(*_person);
            info->setCurrency(PayHelper::getCurrency());
            payments::handOn(segue, info);
        }
    } else if (identifier == kShowEditProfile) {
        if (auto* editor = dynamic_cast<EditProfileViewControllerInputs*>(destination.get())) {
            editor->setDelegate(sharedAs<PersonViewController>());
            if (_gotoEditVehicle) {
                editor->setGotoVehicleAtStartup(true);
            }
        }
        // Cleared on every edit-profile segue, so a later tap on the edit button opens the editor
        // normally.
        _gotoEditVehicle = false;
    }
}

void PersonViewController::didChangeProfileData() {
    // Valid for the own profile only. Dropping the person makes refreshView hide the table, then
    // loadPerson fetches fresh data unless a load is already held.
    precondition(_isShowingOwnProfile, "_isShowingOwnProfile");
    _person.reset();
    refreshView();
    loadPerson();
}

}  // namespace ridenear::app
