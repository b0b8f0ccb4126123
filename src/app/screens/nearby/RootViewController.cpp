/*
 * Drives the root screen of the nearby list. It builds its view by hand: a pager container, the
 * bottom shoutout bar and a sideways logo. It hosts the drivers list as the pager's single page
 * and forwards refresh calls to it once that page's view is loaded. It keeps the navigation bar
 * buttons in step with the session, fetches the signed-in person again when the stored copy is
 * old, and starts or stops the position logger from that person's availability. Segues lead to the
 * login, profile, status and shoutout screens and set this screen as their delegate. Those
 * screens' reports then refresh the bar and the list.
 */
#include "app/screens/nearby/RootViewController.h"

#include "app/api/v1/ApiService.h"
#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/location/PositionLoggerControl.h"
#include "app/screens/Screens.h"
#include "app/screens/nearby/BaseNearbyTableViewController.h"
#include "app/session/SessionStorage.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BackgroundHelper.h"
#include "app/shell/FacebookLoginReceiver.h"
#include "base/Localization.h"
#include "platform/Services.h"
#include "ui/GestureRecognizer.h"
#include "ui/Storyboard.h"
#include "ui/Window.h"

namespace ridenear::app {

namespace {

// The bar at the bottom that holds the create-shoutout button.
constexpr double kShoutoutBarHeight = 56;
// The status bar and the navigation bar lie over the top of the root's view.
constexpr double kTopBarsHeight = 20 + ui::NavigationBar::kHeight;

// A segue may end at a navigation controller wrapping the real screen. The input interfaces are
// looked up on its first screen; an empty stack gives null, which makes the casts in
// prepareForSegue find nothing.
std::shared_ptr<ui::ViewController> firstScreenOf(const std::shared_ptr<ui::ViewController>& destination) {
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(destination)) {
        return navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().front();
    }
    return destination;
}

std::shared_ptr<ui::BarButtonItem> barButton(const char* image) {
    return ui::BarButtonItem::withImage(ui::Image::named(image));
}

}  // namespace

// The bar buttons are made once and reused; refreshBarButtonItems only chooses which ones are
// shown and swaps the inbox image.
RootViewController::RootViewController() {
    barButtonInfo = barButton("BarIcon_Info.png");
    barButtonLogIn = ui::BarButtonItem::withTitle(
        FormatHelper::capitalizeString(base::localized("nearby_drivers_button_log_in")));
    barButtonSetStatus = barButton("BarIcon_SetStatus.png");
    barButtonSetStatusActive = barButton("BarIcon_SetStatus_Active.png");
    barButtonShowProfile = barButton("BarIcon_Profile.png");
    barButtonGotoInbox = barButton("BarIcon_Inbox");
}

RootViewController::~RootViewController() {
    // Orientation notifications are ended only if the flag says this screen turned them on.
    if (_generatingOrientation) {
        ui::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
    }
}

// --- Forwarders ---------------------------------------------------------------------------------

void RootViewController::refreshList() {
    // Each forwarder does nothing until the drivers page exists and its view has loaded.
    if (viewControllerDrivers && viewControllerDrivers->isViewLoaded()) {
        viewControllerDrivers->refreshList();
    }
}

void RootViewController::redrawList() {
    if (viewControllerDrivers && viewControllerDrivers->isViewLoaded()) {
        viewControllerDrivers->redrawList();
    }
}

void RootViewController::refreshListWhenWeReturn() {
    if (viewControllerDrivers && viewControllerDrivers->isViewLoaded()) {
        viewControllerDrivers->refreshListWhenWeReturn();
    }
}

void RootViewController::refreshUserInList(const Person& person) {
    if (viewControllerDrivers && viewControllerDrivers->isViewLoaded()) {
        viewControllerDrivers->refreshUserInList(person);
    }
}

// --- What other screens report --------------------------------------------------------------------

void RootViewController::didLogin() {
    refreshBarButtonItems();
    refreshList();
}

void RootViewController::didLogOut() {
    refreshBarButtonItems();
    redrawList();
    refreshList();
}

void RootViewController::didSetStatus(bool) {
    refreshBarButtonItems();
    refreshList();
}

void RootViewController::didFavouriteUser(const Person& person) {
    refreshUserInList(person);
}

void RootViewController::didUnfavouriteUser(const Person& person) {
    refreshUserInList(person);
}

void RootViewController::didChangeProfileImage() {
    refreshListWhenWeReturn();
}

void RootViewController::didCreateChoutout(const Shoutout&) {
    // Unlike the forwarders above, this one skips the isViewLoaded check.
    if (viewControllerDrivers) {
        viewControllerDrivers->refreshList();
    }
}

// --- Bar, person and sign-in -----------------------------------------------------------------------

void RootViewController::refreshBarButtonItems() {
    ui::NavigationItem& item = navigationItem();
    // With a session, the left side shows the status button and the profile button, and the right
    // side shows info and inbox. Without a session, only log-in and info are shown.
    if (SessionStorage::hasSession()) {
        const std::optional<Person> person = SessionStorage::getPerson();
        // The active status icon is used only when a stored person exists and is available now.
        const bool available = person && person->isAvailableNow();
        item.setLeftBarButtonItems(
            {available ? barButtonSetStatusActive : barButtonSetStatus, barButtonShowProfile});
        // A count of zero or less shows the plain icon. The unread icon uses AlwaysOriginal
        // rendering so it keeps its own colours instead of the bar's tint.
        if (SessionStorage::getNumUnreadInbox() <= 0) {
            barButtonGotoInbox->setImage(ui::Image::named("BarIcon_Inbox"));
        } else {
            barButtonGotoInbox->setImage(ui::Image::named("BarIcon_Inbox_Unread")
                                             .withRenderingMode(ui::ImageRenderingMode::AlwaysOriginal));
        }
        item.setRightBarButtonItems({barButtonInfo, barButtonGotoInbox});
    } else {
        item.setLeftBarButtonItems({barButtonLogIn});
        item.setRightBarButtonItems({barButtonInfo});
    }
    // Pushes the changed items to the bar at once.
    if (auto navigation = navigationController()) {
        navigation->updateNavigationBar();
    }
}

bool RootViewController::isUserSelfOld() const {
    // A copy that was never fetched counts as old. Otherwise it is old once more than
    // kUserSelfMaxAgeSeconds have passed on the main loop's clock.
    return !_lastUpdatedUserAt ||
           platform::mainLoop().now() - *_lastUpdatedUserAt > base::Seconds(kUserSelfMaxAgeSeconds);
}

void RootViewController::refreshUserSelfIfOld() {
    // No fetch happens without a session or while the app is in the background.
    if (!SessionStorage::hasSession() || BackgroundHelper::isInBackground()) {
        return;
    }
    if (isUserSelfOld()) {
        getUserSelf();
    }
}

void RootViewController::getUserSelf() {
    const std::optional<std::string> authKey = SessionStorage::getAuthKey();
    AppDelegate* app = AppDelegate::current();
    // Without a session key, an app delegate or its API service, nothing is fetched.
    if (!authKey || app == nullptr || !app->api()) {
        return;
    }
    // The callback holds the screen weakly, so a closed screen neither stays alive nor is touched.
    std::weak_ptr<RootViewController> weak = sharedAs<RootViewController>();
    // A newer call replaces one still in flight; the screen's end ends it.
    _userSelfRequest = app->api()->getUserSelf(
        *authKey, [weak, authKey](const ApiRequestStatus& status, std::optional<Person> person) {
            auto self = weak.lock();
            // An answer for a session that has ended meanwhile is not stored.
            const bool sameSession = SessionStorage::getAuthKey() == authKey;
            if (self && status.isOK() && person && sameSession) {
                self->_lastUpdatedUserAt = platform::mainLoop().now();
                SessionStorage::setPerson(person);
                // The fresh availability decides whether the logger runs, and the bar is refreshed
                // so the status icon matches.
                if (person->isAvailableNow()) {
                    self->startPositionLoggerIfNecessary();
                } else {
                    self->stopPositionLoggerIfNecessary();
                }
                self->refreshBarButtonItems();
            }
            // Failures go to the shared error presentation.
            return false;
        });
}

void RootViewController::startPositionLoggerIfNecessary() {
    AppDelegate* app = AppDelegate::current();
    const std::optional<Person> person = SessionStorage::getPerson();
    if (app == nullptr || !app->positionLogger() || !person) {
        return;
    }
    // Starts only when shouldPositionLoggerBeRunning agrees and logging is not already on, so
    // repeated calls never restart it. Logging runs until the person's timeAvailableTo.
    if (shouldPositionLoggerBeRunning(*person) && !app->positionLogger()->isLogging()) {
        app->positionLogger()->startLogging(person->timeAvailableTo());
    }
}

void RootViewController::stopPositionLoggerIfNecessary() {
    AppDelegate* app = AppDelegate::current();
    // Stops only a logger that is running, so calling this repeatedly is harmless.
    if (app != nullptr && app->positionLogger() && app->positionLogger()->isLogging()) {
        app->positionLogger()->stopLogging();
    }
}

bool RootViewController::isFacebookSessionStatusCheckOld() {
    return AppDelegate::isFacebookSessionStatusCheckOld();
}

void RootViewController::checkFacebookSessionStatus() {
    if (AppDelegate* app = AppDelegate::current()) {
        app->checkFacebookSessionIfDue();
    }
}

void RootViewController::handlePendingFacebookLogin() {
    AppDelegate* app = AppDelegate::current();
    // A token left by an earlier Facebook sign-in opens the login screen, and prepareForSegue
    // hands the token on there.
    if (app != nullptr && app->pendingFacebookLoginAccessToken()) {
        performSegueWithIdentifier(kShowLogin, this);
    }
}

void RootViewController::handleShowLoginAtStartup() {
    AppDelegate* app = AppDelegate::current();
    // Waits while a Facebook token is pending, because handlePendingFacebookLogin, run just before
    // in viewDidAppear, shows the login for that. The flag is cleared before the segue, so this
    // login appears only once.
    if (app != nullptr && app->showLoginAtStartup() && !app->pendingFacebookLoginAccessToken()) {
        app->setShowLoginAtStartup(false);
        performSegueWithIdentifier(kShowLogin, this);
    }
}

void RootViewController::changeNavigationBarColor(bool blue, bool) {
    // The kit has no transition to animate bar colours along with; the bar
    // takes its colours at once.
    if (auto navigation = navigationController()) {
        StyleHelper::setBlueNavigationBar(navigation->navigationBar(), blue);
    }
}

void RootViewController::showEditProfile() {
    refreshListWhenWeReturn();
    performSegueWithIdentifier(kShowEditProfile, this);
}

void RootViewController::showLoginToAddShoutoutAlert() {
    // The close button is passed separately, and "log in now" is the single other button.
    auto alert =
        ui::AlertView::make(base::localized("nearby_shoutouts_alert_needs_to_log_in_title"), std::nullopt,
                            sharedAs<RootViewController>(),
                            base::localized("nearby_shoutouts_alert_needs_to_log_in_button_close"),
                            {base::localized("nearby_shoutouts_alert_needs_to_log_in_button_log_in_now")});
    alert->show();
}

void RootViewController::alertViewWillDismissWithButtonIndex(ui::AlertView&, int buttonIndex) {
    // Only button index 1 leads to the login screen; every other index just closes the alert.
    if (buttonIndex == 1) {
        performSegueWithIdentifier(kShowLogin, this);
    }
}

// --- Pager --------------------------------------------------------------------------------------

std::shared_ptr<ui::ViewController> RootViewController::viewControllerAtIndex(std::size_t index) {
    // The pager has one page. It is made lazily from the storyboard, given a weak route back to
    // this screen, and reused; any other index ends paging.
    if (index != 0) {
        return nullptr;
    }
    if (!viewControllerDrivers) {
        auto board = storyboard() ? storyboard() : ui::Storyboard::named(kMainStoryboard);
        viewControllerDrivers = std::dynamic_pointer_cast<BaseNearbyTableViewController>(
            board->instantiateViewControllerWithIdentifier(kNearbyDriversScreen));
        if (viewControllerDrivers) {
            viewControllerDrivers->setPagerRootViewController(sharedAs<RootViewController>());
        }
    }
    return viewControllerDrivers;
}

std::optional<std::size_t> RootViewController::indexforViewController(const ui::ViewController& page) const {
    // Pages are matched by identity, so only the instance held in viewControllerDrivers is index
    // 0.
    if (viewControllerDrivers && &page == viewControllerDrivers.get()) {
        return 0;
    }
    return std::nullopt;
}

// --- Segues --------------------------------------------------------------------------------------

bool RootViewController::shouldPerformSegueWithIdentifier(const std::string& identifier, ui::Object*) {
    // Without a session, the shoutout segue is refused and the login alert is posted with zero
    // delay, so it shows after the current segue handling returns. The handle is kept in
    // _pendingAlert, and the weak capture skips the alert if the screen is gone.
    if (identifier == kShowCreateShoutout && !SessionStorage::hasSession()) {
        std::weak_ptr<RootViewController> weak = sharedAs<RootViewController>();
        _pendingAlert = platform::mainLoop().postDelayed(base::Seconds(0), [weak] {
            if (auto self = weak.lock()) {
                self->showLoginToAddShoutoutAlert();
            }
        });
        return false;
    }
    return true;
}

void RootViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    const std::string& identifier = segue.identifier();
    const auto self = sharedAs<RootViewController>();
    // Embedding the pager makes this screen its data source and installs page 0, or no page if the
    // storyboard screen could not be made.
    if (identifier == kEmbedPager) {
        pageViewController =
            std::dynamic_pointer_cast<ui::PageViewController>(segue.destinationViewController());
        if (pageViewController) {
            pageViewController->setDataSource(self);
            std::vector<std::shared_ptr<ui::ViewController>> pages;
            if (auto first = viewControllerAtIndex(0)) {
                pages.push_back(first);
            }
            pageViewController->setViewControllers(pages, ui::PageDirection::Forward, false);
        }
        return;
    }
    auto destination = firstScreenOf(segue.destinationViewController());
    if (identifier == kShowCreateShoutout) {
        if (auto* screen = dynamic_cast<CreateShoutoutViewControllerInputs*>(destination.get())) {
            screen->setDelegate(self);
        }
    } else if (identifier == kShowProfile) {
        // The list is marked for refresh so profile changes show on return.
        refreshListWhenWeReturn();
        if (auto* screen = dynamic_cast<PersonViewControllerInputs*>(destination.get())) {
            screen->setDelegate(self);
            // The profile screen is pointed at the signed-in user rather than a given id.
            screen->setPid("myself");
        }
        if (destination) {
            const std::optional<Person> person = SessionStorage::getPerson();
            // The title is the stored username, or empty when there is no person or no username.
            destination->setTitle(person ? person->username().value_or("") : "");
        }
    } else if (identifier == kShowLogin) {
        if (auto* screen = dynamic_cast<LoginViewControllerInputs*>(destination.get())) {
            screen->setDelegate(self);
        }
        AppDelegate* app = AppDelegate::current();
        auto* receiver = dynamic_cast<FacebookLoginReceiver*>(destination.get());
        if (app != nullptr && receiver != nullptr) {
            // The token is cleared before it is handed on, so it is used only once.
            if (std::optional<std::string> token = app->pendingFacebookLoginAccessToken()) {
                app->setPendingFacebookLoginAccessToken(std::nullopt);
                receiver->didLoginFacebook(*token);
            }
        }
    } else if (identifier == kShowSetStatus || identifier == kShowSetStatus2) {
        if (auto* screen = dynamic_cast<SetDriverStatusViewControllerInputs*>(destination.get())) {
            screen->setDelegate(self);
        }
    }
}

// --- Screen --------------------------------------------------------------------------------------

void RootViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    namespace A = ui::Autoresizing;
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(StyleHelper::colorGray());

    // The container starts below the status and navigation bars and ends above the shoutout bar,
    // and it grows with the root.
    auto container = std::make_shared<ui::View>(
        ui::Rect{0, kTopBarsHeight, screen.width(), screen.height() - kTopBarsHeight - kShoutoutBarHeight});
    container->setTag(kPagerContainerTag);
    container->setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight);
    root->addSubview(container);

    auto bar = std::make_shared<ui::View>(
        ui::Rect{0, screen.height() - kShoutoutBarHeight, screen.width(), kShoutoutBarHeight});
    bar->setBackgroundColor(ui::Color::whiteColor());
    bar->setAutoresizingMask(A::FlexibleWidth | A::FlexibleTopMargin);
    ViewHelper::addBorders(*bar, 0, 0.5, 0, StyleHelper::colorDimmedGray());
    // On a screen 320 points wide, the button is 296 by 40, inset 12 at the sides and 8 at the
    // top.
    buttonShoutout =
        std::make_shared<ui::Button>(ui::Rect{12, 8, screen.width() - 24, kShoutoutBarHeight - 16});
    buttonShoutout->setAutoresizingMask(A::FlexibleWidth);
    buttonShoutout->setBackgroundColor(StyleHelper::colorVomo());
    buttonShoutout->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    buttonShoutout->setTitleColor(ui::Color::whiteColor().withAlpha(0.6), ui::ControlState::Highlighted);
    buttonShoutout->titleLabel().setFont(StyleHelper::fontBarButtonBold());
    buttonShoutout->layer().setCornerRadius(4);
    setTitlesForAllStates(*buttonShoutout,
                          FormatHelper::capitalizeString(base::localized("nearby_drivers_button_shoutout")));
    bar->addSubview(buttonShoutout);
    root->addSubview(bar);

    // The full-screen logo, shown above everything while the phone is held sideways.
    viewLogoTilt = std::make_shared<ui::View>(screen);
    viewLogoTilt->setBackgroundColor(StyleHelper::colorVomo());
    // On a 320 by 568 screen the box is 280, placed at (20, 144). The text strip is at y 105 with
    // height 70, centred vertically in the box.
    const double box = std::min(screen.width(), screen.height()) - 40;
    viewLogoTiltContainer = std::make_shared<ui::View>(
        ui::Rect{(screen.width() - box) / 2, (screen.height() - box) / 2, box, box});
    viewLogoTiltContainer->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin |
                                               A::FlexibleTopMargin | A::FlexibleBottomMargin);
    viewLogoTiltImage = std::make_shared<ui::ImageView>(ui::Rect{0, 0, box, box});
    viewLogoTiltImage->setImage(ui::Image::named("LogoTiltImage.png"));
    viewLogoTiltImage->setContentMode(ui::ContentMode::ScaleAspectFit);
    viewLogoTiltText = std::make_shared<ui::ImageView>(ui::Rect{0, box / 2 - box / 8, box, box / 4});
    viewLogoTiltText->setImage(ui::Image::named("LogoTiltText.png"));
    viewLogoTiltText->setContentMode(ui::ContentMode::ScaleAspectFit);
    viewLogoTiltContainer->addSubview(viewLogoTiltImage);
    viewLogoTiltContainer->addSubview(viewLogoTiltText);
    viewLogoTilt->addSubview(viewLogoTiltContainer);

    setView(root);
}

void RootViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    const auto self = sharedAs<RootViewController>();
    setTitle(base::localized("nearby_drivers_title"));
    // The frame is reset to the full screen, whatever autoresizing did since it was built.
    viewLogoTilt->setFrame(ui::Screen::mainScreen().bounds());
    // kNoBrightness marks that no screen brightness has been saved yet.
    _oldBrightness = kNoBrightness;
    if (pageViewController) {
        // Bouncing is turned off on the pager's scroll views, so the single page does not
        // rubber-band sideways.
        for (const auto& sub : pageViewController->view()->subviews()) {
            if (auto* scroll = dynamic_cast<ui::ScrollView*>(sub.get())) {
                scroll->setBounces(false);
            }
        }
    }
    ViewHelper::setCustomBackButton(*this);
    // The active status icon keeps its own colours rather than the bar's tint.
    barButtonSetStatusActive->setImage(ui::Image::named("BarIcon_SetStatus_Active.png")
                                           .withRenderingMode(ui::ImageRenderingMode::AlwaysOriginal));
    // The sign-in title reads in white on the blue bar, as the bar's icons do.
    StyleHelper::setBarButtonColor(*barButtonLogIn, ui::Color::whiteColor());

    // The layout's wiring.
    connectSegue(*barButtonLogIn, kShowLogin);
    // Each bar button and the shoutout button fires its named segue, which reaches
    // shouldPerformSegueWithIdentifier and prepareForSegue.
    connectSegue(*barButtonSetStatus, kShowSetStatus);
    connectSegue(*barButtonSetStatusActive, kShowSetStatus2);
    connectSegue(*barButtonShowProfile, kShowProfile);
    connectSegue(*barButtonInfo, kShowInfo);
    connectSegue(*barButtonGotoInbox, kShowInbox);
    connectSegue(*buttonShoutout, kShowCreateShoutout);
    // A tap on the sideways logo toggles the strobe.
    auto strobe = std::make_shared<ui::TapGestureRecognizer>();
    strobe->addTarget(self, &RootViewController::toggleStrobe);
    viewLogoTilt->addGestureRecognizer(strobe);

    std::weak_ptr<RootViewController> weak = self;
    // Dropping any earlier observers first means a reloaded view does not leave duplicates firing
    // twice.
    _showEditProfileObserver.reset();
    _didLogOutObserver.reset();
    _showEditProfileObserver =
        platform::notifications().addObserver(kShowEditProfileNotification, [weak](const auto&) {
            if (auto root = weak.lock()) {
                root->showEditProfile();
            }
        });
    _didLogOutObserver = platform::notifications().addObserver(kDidLogOutNotification, [weak](const auto&) {
        if (auto root = weak.lock()) {
            root->didLogOut();
        }
    });
    refreshBarButtonItems();
    changeNavigationBarColor(true, false);

    // On the first run, the welcome screen comes from the key window root's storyboard, or this
    // screen's storyboard, or the main one. It is presented without animation, and the flag is set
    // so it never shows again.
    if (!SessionStorage::hasRunPreviously()) {
        std::shared_ptr<ui::Storyboard> board;
        if (auto window = ui::Application::shared().keyWindow(); window && window->rootViewController()) {
            board = window->rootViewController()->storyboard();
        }
        if (!board) {
            board = storyboard() ? storyboard() : ui::Storyboard::named(kMainStoryboard);
        }
        if (auto welcome = board->instantiateViewControllerWithIdentifier(kWelcomeScreen)) {
            presentViewController(welcome, false);
        }
        SessionStorage::setHasRunPreviously(true);
    }
}

void RootViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The person is fetched before the bar is refreshed. The bar shows the stored copy now, and
    // the fetch callback refreshes it again when the answer arrives.
    refreshUserSelfIfOld();
    refreshBarButtonItems();
    changeNavigationBarColor(true, animated);
}

void RootViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Registered with the app delegate while visible; viewDidDisappear clears the registration
    // only if it still points at this screen.
    if (AppDelegate* app = AppDelegate::current()) {
        app->setRootViewController(sharedAs<RootViewController>());
    }
    // Order matters: a pending Facebook login takes precedence over the startup login, which
    // checks for the same token.
    handlePendingFacebookLogin();
    handleShowLoginAtStartup();
    checkFacebookSessionStatus();
    startListenToRotationChanges();
    // While the sideways logo is showing, the screen is kept at full brightness.
    if (_isTiltLogoShowing) {
        ui::Screen::mainScreen().setBrightness(1.0);
    }
    changeNavigationBarColor(true, false);
}

void RootViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    stopListenToRotationChanges();
    auto navigation = navigationController();
    // The bar turns non-blue only when another screen is pushed on top, with a stack deeper than
    // one.
    if (navigation && navigation->viewControllers().size() > 1) {
        changeNavigationBarColor(false, animated);
    }
}

void RootViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    stopListenToRotationChanges();
    // Leaving the screen also takes the sideways logo down.
    removeTiltLogo();
    if (AppDelegate* app = AppDelegate::current();
        app != nullptr && app->rootViewController().get() == this) {
        app->setRootViewController(nullptr);
    }
    auto navigation = navigationController();
    if (navigation && navigation->viewControllers().size() > 1) {
        changeNavigationBarColor(false, false);
    }
}

}  // namespace ridenear::app
