/*
 * Runs a position-based list screen that a concrete subclass fills. The subclass fetches the
 * items, and this class decides when to fetch and draws the header and footer around the list.
 * Positions come from a location manager created in viewDidLoad, and each update may lead to
 * refreshList. refreshList starts the item fetch, a member-statistics request and a place-name
 * lookup together. Statistics and place arrive in either order into pending fields, and are moved
 * into the shown values and drawn only when both have run. A timer stops the wait for a first
 * position so the screen can say so. refreshView rebuilds every label and picks the footer from
 * the current state.
 */
#include "app/screens/nearby/BaseNearbyTableViewController.h"

#include <algorithm>

#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/PlacemarkShortAddress.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/screens/nearby/Precondition.h"
#include "app/shell/BackgroundHelper.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/Geocoder.h"
#include "platform/Services.h"
#include "ui/Alerts.h"
#include "ui/Application.h"
#include "ui/Text.h"

namespace ridenear::app {

namespace {

// The driver count above the list shows at most this.
constexpr std::uint64_t kMaxShownDrivers = 99;
// The row height the layout gives a row before it is measured.
constexpr double kStandardRowHeight = 100;

// A location for the coordinates the items were fetched at, stamped with the current loop time;
// later distance checks measure against it.
platform::Location locationAt(double lat, double lon) {
    platform::Location location;
    location.coordinate = {lat, lon};
    location.horizontalAccuracy = 0;
    location.timestamp = platform::mainLoop().now();
    return location;
}

// The plural form of `key` for `count`, upper-cased, with the abbreviated
// count in its one placeholder.
std::string countText(const std::string& key, std::int32_t count, bool upperCase) {
    std::string format = base::localizedPlural(key, count);
    if (upperCase) {
        format = FormatHelper::capitalizeString(format);
    }
    return base::fillPlaceholders(format, {FormatHelper::formatAbbreviatedNumber(count)});
}

}  // namespace

BaseNearbyTableViewController::BaseNearbyTableViewController() = default;
BaseNearbyTableViewController::~BaseNearbyTableViewController() = default;

// Used for the table and for the offscreen header and footers alike.
ui::Color BaseNearbyTableViewController::tableBackgroundColor() {
    return StyleHelper::colorGray();
}

// --- What the concrete screen provides ------------------------------------------------------

void BaseNearbyTableViewController::getItems() {
    // The base versions only fail a precondition, so a concrete screen has to override all four.
    precondition(false, "getItems is provided by the concrete screen");
}

bool BaseNearbyTableViewController::isRetrievingItems() const {
    precondition(false, "isRetrievingItems is provided by the concrete screen");
    return false;
}

void BaseNearbyTableViewController::refreshUserInList(const Person&) {
    precondition(false, "refreshUserInList: is provided by the concrete screen");
}

std::string BaseNearbyTableViewController::getEmptyListText() const {
    precondition(false, "getEmptyListText is provided by the concrete screen");
    return {};
}

// --- The list -------------------------------------------------------------------------------

const NearbyItem& BaseNearbyTableViewController::getItemPointer(const ui::IndexPath& indexPath) const {
    // The row must lie within the list and its item must be non-null. Before the first list
    // arrives _itemsAll is empty, so every row fails.
    const bool present = _itemsAll && indexPath.row >= 0 &&
                         static_cast<std::size_t>(indexPath.row) < _itemsAll->size() &&
                         (*_itemsAll)[static_cast<std::size_t>(indexPath.row)] != nullptr;
    precondition(present, "item != nil");
    return (*_itemsAll)[static_cast<std::size_t>(indexPath.row)];
}

NearbyEntity& BaseNearbyTableViewController::getItem(const ui::IndexPath& indexPath) const {
    // Goes through the same checks as getItemPointer before dereferencing.
    return *getItemPointer(indexPath);
}

// Records where and when the data was fetched and clears the dirty mark, so neither age nor
// movement asks for another fetch right away.
void BaseNearbyTableViewController::didGetItems(std::vector<NearbyItem> items, double lat, double lon) {
    _locationLastRetrievedDataFor = locationAt(lat, lon);
    _lastUpdatedListAt = platform::mainLoop().now();
    _listIsDirty = false;
    // The vector is created once, then cleared and refilled, and keeps its reserved capacity
    // across fetches.
    if (!_itemsAll) {
        _itemsAll.emplace();
        _itemsAll->reserve(kInitialItemCapacity);
    }
    _itemsAll->clear();
    _itemsAll->insert(_itemsAll->end(), std::make_move_iterator(items.begin()),
                      std::make_move_iterator(items.end()));
    // Items arriving cancel the pending wait for a position.
    stopTimer();
    tableView()->reloadData();
    refreshView();
}

int BaseNearbyTableViewController::numberOfSectionsInTableView(ui::TableView&) {
    // No section until the first item request has run, so before that the table shows nothing, not
    // even an empty section.
    return hasRunItemRequest() ? 1 : 0;
}

int BaseNearbyTableViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(getItemCount());
}

// --- When to fetch --------------------------------------------------------------------------

bool BaseNearbyTableViewController::isListOld() const {
    if (!_lastUpdatedListAt) {
        return true;
    }
    // The comparison is strict, so a list exactly kListMaxAgeSeconds old still counts as fresh.
    // Without a timestamp (never fetched, or reset by refreshListWhenWeReturn) the list is old.
    return platform::mainLoop().now() - *_lastUpdatedListAt > base::Seconds(kListMaxAgeSeconds);
}

bool BaseNearbyTableViewController::hasUserMovedConsiderablySinceLastRefresh() const {
    // Without both positions nothing counts as a move, so the first fix alone never forces a fetch
    // through this check.
    if (!_locationLastRetrievedDataFor || !_currentLocation) {
        return false;
    }
    return _currentLocation->distanceTo(*_locationLastRetrievedDataFor) >= kRefreshDistanceMetres;
}

bool BaseNearbyTableViewController::hasUserMovedEnoughToRefreshLocationName() const {
    // Callers must hold a position, and refreshList checks for one before it reaches here. With no
    // place looked up yet, a lookup is always due.
    precondition(_currentLocation.has_value(), "_currentLocation != nil");
    if (!_currentPlaceLocation) {
        return true;
    }
    return _currentLocation->distanceTo(*_currentPlaceLocation) >= kPlaceNameDistanceMetres;
}

void BaseNearbyTableViewController::refreshListIfOldAndDirty() {
    if (isInBackground()) {
        return;
    }
    const bool moved = hasUserMovedConsiderablySinceLastRefresh();
    // Set on every call, so a call without a move clears a forced fetch that has not been used
    // yet.
    _getDataEvenIfBusy = moved;
    // A move fetches at once, even while a fetch is running. Otherwise the list must be both past
    // its maximum age and marked dirty (on load, on leaving the screen, or by
    // refreshListWhenWeReturn).
    if (moved || (isListOld() && _listIsDirty)) {
        refreshList();
    }
}

void BaseNearbyTableViewController::refreshList() {
    // Without a position nothing is fetched, which is why a pull to refresh may have to end
    // itself.
    if (!_currentLocation) {
        return;
    }
    // A running fetch is left alone unless a move forces a new one; the flag is spent here so the
    // next call is not forced too.
    if (!isRetrievingItems() || _getDataEvenIfBusy) {
        _getDataEvenIfBusy = false;
        getItems();
        getStatistics();
        getLocationNameOrUseCache();
    }
}

void BaseNearbyTableViewController::refreshListWhenWeReturn() {
    // Dropping the timestamp makes isListOld true, so together with the dirty mark the next
    // refreshListIfOldAndDirty fetches.
    _listIsDirty = true;
    _lastUpdatedListAt.reset();
}

void BaseNearbyTableViewController::redrawList() {
    // Does nothing while there is no table.
    if (auto table = tableView()) {
        table->reloadData();
    }
}

// --- Statistics and place ---------------------------------------------------------------------

void BaseNearbyTableViewController::getStatistics() {
    // Marks this round's statistics as not yet in; drawing waits for the callback or for the early
    // return below.
    _hasRunGetStatistics = false;
    auto apiV2 = getApiV2();
    // Without the service or a position the step still completes, with no statistics, so the place
    // half is not left waiting.
    if (!apiV2 || !_currentLocation) {
        _pendingUserStatistics.reset();
        _hasRunGetStatistics = true;
        refreshViewIfRetrievedBothStatsAndPlace();
        return;
    }
    // The callback holds only a weak reference, so an answer that arrives after the screen is gone
    // is dropped.
    std::weak_ptr<BaseNearbyTableViewController> weak = sharedAs<BaseNearbyTableViewController>();
    // A newer lookup replaces one still in flight, whose answer is no longer wanted.
    _statistics = apiV2->getUserStatisticsByLat(static_cast<float>(_currentLocation->coordinate.latitude),
                                                static_cast<float>(_currentLocation->coordinate.longitude),
                                                [weak](bool success, std::optional<Statistics> statistics) {
                                                    auto self = weak.lock();
                                                    if (!self) {
                                                        return;
                                                    }
                                                    // A failed or empty answer clears the pending
                                                    // statistics, which hides the member lines in the
                                                    // header.
                                                    if (success && statistics) {
                                                        self->_pendingUserStatistics = std::move(statistics);
                                                    } else {
                                                        self->_pendingUserStatistics.reset();
                                                    }
                                                    self->_hasRunGetStatistics = true;
                                                    self->refreshViewIfRetrievedBothStatsAndPlace();
                                                });
}

void BaseNearbyTableViewController::getLocationNameOrUseCache() {
    if (hasUserMovedEnoughToRefreshLocationName()) {
        getLocationName();
        return;
    }
    // Reuses the shown place while the position has not moved far enough; a place already pending
    // in this round is kept.
    if (!_pendingCurrentPlace) {
        _pendingCurrentPlace = _currentPlace;
    }
    // The statistics step draws.
    _hasRunGetLocation = true;
}

void BaseNearbyTableViewController::getLocationName() {
    _hasRunGetLocation = false;
    const std::shared_ptr<platform::Geocoder> geocoder = platform::services().geocoder;
    if (!geocoder || !_currentLocation) {
        // No place names at hand: the header shows none.
        _pendingCurrentPlace.reset();
        _hasRunGetLocation = true;
        refreshViewIfRetrievedBothStatsAndPlace();
        return;
    }
    // Copied at request time, so _currentPlaceLocation records where the lookup was made even if
    // the position moves before the answer.
    const platform::Location lookedUp = *_currentLocation;
    std::weak_ptr<BaseNearbyTableViewController> weak = sharedAs<BaseNearbyTableViewController>();
    _geocoding = geocoder->reverseGeocodeLocation(
        lookedUp.coordinate, [weak, lookedUp](std::vector<platform::Placemark> placemarks,
                                              std::optional<platform::LocationError> error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // On error the lookup position is not recorded, so the next refresh asks again. An
            // empty answer does record it, and then no place shows until a larger move.
            if (error) {
                base::logf("Error in reverse geocoder: {}", error->description);
                self->_pendingCurrentPlace.reset();
            } else {
                if (placemarks.empty()) {
                    self->_pendingCurrentPlace.reset();
                } else {
                    self->_pendingCurrentPlace = std::move(placemarks.front());
                }
                self->_currentPlaceLocation = lookedUp;
            }
            self->_hasRunGetLocation = true;
            self->refreshViewIfRetrievedBothStatsAndPlace();
        });
}

// Called by both lookups; only the one that finishes second passes the check and draws.
void BaseNearbyTableViewController::refreshViewIfRetrievedBothStatsAndPlace() {
    if (hasRetrievedBothStatsAndPlace()) {
        convertPendingStatsAndPlace();
        refreshView();
    }
}

void BaseNearbyTableViewController::convertPendingStatsAndPlace() {
    precondition(hasRetrievedBothStatsAndPlace(), "_hasRunGetLocation && _hasRunGetStatistics");
    // Moving out of a std::optional leaves it engaged, so the explicit resets below are what empty
    // the pending fields for the next round.
    _currentPlace = std::move(_pendingCurrentPlace);
    _userStatistics = std::move(_pendingUserStatistics);
    _pendingCurrentPlace.reset();
    _pendingUserStatistics.reset();
    // Both flags go back down, so the next round draws only once both of its own answers are in.
    _hasRunGetLocation = false;
    _hasRunGetStatistics = false;
    ++statsAndPlaceShown_;
}

// --- Position ---------------------------------------------------------------------------------

bool BaseNearbyTableViewController::isInBackground() {
    return BackgroundHelper::isInBackground();
}

void BaseNearbyTableViewController::startTimer() {
    std::weak_ptr<BaseNearbyTableViewController> weak = sharedAs<BaseNearbyTableViewController>();
    // Fires once after kWaitingForPositionSeconds unless it is cancelled first: by stopTimer, by a
    // list arriving, by a denial or by the screen disappearing. The weak reference drops the call
    // if the screen is gone.
    _timer = platform::mainLoop().postDelayed(base::Seconds(kWaitingForPositionSeconds), [weak] {
        if (auto self = weak.lock()) {
            self->onTimerFired();
        }
    });
}

void BaseNearbyTableViewController::stopTimer() {
    _timer.cancel();
}

void BaseNearbyTableViewController::onTimerFired() {
    // Reset only in viewDidLoad: once set, viewWillAppear no longer restarts the timer, and
    // refreshView shows the waiting message while no position exists.
    _hasTimedOut = true;
    refreshView();
}

void BaseNearbyTableViewController::startRetrievingLocationUpdates() {
    // No updates start while the app is in the background.
    if (_locationManager && !isInBackground()) {
        _locationManager->startUpdatingLocation();
    }
}

void BaseNearbyTableViewController::stopRetrievingLocationUpdates() {
    if (_locationManager) {
        _locationManager->stopUpdatingLocation();
    }
}

void BaseNearbyTableViewController::showUseLocationPermissionMessage() {
    if (!_locationManager) {
        return;
    }
    platform::LocationServices& services = *_locationManager->services();
    // Asks only while the user has not yet answered, so a refusal is not asked again from this
    // screen.
    if (services.canRequestAlwaysAuthorization() &&
        services.authorizationStatus() == platform::AuthorizationStatus::NotDetermined) {
        _locationManager->requestAlwaysAuthorization();
    }
}

void BaseNearbyTableViewController::locationManagerDidUpdateLocations(
    platform::LocationManager&, const std::vector<platform::Location>& locations) {
    if (locations.empty()) {
        return;
    }
    // Any delivered position clears the no-GPS state.
    _doNotAllowGPS = false;
    const bool hadPosition = _currentLocation.has_value();
    // The last location of the batch becomes the current one.
    _currentLocation = locations.back();
    // Only the first fix redraws here, replacing the waiting or no-GPS message; later fixes lead
    // to a redraw only through a fetch.
    if (!hadPosition) {
        refreshView();
    }
    refreshListIfOldAndDirty();
}

void BaseNearbyTableViewController::locationManagerDidChangeAuthorizationStatus(platform::LocationManager&,
                                                                                platform::AuthorizationStatus status) {
    using platform::AuthorizationStatus;
    // A grant matters only before the first fix. A grant after a fix, or NotDetermined, changes
    // nothing.
    if ((status == AuthorizationStatus::AuthorizedAlways || status == AuthorizationStatus::AuthorizedWhenInUse) &&
        !_currentLocation) {
        _doNotAllowGPS = false;
        startRetrievingLocationUpdates();
        refreshView();
    } else if (status == AuthorizationStatus::Restricted || status == AuthorizationStatus::Denied) {
        // A refusal ends the wait, so refreshView shows the no-GPS message instead of the waiting
        // one.
        _doNotAllowGPS = true;
        stopTimer();
        refreshView();
    }
}

void BaseNearbyTableViewController::locationManagerDidFailWithError(platform::LocationManager&,
                                                                    const platform::LocationError& error) {
    if (error.domain == platform::kLocationErrorDomain) {
        // Only errors of the location domain count: a denial sets the no-GPS state and any other
        // code in that domain clears it. Errors of other domains leave it as it is.
        _doNotAllowGPS = error.code == platform::location_error::kDenied;
    }
}

// --- Screen -----------------------------------------------------------------------------------

void BaseNearbyTableViewController::loadOffscreenViews() {
    auto table = tableView();
    // The offscreen views are sized to the table's current width, so this needs the loaded table;
    // the fields below only alias parts of the header and footers.
    NearbyOffscreenViews views = NearbyOffscreenViews::load(table->bounds().width(), tableBackgroundColor());
    header_ = views.header;
    viewTableHeader = views.header;
    viewTableFooterErrorMessage = views.footerErrorMessage;
    viewTableFooterEmptyList = views.footerEmptyList;
    viewTableFooterPaddingBottom = views.footerPaddingBottom;
    labelErrorMessage = views.footerErrorMessage->label;
    labelEmptyListMessage = views.footerEmptyList->label;
    labelNum = header_->labelNum;
    labelSleeping = header_->labelSleeping;
    labelNumMembers = header_->labelNumMembers;
    labelNumNewMembers = header_->labelNumNewMembers;
    labelLocationName = header_->labelLocationName;
    imageLogo = header_->imageLogo;
    imageUsers = header_->imageUsers;
    imageLocation = header_->imageLocation;
    constraintsImageUsersWidth = header_->constraintsImageUsersWidth;
    constraintsImageLocationWidth = header_->constraintsImageLocationWidth;
    viewActivityIndicator = header_->viewActivityIndicator;
    buttonInvite = header_->buttonInvite;
    constraintsButtonInvite = header_->constraintsButtonInvite;
    constraintsMaxWidthStatsContainer = header_->constraintsMaxWidthStatsContainer;
}

void BaseNearbyTableViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    auto table = tableView();
    table->setBackgroundColor(tableBackgroundColor());
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setRowHeight(kStandardRowHeight);

    // The manager is made at most once, and only where location services exist.
    if (!_locationManager && platform::services().location) {
        _locationManager = platform::location().makeLocationManager();
        _locationManager->setDesiredAccuracy(platform::location_accuracy::kHundredMetres);
        // About 100 m accuracy, with a distance filter of 500 limiting how often updates arrive.
        _locationManager->setDistanceFilter(500);
        _locationManager->setDelegate(sharedAs<BaseNearbyTableViewController>());
    }
    // A fresh screen's list is dirty and has never timed out, so the first refresh can fetch and
    // the wait for a position can start.
    _listIsDirty = true;
    _hasTimedOut = false;

    // Must run before the lines below, which use the views it wires up.
    loadOffscreenViews();
    setTitlesForAllStates(*buttonInvite, FormatHelper::capitalizeString(base::localized("nearby_drivers_button_share")));
    buttonInvite->addTarget(sharedAs<BaseNearbyTableViewController>(), &BaseNearbyTableViewController::share,
                            ui::ControlEvent::TouchUpInside);
    labelSleeping->setText(base::localized("nearby_drivers_sleeping"));
    auto refresh = std::make_shared<ui::RefreshControl>();
    refresh->addTarget(sharedAs<BaseNearbyTableViewController>(), &BaseNearbyTableViewController::didPullToRefresh,
                       ui::ControlEvent::ValueChanged);
    setRefreshControl(refresh);
    // The icons' widths as loaded, kept so refreshView can restore them after collapsing them to
    // 0.
    _originalMemberImageWidth = static_cast<float>(constraintsImageUsersWidth->constant());
    _originalLocationImageWidth = static_cast<float>(constraintsImageLocationWidth->constant());
    // The stats container may be at most the screen width less 20.
    constraintsMaxWidthStatsContainer->setConstant(ui::Screen::mainScreen().bounds().width() - 20);
}

void BaseNearbyTableViewController::viewWillAppear(bool animated) {
    BaseTableViewController::viewWillAppear(animated);
    // Draws first, so the header shows the current state before any fetch starts.
    refreshView();
    refreshListIfOldAndDirty();
    startRetrievingLocationUpdates();
    // Waits for a position only while there is no data or no position yet, and only if the wait
    // has not already timed out.
    if (!_hasTimedOut && (!hasRunItemRequest() || !_currentLocation)) {
        startTimer();
    }
}

void BaseNearbyTableViewController::viewDidAppear(bool animated) {
    BaseTableViewController::viewDidAppear(animated);
    showUseLocationPermissionMessage();
}

void BaseNearbyTableViewController::viewWillDisappear(bool animated) {
    BaseTableViewController::viewWillDisappear(animated);
    stopRetrievingLocationUpdates();
    // Leaving marks the list dirty, so the next appearance fetches if the list is also old.
    _listIsDirty = true;
}

void BaseNearbyTableViewController::viewDidDisappear(bool animated) {
    BaseTableViewController::viewDidDisappear(animated);
    // The timer stops only once the screen is fully gone.
    stopTimer();
}

// --- Drawing ----------------------------------------------------------------------------------

void BaseNearbyTableViewController::refreshView() {
    // Skipped in the background and before the view loads, when the label fields are not yet set.
    if (isInBackground() || !isViewLoaded()) {
        return;
    }
    const bool ran = hasRunItemRequest();
    const bool has = hasItems();
    bool noDrivers = false;

    // The message and the footer that holds it.
    labelErrorMessage->setText("");
    std::shared_ptr<ui::View> footer;
    // An empty result shows the concrete screen's empty text. Otherwise the no-GPS message applies
    // only before any request has run, and the waiting message after a timeout with no position.
    // In every other case the footer is just bottom padding.
    if (ran && !has) {
        labelEmptyListMessage->setText(getEmptyListText());
        footer = viewTableFooterEmptyList;
    } else {
        std::optional<std::string> message;
        if (!ran && _doNotAllowGPS) {
            message = base::localized("nearby_drivers_label_no_gps");
        } else if (_hasTimedOut && !_currentLocation) {
            message = base::localized("nearby_drivers_label_waiting_for_gps");
        }
        if (message) {
            labelErrorMessage->setText(*message);
            footer = viewTableFooterErrorMessage;
        } else {
            footer = viewTableFooterPaddingBottom;
        }
    }

    // The number of available drivers.
    if (ran) {
        // Capped for display, so 150 drivers show as 99; zero switches the header to its sleeping
        // form.
        const std::uint64_t n = std::min(getTopItemCount(), kMaxShownDrivers);
        if (n > 0) {
            labelNum->setText(std::to_string(n));
        } else {
            noDrivers = true;
        }
    }

    // Member statistics.
    const bool statsHidden = !ran || !_userStatistics;
    if (statsHidden) {
        labelNumMembers->setText("");
        labelNumNewMembers->setText("");
    } else if (noDrivers) {
        labelNumMembers->setText(
            countText("nearby_drivers_label_num_inactive_drivers", _userStatistics->numInactiveDrivers(), true));
        labelNumNewMembers->setText("");
        imageUsers->setImage(ui::Image::named("NumInactiveDrivers.png"));
    } else {
        labelNumMembers->setText(countText("nearby_drivers_label_num_members", _userStatistics->numUsers(), true));
        // The new-members line is left empty at zero, and unlike the members line it is not
        // capitalized.
        labelNumNewMembers->setText(
            _userStatistics->numNewUsers() != 0
                ? countText("nearby_drivers_label_num_new_members", _userStatistics->numNewUsers(), false)
                : std::string());
        imageUsers->setImage(ui::Image::named("NumMembers.png"));
    }

    // The place.
    const bool placeHidden = !ran || !_currentPlace;
    if (placeHidden) {
        labelLocationName->setText("");
    } else {
        labelLocationName->setText(FormatHelper::capitalizeString(shortAddressAtLocality(*_currentPlace)));
    }

    // Visibility.
    bool indicatorHidden = true;
    if (_hasTimedOut) {
        // The indicator shows only after the timeout, and then only while GPS is allowed and there
        // is not yet both a request and a position; before the timeout it stays hidden.
        indicatorHidden = (ran && _currentLocation) ? true : _doNotAllowGPS;
    }
    if (indicatorHidden) {
        viewActivityIndicator->stopAnimating();
        viewActivityIndicator->setHidden(true);
    } else {
        viewActivityIndicator->setHidden(false);
        viewActivityIndicator->startAnimating();
    }
    // The sleeping text and the driver count never show together: sleeping only after a request
    // that found no drivers.
    labelSleeping->setHidden(!(ran && noDrivers));
    labelNum->setHidden(!ran || noDrivers);
    imageLogo->setHidden(!ran || noDrivers);

    // The icons of hidden texts collapse.
    constraintsImageUsersWidth->setConstant(statsHidden ? 0 : _originalMemberImageWidth);
    constraintsImageLocationWidth->setConstant(placeHidden ? 0 : _originalLocationImageWidth);

    // A place name too long for its room leaves the members line only its number.
    if (!statsHidden && !placeHidden && !noDrivers) {
        // Laid out first so the place label has the width it will really get.
        viewTableHeader->setNeedsLayout();
        viewTableHeader->layoutIfNeeded();
        const double needed =
            ui::TextMeasurer::current().widthOf(labelLocationName->text(), labelLocationName->font());
        // When the place does not fit, the members line drops its words and keeps only the
        // capitalized abbreviated count.
        if (needed > labelLocationName->bounds().width()) {
            labelNumMembers->setText(
                FormatHelper::capitalizeString(FormatHelper::formatAbbreviatedNumber(_userStatistics->numUsers())));
        }
    }
    viewTableHeader->setNeedsLayout();

    auto table = tableView();
    // The header and the chosen footer are set again on every draw, which swaps the footer when
    // the state changes.
    table->setTableHeaderView(viewTableHeader);
    table->setTableFooterView(footer);
}

// --- Actions ----------------------------------------------------------------------------------

void BaseNearbyTableViewController::didPullToRefresh() {
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Refresh");
    refreshList();
    // Nothing runs that would end the pull (no position yet): end it here.
    if (!isRetrievingItems()) {
        // isRetrievingItems comes from the concrete screen, which ends the pull itself while a
        // fetch is running.
        if (const auto& control = refreshControl()) {
            control->endRefreshing();
        }
    }
}

void BaseNearbyTableViewController::share(ui::Object*) {
    TrackerHelper::trackEvent(TrackerEventCategory::Social, "Share", std::string("Invitation"));
    // A share sheet holding only the localized invitation text, presented animated.
    auto sheet = std::make_shared<ui::ActivityViewController>(
        std::vector<std::string>{base::localized("nearby_drivers_text_share")});
    presentViewController(sheet, true);
}

}  // namespace ridenear::app
