#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/models/UserProfile.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/driver/DriverLinkedScreens.h"
#include "base/Cancellable.h"
#include "platform/Location.h"
#include "platform/Placemark.h"
#include "ui/Controls.h"
#include "ui/MapView.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// Where a user chooses the place stored in his profile: his current
// position (named by reverse geocoding) or an address he types (found by
// forward geocoding), shown with a pin on a map. It edits the profile it is
// given in place; the screen that opened it saves the profile.
//
// Two modes: following the position (one fix per request, named) and
// manual (the profile's stored place or a typed address). Typing a search
// switches to manual, "use my position" back; an answer that arrives after
// the mode changed is dropped.
class SetDriverPositionViewController : public BaseViewController,
                                        public platform::LocationManagerDelegate,
                                        public ui::TextFieldDelegate,
                                        public ui::MapViewDelegate,
                                        public SetDriverPositionViewControllerInputs {
  public:
    static constexpr const char* kScreenName = "Set driver position";
    static constexpr const char* kPinReuseIdentifier = "MapPin";
    static constexpr const char* kPinImage = "Marker.png";
    // The least radius the map shows around a place, in metres.
    static constexpr double kMinimumRadiusMetres = 15000;

    SetDriverPositionViewController();
    ~SetDriverPositionViewController() override;

    // --- Input ---
    void setProfile(std::shared_ptr<UserProfile> profile) override { _profile = std::move(profile); }
    const std::shared_ptr<UserProfile>& profile() const { return _profile; }

    // --- Actions ---
    // Use my position.
    void selectCurrentPosition(ui::Object* sender = nullptr);
    // Finds the typed address.
    void search();

    // --- Choosing a place ---
    void selectPlacemark(const platform::Placemark& placemark, bool simplifyAddress);
    void setLocationInProfile(const platform::Placemark& placemark);
    void updateMapPlacemark(const platform::Placemark& placemark);
    void updateMapPlacemarkWithAddress(const std::string& address, float lat, float lon, float radius,
                                       bool animated);

    // --- Position ---
    void locationManagerDidUpdateLocations(platform::LocationManager& manager,
                                           const std::vector<platform::Location>& locations) override;
    void locationManagerDidChangeAuthorizationStatus(platform::LocationManager& manager,
                                                     platform::AuthorizationStatus status) override;

    // --- Search field and map ---
    bool textFieldShouldReturn(ui::TextField& textField) override;
    void textFieldDidBeginEditing(ui::TextField& textField) override;
    std::shared_ptr<ui::AnnotationView> mapViewViewForAnnotation(
        ui::MapView& mapView, const std::shared_ptr<ui::Annotation>& annotation) override;

    // --- Screen ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // For inspection.
    bool isManualSearch() const { return _isManualSearch; }
    const std::optional<platform::Location>& currentLocation() const { return _currentLocation; }
    const std::optional<platform::Placemark>& selectedPlacemark() const { return _selectedPlacemark; }
    const std::shared_ptr<platform::LocationManager>& locationManager() const { return _locationManager; }
    // A typed address is being looked up.
    bool isSearching() const { return _isSearching; }

    // --- Outlets ---
    std::shared_ptr<ui::TextField> textSearch;
    std::shared_ptr<ui::MapView> mapView;
    // Use my position.
    std::shared_ptr<ui::Button> buttonCurrentPosition;
    // Says that a typed address was not found (hidden otherwise).
    std::shared_ptr<ui::Label> labelSearchFailed;

  private:
    void showSearchFailed(const std::string& address);
    void hideSearchFailed();
    void startUpdatingLocation();

    std::shared_ptr<platform::LocationManager> _locationManager;
    std::optional<platform::Location> _currentLocation;
    bool _isManualSearch = false;
    std::optional<platform::Placemark> _selectedPlacemark;
    std::shared_ptr<UserProfile> _profile;
    // The geocoding under way (dropping it cancels it).
    base::Cancellable _reverseGeocoding;
    base::Cancellable _search;
    bool _isSearching = false;
};

}  // namespace ridenear::app
