/*
 * Runs the screen where a driver picks the place stored in the profile it is handed: either the
 * device position, named by reverse geocoding, or a typed address, found by forward geocoding.
 * Either way the place is shown as a single pin on a map. The location manager gives one position
 * update per request and detaches its delegate afterwards. The `_isManualSearch` flag decides
 * which geocoding answers still count, and an answer that arrives after the flag changed is
 * dropped. Choosing a placemark writes its short address and coordinates into the profile, fills
 * the search field and recentres the map; setProfile must be called before the screen appears.
 */
#include "app/screens/driver/SetDriverPositionViewController.h"

#include <algorithm>
#include <cctype>

#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/MapAnnotation.h"
#include "app/helpers/PlacemarkShortAddress.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/screens/nearby/Precondition.h"
#include "base/Localization.h"
#include "platform/Geocoder.h"
#include "platform/Services.h"
#include "ui/Application.h"
#include "ui/Bars.h"
#include "ui/Window.h"

namespace ridenear::app {

namespace {

// The status bar and the navigation bar lie over the top of the screen.
constexpr double kTopBarsHeight = 20 + ui::NavigationBar::kHeight;
constexpr double kMargin = 10;
constexpr double kFieldHeight = 40;
// The button sits 6 below the field, so with these values the search area is 10 + 40 + 6 + 34 + 10
// = 100 tall.
constexpr double kButtonHeight = 34;
// The search field and the position button above the map.
constexpr double kSearchAreaHeight = kMargin + kFieldHeight + 6 + kButtonHeight + kMargin;
constexpr double kNoticeHeight = 30;

// The address of a place on one line (the field shows one line).
std::string oneLine(std::string text) {
    // Each newline becomes a comma and a space, so "1 Main St\nTown" becomes "1 Main St, Town".
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += ", ";
        } else {
            out += c;
        }
    }
    return out;
}

bool isBlank(const std::string& text) {
    // An empty string counts as blank too; the cast to unsigned char keeps std::isspace defined
    // for bytes above 127.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

SetDriverPositionViewController::SetDriverPositionViewController() {
    setScreenName(std::string(kScreenName));
}

SetDriverPositionViewController::~SetDriverPositionViewController() {
    // The manager exists only if viewDidLoad ran with a location service; stopping it here keeps
    // updates from outliving the screen.
    if (_locationManager) {
        _locationManager->stopUpdatingLocation();
    }
}

// --- Screen ---------------------------------------------------------------------------------------

void SetDriverPositionViewController::loadView() {
    // Frames are laid out against the main screen's bounds and follow size changes through
    // autoresizing masks; the map takes all the height below the top bars and the search area.
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    namespace A = ui::Autoresizing;
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(StyleHelper::colorGray());

    auto area = std::make_shared<ui::View>(ui::Rect{0, kTopBarsHeight, screen.width(), kSearchAreaHeight});
    area->setBackgroundColor(ui::Color::whiteColor());
    area->setAutoresizingMask(A::FlexibleWidth);
    ViewHelper::addBorders(*area, 0, 0, 0, 0.5, StyleHelper::colorDimmedGray());
    textSearch = std::make_shared<ui::TextField>(
        ui::Rect{kMargin, kMargin, screen.width() - 2 * kMargin, kFieldHeight});
    textSearch->setAutoresizingMask(A::FlexibleWidth);
    textSearch->setFont(StyleHelper::fontTableCellLabel());
    textSearch->setTextColor(StyleHelper::colorDark());
    textSearch->setBackgroundColor(ui::Color::whiteColor());
    textSearch->setBorderStyle(ui::TextBorderStyle::None);
    textSearch->layer().setBorderWidth(1.0);
    textSearch->layer().setBorderColor(StyleHelper::colorVomo());
    textSearch->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    textSearch->traits().returnKeyType = ui::ReturnKeyType::Search;
    textSearch->traits().autocorrection = ui::TextAutocorrectionType::No;
    ViewHelper::addPadding(10, *textSearch);
    area->addSubview(textSearch);

    buttonCurrentPosition = std::make_shared<ui::Button>(
        ui::Rect{kMargin, kMargin + kFieldHeight + 6, screen.width() - 2 * kMargin, kButtonHeight});
    buttonCurrentPosition->setAutoresizingMask(A::FlexibleWidth);
    buttonCurrentPosition->setBackgroundColor(StyleHelper::colorVomo());
    buttonCurrentPosition->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    buttonCurrentPosition->setTitleColor(ui::Color::whiteColor().withAlpha(0.6),
                                         ui::ControlState::Highlighted);
    buttonCurrentPosition->titleLabel().setFont(StyleHelper::fontBarButtonBold());
    buttonCurrentPosition->layer().setCornerRadius(4);
    area->addSubview(buttonCurrentPosition);
    root->addSubview(area);

    // The map starts right under the search area and fills the rest of the screen.
    const double mapTop = kTopBarsHeight + kSearchAreaHeight;
    mapView = std::make_shared<ui::MapView>(ui::Rect{0, mapTop, screen.width(), screen.height() - mapTop});
    mapView->setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight);
    root->addSubview(mapView);

    // Over the top of the map: an address that was not found.
    labelSearchFailed = std::make_shared<ui::Label>(ui::Rect{0, mapTop, screen.width(), kNoticeHeight});
    labelSearchFailed->setAutoresizingMask(A::FlexibleWidth);
    labelSearchFailed->setBackgroundColor(StyleHelper::colorRed());
    labelSearchFailed->setTextColor(ui::Color::whiteColor());
    labelSearchFailed->setFont(StyleHelper::fontBarButton().withSize(13));
    labelSearchFailed->setTextAlignment(ui::TextAlignment::Center);
    labelSearchFailed->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    // Hidden until a search fails; it lies over the map's top edge instead of pushing the map
    // down.
    labelSearchFailed->setHidden(true);
    root->addSubview(labelSearchFailed);

    setView(root);
}

void SetDriverPositionViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // One shared pointer to this screen serves as delegate for the location manager, the map and
    // the field, and as the button's target.
    const auto self = sharedAs<SetDriverPositionViewController>();
    // The manager is created once, and only when the platform offers a location service; without
    // one, every request for the current position does nothing.
    if (!_locationManager && platform::services().location) {
        _locationManager = platform::location().makeLocationManager();
        // Coarse tracking: accuracy within about a kilometre, and no new update until the device
        // has moved 1000 metres.
        _locationManager->setDesiredAccuracy(platform::location_accuracy::kKilometre);
        _locationManager->setDistanceFilter(1000);
        _locationManager->setDelegate(self);
    }
    mapView->setDelegate(self);
    textSearch->setDelegate(self);
    textSearch->setPlaceholder(base::localized("set_driver_location_text_placeholder_search"));
    setTitle(base::localized("set_driver_location_title"));
    setTitlesForAllStates(
        *buttonCurrentPosition,
        FormatHelper::capitalizeString(base::localized("set_driver_location_button_current_position")));
    buttonCurrentPosition->addTarget(self, &SetDriverPositionViewController::selectCurrentPosition,
                                     ui::ControlEvent::TouchUpInside);
}

void SetDriverPositionViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // The profile is read right below, so setProfile must have been called by now.
    precondition(_profile != nullptr, "_profile != nil");
    // On a first appearance with a stored place, the screen starts in manual mode showing that
    // place, without animation, at the minimum radius of 15000 m; once a placemark was chosen,
    // appearing again keeps it.
    if (!_selectedPlacemark && _profile->hasLocation()) {
        _isManualSearch = true;
        // A stored place with no name leaves the field empty but still gets its pin.
        const std::string name = _profile->locationName().value_or("");
        textSearch->setText(name);
        updateMapPlacemarkWithAddress(name, _profile->locationLat(), _profile->locationLon(),
                                      static_cast<float>(kMinimumRadiusMetres), false);
    }
    // Following mode asks for a fresh position each time the screen appears; viewWillDisappear
    // stops the request.
    if (!_isManualSearch) {
        startUpdatingLocation();
    }
}

void SetDriverPositionViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    // Stops the request so no position update arrives while the screen is hidden.
    if (_locationManager) {
        _locationManager->stopUpdatingLocation();
    }
}

// --- Actions --------------------------------------------------------------------------------------

void SetDriverPositionViewController::selectCurrentPosition(ui::Object*) {
    textSearch->resignFirstResponder();
    hideSearchFailed();
    // Back to following mode, so a forward geocoding answer still on its way is ignored when it
    // arrives.
    _isManualSearch = false;
    // Replacing the handle cancels the pending lookup of a typed address.
    _search = {};
    _isSearching = false;
    if (_locationManager) {
        // Each position update detaches the delegate, so it is set again before another position
        // is asked for.
        _locationManager->setDelegate(sharedAs<SetDriverPositionViewController>());
    }
    startUpdatingLocation();
}

void SetDriverPositionViewController::search() {
    // Pressing search enters manual mode even when the field is blank, which stops later position
    // updates from renaming the place.
    _isManualSearch = true;
    // Dropping the handle cancels a reverse geocoding under way, so a position's name cannot
    // overwrite the typed address.
    _reverseGeocoding = {};
    hideSearchFailed();
    const std::string address = textSearch->text();
    // Blank input looks nothing up and shows no notice.
    if (isBlank(address)) {
        return;
    }
    const auto& geocoder = platform::services().geocoder;
    // Without a geocoder service the address is reported as not found.
    if (!geocoder) {
        showSearchFailed(address);
        return;
    }
    // The callback holds only a weak pointer, so a screen that is gone before the answer comes is
    // left alone.
    std::weak_ptr<SetDriverPositionViewController> weak = sharedAs<SetDriverPositionViewController>();
    _isSearching = true;
    _search = geocoder->geocodeAddressString(
        address,
        [weak, address](std::vector<platform::Placemark> placemarks, std::optional<platform::LocationError>) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Cleared before the mode check, so even a dropped answer ends the searching state.
            self->_isSearching = false;
            // The user chose to use the current position meanwhile, so this answer no longer
            // counts.
            if (!self->_isManualSearch) {
                return;
            }
            // The error value is not read: an empty result counts as not found, whatever its
            // cause.
            if (placemarks.empty()) {
                // Nothing changes; the typed text stays for the user to correct.
                self->showSearchFailed(address);
                return;
            }
            self->textSearch->resignFirstResponder();
            // Only the first match is used, and the field shows its full address without the
            // country instead of the short form.
            self->selectPlacemark(placemarks.front(), false);
        });
}

// --- Position --------------------------------------------------------------------------------------

void SetDriverPositionViewController::startUpdatingLocation() {
    if (_locationManager) {
        _locationManager->startUpdatingLocation();
    }
}

void SetDriverPositionViewController::locationManagerDidUpdateLocations(
    platform::LocationManager& manager, const std::vector<platform::Location>& locations) {
    // An empty update leaves the request running.
    if (locations.empty()) {
        return;
    }
    // The last location in the list is the newest and is kept.
    _currentLocation = locations.back();
    // One fix per request.
    manager.stopUpdatingLocation();
    // The delegate is detached together with stopping; selectCurrentPosition sets it again.
    manager.setDelegate({});
    // In manual mode the position is stored but not turned into a place.
    if (_isManualSearch) {
        return;
    }
    const auto& geocoder = platform::services().geocoder;
    if (!geocoder) {
        return;
    }
    std::weak_ptr<SetDriverPositionViewController> weak = sharedAs<SetDriverPositionViewController>();
    // Assigning replaces any earlier handle, cancelling a reverse geocoding still running, so only
    // the newest position gets named.
    _reverseGeocoding = geocoder->reverseGeocodeLocation(
        _currentLocation->coordinate,
        [weak](std::vector<platform::Placemark> placemarks, std::optional<platform::LocationError>) {
            auto self = weak.lock();
            // A failure leaves everything as it is.
            if (self && !self->_isManualSearch && !placemarks.empty()) {
                self->selectPlacemark(placemarks.front(), true);
            }
        });
}

void SetDriverPositionViewController::locationManagerDidChangeAuthorizationStatus(
    platform::LocationManager&, platform::AuthorizationStatus status) {
    // Once access is granted, a first position is requested, unless the user already chose a place
    // by hand or a position came in earlier.
    if (platform::isAuthorized(status) && !_isManualSearch && !_currentLocation) {
        startUpdatingLocation();
    }
}

// --- Choosing a place --------------------------------------------------------------------------------

void SetDriverPositionViewController::selectPlacemark(const platform::Placemark& placemark,
                                                      bool simplifyAddress) {
    // Stored first, because setLocationInProfile reads the coordinates from `_selectedPlacemark`,
    // not from its argument.
    _selectedPlacemark = placemark;
    // A named position shows the short address; a typed search shows the full address without
    // country, on one line.
    textSearch->setText(simplifyAddress ? shortAddress(placemark)
                                        : oneLine(addressWithoutCountry(placemark)));
    setLocationInProfile(placemark);
    updateMapPlacemark(placemark);
}

void SetDriverPositionViewController::setLocationInProfile(const platform::Placemark& placemark) {
    // The profile always gets the short address, whatever the field shows, and the coordinates are
    // narrowed to float.
    _profile->setLocationName(shortAddress(placemark));
    _profile->setLocationLat(static_cast<float>(_selectedPlacemark->latitude));
    _profile->setLocationLon(static_cast<float>(_selectedPlacemark->longitude));
}

void SetDriverPositionViewController::updateMapPlacemark(const platform::Placemark& placemark) {
    // The map always shows at least 15000 m: a region radius of 2000 gives 15000, one of 40000
    // stays 40000, and no radius counts as 0.
    const double radius = std::max(placemark.regionRadius.value_or(0), kMinimumRadiusMetres);
    updateMapPlacemarkWithAddress(shortAddress(placemark), static_cast<float>(placemark.latitude),
                                  static_cast<float>(placemark.longitude), static_cast<float>(radius), true);
}

void SetDriverPositionViewController::updateMapPlacemarkWithAddress(const std::string& address, float lat,
                                                                    float lon, float radius, bool animated) {
    const ui::Coordinate point{lat, lon};
    // The region spans `radius` metres north-south and east-west around the point.
    mapView->setRegion(ui::regionMakeWithDistance(point, radius, radius), animated);
    auto pin = std::make_shared<MapAnnotation>(address, point);
    // The current annotations are copied into a vector and all removed, so the new pin is the only
    // one left.
    mapView->removeAnnotations(std::vector<std::shared_ptr<ui::Annotation>>(mapView->annotations()));
    mapView->addAnnotation(pin);
    // The pin is selected at once, animated or not like the region.
    mapView->selectAnnotation(pin, animated);
}

// --- Search field and map ------------------------------------------------------------------------------

bool SetDriverPositionViewController::textFieldShouldReturn(ui::TextField&) {
    // Return starts the search; returning true lets the field handle the key as usual.
    search();
    return true;
}

void SetDriverPositionViewController::textFieldDidBeginEditing(ui::TextField&) {
    // Editing again hides an earlier not-found notice.
    hideSearchFailed();
}

std::shared_ptr<ui::AnnotationView> SetDriverPositionViewController::mapViewViewForAnnotation(
    ui::MapView& map, const std::shared_ptr<ui::Annotation>& annotation) {
    // Returning null leaves the user's own position in the map's default look.
    if (std::dynamic_pointer_cast<ui::UserLocation>(annotation)) {
        return nullptr;
    }
    // Pin views are reused under one identifier; a reused view is pointed at the new annotation
    // before it is restyled.
    auto view = map.dequeueReusableAnnotationViewWithIdentifier(kPinReuseIdentifier);
    if (view) {
        view->setAnnotation(annotation);
    } else {
        view = std::make_shared<ui::AnnotationView>(annotation, kPinReuseIdentifier);
    }
    // For a 40-point-tall image the centre offset is -20, which raises the picture so its bottom
    // edge sits on the coordinate.
    const ui::Image image = ui::Image::named(kPinImage);
    view->setImage(image);
    // The pin's tip, at the bottom of the picture, marks the place.
    view->setCenterOffset({0, -image.size().height / 2});
    return view;
}

// --- Helpers ---------------------------------------------------------------------------------------------

void SetDriverPositionViewController::showSearchFailed(const std::string& address) {
    // The typed address is filled into the placeholder of the localized not-found message.
    labelSearchFailed->setText(
        base::fillPlaceholders(base::localized("set_driver_location_label_address_not_found"), {address}));
    labelSearchFailed->setHidden(false);
}

void SetDriverPositionViewController::hideSearchFailed() {
    labelSearchFailed->setHidden(true);
}

}  // namespace ridenear::app
