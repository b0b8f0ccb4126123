#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/models/Person.h"
#include "app/models/Shoutout.h"
#include "app/screens/nearby/LinkedScreens.h"
#include "base/Cancellable.h"
#include "base/NotificationCenter.h"
#include "base/RunLoop.h"
#include "ui/Alerts.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace ridenear::app {

class BaseNearbyTableViewController;

// Posted by the screens that offer to edit the own profile (no values); the
// root screen opens the profile editor.
inline constexpr const char* kShowEditProfileNotification = "showEditProfile";

// The first screen of the app's navigation: the nearby list as the one page
// of a pager, the bar buttons (sign in, driver status, own profile,
// information, inbox), the button that creates a shoutout, and the screen
// the others report back to. It keeps the stored signed-in person fresh and
// the position logger in step with it, shows the welcome screen on the first
// run and, while the phone is held sideways, a full-screen logo.
class RootViewController : public ui::ViewController,
                           public ui::PageViewControllerDataSource,
                           public ui::AlertViewDelegate,
                           public LoginViewControllerDelegate,
                           public SetDriverStatusViewControllerDelegate,
                           public PersonViewControllerDelegate,
                           public CreateShoutoutViewControllerDelegate {
  public:
    // Transition identifiers.
    static constexpr const char* kEmbedPager = "embedPager";
    static constexpr const char* kShowCreateShoutout = "showCreateShoutout";
    static constexpr const char* kShowProfile = "showProfile";
    static constexpr const char* kShowLogin = "showLogin";
    static constexpr const char* kShowSetStatus = "showSetStatus";
    static constexpr const char* kShowSetStatus2 = "showSetStatus2";
    static constexpr const char* kShowEditProfile = "showEditProfile";
    static constexpr const char* kShowInfo = "showInfo";
    static constexpr const char* kShowInbox = "showInbox";
    // The view in the root's view that holds the pager.
    static constexpr int kPagerContainerTag = 7301;
    // The signed-in person is fetched again after this long.
    static constexpr double kUserSelfMaxAgeSeconds = 300;
    // The tilt logo fades in and out in this time.
    static constexpr double kTiltLogoFadeSeconds = 0.333;
    // One turn of the tilt logo.
    static constexpr double kTiltLogoTurnSeconds = 30;
    // One pulse of the strobe (there and back again twice as long).
    static constexpr double kStrobeSeconds = 3.0;
    // No brightness remembered.
    static constexpr float kNoBrightness = -1;
    static constexpr const char* kRotationAnimationKey = "rotationAnimation";

    RootViewController();
    ~RootViewController() override;

    // --- Forwarded to the nearby page (when its view is loaded) ---
    void refreshList();
    void redrawList();
    void refreshListWhenWeReturn();
    void refreshUserInList(const Person& person);

    // --- What other screens report ---
    void didLogin() override;
    void didLogOut() override;
    void didSetStatus(bool isAvailableNow) override;
    void didFavouriteUser(const Person& person) override;
    void didUnfavouriteUser(const Person& person) override;
    void didChangeProfileImage() override;
    void didCreateChoutout(const Shoutout& shoutout) override;

    // --- Bar, person and sign-in ---
    void refreshBarButtonItems();
    void refreshUserSelfIfOld();
    bool isUserSelfOld() const;
    void getUserSelf();
    void startPositionLoggerIfNecessary();
    void stopPositionLoggerIfNecessary();
    void checkFacebookSessionStatus();
    static bool isFacebookSessionStatusCheckOld();
    void handlePendingFacebookLogin();
    void handleShowLoginAtStartup();
    void changeNavigationBarColor(bool blue, bool animated);
    void showEditProfile();
    void showLoginToAddShoutoutAlert();

    // --- Tilt logo ---
    void startListenToRotationChanges();
    void stopListenToRotationChanges();
    void didRotateDevice(ui::DeviceOrientation orientation);
    void startTiltLogoRotationAnimation();
    void startStrobe();
    void stopStrobe();
    void toggleStrobe(ui::Object* sender);
    void removeTiltLogo();
    void setStatusbarHidden(bool hidden);
    bool prefersStatusBarHidden() const override { return _isStatusbarHidden; }
    bool isTiltLogoShowing() const { return _isTiltLogoShowing; }
    float oldBrightness() const { return _oldBrightness; }

    // --- Pager: one page, the nearby list ---
    std::shared_ptr<ui::ViewController> viewControllerAtIndex(std::size_t index);
    std::optional<std::size_t> indexforViewController(const ui::ViewController& page) const;
    std::shared_ptr<ui::ViewController> pageViewControllerViewControllerBeforeViewController(
        ui::PageViewController&, ui::ViewController&) override {
        return nullptr;
    }
    std::shared_ptr<ui::ViewController> pageViewControllerViewControllerAfterViewController(
        ui::PageViewController&, ui::ViewController&) override {
        return nullptr;
    }

    // --- Screen ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldPerformSegueWithIdentifier(const std::string& identifier, ui::Object* sender) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;
    void alertViewWillDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

    // --- Outlets ---
    std::shared_ptr<ui::PageViewController> pageViewController;
    std::shared_ptr<BaseNearbyTableViewController> viewControllerDrivers;
    std::shared_ptr<ui::BarButtonItem> barButtonInfo;
    std::shared_ptr<ui::BarButtonItem> barButtonLogIn;
    std::shared_ptr<ui::BarButtonItem> barButtonSetStatus;
    std::shared_ptr<ui::BarButtonItem> barButtonSetStatusActive;
    std::shared_ptr<ui::BarButtonItem> barButtonShowProfile;
    std::shared_ptr<ui::BarButtonItem> barButtonGotoInbox;
    std::shared_ptr<ui::Button> buttonShoutout;
    std::shared_ptr<ui::View> viewLogoTilt;
    std::shared_ptr<ui::View> viewLogoTiltContainer;
    std::shared_ptr<ui::ImageView> viewLogoTiltImage;
    std::shared_ptr<ui::ImageView> viewLogoTiltText;

  private:
    std::optional<base::WallTime> _lastUpdatedUserAt;
    // The running "getuserself"; a new one replaces (and cancels) it.
    base::Cancellable _userSelfRequest;
    bool _isTiltLogoShowing = false;
    bool _isStatusbarHidden = false;
    float _oldBrightness = kNoBrightness;
    float _originalHeightNavigationController = 0;
    base::NotificationCenter::Token _showEditProfileObserver;
    base::NotificationCenter::Token _didLogOutObserver;
    base::NotificationCenter::Token _orientationObserver;
    bool _generatingOrientation = false;
    base::ScopedTimer _pendingAlert;
};

}  // namespace ridenear::app
