// The driver position screen as the profile editor uses it: opened by a
// transition with the profile, it sets the profile's home place from the
// current position or a typed address, shows it on the map with its pin,
// and the editor saves the profile to the reference service.

#include <gtest/gtest.h>

#include <cmath>

#include "DriverFixture.h"
#include "app/api/v1/ApiService.h"
#include "app/helpers/PlacemarkShortAddress.h"
#include "app/screens/driver/DriverScreens.h"
#include "base/Localization.h"

namespace ridenear::app {
namespace {

using namespace testing;
using Position = SetDriverPositionViewController;

// Stands in for the profile editor: it opens the position screen with the
// profile it edits through the shared transition.
class ProfileEditorStandIn : public ui::ViewController {
  public:
    static constexpr const char* kIdentifier = "DriverPositionTestEditor";
    static constexpr const char* kShowLocation = "showLocation";
    std::shared_ptr<UserProfile> profile;
    // Hands the shared profile to the destination through its inputs interface, so the position
    // screen writes into the same UserProfile object that the test holds.
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) override {
        if (auto* screen = dynamic_cast<SetDriverPositionViewControllerInputs*>(
                segue.destinationViewController().get())) {
            screen->setProfile(profile);
        }
    }
};

// Metres the map's region spans north-south.
double spanMetres(const ui::MapView& map) {
    // One degree of latitude is about 111 km, so a latitudeDelta of 0.135 gives about 14,985 m,
    // within the 15,000 ± 200 checked below.
    return map.region().span.latitudeDelta * 111'000;
}

class DriverPositionTest : public DriverFixture {
  protected:
    DriverPositionTest() {
        auto board = ui::Storyboard::named(kMainStoryboard);
        board->registerViewController(ProfileEditorStandIn::kIdentifier,
                                      [] { return std::make_shared<ProfileEditorStandIn>(); });
        board->registerSegue(ProfileEditorStandIn::kIdentifier,
                             showDriverPositionSegue(ProfileEditorStandIn::kShowLocation));
    }

    // The signed-in user's profile, read from the service as the editor does.
    std::shared_ptr<UserProfile> readProfile(const std::string& key) {
        std::shared_ptr<UserProfile> profile;
        // The callback stores the parsed profile and returns true; runUntil turns the loop until
        // the profile is set.
        auto request = app->api()->getUserProfile(
            key, [&](const ApiRequestStatus& status, std::optional<UserProfile> p) {
                EXPECT_TRUE(status.isOK());
                if (p) {
                    profile = std::make_shared<UserProfile>(std::move(*p));
                }
                return true;
            });
        runUntil([&] { return profile != nullptr; });
        return profile;
    }
    // Saves the profile as the editor does.
    void saveProfile(const std::string& key, const UserProfile& p) {
        bool saved = false;
        // Sends every profile field as the editor would, including the place fields the screen
        // filled in; an unset visibility is sent as everyone.
        auto request = app->api()->updateUserProfile(
            key, p.username(), p.firstName(), p.lastName(), p.description(), p.email(), p.phoneNumber(),
            p.gender(), p.dateOfBirth(), p.allowContactByEmail(), p.allowContactByPhone(),
            p.visibility().value_or("everyone"), p.isDriver(), p.driversLicenseReceivedAt(), p.locationName(),
            p.locationLat(), p.locationLon(), std::nullopt,
            [&](const ApiRequestStatus& status, std::optional<UserProfile>) {
                EXPECT_TRUE(status.isOK()) << status.errorMessage().value_or("");
                saved = true;
                return true;
            });
        runUntil([&] { return saved; });
    }
    // The editor, presented over the root, opens the position screen.
    std::shared_ptr<Position> open(std::shared_ptr<UserProfile> profile) {
        // Presents the editor in its own navigation controller over the root, then performs the
        // segue so the position screen is pushed onto that stack; each settle lets the animation
        // end before the next step.
        auto editor = std::dynamic_pointer_cast<ProfileEditorStandIn>(
            ui::Storyboard::named(kMainStoryboard)
                ->instantiateViewControllerWithIdentifier(ProfileEditorStandIn::kIdentifier));
        EXPECT_TRUE(editor);
        editor->profile = std::move(profile);
        root()->presentViewController(ui::NavigationController::withRoot(editor), false);
        driver.settle();
        editor->performSegueWithIdentifier(ProfileEditorStandIn::kShowLocation, nullptr);
        driver.settle();
        auto screen =
            std::dynamic_pointer_cast<Position>(editor->navigationController()->topViewController());
        EXPECT_TRUE(screen);
        return screen;
    }
    void close() {
        // Dismisses what the root presents, which is the editor's stack with the position screen
        // inside it.
        root()->dismissViewControllerAnimated(false);
        driver.settle();
    }
    void waitForGeocoding(const Position& screen) {
        // isSearching spans both the reverse geocoding of a fix and the geocoding of a typed
        // address; the loop runs until it drops.
        runUntil([&] { return !screen.isSearching(); });
    }
    // Expects exactly one annotation, so selecting a new place must replace the old pin rather
    // than add to it.
    static std::shared_ptr<ui::Annotation> onlyPin(const Position& screen) {
        const auto& pins = screen.mapView->annotations();
        EXPECT_EQ(pins.size(), 1u);
        return pins.empty() ? nullptr : pins.front();
    }
};

// Walks one profile through the screen: a place from the first fix, a typed address that wins over
// a late fix, a failed search that keeps the last place, a save to the service, and a reopen that
// shows the stored place.
TEST_F(DriverPositionTest, SetsTheHomePlaceFromThePositionAndFromAnAddressAndTheEditorSavesIt) {
    const Account ola = signUp("ola");
    storeSession(ola);
    launchAt();
    auto profile = readProfile(ola.key);
    ASSERT_TRUE(profile);
    ASSERT_FALSE(profile->hasLocation());

    // Without a stored place it takes one fix and names it.
    auto screen = open(profile);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), base::localized("set_driver_location_title"));
    EXPECT_EQ(screen->textSearch->placeholder(),
              base::localized("set_driver_location_text_placeholder_search"));
    EXPECT_FALSE(screen->isManualSearch());
    // A profile without a place makes the screen start location updates as soon as it opens.
    EXPECT_TRUE(screen->locationManager()->isUpdatingLocation());
    moveTo(kLat, kLon);
    // Once the first fix has been named, updates stop and the delegate is cleared, so later fixes
    // cannot change the chosen place.
    runUntil([&] { return screen->selectedPlacemark().has_value(); });
    ASSERT_TRUE(screen->currentLocation());
    EXPECT_FALSE(screen->locationManager()->isUpdatingLocation());
    EXPECT_EQ(screen->locationManager()->delegate(), nullptr);
    const std::string here = shortAddress(*screen->selectedPlacemark());
    EXPECT_EQ(here, "Oslo");
    EXPECT_EQ(screen->textSearch->text(), here);
    // The screen writes the place's name and coordinates directly into the shared profile; the
    // coordinates are compared to 1e-4.
    EXPECT_EQ(profile->locationName(), here);
    EXPECT_NEAR(profile->locationLat(), screen->selectedPlacemark()->latitude, 1e-4);
    EXPECT_NEAR(profile->locationLon(), screen->selectedPlacemark()->longitude, 1e-4);
    auto pin = onlyPin(*screen);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->title(), here);
    EXPECT_EQ(screen->mapView->selectedAnnotations().size(), 1u);
    // The geocoder gives no region radius here, so the map falls back to about 15 km around the
    // pin.
    EXPECT_NEAR(spanMetres(*screen->mapView), 15000, 200);
    auto pinView = screen->mapView->viewForAnnotation(pin);
    ASSERT_TRUE(pinView);
    EXPECT_EQ(pinView->reuseIdentifier(), Position::kPinReuseIdentifier);
    EXPECT_EQ(pinView->image().name(), Position::kPinImage);

    // Asking for the position again and typing before the fix is in: the
    // fix does not replace the typed place.
    ASSERT_TRUE(driver.tap(*screen->buttonCurrentPosition));
    EXPECT_FALSE(screen->isManualSearch());
    ASSERT_TRUE(driver.clearText(*screen->textSearch));
    ASSERT_TRUE(driver.typeText(*screen->textSearch, "Bergen"));
    ASSERT_TRUE(driver.pressReturn(*screen->textSearch));
    EXPECT_TRUE(screen->isManualSearch());
    // This fix lands after the typed search has begun and must leave Bergen as the place.
    moveTo(kLat + 0.01, kLon);
    waitForGeocoding(*screen);
    EXPECT_EQ(profile->locationName(), "Bergen");
    EXPECT_NEAR(profile->locationLat(), 60.39299, 1e-3);
    EXPECT_NEAR(profile->locationLon(), 5.32415, 1e-3);
    // A finished search dismisses the keyboard; the field may hold the longer geocoded address, so
    // only the presence of Bergen in it is checked.
    EXPECT_FALSE(screen->textSearch->isFirstResponder());
    const std::string typedPlace = screen->textSearch->text();
    EXPECT_NE(typedPlace.find("Bergen"), std::string::npos) << typedPlace;
    pin = onlyPin(*screen);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->title(), "Bergen");
    EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, 60.39299, 1e-3);
    EXPECT_TRUE(screen->labelSearchFailed->isHidden());

    // An address nobody knows: a clear text, and nothing typed or chosen is lost.
    ASSERT_TRUE(driver.clearText(*screen->textSearch));
    ASSERT_TRUE(driver.typeText(*screen->textSearch, "Xyzzyville"));
    ASSERT_TRUE(driver.pressReturn(*screen->textSearch));
    waitForGeocoding(*screen);
    // The failure text names the typed address, and the field keeps it, while the profile, pin and
    // map centre stay on the last place that was found.
    EXPECT_FALSE(screen->labelSearchFailed->isHidden());
    EXPECT_EQ(screen->labelSearchFailed->text(),
              base::fillPlaceholders(base::localized("set_driver_location_label_address_not_found"),
                                     {"Xyzzyville"}));
    EXPECT_EQ(screen->textSearch->text(), "Xyzzyville");
    EXPECT_EQ(profile->locationName(), "Bergen");
    EXPECT_EQ(onlyPin(*screen)->title(), "Bergen");
    EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, 60.39299, 1e-3);

    // The editor saves the profile: the service keeps the place.
    saveProfile(ola.key, *profile);
    close();
    auto stored = service.call("getuserprofile", {{"authkey", ola.key}}).at("result").as_object();
    EXPECT_EQ(boost::json::value_to<std::string>(stored.at("LocationName")), "Bergen");
    EXPECT_NEAR(boost::json::value_to<double>(stored.at("LocationLat")), 60.393, 1e-3);
    EXPECT_NEAR(boost::json::value_to<double>(stored.at("LocationLon")), 5.324, 1e-3);

    // Opened again for the saved profile: the place shows at once, without
    // asking for the position.
    auto saved = readProfile(ola.key);
    ASSERT_TRUE(saved && saved->hasLocation());
    screen = open(saved);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isManualSearch());
    EXPECT_EQ(screen->textSearch->text(), "Bergen");
    EXPECT_FALSE(screen->mapView->lastChangeAnimated());
    EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, 60.393, 1e-3);
    EXPECT_NEAR(spanMetres(*screen->mapView), 15000, 200);
    EXPECT_EQ(onlyPin(*screen)->title(), "Bergen");
    EXPECT_FALSE(screen->locationManager()->isUpdatingLocation());
    close();
    // No alert was raised anywhere in the flow.
    EXPECT_TRUE(alertTitles().empty());
}

// Selecting a place sizes the map to at least 15 km; a larger region radius is shown as given.
// Traced: no radius gives 15,000 m, 100 m is raised to 15,000 m, and 40,000 m stays 40,000 m, each
// within 2%.
TEST_F(DriverPositionTest, TheMapShowsAtLeastFifteenKilometresAroundThePlace) {
    const Account ola = signUp("ola");
    storeSession(ola);
    launchAt();
    // A profile that already has a place, so the screen opens without a fix and the cases start
    // from a known map.
    auto profile = std::make_shared<UserProfile>();
    profile->setLocationName("Oslo");
    profile->setLocationLat(static_cast<float>(kLat));
    profile->setLocationLon(static_cast<float>(kLon));
    auto screen = open(profile);
    ASSERT_TRUE(screen);
    const struct {
        std::optional<double> regionRadius;
        double shown;
    } cases[] = {{std::nullopt, 15000}, {100, 15000}, {40000, 40000}};
    for (const auto& c : cases) {
        platform::Placemark place = testing::place("Trondheim", 63.43049, 10.39506);
        place.regionRadius = c.regionRadius;
        screen->selectPlacemark(place, false);
        // The tolerance is 2% of the expected span; the failure message prints -1 when no radius
        // is set.
        EXPECT_NEAR(spanMetres(*screen->mapView), c.shown, c.shown / 50) << c.regionRadius.value_or(-1);
        EXPECT_TRUE(screen->mapView->lastChangeAnimated());
    }
    // Each selection also renames the profile's place, so the last case's name remains.
    EXPECT_EQ(profile->locationName(), "Trondheim");
    close();
}

}  // namespace
}  // namespace ridenear::app
