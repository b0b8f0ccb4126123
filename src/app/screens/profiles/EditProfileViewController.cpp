/*
 * Runs the screen where a signed-in user edits their profile and vehicle. It fetches both, shows
 * them as a five-section table and keeps every edit in a shared UserProfile until Done saves it
 * through a chain of API calls. The table, header and footer appear only once _profile is set and
 * _hasRetrievedVehicle is true. Rows have a fixed logical number per section, and logicalRows
 * hides the inline picker rows unless _openPicker names them, so each table callback first turns a
 * table row into a logical one and switches on section*10+row. Saving runs saveVehicleStep,
 * uploadProfileImageStep, uploadVehicleImageStep and saveProfileStep in that order, skipping steps
 * with nothing to send and stopping at the first failure.
 */
#include "app/screens/profiles/EditProfileViewController.h"

#include <algorithm>
#include <cmath>

#include "app/api/v1/ApiRequest.h"
#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/ImageService.h"
#include "app/helpers/ResizeCategory.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/screens/driver/DriverLinkedScreens.h"
#include "app/screens/nearby/Precondition.h"
#include "app/session/SessionStorage.h"
#include "base/Localization.h"
#include "platform/Services.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

namespace {

// The picture spans 12 to 108 and the button below it spans 112 to 140, which leaves 10 points of
// the 150 below the button.
constexpr double kHeaderHeight = 150;
constexpr double kPictureSize = 96;
// A phone number may hold only these characters; any other character makes isPhoneAcceptable
// false.
constexpr const char* kPhoneCharacters = "0123456789+-() ";

// Counts UTF-8 code points by skipping continuation bytes (those of the form 10xxxxxx), so a
// two-byte letter such as C3 A9 counts as 1. The description limit is therefore measured in
// characters, not bytes.
std::size_t characterCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

// Lowercases byte by byte with std::tolower; the visibility picker uses it to match the stored
// value whatever its case.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// An empty string becomes nullopt, so a cleared optional field is stored as absent rather than as
// "".
std::optional<std::string> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Red marks a row whose check fails; every other label is black.
ui::Color labelColor(bool red) {
    return red ? StyleHelper::colorRed() : ui::Color::black();
}

}  // namespace

EditProfileViewController::EditProfileViewController()
    : BaseTableViewController(ui::TableViewStyle::Grouped) {}
// _phoneBarItem is held by a unique_ptr, while the bar holds only its raw pointer. Members are
// destroyed after this body runs, so the bar's items are emptied first.
EditProfileViewController::~EditProfileViewController() {
    // The keyboard's bar may outlive the screen: it lets go of the item first.
    if (auto bar = std::dynamic_pointer_cast<ui::NavigationBar>(phoneInputAccessoryView)) {
        bar->setItems({});
    }
}

// --- Checks --------------------------------------------------------------------------------------

bool EditProfileViewController::isUsernameAcceptable() const {
    // The username must be present and non-empty; its characters are not checked.
    return _profile && _profile->username() && !_profile->username()->empty();
}

bool EditProfileViewController::isEmailAcceptable() const {
    // Requires a non-empty email with an '@' somewhere in it, so "a@" passes and "ab" fails.
    return _profile && _profile->email() && !_profile->email()->empty() &&
           _profile->email()->find('@') != std::string::npos;
}

// An absent phone number passes, and because textFieldDidChange stores an empty field as nullopt,
// a cleared field passes too. Otherwise every character must come from kPhoneCharacters: "+49 (30)
// 12" passes, "12a" fails.
bool EditProfileViewController::isPhoneAcceptable() const {
    return !_profile || !_profile->phoneNumber() ||
           _profile->phoneNumber()->find_first_not_of(kPhoneCharacters) == std::string::npos;
}

bool EditProfileViewController::isBirthdayAcceptable() const {
    // An absent birthday passes. A set one must not be later than the main loop's current time.
    return !_profile || !_profile->dateOfBirth() || *_profile->dateOfBirth() <= platform::mainLoop().now();
}

// An absent description passes; a set one may hold at most kMaxDescriptionLength characters as
// counted by characterCount.
bool EditProfileViewController::isDescriptionAcceptable() const {
    return !_profile || !_profile->description() ||
           characterCount(*_profile->description()) <= kMaxDescriptionLength;
}

// Done needs these fields together with the phone, birthday and description checks in
// refreshDoneButton. Without a loaded profile this is false, so Done stays off.
bool EditProfileViewController::hasMandatoryFields() const {
    return _profile && _profile->hasLocation() && isUsernameAcceptable() && isEmailAcceptable() &&
           _profile->gender() && _profile->visibility();
}

std::vector<std::string> EditProfileViewController::problems() const {
    std::vector<std::string> out;
    // Before the profile loads there is nothing to report, so the footer stays empty.
    if (!_profile) {
        return out;
    }
    if (!isUsernameAcceptable()) {
        out.push_back(base::localized("edit_profile_text_username_missing"));
    }
    if (!_profile->hasLocation()) {
        out.push_back(base::localized("edit_profile_text_location_missing"));
    }
    if (!isDescriptionAcceptable()) {
        // The limit is put into the localized text through its placeholder, so the message states
        // the number of characters allowed.
        out.push_back(base::fillPlaceholders(base::localized("edit_profile_text_description_too_long"),
                                             {std::to_string(kMaxDescriptionLength)}));
    }
    if (!isPhoneAcceptable()) {
        out.push_back(base::localized("edit_profile_text_phone_invalid"));
    }
    if (!isEmailAcceptable()) {
        out.push_back(base::localized("edit_profile_text_email_invalid"));
    }
    if (!_profile->gender()) {
        out.push_back(base::localized("edit_profile_text_gender_missing"));
    }
    if (!isBirthdayAcceptable()) {
        out.push_back(base::localized("edit_profile_text_birthday_in_future"));
    }
    return out;
}

// --- Rows ----------------------------------------------------------------------------------------

bool EditProfileViewController::isPickerOpen() const {
    // Because togglePicker keeps at most one picker open, a single enum value describes the whole
    // state.
    return _openPicker != Picker::None;
}

// Only the four inline picker rows can be hidden, and each shows only while _openPicker names it.
// Every other logical row is always shown.
bool EditProfileViewController::isPickerShowing(int section, int logicalRow) const {
    if (section == 2 && logicalRow == 2) {
        return _openPicker == Picker::Licence;
    }
    if (section == 3 && logicalRow == 3) {
        return _openPicker == Picker::Gender;
    }
    if (section == 3 && logicalRow == 5) {
        return _openPicker == Picker::Birthday;
    }
    if (section == 4 && logicalRow == 1) {
        return _openPicker == Picker::Visibility;
    }
    return true;
}

std::vector<int> EditProfileViewController::logicalRows(int section) const {
    // Full logical row counts per section, picker rows included. Section 3's six rows are phone,
    // email, gender, gender picker, birthday and birthday picker.
    static const int kCounts[] = {4, 1, 4, 6, 4};
    std::vector<int> rows;
    if (section < 0 || section > 4) {
        return rows;
    }
    // A non-driver sees only the driver switch. The licence date, its picker and the vehicle row
    // all disappear.
    if (section == 2 && !(_profile && _profile->isDriver())) {
        return {0};
    }
    // With no picker open, section 3 yields {0,1,2,4}. With the birthday picker open it yields
    // {0,1,2,4,5}, so the table shows five rows.
    for (int row = 0; row < kCounts[section]; ++row) {
        if (isPickerShowing(section, row)) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Turns a table row into a logical row. Out of range gives -1, which matches no case in the
// switches and falls to their defaults.
int EditProfileViewController::translateRow(int row, int section) const {
    const auto rows = logicalRows(section);
    return row >= 0 && static_cast<std::size_t>(row) < rows.size() ? rows[static_cast<std::size_t>(row)] : -1;
}

// Inverse of translateRow. A hidden row gives nullopt. With the birthday picker open, logical row
// 5 of section 3 sits at table row 4.
std::optional<ui::IndexPath> EditProfileViewController::actualIndexPath(int section, int logicalRow) const {
    const auto rows = logicalRows(section);
    auto it = std::find(rows.begin(), rows.end(), logicalRow);
    if (it == rows.end()) {
        return std::nullopt;
    }
    return ui::IndexPath{section, static_cast<int>(it - rows.begin())};
}

// The row is scrolled to the middle without animation and the table is laid out before the cell is
// requested, so that a cell exists at that index path. A hidden row returns nullptr.
std::shared_ptr<ui::TableViewCell> EditProfileViewController::cellForLogicalRow(int section, int logicalRow) {
    auto path = actualIndexPath(section, logicalRow);
    if (!path) {
        return nullptr;
    }
    auto table = tableView();
    table->scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::Middle, false);
    table->layoutIfNeeded();
    return table->cellForRowAtIndexPath(*path);
}

std::shared_ptr<ui::TextField> EditProfileViewController::textFieldWithTag(int tag) {
    // Logical places of the five text fields, keyed by the tags that textCell gives them.
    static const std::pair<int, ui::IndexPath> kPlaces[] = {{kTagUsername, {0, 0}},
                                                            {kTagFirstName, {0, 1}},
                                                            {kTagLastName, {0, 2}},
                                                            {kTagPhone, {3, 0}},
                                                            {kTagEmail, {3, 1}}};
    for (const auto& [t, logical] : kPlaces) {
        if (t != tag) {
            continue;
        }
        // Gives nullptr when the row is hidden or its cell is not a TextFieldCell.
        auto cell = std::dynamic_pointer_cast<TextFieldCell>(cellForLogicalRow(logical.section, logical.row));
        return cell ? cell->textField : nullptr;
    }
    return nullptr;
}

// --- Screen --------------------------------------------------------------------------------------

void EditProfileViewController::viewDidLoad() {
    // Builds the header, footer label, progress bar, keyboard bar and bar buttons once. Later
    // refreshes attach and reuse these objects instead of recreating them.
    BaseTableViewController::viewDidLoad();
    // The screen needs a session, because every request below uses its auth key and person.
    precondition(SessionStorage::hasSession(), "[SessionStorage hasSession]");
    // This shared pointer is handed out as the target and delegate of the controls created below.
    const auto self = sharedAs<EditProfileViewController>();
    auto table = tableView();
    const double width = table->bounds().width();
    // The table starts below the status and navigation bars.
    const double top = 20 + ui::NavigationBar::kHeight;
    // The inset keeps the first section clear of the status and navigation bars. The negative
    // offset starts the scroll position exactly at that inset.
    table->setContentInset({top, 0, 0, 0});
    table->setContentOffset({0, -top});

    _imagePicker = ImagePickerHelper::create(self);
    _imagePicker->setUseFrontCamera(true);
    // Dates only, with no time. formatted() uses it for the licence and birthday rows.
    _dateFormatter = base::StyleDateFormatter::create(base::StyleDateFormatter::Style::Medium,
                                                      base::StyleDateFormatter::Style::None);

    viewTableHeader = std::make_shared<ui::View>(ui::Rect{0, 0, width, kHeaderHeight});
    viewTableHeader->setBackgroundColor(ui::Color::clear());
    viewTableHeader->setOpaque(false);
    // The picture is centred: at a width of 320 it starts at x = (320 - 96) / 2 = 112. The corner
    // radius of half its size makes it round.
    imageViewProfile =
        std::make_shared<ui::ImageView>(ui::Rect{(width - kPictureSize) / 2, 12, kPictureSize, kPictureSize});
    imageViewProfile->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageViewProfile->setBackgroundColor(StyleHelper::colorDimmedGray());
    imageViewProfile->layer().setCornerRadius(kPictureSize / 2);
    imageViewProfile->setClipsToBounds(true);
    viewTableHeader->addSubview(imageViewProfile);
    buttonEditPhoto =
        std::make_shared<ui::Button>(ui::Rect{(width - 200) / 2, 12 + kPictureSize + 4, 200, 28});
    buttonEditPhoto->setBackgroundColor(ui::Color::clear());
    buttonEditPhoto->setOpaque(false);
    buttonEditPhoto->setTitleColor(StyleHelper::colorVomo(), ui::ControlState::Normal);
    buttonEditPhoto->titleLabel().setFont(StyleHelper::fontBarButton().withSize(14));
    setTitlesForAllStates(*buttonEditPhoto, base::localized("edit_profile_button_edit_photo"));
    buttonEditPhoto->addTarget(self, &EditProfileViewController::selectProfilePhoto,
                               ui::ControlEvent::TouchUpInside);
    viewTableHeader->addSubview(buttonEditPhoto);

    // What keeps Done off, told in words under the table.
    _labelProblems = std::make_shared<ui::Label>(ui::Rect{15, 0, width - 30, 0});
    // Zero lines lets the label wrap to as many lines as the messages need. refreshProblems sets
    // its height.
    _labelProblems->setNumberOfLines(0);
    _labelProblems->setFont(StyleHelper::fontBarButton().withSize(13));
    _labelProblems->setTextColor(StyleHelper::colorRed());
    _labelProblems->setBackgroundColor(ui::Color::clear());
    _labelProblems->setOpaque(false);

    // Created once; showProgress attaches it to the navigation bar only while a picture uploads.
    progressView = std::make_shared<ui::ProgressView>();
    progressView->setProgressTintColor(StyleHelper::colorVomo());

    // This button sits on the bar that textFieldDidBeginEditing attaches to the phone field's
    // keyboard, and it calls closeKeyboard.
    barButtonCloseKeyboard =
        ui::BarButtonItem::withTitle(base::localized("edit_profile_cell_phone_button_close_keyboard"));
    StyleHelper::styleDoneButton(*barButtonCloseKeyboard);
    barButtonCloseKeyboard->setTarget(self, &EditProfileViewController::closeKeyboard);
    auto toolbar = std::make_shared<ui::NavigationBar>(ui::Rect{0, 0, width, 44});
    // The bar receives only a raw pointer to this item, which is why the destructor empties the
    // bar.
    _phoneBarItem = std::make_unique<ui::NavigationItem>();
    _phoneBarItem->setRightBarButtonItem(barButtonCloseKeyboard);
    toolbar->setItems({_phoneBarItem.get()});
    phoneInputAccessoryView = toolbar;

    barButtonDone = ui::BarButtonItem::withTitle(base::localized("edit_profile_button_done"),
                                                 ui::BarButtonItemStyle::Done);
    // Done starts saving. Cancel only dismisses, so edits that exist only in _profile are dropped.
    barButtonDone->setTarget(self, &EditProfileViewController::save);
    barButtonCancel = ui::BarButtonItem::withTitle(base::localized("edit_profile_button_cancel"));
    barButtonCancel->setTarget(self, &EditProfileViewController::cancel);
    navigationItem().setRightBarButtonItem(barButtonDone);
    navigationItem().setLeftBarButtonItem(barButtonCancel);

    // A single description cell is built here and returned for every reload of row 10, so its text
    // view keeps its delegate and its editing state across reloads.
    _descriptionCell = std::make_shared<TextViewCell>();
    _descriptionCell->textView->setDelegate(self);
    _descriptionCell->placeholder->setText(base::localized("edit_profile_cell_description_placeholder"));

    setTitle(base::localized("edit_profile_title"));
    setScreenName(kScreenName);
}

// Also runs on return from the location and vehicle screens, so the rows show what those screens
// changed.
void EditProfileViewController::viewWillAppear(bool animated) {
    BaseTableViewController::viewWillAppear(animated);
    if (!_profile) {
        // A failed or missing load is retried each time the screen appears.
        loadProfile();
    }
    if (!_hasRetrievedVehicle) {
        loadVehicle();
    }
    refreshDoneButton();
    refreshView();
    refreshDescriptionPlaceholder();
}

void EditProfileViewController::viewDidAppear(bool animated) {
    BaseTableViewController::viewDidAppear(animated);
    // _hasAppeared is set before the check, because a segue may only start once the screen is on
    // view.
    _hasAppeared = true;
    openVehicleIfReady();
}

void EditProfileViewController::openVehicleIfReady() {
    // The screen can be asked to open the vehicle editor at startup. It waits until the screen has
    // appeared and the vehicle fetch has returned, and clears the flag first so the segue happens
    // once. viewDidAppear and the vehicle callback both call this, because either one may finish
    // last.
    if (_gotoVehicleAtStartup && _hasAppeared && _hasRetrievedVehicle) {
        _gotoVehicleAtStartup = false;
        performSegueWithIdentifier(kShowVehicle, this);
    }
}

void EditProfileViewController::cancel(ui::Object*) {
    dismissViewControllerAnimated(true);
}

void EditProfileViewController::loadProfile() {
    auto api = getApi();
    const auto key = SessionStorage::getAuthKey();
    // A request still held in _requestProfile blocks a second one.
    if (!api || !key || _requestProfile) {
        return;
    }
    // The callback holds only a weak pointer, so a reply that arrives after the screen is gone
    // does nothing.
    std::weak_ptr<EditProfileViewController> weak = sharedAs<EditProfileViewController>();
    _requestProfile =
        api->getUserProfile(*key, [weak](const ApiRequestStatus& status, std::optional<UserProfile> profile) {
            auto self = weak.lock();
            if (!self) {
                return false;
            }
            self->_requestProfile.detach();
            // On failure _profile stays empty, the table keeps zero sections and the next
            // viewWillAppear asks again.
            if (!status.isOK() || !profile) {
                return false;
            }
            // Stored as a shared pointer so that the position screen can edit this same object.
            self->_profile = std::make_shared<UserProfile>(std::move(*profile));
            self->refreshDoneButton();
            self->refreshView();
            self->refreshDescriptionPlaceholder();
            return true;
        });
}

void EditProfileViewController::loadVehicle() {
    auto api = getApi();
    const auto key = SessionStorage::getAuthKey();
    const auto me = SessionStorage::getPerson();
    if (!api || !key || !me || _requestVehicle) {
        return;
    }
    std::weak_ptr<EditProfileViewController> weak = sharedAs<EditProfileViewController>();
    // A person without a pid is queried with an empty string.
    _requestVehicle = api->getVehicle(*key, me->pid().value_or(""),
                                      [weak](const ApiRequestStatus& status, std::optional<Vehicle> vehicle) {
                                          auto self = weak.lock();
                                          if (!self) {
                                              return false;
                                          }
                                          self->_requestVehicle.detach();
                                          if (!status.isOK()) {
                                              return false;
                                          }
                                          // A successful reply with no vehicle still counts as
                                          // retrieved. _vehicle stays null and the vehicle row
                                          // shows no text.
                                          if (vehicle) {
                                              self->_vehicle = std::make_shared<Vehicle>(std::move(*vehicle));
                                          }
                                          // This flag, together with _profile, gates the whole
                                          // table.
                                          self->_hasRetrievedVehicle = true;
                                          self->refreshView();
                                          // This may be the last of the three conditions that
                                          // openVehicleIfReady waits for.
                                          self->openVehicleIfReady();
                                          return true;
                                      });
}

void EditProfileViewController::refreshView() {
    if (!isViewLoaded()) {
        return;
    }
    auto table = tableView();
    const bool ready = _profile && _hasRetrievedVehicle;
    // Until both fetches have returned, the table has no header or footer and no sections.
    table->setTableHeaderView(ready ? viewTableHeader : nullptr);
    // The server picture is loaded only while no newly picked photo is waiting. Otherwise it would
    // cover the photo the user just chose.
    if (ready && !_imageDataProfile) {
        ImageService::loadResizedImage(_profile->profilePictureUrl(), imageViewProfile);
    }
    const double width = table->bounds().width();
    // The footer is rebuilt on each call at a height of 20. refreshProblems then grows it to fit
    // the messages.
    auto footer = std::make_shared<ui::View>(ui::Rect{0, 0, width, 20});
    footer->setBackgroundColor(ui::Color::clear());
    footer->setOpaque(false);
    // Clearing the text makes refreshProblems see a change and size the new footer, instead of
    // returning early on text that matches.
    _labelProblems->setText("");
    footer->addSubview(_labelProblems);
    table->setTableFooterView(ready ? footer : nullptr);
    refreshProblems();
    // Every row is rebuilt from _profile, which picks up the changes made here and in other
    // screens.
    table->reloadData();
}

void EditProfileViewController::refreshProblems() {
    // Does nothing until the footer exists, since it is attached only when the table is ready.
    if (!isViewLoaded() || !(_profile && _hasRetrievedVehicle)) {
        return;
    }
    std::string text;
    for (const auto& p : problems()) {
        // Messages are joined with newlines, one per line and in the order that problems() gives
        // them.
        text += (text.empty() ? "" : "\n") + p;
    }
    // Unchanged text skips the frame work on every keystroke that leaves the problems as they are.
    if (text == _labelProblems->text()) {
        return;
    }
    auto table = tableView();
    const double width = table->bounds().width();
    _labelProblems->setText(text);
    // A fitted height of 33.4 gives ceil 34 + 16 = 50 for the label. Placed at y = 8, it sits in a
    // footer 70 tall. With no problems both heights fall to 0 and 20.
    const double height =
        text.empty() ? 0 : std::ceil(_labelProblems->sizeThatFits({width - 30, 0}).height) + 16;
    _labelProblems->setFrame({15, 8, width - 30, height});
    if (auto footer = table->tableFooterView()) {
        footer->setFrame({0, 0, width, height + 20});
        // The footer is assigned again after its frame changes, so the table lays out with the new
        // height.
        table->setTableFooterView(footer);
    }
}

void EditProfileViewController::refreshDoneButton() {
    // The same checks that colour labels red decide whether Done is on, and Done also stays off
    // while a save runs.
    const bool valid =
        hasMandatoryFields() && isPhoneAcceptable() && isBirthdayAcceptable() && isDescriptionAcceptable();
    barButtonDone->setEnabled(valid && !_isSaving);
}

void EditProfileViewController::refreshDescriptionPlaceholder() {
    // The placeholder shows only while the description is absent or empty.
    _descriptionCell->placeholder->setHidden(_profile && _profile->description() &&
                                             !_profile->description()->empty());
}

std::string EditProfileViewController::formatted(const std::optional<base::WallTime>& date) const {
    // An absent date shows as an empty string.
    return date ? _dateFormatter->format(*date) : std::string();
}

// --- Table ---------------------------------------------------------------------------------------

int EditProfileViewController::numberOfSectionsInTableView(ui::TableView&) {
    // Five sections once both the profile and the vehicle fetch are in, none before.
    return _profile && _hasRetrievedVehicle ? 5 : 0;
}

int EditProfileViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
    return static_cast<int>(logicalRows(section).size());
}

std::shared_ptr<ui::TableViewCell> EditProfileViewController::textCell(int tag, const std::string& labelKey,
                                                                       const std::string& value,
                                                                       ui::KeyboardType keyboard,
                                                                       ui::TextAutocapitalizationType caps,
                                                                       bool red) {
    // A new cell is built on every call; the reuse identifier is not used to dequeue one.
    auto cell = std::make_shared<TextFieldCell>("Text");
    StyleHelper::styleTextFieldCellFonts(*cell, *cell->textField);
    cell->textLabel().setText(base::localized(labelKey));
    cell->textLabel().setTextColor(labelColor(red));
    auto& field = *cell->textField;
    // The tag is how textFieldDidChange and textFieldWithTag tell the fields apart.
    field.setTag(tag);
    field.setText(value);
    field.setKeyboardType(keyboard);
    field.traits().autocapitalization = caps;
    // As delegate, this screen hears when editing begins, returns and ends. The target call runs
    // on every keystroke.
    field.setDelegate(sharedAs<EditProfileViewController>());
    field.addTarget(sharedAs<EditProfileViewController>(), &EditProfileViewController::textFieldDidChange,
                    ui::ControlEvent::EditingChanged);
    return cell;
}

std::shared_ptr<ui::TableViewCell> EditProfileViewController::plainCell(const std::string& labelKey,
                                                                        const std::string& value, bool red,
                                                                        bool disclosure) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "Plain");
    StyleHelper::styleTableViewCellFonts(*cell);
    cell->textLabel().setText(base::localized(labelKey));
    cell->textLabel().setTextColor(labelColor(red));
    // A Value1 cell's detail label is reached through a pointer and is guarded before use.
    if (auto* detail = cell->detailTextLabel()) {
        detail->setText(value);
    }
    // Rows that open another screen (location and vehicle) get the disclosure image.
    if (disclosure) {
        cell->setAccessoryView(ui::ImageView::withImage(ui::Image::named("DisclosureDetails.png")));
    }
    return cell;
}

std::shared_ptr<ui::TableViewCell> EditProfileViewController::tableViewCellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    const int section = indexPath.section;
    const int row = translateRow(indexPath.row, section);
    // Rows exist only when numberOfSections returned 5, and that requires _profile.
    const UserProfile& p = *_profile;
    const auto self = sharedAs<EditProfileViewController>();
    using K = ui::KeyboardType;
    using C = ui::TextAutocapitalizationType;
    // With no picker open, table row 3 of section 3 is logical row 4, giving key 34, the birthday
    // row.
    switch (section * 10 + row) {
        case 0:
            return textCell(kTagUsername, "edit_profile_cell_username", p.username().value_or(""),
                            K::ASCIICapable, C::None, !isUsernameAcceptable());
        case 1:
            return textCell(kTagFirstName, "edit_profile_cell_first_name", p.firstName().value_or(""),
                            K::Default, C::Words, false);
        case 2:
            return textCell(kTagLastName, "edit_profile_cell_last_name", p.lastName().value_or(""),
                            K::Default, C::Words, false);
        case 3:
            // A missing location shows an empty value and a red label.
            return plainCell("edit_profile_cell_location",
                             p.hasLocation() ? p.locationName().value_or("") : "", !p.hasLocation(), true);
        case 10:
            StyleHelper::styleTableViewCellFonts(*_descriptionCell);
            // While the user types, the view's own text is left alone, so a reload does not reset
            // what is being edited.
            if (!_descriptionCell->textView->isFirstResponder()) {
                _descriptionCell->textView->setText(p.description().value_or(""));
            }
            refreshDescriptionPlaceholder();
            return _descriptionCell;
        case 20: {
            auto cell = std::make_shared<SwitchCell>();
            StyleHelper::styleTableViewCellFonts(*cell);
            cell->textLabel().setText(base::localized("edit_profile_cell_is_driver"));
            cell->switchControl->setOn(p.isDriver());
            cell->switchControl->addTarget(self, &EditProfileViewController::didToggleIsDriver,
                                           ui::ControlEvent::ValueChanged);
            return cell;
        }
        case 21:
            return plainCell("edit_profile_cell_driverlicense_received_at",
                             formatted(p.driversLicenseReceivedAt()), false, false);
        case 22:
        case 35: {
            auto cell = std::make_shared<DatePickerCell>();
            // Key 22 has logical row 2 (licence date) and key 35 has row 5 (birthday), so the row
            // tells them apart.
            const auto& date = row == 2 ? p.driversLicenseReceivedAt() : p.dateOfBirth();
            // A picker with no stored date starts at the current time.
            cell->datePicker->setDate(date.value_or(platform::mainLoop().now()));
            cell->datePicker->addTarget(self, &EditProfileViewController::didChangeDate,
                                        ui::ControlEvent::ValueChanged);
            return cell;
        }
        case 23:
            return plainCell("edit_profile_cell_vehicle",
                             _vehicle ? _vehicle->makeAndOrModel().value_or("") : std::string(), false, true);
        case 30:
            return textCell(kTagPhone, "edit_profile_cell_phone", p.phoneNumber().value_or(""), K::PhonePad,
                            C::None, !isPhoneAcceptable());
        case 31:
            return textCell(kTagEmail, "edit_profile_cell_email", p.email().value_or(""), K::EmailAddress,
                            C::None, !isEmailAcceptable());
        case 32:
            return plainCell("edit_profile_cell_gender",
                             p.isMale()     ? base::localized("edit_profile_text_gender_male")
                             : p.isFemale() ? base::localized("edit_profile_text_gender_female")
                                            : std::string(),
                             false, false);
        case 33:
        case 41: {
            auto cell = std::make_shared<PickerCell>();
            // Both inline pickers share this screen as data source. Since only one can be open,
            // _openPicker decides which list the data source serves.
            cell->picker->setDataSource(self);
            cell->picker->setDelegate(self);
            cell->picker->reloadAllComponents();
            if (section == 3) {
                // Any profile that is not male, including one with no gender set, selects row 1,
                // female.
                cell->picker->selectRow(p.isMale() ? 0 : 1, 0);
            } else {
                const std::string v = lower(p.visibility().value_or(""));
                // After lowercasing, "everyone" gives row 0 and "loggedin" gives row 1. Every
                // other value gives row 2, the friends entry.
                cell->picker->selectRow(v == "everyone" ? 0 : v == "loggedin" ? 1 : 2, 0);
            }
            return cell;
        }
        case 34:
            return plainCell("edit_profile_cell_birthday", formatted(p.dateOfBirth()),
                             !isBirthdayAcceptable(), false);
        case 40: {
            // Compared as stored. Any value other than "everyone" or "friends" shows the logged-in
            // users text.
            const std::string v = p.visibility().value_or("");
            return plainCell(
                "edit_profile_cell_visibility",
                base::localized(v == "everyone"  ? "edit_profile_text_visibility_everyone"
                                : v == "friends" ? "edit_profile_text_visibility_friends"
                                                 : "edit_profile_text_visibility_logged_in_users"),
                false, false);
        }
        case 42:
        case 43: {
            auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "Check");
            StyleHelper::styleTableViewCellFonts(*cell);
            cell->textLabel().setText(
                base::localized(row == 2 ? "edit_profile_cell_show_phone" : "edit_profile_cell_show_email"));
            // The phone and email rows show a checkmark when contact that way is allowed.
            // didSelectRow flips the value.
            const bool on = row == 2 ? p.allowContactByPhone() : p.allowContactByEmail();
            cell->setAccessoryType(on ? ui::TableViewCellAccessoryType::Checkmark
                                      : ui::TableViewCellAccessoryType::None);
            return cell;
        }
        default:
            // Keys with no row, such as those from a -1 translation, get an empty cell.
            return std::make_shared<ui::TableViewCell>();
    }
}

std::optional<double> EditProfileViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    const int row = translateRow(indexPath.row, indexPath.section);
    const int key = indexPath.section * 10 + row;
    // The description cell and the inline pickers have fixed heights of their own; all other rows
    // use the table default.
    if (key == 10) {
        return TextViewCell::kHeight;
    }
    if (key == 22 || key == 35) {
        return DatePickerCell::kHeight;
    }
    if (key == 33 || key == 41) {
        return PickerCell::kHeight;
    }
    return table.rowHeight();
}

std::optional<std::string> EditProfileViewController::tableViewTitleForFooterInSection(ui::TableView&, int) {
    return std::nullopt;
}

std::optional<ui::IndexPath> EditProfileViewController::tableViewWillSelectRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    const int key = indexPath.section * 10 + translateRow(indexPath.row, indexPath.section);
    // Picker rows cannot be selected, so tapping them does not toggle anything.
    if (key == 22 || key == 35 || key == 33 || key == 41) {
        return std::nullopt;
    }
    return indexPath;
}

void EditProfileViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                 const ui::IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    const int key = indexPath.section * 10 + translateRow(indexPath.row, indexPath.section);
    switch (key) {
        case 0:
        case 1:
        case 2:
        case 30:
        case 31: {
            // Tapping a text row anywhere puts the cursor in its field.
            auto cell = std::dynamic_pointer_cast<TextFieldCell>(table.cellForRowAtIndexPath(indexPath));
            if (cell) {
                cell->textField->becomeFirstResponder();
            }
            break;
        }
        case 3:
            performSegueWithIdentifier(kShowLocation, this);
            break;
        case 21:
            togglePicker(Picker::Licence);
            break;
        case 23:
            performSegueWithIdentifier(kShowVehicle, this);
            break;
        case 32:
            togglePicker(Picker::Gender);
            break;
        case 34:
            togglePicker(Picker::Birthday);
            break;
        case 40:
            togglePicker(Picker::Visibility);
            break;
        case 42:
            // The contact flags take part in no check, so only a reload is needed to move the
            // checkmark.
            _profile->setAllowContactByPhone(!_profile->allowContactByPhone());
            table.reloadData();
            break;
        case 43:
            _profile->setAllowContactByEmail(!_profile->allowContactByEmail());
            table.reloadData();
            break;
        default:
            break;
    }
}

void EditProfileViewController::togglePicker(Picker picker) {
    // At most one picker is open: opening one closes the other.
    _openPicker = _openPicker == picker ? Picker::None : picker;
    // Any open keyboard or description editing is ended before the rows change.
    if (auto field = _activeTextField.lock()) {
        field->resignFirstResponder();
    }
    _descriptionCell->textView->resignFirstResponder();
    // A full reload is needed because opening or closing a picker changes the row count of its
    // section.
    tableView()->reloadData();
}

// --- Editing -------------------------------------------------------------------------------------

void EditProfileViewController::textFieldDidChange(ui::Object* sender) {
    // The field's tag says which profile value the new text replaces.
    auto* field = dynamic_cast<ui::TextField*>(sender);
    if (field == nullptr || !_profile) {
        return;
    }
    const std::string& text = field->text();
    switch (field->tag()) {
        // Email and username are stored as typed, even when empty, and then fail their checks.
        // First name, last name and phone pass through nonEmpty.
        case kTagEmail:
            _profile->setEmail(text);
            break;
        case kTagFirstName:
            _profile->setFirstName(nonEmpty(text));
            break;
        case kTagLastName:
            _profile->setLastName(nonEmpty(text));
            break;
        case kTagPhone:
            _profile->setPhoneNumber(nonEmpty(text));
            break;
        case kTagUsername:
            _profile->setUsername(text);
            break;
        default:
            break;
    }
    // The labels of the checked fields turn red or black as the text goes.
    for (auto* view = field->superview().get(); view != nullptr; view = view->superview().get()) {
        // Walks up to the first enclosing cell and recolours its label. First and last names have
        // no check, so their labels stay black.
        if (auto* cell = dynamic_cast<ui::TableViewCell*>(view)) {
            bool red = false;
            if (field->tag() == kTagEmail) {
                red = !isEmailAcceptable();
            } else if (field->tag() == kTagUsername) {
                red = !isUsernameAcceptable();
            } else if (field->tag() == kTagPhone) {
                red = !isPhoneAcceptable();
            }
            cell->textLabel().setTextColor(labelColor(red));
            break;
        }
    }
    // Done and the footer follow every keystroke.
    refreshDoneButton();
    refreshProblems();
}

void EditProfileViewController::textFieldDidBeginEditing(ui::TextField& field) {
    // Kept as a weak pointer so that save, closeKeyboard and togglePicker can end editing on
    // whichever field is active.
    _activeTextField = field.sharedAs<ui::TextField>();
    // Only the phone field gets the bar with the close button; other fields get no accessory.
    field.setInputAccessoryView(field.tag() == kTagPhone ? phoneInputAccessoryView : nullptr);
}

bool EditProfileViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void EditProfileViewController::textFieldDidEndEditing(ui::TextField& field) {
    // Clears only while it still points at this field, so a field that has already taken focus
    // stays recorded.
    if (_activeTextField.lock().get() == &field) {
        _activeTextField.reset();
    }
}

void EditProfileViewController::closeKeyboard(ui::Object*) {
    if (auto field = _activeTextField.lock()) {
        field->resignFirstResponder();
    }
}

void EditProfileViewController::textViewDidChange(ui::TextView& view) {
    if (!_profile) {
        return;
    }
    // Each change updates the profile, placeholder, Done and problem text.
    _profile->setDescription(view.text());
    refreshDescriptionPlaceholder();
    refreshDoneButton();
    refreshProblems();
}

void EditProfileViewController::textViewDidEndEditing(ui::TextView& view) {
    // The final text is stored again when editing ends.
    if (_profile) {
        _profile->setDescription(view.text());
    }
}

bool EditProfileViewController::textViewShouldChangeTextInRange(ui::TextView& view, ui::TextRange,
                                                                const std::string& text) {
    // A return key press (input exactly "\n") ends editing instead of inserting a line. Pasted
    // text that contains newlines among other characters is accepted.
    if (text == "\n") {
        view.resignFirstResponder();
        return false;
    }
    return true;
}

void EditProfileViewController::didChangeDate(ui::Object* sender) {
    auto* picker = dynamic_cast<ui::DatePicker*>(sender);
    if (picker == nullptr || !_profile) {
        return;
    }
    // The open picker decides which date the value belongs to. With any other picker open, no date
    // is stored.
    if (_openPicker == Picker::Licence) {
        _profile->setDriversLicenseReceivedAt(picker->date());
    } else if (_openPicker == Picker::Birthday) {
        _profile->setDateOfBirth(picker->date());
    }
    refreshDoneButton();
    refreshProblems();
    // Only the display row above the picker is reloaded, so the date picker itself keeps its
    // position.
    const auto row = _openPicker == Picker::Licence ? actualIndexPath(2, 1) : actualIndexPath(3, 4);
    if (row) {
        tableView()->reloadRowsAtIndexPaths({*row}, ui::TableViewRowAnimation::None);
    }
}

void EditProfileViewController::didToggleIsDriver(ui::Object* sender) {
    auto* control = dynamic_cast<ui::Switch*>(sender);
    // Ignores events that leave the value as it is.
    if (control == nullptr || !_profile || control->isOn() == _profile->isDriver()) {
        return;
    }
    _profile->setIsDriver(control->isOn());
    // For a non-driver, section 2 shrinks to the switch alone, so an open licence picker is closed
    // along with it.
    if (_openPicker == Picker::Licence) {
        _openPicker = Picker::None;
    }
    tableView()->reloadData();
}

// --- Pickers -------------------------------------------------------------------------------------

int EditProfileViewController::pickerViewNumberOfRowsInComponent(ui::PickerView&, int) {
    // The gender picker has two rows. The visibility picker offers the third, friends, only when
    // isConnectedToFacebook holds.
    if (_openPicker == Picker::Gender) {
        return 2;
    }
    return _profile && _profile->isConnectedToFacebook() ? 3 : 2;
}

std::optional<std::string> EditProfileViewController::pickerViewTitleForRow(ui::PickerView&, int row, int) {
    if (_openPicker == Picker::Gender) {
        return base::localized(row == 0 ? "edit_profile_text_gender_male"
                                        : "edit_profile_text_gender_female");
    }
    static const char* kKeys[] = {"edit_profile_text_visibility_everyone",
                                  "edit_profile_text_visibility_logged_in_users",
                                  "edit_profile_text_visibility_friends"};
    // Rows outside 0 to 2 get an empty title.
    return row >= 0 && row < 3 ? base::localized(kKeys[row]) : std::string();
}

void EditProfileViewController::pickerViewDidSelectRow(ui::PickerView&, int row, int) {
    if (!_profile) {
        return;
    }
    std::optional<ui::IndexPath> above;
    // Stores the chosen value, then reloads the row above the picker that displays it.
    if (_openPicker == Picker::Gender) {
        _profile->setGender(std::string(row == 0 ? "male" : "female"));
        above = actualIndexPath(3, 2);
    } else if (_openPicker == Picker::Visibility) {
        static const char* kValues[] = {"everyone", "loggedin", "friends"};
        // The row is clamped to 0 to 2, so an out-of-range row stores "friends" or "everyone"
        // instead of reading past the table.
        _profile->setVisibility(std::string(kValues[std::clamp(row, 0, 2)]));
        above = actualIndexPath(4, 0);
    }
    if (above) {
        tableView()->reloadRowsAtIndexPaths({*above}, ui::TableViewRowAnimation::None);
    }
    refreshDoneButton();
    refreshProblems();
}

// --- Pictures ------------------------------------------------------------------------------------

void EditProfileViewController::selectProfilePhoto(ui::Object*) {
    // Logs the tracking event, then clears any earlier title and asks the picker helper to choose
    // an image.
    TrackerHelper::trackEvent(TrackerEventCategory::BuildProfile, "Change profile photo",
                              std::string("Edit profile"));
    _imagePicker->setTitle(std::nullopt);
    _imagePicker->selectImage();
}

void EditProfileViewController::didSelectImage(const ui::Image& image) {
    std::weak_ptr<EditProfileViewController> weak = sharedAs<EditProfileViewController>();
    const ui::Size box = imageViewProfile->bounds().size;
    // Scaling and encoding run in the background. The weak pointer drops the result if the screen
    // has gone.
    platform::services().imageCodec->runInBackground([weak, image, box] {
        // The display copy is scaled to the picture view's bounds, which are 96 by 96 here. The
        // upload data comes from the unscaled image.
        ui::Image scaled = resizedImageToFitInSize(image, box, true);
        std::optional<std::string> data = ImagePickerHelper::getDataFromImage(image);
        // The result is posted back to the main loop, because the alert and the image view are
        // used there.
        platform::mainLoop().post([weak, scaled = std::move(scaled), data = std::move(data)]() mutable {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // If either the scaled image or the encoded data is missing, the photo is rejected
            // with an alert and the old picture stays.
            if (!data || !scaled) {
                ui::AlertView::make(base::localized("edit_profile_alert_picture_unreadable_title"),
                                    std::nullopt, {}, base::localized("generic_alert_button_close"))
                    ->show();
                return;
            }
            // The data waits in _imageDataProfile until save uploads it. While it is set,
            // refreshView does not reload the server picture over it.
            self->_imageDataProfile = std::move(data);
            self->imageViewProfile->setImage(scaled);
        });
    });
}

void EditProfileViewController::didChangeVehicle(const std::shared_ptr<Vehicle>& vehicle) {
    // Called back by the vehicle editor. refreshView then redraws the vehicle row with the new
    // make or model.
    _vehicle = vehicle;
    refreshView();
}

void EditProfileViewController::didChangeVehiclePhoto(const ui::Image& image) {
    // The vehicle photo is only held here; uploadVehicleImageStep sends it during save.
    _imageVehicle = image;
}

// --- Saving --------------------------------------------------------------------------------------

void EditProfileViewController::save(ui::Object*) {
    // A save in progress or a missing profile blocks a second save.
    if (_isSaving || !_profile) {
        return;
    }
    if (auto field = _activeTextField.lock()) {
        field->resignFirstResponder();
    }
    // Setting _isSaving keeps Done off through every step until endSaving or the final dismissal.
    _isSaving = true;
    refreshDoneButton();
    TrackerHelper::trackEvent(TrackerEventCategory::BuildProfile, "Save profile");
    // Both pictures share the bar: the first fills its first half.
    const bool both = _imageDataProfile && _vehicle && _imageVehicle;
    // When both pictures upload, each fills half the bar. Profile upload at 40% shows 0 + 0.4 *
    // 0.5 = 0.2, and vehicle upload at 40% shows 0.5 + 0.2 = 0.7. With one picture the span is 1
    // and the bar starts at 0.
    _progressSpan = both ? 0.5 : 1.0;
    saveVehicleStep();
}

void EditProfileViewController::endSaving() {
    // Every failing step ends here, so Done comes back and the user can try again with the edits
    // kept.
    _isSaving = false;
    hideProgress();
    refreshDoneButton();
}

// A 2-point bar is laid along the bottom edge of the navigation bar. _progressStart is the offset
// that the upload callbacks add to.
void EditProfileViewController::showProgress(double start) {
    _progressStart = start;
    auto nav = navigationController();
    if (nav) {
        auto& bar = nav->navigationBar();
        const ui::Rect frame = bar.frame();
        progressView->setFrame({0, frame.height() - 2, frame.width(), 2});
        bar.addSubview(progressView);
    }
    progressView->setProgress(start);
    barButtonDone->setEnabled(false);
}

void EditProfileViewController::hideProgress() {
    progressView->removeFromSuperview();
}

// First of the save chain. Without an API or auth key the save ends at once, and later steps rely
// on this check.
void EditProfileViewController::saveVehicleStep() {
    auto api = getApi();
    const auto key = SessionStorage::getAuthKey();
    if (!api || !key) {
        endSaving();
        return;
    }
    // Without a vehicle there is nothing to save, so the chain goes straight to the pictures.
    if (!_vehicle) {
        uploadProfileImageStep();
        return;
    }
    std::weak_ptr<EditProfileViewController> weak = sharedAs<EditProfileViewController>();
    _requestSave = api->saveVehicle(*key, _vehicle->make(), _vehicle->model(), _vehicle->numSeats(),
                                    _vehicle->description(),
                                    [weak](const ApiRequestStatus& status, std::optional<Vehicle> saved) {
                                        auto self = weak.lock();
                                        if (!self) {
                                            return false;
                                        }
                                        self->_requestSave.detach();
                                        if (!status.isOK() || !saved) {
                                            self->endSaving();
                                            return false;
                                        }
                                        // The vehicle is saved before its picture is uploaded.
                                        self->uploadProfileImageStep();
                                        return true;
                                    });
}

void EditProfileViewController::uploadProfileImageStep() {
    // Without a newly picked profile photo, this step is skipped.
    if (!_imageDataProfile) {
        uploadVehicleImageStep();
        return;
    }
    auto api = getApi();
    const auto key = SessionStorage::getAuthKey();
    // Records which picture is in flight: 0 for the profile picture, 1 for the vehicle's.
    _whichImageIsUploading = 0;
    showProgress(0);
    std::weak_ptr<EditProfileViewController> weak = sharedAs<EditProfileViewController>();
    _requestSave = api->updateProfilePicture(
        *key, *_imageDataProfile,
        [weak](float progress) {
            if (auto self = weak.lock()) {
                // Maps this upload's progress into its share of the bar using _progressStart and
                // _progressSpan.
                self->progressView->setProgress(self->_progressStart + progress * self->_progressSpan);
            }
        },
        [weak](const ApiRequestStatus& status, std::optional<std::string> url) {
            auto self = weak.lock();
            if (!self) {
                return false;
            }
            self->_requestSave.detach();
            self->hideProgress();
            if (!status.isOK() || !url) {
                self->endSaving();
                return false;
            }
            // The pending data is cleared so that a later save will not upload it again. The new
            // URL goes into both the profile and the session's person.
            self->_imageDataProfile.reset();
            self->_profile->setProfilePictureUrl(*url);
            if (auto me = SessionStorage::getPerson()) {
                me->setProfilePictureUrl(*url);
                SessionStorage::setPerson(me);
            }
            self->uploadVehicleImageStep();
            return true;
        });
}

void EditProfileViewController::uploadVehicleImageStep() {
    // The vehicle picture is sent only when there is both a vehicle and a new photo for it.
    if (!_vehicle || !_imageVehicle) {
        saveProfileStep();
        return;
    }
    auto api = getApi();
    const auto key = SessionStorage::getAuthKey();
    std::optional<std::string> data = ImagePickerHelper::getDataFromImage(*_imageVehicle);
    // If the photo cannot be encoded, it is dropped and the save goes on without it.
    if (!data) {
        _imageVehicle.reset();
        saveProfileStep();
        return;
    }
    _whichImageIsUploading = 1;
    // The second half of the bar applies only when the profile picture used the first half.
    showProgress(_progressSpan < 1.0 ? 0.5 : 0.0);
    std::weak_ptr<EditProfileViewController> weak = sharedAs<EditProfileViewController>();
    _requestSave = api->updateVehiclePicture(
        *key, std::move(*data),
        [weak](float progress) {
            if (auto self = weak.lock()) {
                self->progressView->setProgress(self->_progressStart + progress * self->_progressSpan);
            }
        },
        [weak](const ApiRequestStatus& status, std::optional<std::string> url) {
            auto self = weak.lock();
            if (!self) {
                return false;
            }
            self->_requestSave.detach();
            self->hideProgress();
            if (!status.isOK() || !url) {
                self->endSaving();
                return false;
            }
            self->_imageVehicle.reset();
            // The uploaded URL is kept on the vehicle object that the editor screen shares.
            self->_vehicle->setVehiclePictureUrl(*url);
            self->saveProfileStep();
            return true;
        });
}

void EditProfileViewController::saveProfileStep() {
    auto api = getApi();
    const auto key = SessionStorage::getAuthKey();
    const UserProfile& p = *_profile;
    std::weak_ptr<EditProfileViewController> weak = sharedAs<EditProfileViewController>();
    // Sends every field of the profile. A missing visibility is sent as "everyone".
    _requestSave = api->updateUserProfile(
        *key, p.username(), p.firstName(), p.lastName(), p.description(), p.email(), p.phoneNumber(),
        p.gender(), p.dateOfBirth(), p.allowContactByEmail(), p.allowContactByPhone(),
        p.visibility().value_or("everyone"), p.isDriver(), p.driversLicenseReceivedAt(), p.locationName(),
        p.locationLat(), p.locationLon(), std::nullopt,
        [weak](const ApiRequestStatus& status, std::optional<UserProfile> saved) {
            auto self = weak.lock();
            if (!self) {
                return false;
            }
            self->_requestSave.detach();
            if (!status.isOK() || !saved) {
                self->endSaving();
                return false;
            }
            // The session's person picks up the driver flag that the server saved.
            if (auto me = SessionStorage::getPerson()) {
                me->setIsDriver(saved->isDriver());
                SessionStorage::setPerson(me);
            }
            // _isSaving is cleared before the delegate is told and the screen dismisses itself.
            self->_isSaving = false;
            if (auto delegate = self->_delegate.lock()) {
                delegate->didChangeProfileData();
            }
            self->dismissViewControllerAnimated(true);
            return true;
        });
}

// --- Transitions ---------------------------------------------------------------------------------

void EditProfileViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    // Hands data to the two screens this one opens.
    auto destination = segue.destinationViewController();
    if (segue.identifier() == kShowVehicle) {
        if (auto* editor = dynamic_cast<EditVehicleViewControllerInputs*>(destination.get())) {
            // The vehicle editor reports back through didChangeVehicle and didChangeVehiclePhoto
            // and starts from the current vehicle and pending photo.
            editor->setDelegate(sharedAs<EditProfileViewController>());
            editor->setVehicle(_vehicle, _imageVehicle);
        }
    } else if (segue.identifier() == kShowLocation) {
        // The position screen sets the home place on the profile itself.
        if (auto* position = dynamic_cast<SetDriverPositionViewControllerInputs*>(destination.get())) {
            // The same profile object is passed, so on return viewWillAppear's refreshView shows
            // the new place.
            position->setProfile(_profile);
        }
    }
}

}  // namespace ridenear::app
