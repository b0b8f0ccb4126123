/*
 * Exercises the application runtime on fake services. It covers launch and state changes driven by
 * TestDriver, notification settings answers, screenshot and orientation notifications, opening
 * addresses, background tasks, the screen taken from settings, and map regions and annotation
 * views. Recorder stands in for the app delegate and logs each callback with the state at that
 * moment, so tests check both order and state. Runtime::reset() is used between launches and to
 * show that late answers reach nobody.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <cmath>
#include "platform/fake/TestServices.h"
#include "ui/MapView.h"
#include "ui/Runtime.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

// On launch it makes a key window with a plain root controller and notes the state the application
// is in while launching.
class Recorder : public ApplicationDelegate {
  public:
    std::vector<std::string> calls;
    bool applicationDidFinishLaunchingWithOptions(Application& app, const LaunchOptions& o) override {
        calls.push_back(std::string("launch") + (o.remoteNotification ? " with push" : ""));
        auto w = Window::make();
        w->setRootViewController(std::make_shared<ViewController>());
        setWindow(w);
        launchedIn = app.applicationState();
        return true;
    }
    void applicationDidRegisterUserNotificationSettings(Application&, unsigned types) override {
        calls.push_back("registered " + std::to_string(types));
    }
    ApplicationState launchedIn = ApplicationState::Active;
    void applicationWillResignActive(Application& app) override { add("willResign", app); }
    void applicationDidEnterBackground(Application& app) override { add("didEnterBackground", app); }
    void applicationWillEnterForeground(Application& app) override { add("willEnterForeground", app); }
    void applicationDidBecomeActive(Application& app) override { add("didBecomeActive", app); }

  private:
    // states is indexed by the ApplicationState value, so its order must follow the enum's:
    // active, inactive, background, as the expected lines show.
    void add(const std::string& what, Application& app) {
        static const char* states[] = {"active", "inactive", "background"};
        calls.push_back(what + " (" + states[static_cast<int>(app.applicationState())] + ")");
    }
};

class ApplicationTest : public ::testing::Test {
  protected:
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
};

// A launch carrying a remote notification payload is logged as "launch with push" and runs while
// Inactive. Going to the background passes through inactive first, and coming back passes through
// inactive again before active.
TEST_F(ApplicationTest, LifecycleEventsComeInThePlatformsOrder) {
    auto delegate = std::make_shared<Recorder>();
    LaunchOptions options;
    options.remoteNotification = R"({"type":"Message"})";
    EXPECT_TRUE(driver.launch(delegate, options));
    EXPECT_EQ(delegate->launchedIn, ApplicationState::Inactive);
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    EXPECT_TRUE(delegate->window()->rootViewController()->isOnScreen());
    driver.sendToBackground();
    driver.bringToForeground();
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"launch with push", "didBecomeActive (active)",
                                        "willResign (inactive)", "didEnterBackground (background)",
                                        "willEnterForeground (inactive)", "didBecomeActive (active)"}));
}

// A location launch and a background launch both leave the app in Background with no activation
// calls until bringToForeground. Each round clears the delegate and resets the runtime, so the
// next launch gets a fresh application.
TEST_F(ApplicationTest, ALaunchIntoTheBackgroundStaysThereUntilBroughtToTheForeground) {
    LaunchOptions forLocation;
    forLocation.location = true;
    LaunchOptions forAnotherEvent;
    forAnotherEvent.background = true;
    for (const LaunchOptions& options : {forLocation, forAnotherEvent}) {
        SCOPED_TRACE(options.location ? "location" : "background");
        auto delegate = std::make_shared<Recorder>();
        EXPECT_TRUE(driver.launch(delegate, options));
        EXPECT_EQ(delegate->launchedIn, ApplicationState::Background);
        EXPECT_EQ(Application::shared().applicationState(), ApplicationState::Background);
        EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launch"}));

        driver.bringToForeground();
        EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launch", "willEnterForeground (inactive)",
                                                             "didBecomeActive (active)"}));
        Application::shared().setDelegate(nullptr);
        Runtime::reset();
    }
}

// Registration is answered on a later loop turn, not inside the call. The second request shows
// that a reset in between leaves the delegate with nothing.
TEST_F(ApplicationTest, ARegistrationAnsweredAfterTheRuntimeWentAwayReachesNobody) {
    auto delegate = std::make_shared<Recorder>();
    driver.launch(delegate);
    Application::shared().registerUserNotificationSettings(NotificationType::Alert);
    // The answer comes on the next turn of the loop, to the same application.
    services.loop().runUntilIdle();
    EXPECT_EQ(delegate->calls.back(), "registered 4");

    delegate->calls.clear();
    Application::shared().registerUserNotificationSettings(NotificationType::Badge);
    Runtime::reset();  // frees the application before its answer is delivered
    services.loop().runUntilIdle();
    EXPECT_TRUE(delegate->calls.empty());
}

// Of the four rotations, only the first LandscapeRight yields a notification. Screenshots are
// posted without any switch to turn them on.
TEST_F(ApplicationTest, ScreenshotsAndTurnsArePostedAsNotifications) {
    std::vector<std::string> seen;
    auto& center = *services.services().notifications;
    auto t1 = center.addObserver(kApplicationUserDidTakeScreenshotNotification,
                                 [&](const auto& n) { seen.push_back(n.name); });
    auto t2 = center.addObserver(kDeviceOrientationDidChangeNotification, [&](const auto& n) {
        seen.push_back("turned to " + std::to_string(static_cast<int>(n.values.at("orientation"))));
    });
    driver.takeScreenshot();
    driver.rotate(DeviceOrientation::LandscapeLeft);  // not generating yet: silent
    Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
    driver.rotate(DeviceOrientation::LandscapeRight);
    driver.rotate(DeviceOrientation::LandscapeRight);  // no change, no notification
    Device::currentDevice().endGeneratingDeviceOrientationNotifications();
    driver.rotate(DeviceOrientation::Portrait);
    EXPECT_EQ(seen, (std::vector<std::string>{kApplicationUserDidTakeScreenshotNotification, "turned to 4"}));
}

// Web and settings addresses can be opened, while a script address, text without a scheme and a
// file address are refused. Only the accepted tel address is listed. Ending task a before expiry
// leaves only b's handler to run, so expired is 1, and ending b empties the list.
TEST_F(ApplicationTest, OpeningAddressesAndBackgroundTasks) {
    Application& app = Application::shared();
    EXPECT_TRUE(app.canOpenURL("https://example.com"));
    EXPECT_TRUE(app.canOpenURL(kOpenSettingsURLString));
    EXPECT_FALSE(app.canOpenURL("javascript:alert(1)"));
    EXPECT_FALSE(app.canOpenURL("no scheme"));
    EXPECT_FALSE(app.openURL("file:///etc/passwd"));
    EXPECT_TRUE(app.openURL("tel:12345678"));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"tel:12345678"}));

    int expired = 0;
    const auto a = app.beginBackgroundTask("a", [&] { ++expired; });
    const auto b = app.beginBackgroundTask("b", [&] { ++expired; });
    EXPECT_NE(a, Application::kInvalidBackgroundTask);
    app.endBackgroundTask(a);
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, 1);
    app.endBackgroundTask(b);
    EXPECT_TRUE(app.backgroundTasks().empty());
}

// Screen size and scale are read from settings at each reset. Once the scale of 7 is rejected, the
// whole screen falls back to 320 by 568 at scale 2, although width and height were still set. A
// brightness above 1 is clamped to 1.
TEST_F(ApplicationTest, ScreenComesFromTheSettings) {
    services.settings().set("ui.screen.width", "375");
    services.settings().set("ui.screen.height", "667");
    services.settings().set("ui.screen.scale", "3");
    Runtime::reset();
    EXPECT_EQ(Screen::mainScreen().bounds(), (Rect{0, 0, 375, 667}));
    EXPECT_EQ(Screen::mainScreen().scale(), 3);
    services.settings().set("ui.screen.scale", "7");  // not a phone's scale
    Runtime::reset();
    EXPECT_EQ(Screen::mainScreen().bounds(), (Rect{0, 0, 320, 568}));
    EXPECT_EQ(Screen::mainScreen().scale(), 2);
    Screen::mainScreen().setBrightness(3);
    EXPECT_EQ(Screen::mainScreen().brightness(), 1);
}

// At latitude 59.9 the same 15 km covers more degrees of longitude than of latitude. Fitting the
// box of both points with 45-point insets centers the region between them. A region with a NaN
// center is refused, and the previous center stays.
TEST_F(ApplicationTest, MapRegionsByDistanceAndByBoundingBox) {
    const auto region = regionMakeWithDistance({59.9, 10.75}, 15000, 15000);
    EXPECT_NEAR(region.span.latitudeDelta, 15000 / 111319.49, 1e-6);
    EXPECT_GT(region.span.longitudeDelta,
              region.span.latitudeDelta);  // degrees of longitude shrink northwards
    auto map = std::make_shared<MapView>(Rect{0, 0, 300, 200});
    const MapPoint a = mapPointForCoordinate({59.9, 10.7});
    const MapPoint b = mapPointForCoordinate({59.95, 10.8});
    const MapRect box = MapRect{a, 0, 0}.unionWith(MapRect{b, 0, 0});
    map->setVisibleMapRect(box, {45, 45, 45, 45}, false);
    const CoordinateRegion shown = map->region();
    EXPECT_NEAR(shown.center.latitude, 59.925, 0.01);
    EXPECT_NEAR(shown.center.longitude, 10.75, 1e-6);
    // Both points are inside, with room to spare.
    EXPECT_GT(shown.span.longitudeDelta, 0.1);
    EXPECT_GT(shown.span.latitudeDelta, 0.05);
    map->setRegion({{std::nan(""), 0}, {1, 1}}, false);  // refused
    EXPECT_NEAR(map->region().center.longitude, 10.75, 1e-6);
}

// Each round removes the previous pin before adding a new one, and three rounds still create a
// single view, so the earlier view is handed back under "MapPin". Returning nullptr for the user
// location leaves the map to supply a view with reuse identifier "UserLocation", and that location
// counts as a second annotation.
TEST_F(ApplicationTest, MapAnnotationsGetViewsByReuseIdentifier) {
    struct Pin : Annotation {
        Coordinate coordinate() const override { return {1, 2}; }
        std::optional<std::string> title() const override { return std::string("Here"); }
    };
    struct Delegate : MapViewDelegate {
        std::shared_ptr<AnnotationView> mapViewViewForAnnotation(
            MapView& map, const std::shared_ptr<Annotation>& a) override {
            if (std::dynamic_pointer_cast<UserLocation>(a)) {
                return nullptr;
            }
            auto view = map.dequeueReusableAnnotationViewWithIdentifier("MapPin");
            if (!view) {
                view = std::make_shared<AnnotationView>(a, "MapPin");
                ++made;
            }
            view->setImage(Image::named("Marker.png"));
            return view;
        }
        int made = 0;
    };
    auto delegate = std::make_shared<Delegate>();
    auto map = std::make_shared<MapView>(Rect{0, 0, 300, 200});
    map->setDelegate(delegate);
    for (int i = 0; i < 3; ++i) {
        auto pin = std::make_shared<Pin>();
        map->removeAnnotations(map->annotations());
        map->addAnnotation(pin);
        map->selectAnnotation(pin, true);
        EXPECT_EQ(map->selectedAnnotations().size(), 1u);
        EXPECT_EQ(map->viewForAnnotation(pin)->image().name(), "Marker.png");
    }
    EXPECT_EQ(delegate->made, 1);
    map->setShowsUserLocation(true);
    map->updateUserLocation(Coordinate{3, 4});
    EXPECT_EQ(map->annotations().size(), 2u);
    EXPECT_EQ(map->viewForAnnotation(map->userLocation())->reuseIdentifier(), "UserLocation");
}

}  // namespace
}  // namespace ridenear::ui
