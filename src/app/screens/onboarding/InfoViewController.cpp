/*
 * Builds the About screen in code: a scroll view under the bars holding the logo, a read-only text
 * with detected links, a store button, and a gray footer with a contact button and credits.
 * loadView creates the views with widths from the screen but heights of 0. viewDidLoad fills in
 * the localized texts, wires the targets, and then calls layoutContent. layoutContent stacks the
 * views top to bottom from their measured heights and sets the scroll content size. The buttons
 * open the store link, a mail draft or a share sheet, each tracked first; close dismisses the
 * screen.
 */
#include "app/screens/onboarding/InfoViewController.h"

#include <algorithm>
#include <cmath>

#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/screens/onboarding/OnboardingViews.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "ui/Alerts.h"
#include "ui/Application.h"

namespace ridenear::app {

namespace {

using namespace onboarding;

// 20 for the status bar plus the navigation bar.
constexpr double kTopBarsHeight = 20 + ui::NavigationBar::kHeight;
constexpr double kSide = 24;
constexpr double kButtonHeight = 44;

}  // namespace

void InfoViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    namespace A = ui::Autoresizing;
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(ui::Color::whiteColor());
    _scrollView = std::make_shared<ui::ScrollView>(screen);
    _scrollView->setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight);
    // Inset and negative offset together make the content start just below the bars, not hidden
    // behind them.
    _scrollView->setContentInset({kTopBarsHeight, 0, 0, 0});
    _scrollView->setContentOffset({0, -kTopBarsHeight});
    _scrollView->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(_scrollView);

    const double width = screen.width();
    const ui::Image logo = ui::Image::named("Logo.png");
    // Centred at the image's own size, 28 points from the top.
    imageViewLogo = std::make_shared<ui::ImageView>(
        ui::Rect{(width - logo.size().width) / 2, 28, logo.size().width, logo.size().height});
    imageViewLogo->setImage(logo);
    imageViewLogo->setContentMode(ui::ContentMode::ScaleAspectFit);
    _scrollView->addSubview(imageViewLogo);

    // Five points wider than the kSide margins on each side; e.g. width 320 gives x 19, width 282.
    // Height comes later, in layoutContent.
    textViewInfo = std::make_shared<ui::TextView>(ui::Rect{kSide - 5, 0, width - 2 * kSide + 10, 0});
    textViewInfo->setEditable(false);
    textViewInfo->setScrollEnabled(false);
    textViewInfo->setDataDetectorTypes(ui::DataDetectorType::Link);
    textViewInfo->setFont(StyleHelper::fontTableCellLabel());
    textViewInfo->setTextColor(StyleHelper::colorDark());
    textViewInfo->setBackgroundColor(ui::Color::clear());
    _scrollView->addSubview(textViewInfo);

    // Its frame is set in layoutContent, once the text height is known.
    buttonStore = makeFilledButton(StyleHelper::colorVomo(), ui::Color::whiteColor());
    _scrollView->addSubview(buttonStore);

    // Below the text: how to reach us and whose data the app shows.
    viewTableFooter = std::make_shared<ui::View>(ui::Rect{0, 0, width, 0});
    viewTableFooter->setBackgroundColor(StyleHelper::colorGray());
    buttonContactUs = makeFilledButton(ui::Color::clear(), StyleHelper::colorVomo());
    buttonContactUs->setOpaque(false);
    buttonContactUs->setFrame({kSide, 12, width - 2 * kSide, kButtonHeight});
    viewTableFooter->addSubview(buttonContactUs);
    // Zero lines lets the credits wrap; the label's height is measured in layoutContent.
    labelCredits = makeLabel(StyleHelper::fontBarButton().withSize(12), ui::Color::white(0.4),
                             ui::TextAlignment::Center);
    labelCredits->setNumberOfLines(0);
    labelCredits->setFrame({kSide, buttonContactUs->frame().maxY() + 6, width - 2 * kSide, 0});
    viewTableFooter->addSubview(labelCredits);
    _scrollView->addSubview(viewTableFooter);

    barButtonClose = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Close.png"));
    navigationItem().setLeftBarButtonItem(barButtonClose);
    // Titled in viewDidLoad.
    barButtonShare = ui::BarButtonItem::withTitle("");
    navigationItem().setRightBarButtonItem(barButtonShare);
    setView(root);
}

void InfoViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // Targets are given a shared pointer to this screen.
    const auto self = sharedAs<InfoViewController>();
    StyleHelper::setText(base::localized("info_text"), kInfoLineSpacing, *textViewInfo,
                         ui::TextAlignment::Center);
    // The contact address itself, as it is.
    setTitlesForAllStates(*buttonContactUs, base::localized("info_email_contact_us"));
    setTitlesForAllStates(*buttonStore,
                          FormatHelper::capitalizeString(base::localized("info_button_visit_store")));
    labelCredits->setText(base::localized("info_text_credits"));
    barButtonShare->setTitle(base::localized("info_button_share"));
    setTitle(base::localized("about_title"));

    buttonStore->addTarget(self, &InfoViewController::visitStore, ui::ControlEvent::TouchUpInside);
    buttonContactUs->addTarget(self, &InfoViewController::contactUs, ui::ControlEvent::TouchUpInside);
    barButtonShare->setTarget(self, &InfoViewController::share);
    barButtonClose->setTarget(self, &InfoViewController::close);
    // Must follow the texts above, since every height below the logo is measured from them.
    layoutContent();
    setScreenName("About");
}

void InfoViewController::layoutContent() {
    const double width = _scrollView->bounds().width();
    const double textWidth = textViewInfo->frame().width();
    // Measured at the fixed width and rounded up so the last line isn't cut.
    const double textHeight = std::ceil(textViewInfo->sizeThatFits({textWidth, 0}).height);
    textViewInfo->setFrame(
        {textViewInfo->frame().minX(), imageViewLogo->frame().maxY() + 20, textWidth, textHeight});
    buttonStore->setFrame({kSide, textViewInfo->frame().maxY() + 20, width - 2 * kSide, kButtonHeight});
    const double creditsHeight = std::ceil(ViewHelper::calculateRectToFitTextFor(*labelCredits).height());
    labelCredits->setFrame({labelCredits->frame().minX(), labelCredits->frame().minY(),
                            labelCredits->frame().width(), creditsHeight});
    // The footer reaches down to the bottom of the screen at least.
    const double footerTop = buttonStore->frame().maxY() + 28;
    const double visible = ui::Screen::mainScreen().bounds().height() - kTopBarsHeight;
    // The footer is tall enough for the credits plus 20, or fills the screen below the bars if
    // that is more. E.g. visible 504 and footerTop 400 give 104; credits ending at 80 need only
    // 100, so 104 wins.
    const double footerHeight = std::max(labelCredits->frame().maxY() + 20, visible - footerTop);
    viewTableFooter->setFrame({0, footerTop, width, footerHeight});
    // Scrolling ends at the footer's bottom.
    _scrollView->setContentSize({width, viewTableFooter->frame().maxY()});
}

// The store link comes from a localized string. It is tracked first, then opened only if the
// application can open it; otherwise nothing visible happens.
void InfoViewController::visitStore(ui::Object*) {
    const std::string address = base::localized("info_link_store");
    TrackerHelper::trackEvent(TrackerEventCategory::Advertising, "Goto store", address);
    ui::Application& application = ui::Application::shared();
    if (application.canOpenURL(address)) {
        application.openURL(address);
    }
}

void InfoViewController::share(ui::Object*) {
    TrackerHelper::trackEvent(TrackerEventCategory::Social, "Share", std::string("About"));
    // The sheet shares a single localized text.
    auto sheet = std::make_shared<ui::ActivityViewController>(
        std::vector<std::string>{base::localized("info_text_share")});
    presentViewController(sheet, true);
}

void InfoViewController::contactUs(ui::Object*) {
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Contact us");
    // The desktop's mail program writes the mail: addressed to us, nothing
    // else filled in.
    const std::string address = "mailto:" + base::localized("info_email_contact_us");
    ui::Application& application = ui::Application::shared();
    // If the mailto address can't be opened, or opening fails, the code logs and shows a
    // close-only alert.
    if (application.canOpenURL(address) && application.openURL(address)) {
        return;
    }
    base::log("Cannot send mail");
    ui::AlertView::make(base::localized("info_alert_email_not_set_up_on_phone"), std::nullopt, {},
                        base::localized("generic_alert_button_close"))
        ->show();
}

void InfoViewController::close(ui::Object*) {
    dismissViewControllerAnimated(true);
}

}  // namespace ridenear::app
