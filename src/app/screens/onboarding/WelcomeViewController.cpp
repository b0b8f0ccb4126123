/*
 * Builds two welcome screens in code: the first-run welcome with log-in and skip buttons, and the
 * new-user welcome with edit-profile and skip buttons. Both use the file-local builders for the
 * centred logo, the wrapping info label, its height fit and the clear skip button. They share one
 * layout: the logo, the info text under it, and two buttons pinned near the bottom. loadView
 * creates and stores the views; viewDidLoad runs after it and adds the localized texts, sizes the
 * label and wires the touch-up actions. Each screen is left by dismissal; the log-in and
 * edit-profile paths pass the next step to the root screen through a flag or a notification.
 */
#include "app/screens/onboarding/WelcomeViewController.h"

#include <cmath>

#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/screens/nearby/RootViewController.h"
#include "app/screens/onboarding/OnboardingViews.h"
#include "app/shell/AppDelegate.h"
#include "base/Localization.h"
#include "platform/Services.h"
#include "ui/Application.h"
#include "ui/Bars.h"

namespace ridenear::app {

namespace {

using namespace onboarding;

// Left and right inset for the info label and both buttons on both screens.
constexpr double kSide = 24;
constexpr double kButtonHeight = 48;

// The logo in the middle of the width with its top at `top`.
std::shared_ptr<ui::ImageView> makeLogo(double width, double top) {
    const ui::Image logo = ui::Image::named("Logo.png");
    // Centred by its own size: on a 320-wide screen a 120-wide logo starts at x = 100. The
    // flexible side margins keep it centred when the width changes.
    auto view = std::make_shared<ui::ImageView>(
        ui::Rect{(width - logo.size().width) / 2, top, logo.size().width, logo.size().height});
    view->setImage(logo);
    view->setContentMode(ui::ContentMode::ScaleAspectFit);
    view->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
    return view;
}

std::shared_ptr<ui::Label> makeInfoLabel(double width, double top) {
    auto label =
        makeLabel(StyleHelper::fontTableCellLabel(), StyleHelper::colorDark(), ui::TextAlignment::Center);
    // Zero lines means no limit. The height starts at 0 and is set by fitHeight once the text is
    // known.
    label->setNumberOfLines(0);
    label->setFrame({kSide, top, width - 2 * kSide, 0});
    label->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    return label;
}

// The label takes the lines its text needs.
void fitHeight(ui::Label& label) {
    // Rounded up so a text height such as 40.3 becomes 41 and the last line is not cut. Position
    // and width stay as they were.
    const double height = std::ceil(ViewHelper::calculateRectToFitTextFor(label).height());
    label.setFrame({label.frame().minX(), label.frame().minY(), label.frame().width(), height});
}

std::shared_ptr<ui::Button> makePlainButton() {
    // Clear fill with a colorVomo title, not opaque, so the background shows through.
    auto button = makeFilledButton(ui::Color::clear(), StyleHelper::colorVomo());
    button->setOpaque(false);
    return button;
}

}  // namespace

// --- Welcome ---------------------------------------------------------------------------------------

void WelcomeViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    namespace A = ui::Autoresizing;
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(ui::Color::whiteColor());
    // The logo's top is at 26% of the screen height, e.g. round(568 × 0.26) = 148.
    imageViewLogo = makeLogo(screen.width(), std::round(screen.height() * 0.26));
    root->addSubview(imageViewLogo);
    labelInfo = makeInfoLabel(screen.width(), imageViewLogo->frame().maxY() + 32);
    root->addSubview(labelInfo);
    buttonLogin = makeFilledButton(StyleHelper::colorVomo(), ui::Color::whiteColor());
    // Anchored to the bottom: the top is the height less 140 (40 + 44 + 8 + 48), e.g. 428 on a
    // 568-tall screen. The skip button then starts 8 lower at 484 and ends at 528, leaving 40
    // below it. The flexible top margin keeps these distances when the height changes.
    buttonLogin->setFrame(
        {kSide, screen.height() - 40 - 44 - 8 - kButtonHeight, screen.width() - 2 * kSide, kButtonHeight});
    buttonLogin->setAutoresizingMask(A::FlexibleWidth | A::FlexibleTopMargin);
    root->addSubview(buttonLogin);
    buttonSkip = makePlainButton();
    buttonSkip->setFrame({kSide, buttonLogin->frame().maxY() + 8, screen.width() - 2 * kSide, 44});
    buttonSkip->setAutoresizingMask(A::FlexibleWidth | A::FlexibleTopMargin);
    root->addSubview(buttonSkip);
    setView(root);
}

void WelcomeViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    const auto self = sharedAs<WelcomeViewController>();
    setTitlesForAllStates(
        *buttonLogin, FormatHelper::capitalizeString(base::localized("welcome_button_log_in_or_register")));
    setTitlesForAllStates(*buttonSkip,
                          FormatHelper::capitalizeString(base::localized("welcome_button_skip")));
    labelInfo->setText(base::localized("welcome_text_info"));
    // Must come after setText, because the height is measured from the label's current text.
    fitHeight(*labelInfo);
    // Both buttons act on touch-up inside, with this controller, as a shared pointer of its own
    // type, as the target.
    buttonLogin->addTarget(self, &WelcomeViewController::dismissAndLogin, ui::ControlEvent::TouchUpInside);
    buttonSkip->addTarget(self, &WelcomeViewController::dismiss, ui::ControlEvent::TouchUpInside);
    setScreenName("Welcome");
}

void WelcomeViewController::dismiss(ui::Object*) {
    TrackerHelper::trackEvent(TrackerEventCategory::Login, "Skip login");
    dismissViewControllerAnimated(true);
}

void WelcomeViewController::dismissAndLogin(ui::Object*) {
    TrackerHelper::trackEvent(TrackerEventCategory::Login, "Goto login");
    // The root screen sees the flag when it appears again, after this
    // screen has closed, and opens the login screen then.
    if (AppDelegate* app = AppDelegate::current()) {
        app->setShowLoginAtStartup(true);
    }
    dismissViewControllerAnimated(true);
}

// --- Welcome, new user -------------------------------------------------------------------------------

void WelcomeNewUserViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    namespace A = ui::Autoresizing;
    // This screen is pushed inside the login's navigation, so content starts below the status bar
    // (20) and the navigation bar. The logo goes 48 below that.
    const double top = 20 + ui::NavigationBar::kHeight;
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(ui::Color::whiteColor());
    imageViewLogo = makeLogo(screen.width(), top + 48);
    root->addSubview(imageViewLogo);
    labelInfo = makeInfoLabel(screen.width(), imageViewLogo->frame().maxY() + 32);
    root->addSubview(labelInfo);
    buttonEditProfile = makeFilledButton(StyleHelper::colorVomo(), ui::Color::whiteColor());
    // Same bottom placement as the first-run welcome: the height less 140.
    buttonEditProfile->setFrame(
        {kSide, screen.height() - 40 - 44 - 8 - kButtonHeight, screen.width() - 2 * kSide, kButtonHeight});
    buttonEditProfile->setAutoresizingMask(A::FlexibleWidth | A::FlexibleTopMargin);
    root->addSubview(buttonEditProfile);
    buttonSkip = makePlainButton();
    buttonSkip->setFrame({kSide, buttonEditProfile->frame().maxY() + 8, screen.width() - 2 * kSide, 44});
    buttonSkip->setAutoresizingMask(A::FlexibleWidth | A::FlexibleTopMargin);
    root->addSubview(buttonSkip);
    setView(root);
}

void WelcomeNewUserViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    const auto self = sharedAs<WelcomeNewUserViewController>();
    // With no back button the user cannot return to the login screen from here, only go forward
    // through the two buttons.
    navigationItem().setHidesBackButton(true);
    setTitle(base::localized("welcome_new_user_title"));
    labelInfo->setText(base::localized("welcome_new_user_text_info"));
    fitHeight(*labelInfo);
    // Unlike the other button titles, this one is used as localized, without capitalizeString.
    setTitlesForAllStates(*buttonEditProfile, base::localized("welcome_new_user_button_edit_profile"));
    setTitlesForAllStates(*buttonSkip,
                          FormatHelper::capitalizeString(base::localized("welcome_new_user_button_skip")));
    buttonEditProfile->addTarget(self, &WelcomeNewUserViewController::gotoEditProfile,
                                 ui::ControlEvent::TouchUpInside);
    buttonSkip->addTarget(self, &WelcomeNewUserViewController::skip, ui::ControlEvent::TouchUpInside);
    setScreenName("Welcome new user");
}

void WelcomeNewUserViewController::gotoEditProfile(ui::Object*) {
    // The screen that presented the sign-in closes it; once it has closed,
    // the root screen hears that the profile is to be edited.
    auto presenting = presentingViewController();
    // With no presenting screen there is nothing to close, so the request is posted at once
    // instead of after a dismissal.
    if (!presenting) {
        platform::notifications().post(kShowEditProfileNotification);
        return;
    }
    presenting->dismissViewControllerAnimated(
        true, [] { platform::notifications().post(kShowEditProfileNotification); });
}

void WelcomeNewUserViewController::skip(ui::Object*) {
    // Nothing is posted, so the profile editor is not opened.
    dismissViewControllerAnimated(true);
}

}  // namespace ridenear::app
