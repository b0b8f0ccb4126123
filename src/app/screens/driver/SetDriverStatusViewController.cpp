/*
 * Runs the form where a driver turns availability on or off, picks how many hours to stay
 * available, writes a status message and saves it to the service. The form's views are built once
 * in loadOffscreenViews and handed to a plain table. The header holds the switch, and the single
 * section with the hours row and the message row exists only while the switch is on. viewDidLoad
 * fills the form from the stored person and the remembered hours, and setStatus sends it.
 * didSetDriverStatus then stores the returned person, starts or stops the position logger, tells
 * the delegate, and either shows the profile advert or closes the form.
 */
#include "app/screens/driver/SetDriverStatusViewController.h"

#include <algorithm>
#include <cmath>

#include "app/api/v1/ApiService.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/location/PositionLogger.h"
#include "app/screens/base/Views.h"
#include "app/screens/driver/DriverLinkedScreens.h"
#include "app/session/SessionStorage.h"
#include "app/shell/AppDelegate.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/Preferences.h"
#include "platform/Services.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"
#include "ui/Text.h"

namespace ridenear::app {

namespace {

// The status bar and the navigation bar lie over the top of the table.
constexpr double kTopBarsHeight = 20 + ui::NavigationBar::kHeight;
constexpr double kMargin = 15;
constexpr double kHeaderHeight = 112;
// The switch row starts 52 down the 112-tall header, so 52 + 56 = 108 leaves a 4-point gap below
// it.
constexpr double kSwitchRowTop = 52;
constexpr double kSwitchRowHeight = 56;
// These frame heights are what tableViewHeightForRowAtIndexPath reports for the two rows.
constexpr double kDurationRowHeight = 156;
constexpr double kMessageRowHeight = 236;
constexpr double kFooterHeight = 120;

ui::Color secondaryTextColor() {
    return ui::Color::white(0.45);
}

std::shared_ptr<ui::TableViewCell> makeFormCell(double width, double height) {
    // Form cells are built once and kept, so they carry no reuse identifier, and their selection
    // style None means a tap does not highlight them.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    cell->setFrame({0, 0, width, height});
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(ui::Color::whiteColor());
    return cell;
}

// The signed-in person after a save: stored, and the position logger runs
// exactly while he is available with an end to his window.
void storeSavedPerson(const Person& person) {
    // The service's copy of the person replaces the stored one before the logger is adjusted.
    SessionStorage::setPerson(person);
    // Without an app delegate of that type, or without a logger, only the storing happens.
    if (AppDelegate* app = AppDelegate::current(); app != nullptr && app->positionLogger()) {
        // Being available with no end time stops the logger, just as being unavailable does.
        if (person.isAvailableNow() && person.timeAvailableTo()) {
            app->positionLogger()->startLogging(person.timeAvailableTo());
        } else {
            app->positionLogger()->stopLogging();
        }
    }
}

}  // namespace

SetDriverStatusViewController::SetDriverStatusViewController()
    : BaseTableViewController(ui::TableViewStyle::Plain) {
    setScreenName(std::string(kScreenName));
}

SetDriverStatusViewController::~SetDriverStatusViewController() = default;

// --- The remembered number of hours --------------------------------------------------------------

void SetDriverStatusViewController::saveDuration(std::int32_t hours) {
    // Written and flushed on each save; getDuration reads it back the next time the form opens.
    platform::preferences().set(kStatusDurationKey, hours);
    platform::preferences().flush();
}

std::int32_t SetDriverStatusViewController::getDuration() {
    const std::optional<long long> stored = platform::preferences().getInt(kStatusDurationKey);
    // A missing value or 0 gives the default hours, so 0 is treated as unset.
    if (!stored || *stored == 0) {
        return kDefaultDurationInHours;
    }
    // A value this screen did not write (an edited preferences file) is
    // kept within what the stepper offers.
    return static_cast<std::int32_t>(
        std::clamp<long long>(*stored, kMinDurationInHours, kMaxDurationInHours));
}

// Rounds up to the next multiple of kRoundToSeconds since 1970, and a time already on a multiple
// stays as it is; with a step of 900 s, 1000 s would become 1800 s.
base::WallTime SetDriverStatusViewController::roundDate(base::WallTime date) {
    const double seconds = base::toSecondsSince1970(date);
    return base::fromSecondsSince1970(std::ceil(seconds / kRoundToSeconds) * kRoundToSeconds);
}

std::optional<int> SetDriverStatusViewController::hoursOfWindow(const std::optional<base::WallTime>& from,
                                                                base::WallTime to, base::WallTime now) {
    // The window starts at `from`, or at `now` when the person has no start; the span is whole
    // seconds held as a float.
    const float span =
        static_cast<float>(std::chrono::duration_cast<base::Seconds>(to - from.value_or(now)).count());
    // A window that is over or empty gives no hours, and so does a NaN span because the test is
    // negated.
    if (!(span > 0)) {
        return std::nullopt;
    }
    // Rounded to the nearest hour and then kept within the stepper's range: 5400 s is 1.5 h and
    // rounds to 2.
    const long hours = std::lround(span / 3600.0f);
    return static_cast<int>(std::clamp<long>(hours, kMinDurationInHours, kMaxDurationInHours));
}

// --- Screen ---------------------------------------------------------------------------------------

void SetDriverStatusViewController::loadOffscreenViews() {
    // Builds every view of the form before the table asks for any of them; widths follow the main
    // screen and heights come from the constants above.
    const double width = ui::Screen::mainScreen().bounds().width();
    const double inner = width - 2 * kMargin;
    const ui::Font title = StyleHelper::fontBarButtonBold();
    const ui::Font small = StyleHelper::fontBarButton().withSize(13);
    namespace A = ui::Autoresizing;

    // The header: the screen's heading and the row with the switch.
    auto header = std::make_shared<ui::View>(ui::Rect{0, 0, width, kHeaderHeight});
    header->setBackgroundColor(ui::Color::clear());
    labelTitle = makeLabel(title.withSize(17), StyleHelper::colorVomo());
    labelTitle->setFrame({kMargin, 16, inner, 24});
    labelTitle->setAutoresizingMask(A::FlexibleWidth);
    header->addSubview(labelTitle);
    auto switchRow = std::make_shared<ui::View>(ui::Rect{0, kSwitchRowTop, width, kSwitchRowHeight});
    switchRow->setBackgroundColor(ui::Color::whiteColor());
    switchRow->setAutoresizingMask(A::FlexibleWidth);
    labelTitleStatus = makeLabel(StyleHelper::fontTableCellLabel(), StyleHelper::colorBlack());
    // The label stops 10 points short of the switch, which sits against the right margin and is
    // centred vertically in the row.
    labelTitleStatus->setFrame({kMargin, 0, inner - ui::Switch::kSize.width - 10, kSwitchRowHeight});
    labelTitleStatus->setAutoresizingMask(A::FlexibleWidth);
    switchIsActive = std::make_shared<ui::Switch>(
        ui::Rect{width - kMargin - ui::Switch::kSize.width, (kSwitchRowHeight - ui::Switch::kSize.height) / 2,
                 ui::Switch::kSize.width, ui::Switch::kSize.height});
    switchIsActive->setAutoresizingMask(A::FlexibleLeftMargin);
    switchRow->addSubview(labelTitleStatus);
    switchRow->addSubview(switchIsActive);
    header->addSubview(switchRow);

    // The number of hours.
    cellDuration = makeFormCell(width, kDurationRowHeight);
    ui::View& duration = cellDuration->contentView();
    labelTitleDuration = makeLabel(title, StyleHelper::colorBlack());
    labelTitleDuration->setFrame({kMargin, 14, inner, 20});
    labelDuration = makeLabel(StyleHelper::fontDuur(), StyleHelper::colorVomo());
    labelDuration->setFrame({kMargin - 4, 36, 140, 84});
    stepperDuration = std::make_shared<ui::Stepper>(ui::Rect{
        width - kMargin - ui::Stepper::kSize.width, 64, ui::Stepper::kSize.width, ui::Stepper::kSize.height});
    stepperDuration->setAutoresizingMask(A::FlexibleLeftMargin);
    labelAvailableTo = makeLabel(small, secondaryTextColor());
    labelAvailableTo->setFrame({kMargin, 124, inner, 20});
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{labelTitleDuration, labelDuration,
                                                                stepperDuration, labelAvailableTo}) {
        duration.addSubview(v);
    }

    // The status message.
    cellStatusMessage = makeFormCell(width, kMessageRowHeight);
    ui::View& message = cellStatusMessage->contentView();
    labelTitleStatusMessage = makeLabel(title, StyleHelper::colorBlack());
    labelTitleStatusMessage->setFrame({kMargin, 14, inner, 20});
    textViewStatusMessage = std::make_shared<ui::TextView>(ui::Rect{kMargin, 40, inner, 160});
    textViewStatusMessage->setFont(StyleHelper::fontTableCellLabel());
    textViewStatusMessage->setTextColor(StyleHelper::colorDark());
    textViewStatusMessage->setAutoresizingMask(A::FlexibleWidth);
    labelNumCharactersLeft = makeLabel(small, StyleHelper::colorBlack(), ui::TextAlignment::Right);
    labelNumCharactersLeft->setFrame({kMargin, 206, inner, 18});
    labelNumCharactersLeft->setAutoresizingMask(A::FlexibleWidth);
    message.addSubview(labelTitleStatusMessage);
    message.addSubview(textViewStatusMessage);
    message.addSubview(labelNumCharactersLeft);

    // Below the form: what going available means for the position.
    auto footer = std::make_shared<ui::View>(ui::Rect{0, 0, width, kFooterHeight});
    footer->setBackgroundColor(ui::Color::clear());
    labelInfoGPS = makeLabel(small, secondaryTextColor(), ui::TextAlignment::Center);
    // Zero lines means no limit, so the info text wraps within the footer.
    labelInfoGPS->setNumberOfLines(0);
    labelInfoGPS->setFrame({kMargin + 5, 18, inner - 10, kFooterHeight - 28});
    labelInfoGPS->setAutoresizingMask(A::FlexibleWidth);
    footer->addSubview(labelInfoGPS);

    // Header and footer are set directly on the table; only the two form rows go through the data
    // source.
    auto table = tableView();
    table->setTableHeaderView(header);
    table->setTableFooterView(footer);

    // The bar buttons are made here and get their targets in viewDidLoad.
    barButtonCancel = ui::BarButtonItem::withTitle(base::localized("set_driver_status_button_cancel"));
    barButtonDone = ui::BarButtonItem::withTitle(base::localized("set_driver_status_button_done"));
}

void SetDriverStatusViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    const auto self = sharedAs<SetDriverStatusViewController>();
    // Time only, in short style, for the available-to label.
    _dateFormatter = base::StyleDateFormatter::create(base::StyleDateFormatter::Style::None,
                                                      base::StyleDateFormatter::Style::Short);
    // The views must exist before any of them is configured below.
    loadOffscreenViews();
    auto table = tableView();
    // The hours row's height is the default row height; the data source still gives each row its
    // own.
    table->setRowHeight(cellDuration->frame().height());
    table->setBackgroundColor(StyleHelper::colorGray());
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // Insets the content below the status and navigation bars and scrolls to its very top.
    table->setContentInset({kTopBarsHeight, 0, 0, 0});
    table->setContentOffset({0, -kTopBarsHeight});

    // Texts.
    labelTitle->setText(FormatHelper::capitalizeString(base::localized("set_driver_status_label_title")));
    labelTitleDuration->setText(base::localized("set_driver_status_label_how_many_hours"));
    labelTitleStatus->setText(base::localized("set_driver_status_switch_available"));
    labelTitleStatusMessage->setText(base::localized("set_driver_status_label_status_message"));
    StyleHelper::setText(base::localized("set_driver_status_label_gps_info"), kGpsInfoLineSpacing,
                         *labelInfoGPS, ui::TextAlignment::Center);
    setTitle(base::localized("set_driver_status_title"));

    // The stored person decides where the form starts.
    const std::optional<Person> person = SessionStorage::getPerson();
    // The switch starts on only when the stored person is available now; with no stored person it
    // is off and the message is empty.
    switchIsActive->setOn(person && person->isAvailableNow(), false);
    textViewStatusMessage->setText(person ? person->availabilityStatusMessage().value_or("") : "");

    stepperDuration->setMinimumValue(kMinDurationInHours);
    stepperDuration->setMaximumValue(kMaxDurationInHours);
    stepperDuration->setStepValue(1);
    // The remembered hours come first; a stored window with an end replaces them with its own
    // length, so 13:00 to 16:20 is 3 h 20 min and shows 3.
    stepperDuration->setValue(getDuration());
    const base::WallTime now = platform::mainLoop().now();
    if (person && person->timeAvailableTo()) {
        if (auto hours = hoursOfWindow(person->timeAvailableFrom(), *person->timeAvailableTo(), now)) {
            stepperDuration->setValue(*hours);
        }
    }
    labelDuration->setText(std::to_string(stepperHours()));
    // A window still running shows its own end; otherwise the end shown is now plus the stepper's
    // hours, rounded up.
    if (person && person->timeAvailableTo() && *person->timeAvailableTo() >= now) {
        showAvailableTo(*person->timeAvailableTo());
    } else {
        // The hours go through float seconds: 3 h is 10800 s.
        showAvailableTo(roundDate(now + std::chrono::duration_cast<base::WallTime::duration>(
                                            base::Seconds(static_cast<float>(stepperHours()) * 3600.0f))));
    }

    textViewStatusMessage->layer().setBorderWidth(1.0);
    textViewStatusMessage->layer().setBorderColor(StyleHelper::colorVomo());
    textViewStatusMessage->setTextContainerInset({15, 10, 15, 10});
    // As delegate, the screen catches the return key and keeps the count and the Done button
    // current while typing.
    textViewStatusMessage->setDelegate(self);

    // The layout's wiring.
    switchIsActive->addTarget(self, &SetDriverStatusViewController::switchValueChanged,
                              ui::ControlEvent::ValueChanged);
    stepperDuration->addTarget(self, &SetDriverStatusViewController::stepperValueChanged,
                               ui::ControlEvent::ValueChanged);
    barButtonCancel->setTarget(self, &SetDriverStatusViewController::dismiss);
    barButtonDone->setTarget(self, &SetDriverStatusViewController::setStatus);
    StyleHelper::styleDoneButton(*barButtonDone);
    navigationItem().setLeftBarButtonItem(barButtonCancel);
    navigationItem().setRightBarButtonItem(barButtonDone);
}

void SetDriverStatusViewController::viewWillAppear(bool animated) {
    BaseTableViewController::viewWillAppear(animated);
    // Sets Done's state and the count for the message loaded in viewDidLoad.
    refreshDoneButton();
    refreshCharacterCount();
}

void SetDriverStatusViewController::viewWillDisappear(bool animated) {
    BaseTableViewController::viewWillDisappear(animated);
    // Closes the keyboard when the screen goes.
    if (textViewStatusMessage) {
        textViewStatusMessage->resignFirstResponder();
    }
}

void SetDriverStatusViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    // Only the profile advert transition hands data over.
    if (segue.identifier() != kShowProfileAd) {
        return;
    }
    // A destination that is not a profile advert screen, or no destination, gets nothing.
    if (auto* screen =
            dynamic_cast<ProfileAdViewControllerInputs*>(segue.destinationViewController().get())) {
        const std::optional<Person> person = SessionStorage::getPerson();
        // The signed-in person's pid, or an empty string when no person or pid is stored.
        screen->setPersonPid(person ? person->pid().value_or("") : "");
    }
}

// --- Table ---------------------------------------------------------------------------------------

int SetDriverStatusViewController::numberOfSectionsInTableView(ui::TableView&) {
    // One section while the switch is on and none while it is off; switchValueChanged inserts or
    // deletes it to match.
    return switchIsActive && switchIsActive->isOn() ? 1 : 0;
}

int SetDriverStatusViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
    // Row 0 holds the hours and row 1 the message.
    return 2;
}

std::shared_ptr<ui::TableViewCell> SetDriverStatusViewController::tableViewCellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    // The same two prebuilt cells are returned each time instead of dequeued ones.
    return indexPath.row == 0 ? cellDuration : cellStatusMessage;
}

std::optional<double> SetDriverStatusViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    return (indexPath.row == 0 ? cellDuration : cellStatusMessage)->frame().height();
}

// --- Actions --------------------------------------------------------------------------------------

void SetDriverStatusViewController::switchValueChanged(ui::Object*) {
    auto table = tableView();
    table->beginUpdates();
    // The switch is compared with the table's actual section count, so a repeated event neither
    // inserts nor deletes the section twice.
    const bool hasSection = table->numberOfSections() > 0;
    if (switchIsActive->isOn() && !hasSection) {
        table->insertSections({0}, ui::TableViewRowAnimation::Top);
    } else if (!switchIsActive->isOn() && hasSection) {
        table->deleteSections({0}, ui::TableViewRowAnimation::Top);
    }
    table->endUpdates();
}

void SetDriverStatusViewController::stepperValueChanged(ui::Object*) {
    // The end time always counts from now, not from a stored start.
    const float seconds = static_cast<float>(stepperDuration->value()) * 3600.0f;
    showAvailableTo(roundDate(platform::mainLoop().now() +
                              std::chrono::duration_cast<base::WallTime::duration>(base::Seconds(seconds))));
    labelDuration->setText(std::to_string(stepperHours()));
}

void SetDriverStatusViewController::setStatus(ui::Object*) {
    const std::optional<std::string> authKey = SessionStorage::getAuthKey();
    std::shared_ptr<ApiService> api = getApi();
    if (!authKey || !api) {
        // Signed out meanwhile: there is nobody to set a status for.
        base::log("No session in SetDriverStatusViewController; closing");
        dismiss(this);
        return;
    }
    // Done stays disabled until the answer arrives, so a second save cannot start while one is in
    // flight.
    _isSaving = true;
    refreshDoneButton();

    // The save runs to its end even when the screen goes meanwhile (it is
    // not cancelled with the screen): the service has the new status, so
    // the app stores it too (for the same session only).
    std::weak_ptr<SetDriverStatusViewController> weak = sharedAs<SetDriverStatusViewController>();
    // Once the screen is gone, the result is stored only if it succeeded and the session that sent
    // it is still the signed-in one.
    auto callback = [weak, authKey](const ApiRequestStatus& status, std::optional<Person> person) {
        if (auto self = weak.lock()) {
            self->didSetDriverStatus(status, person);
        } else if (status.isOK() && person && SessionStorage::getAuthKey() == authKey) {
            storeSavedPerson(*person);
        }
        // Failures go to the shared error presentation.
        return false;
    };
    // The switch's state at send time decides which request goes out.
    const bool available = switchIsActive->isOn();
    if (available) {
        const float seconds = static_cast<float>(stepperDuration->value()) * 3600.0f;
        // The end sent is now plus the hours, rounded up the same way as the label shows it.
        const base::WallTime to =
            roundDate(platform::mainLoop().now() +
                      std::chrono::duration_cast<base::WallTime::duration>(base::Seconds(seconds)));
        api->setDriverStatus(*authKey, true, std::nullopt, to, textViewStatusMessage->text(), callback)
            .detach();
        // The hours are remembered only when going available, and at once, before the service
        // answers.
        saveDuration(stepperHours());
    } else {
        // Going unavailable sends no end time and no message.
        api->setDriverStatus(*authKey, false, std::nullopt, callback).detach();
    }
    TrackerHelper::trackEvent(TrackerEventCategory::CoreFunctionality, "Save driver status",
                              std::string(available ? "Available" : "Unavailable"));
}

void SetDriverStatusViewController::didSetDriverStatus(const ApiRequestStatus& status,
                                                       const std::optional<Person>& person) {
    // On failure or an empty answer the form stays open and Done is enabled again, if the message
    // fits, for another try.
    if (!status.isOK() || !person) {
        _isSaving = false;
        refreshDoneButton();
        return;
    }
    storeSavedPerson(*person);
    // The delegate gets the availability the service returned, which can differ from the switch.
    if (auto d = delegate()) {
        d->didSetStatus(person->isAvailableNow());
    }
    // The service says unavailable, so the form closes.
    if (!person->isAvailableNow()) {
        dismiss(this);
        return;
    }
    // A pushed advert leaves this screen below the top of the navigation stack.
    performSegueWithIdentifier(kShowProfileAd, this);
    // Without a profile advert to show the form has done its work: it
    // closes rather than staying open with nothing left to do.
    auto navigation = navigationController();
    if (!navigation || navigation->topViewController().get() == this) {
        dismiss(this);
    }
}

void SetDriverStatusViewController::dismiss(ui::Object*) {
    // Closes through the presenting screen; with none, nothing happens.
    if (auto presenting = presentingViewController()) {
        presenting->dismissViewControllerAnimated(true);
    }
}

// --- Text view ------------------------------------------------------------------------------------

bool SetDriverStatusViewController::textViewShouldChangeTextInRange(ui::TextView& textView, ui::TextRange,
                                                                    const std::string& replacement) {
    // Only a replacement that is exactly one newline is caught, so pasted text that contains
    // newlines still goes in.
    if (replacement == "\n") {
        // Return closes the keyboard; the message stays on one line.
        textView.resignFirstResponder();
        return false;
    }
    return true;
}

void SetDriverStatusViewController::textViewDidChange(ui::TextView&) {
    // Each edit re-evaluates the Done button and the count.
    refreshDoneButton();
    refreshCharacterCount();
}

bool SetDriverStatusViewController::textViewShouldEndEditing(ui::TextView&) {
    refreshDoneButton();
    refreshCharacterCount();
    return true;
}

void SetDriverStatusViewController::refreshCharacterCount() {
    // Counted in UTF-16 units, so a character outside the Basic Multilingual Plane, such as most
    // emoji, counts as 2.
    const std::size_t length = messageLength();
    // Shown as length/maximum; going over turns the count red and refreshDoneButton disables Done,
    // but the text is not cut.
    labelNumCharactersLeft->setText(
        base::fillPlaceholders("%i/%i", {std::to_string(length), std::to_string(kMaxStatusMessageLength)}));
    labelNumCharactersLeft->setTextColor(length > static_cast<std::size_t>(kMaxStatusMessageLength)
                                             ? StyleHelper::colorRed()
                                             : StyleHelper::colorBlack());
}

void SetDriverStatusViewController::refreshDoneButton() {
    // Done is enabled only while the message fits and no save is in flight.
    barButtonDone->setEnabled(messageLength() <= static_cast<std::size_t>(kMaxStatusMessageLength) &&
                              !_isSaving);
}

// --- Helpers ---------------------------------------------------------------------------------------

void SetDriverStatusViewController::showAvailableTo(base::WallTime time) {
    // The end time, formatted in short time style, is filled into the localized sentence.
    labelAvailableTo->setText(base::fillPlaceholders(base::localized("set_driver_status_label_duration_to"),
                                                     {_dateFormatter->format(time)}));
}

int SetDriverStatusViewController::stepperHours() const {
    // The stepper's double value, truncated to whole hours; with a step of 1 it holds whole
    // numbers anyway.
    return static_cast<int>(stepperDuration->value());
}

std::size_t SetDriverStatusViewController::messageLength() const {
    // Reports 0 before the text view exists.
    return textViewStatusMessage ? ui::utf16Length(textViewStatusMessage->text()) : 0;
}

}  // namespace ridenear::app
