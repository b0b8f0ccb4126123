/*
 * The sign-in screen, built entirely in code. loadView stacks a gray block (fields, buttons and
 * status texts) and a sign-up text in the table's header, and floats a hidden approval prompt on
 * the table; viewDidLoad fills in the texts and wires the targets. Both the password path and the
 * social path store an auth key and then call getUserSelf, which hands the person to the
 * application delegate and then closes the screen or moves to the welcome. The social path
 * registers a prompt handler with the application delegate, records that in _takesSocialPrompt,
 * and endSocialLoginPrompt undoes it. Every reply callback holds a weak pointer, so a screen that
 * is gone ignores late answers.
 */
#include "app/screens/onboarding/LoginViewController.h"

#include <algorithm>
#include <cmath>

#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/screens/onboarding/OnboardingViews.h"
#include "app/shell/AppDelegate.h"
#include "base/Localization.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/TableView.h"

namespace ridenear::app {

namespace {

using namespace onboarding;

// The navigation bar's height plus 20 above it. It is used as the table's top inset and is
// subtracted from the screen height to get the visible part.
constexpr double kTopBarsHeight = 20 + ui::NavigationBar::kHeight;
constexpr double kSide = 20;
constexpr double kFieldHeight = 48;
constexpr double kGap = 12;
// The approval prompt: below the progress ring, which sits in the middle
// of the visible part of the screen.
constexpr double kPromptHeight = 184;
constexpr double kPromptMargin = 12;
// Half the height kept free around the progress ring in the middle; layoutHeader puts the prompt
// this far plus kPromptMargin below that middle.
constexpr double kRingBoxHalfHeight = 56;

}  // namespace

LoginViewController::LoginViewController() : BaseTableViewController(ui::TableViewStyle::Plain) {}

// --- Screen ----------------------------------------------------------------------------------------

void LoginViewController::loadView() {
    BaseTableViewController::loadView();
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    const double width = screen.width();
    auto table = tableView();
    table->setBackgroundColor(ui::Color::whiteColor());
    // With the offset set to minus the inset, the header starts right below the bars rather than
    // under them.
    table->setContentInset({kTopBarsHeight, 0, 0, 0});
    table->setContentOffset({0, -kTopBarsHeight});

    // The fields, the two ways to sign in and how the last social sign-in ended.
    viewLoginFields = std::make_shared<ui::View>(ui::Rect{0, 0, width, 0});
    viewLoginFields->setBackgroundColor(StyleHelper::colorGray());
    // Frames are stacked, each starting from the previous maxY: username at 24 with height 48,
    // password at 24 + 48 + 12 = 84, and the log-in button at 84 + 48 + 12 + 4 = 148.
    textFieldUsername = std::make_shared<ui::TextField>(ui::Rect{kSide, 24, width - 2 * kSide, kFieldHeight});
    textFieldPassword = std::make_shared<ui::TextField>(
        ui::Rect{kSide, textFieldUsername->frame().maxY() + kGap, width - 2 * kSide, kFieldHeight});
    for (const auto& field : {textFieldUsername, textFieldPassword}) {
        field->setBackgroundColor(ui::Color::whiteColor());
        field->setFont(StyleHelper::fontTableCellLabel());
        field->setTextColor(StyleHelper::colorBlack());
        // Usernames and passwords are used exactly as typed, so capitalization and autocorrection
        // are both turned off.
        field->traits().autocapitalization = ui::TextAutocapitalizationType::None;
        field->traits().autocorrection = ui::TextAutocorrectionType::No;
        viewLoginFields->addSubview(field);
    }
    // These return keys match textFieldShouldReturn: Next moves to the password field, and Go
    // signs in.
    textFieldUsername->traits().returnKeyType = ui::ReturnKeyType::Next;
    textFieldPassword->traits().returnKeyType = ui::ReturnKeyType::Go;
    buttonLogIn = makeFilledButton(StyleHelper::colorVomo(), ui::Color::whiteColor());
    buttonLogIn->setFrame(
        {kSide, textFieldPassword->frame().maxY() + kGap + 4, width - 2 * kSide, kFieldHeight});
    viewLoginFields->addSubview(buttonLogIn);
    labelDivider = makeLabel(StyleHelper::fontBarButton().withSize(13), ui::Color::white(0.45),
                             ui::TextAlignment::Center);
    labelDivider->setFrame({kSide, buttonLogIn->frame().maxY() + 10, width - 2 * kSide, 20});
    viewLoginFields->addSubview(labelDivider);
    buttonLogInFacebook = makeFilledButton(StyleHelper::colorDark(), ui::Color::whiteColor());
    buttonLogInFacebook->setFrame(
        {kSide, labelDivider->frame().maxY() + 10, width - 2 * kSide, kFieldHeight});
    viewLoginFields->addSubview(buttonLogInFacebook);
    labelFacebookDisclaimer = makeLabel(StyleHelper::fontBarButton().withSize(12), ui::Color::white(0.45),
                                        ui::TextAlignment::Center);
    // No line limit and a zero height; layoutHeader sizes it to its text.
    labelFacebookDisclaimer->setNumberOfLines(0);
    labelFacebookDisclaimer->setFrame({kSide, buttonLogInFacebook->frame().maxY() + 8, width - 2 * kSide, 0});
    viewLoginFields->addSubview(labelFacebookDisclaimer);
    labelSocialLoginStatus = makeLabel(StyleHelper::fontBarButtonBold().withSize(14), StyleHelper::colorRed(),
                                       ui::TextAlignment::Center);
    labelSocialLoginStatus->setNumberOfLines(0);
    // The y of 0 is provisional; layoutHeader places it below the disclaimer.
    labelSocialLoginStatus->setFrame({kSide, 0, width - 2 * kSide, 0});
    viewLoginFields->addSubview(labelSocialLoginStatus);

    // The sign-up text below them.
    viewSignupRoot = std::make_shared<ui::View>(ui::Rect{0, 0, width, 60});
    viewSignupRoot->setBackgroundColor(ui::Color::whiteColor());
    textViewSignup = std::make_shared<ui::TextView>(ui::Rect{15, 10, width - 30, 40});
    textViewSignup->setEditable(false);
    textViewSignup->setScrollEnabled(false);
    // Links in the localized sign-up text become tappable.
    textViewSignup->setDataDetectorTypes(ui::DataDetectorType::Link);
    textViewSignup->setFont(StyleHelper::fontBarButton());
    textViewSignup->setTextColor(StyleHelper::colorDark());
    textViewSignup->setBackgroundColor(ui::Color::clear());
    viewSignupRoot->addSubview(textViewSignup);

    // The header holds both blocks, and the progress overlay is shown inside it; layoutHeader
    // gives it its height.
    auto header = std::make_shared<ui::View>(ui::Rect{0, 0, width, 0});
    header->setBackgroundColor(ui::Color::whiteColor());
    header->addSubview(viewLoginFields);
    header->addSubview(viewSignupRoot);
    table->setTableHeaderView(header);

    // What the user does to approve this device for the social sign-in:
    // shown over the screen, above the progress overlay, while it waits.
    viewSocialLoginPrompt =
        std::make_shared<ui::View>(ui::Rect{kPromptMargin, 0, width - 2 * kPromptMargin, kPromptHeight});
    viewSocialLoginPrompt->setBackgroundColor(ui::Color::whiteColor());
    viewSocialLoginPrompt->layer().setCornerRadius(8);
    StyleHelper::addShadow(*viewSocialLoginPrompt);
    // Content width inside the prompt, with 16 points on each side.
    const double inner = viewSocialLoginPrompt->bounds().width() - 32;
    labelSocialLoginTitle =
        makeLabel(StyleHelper::fontBarButtonBold().withSize(17), StyleHelper::colorBlack());
    labelSocialLoginTitle->setFrame({16, 12, inner, 22});
    labelSocialLoginInfo = makeLabel(StyleHelper::fontBarButton().withSize(13), ui::Color::white(0.35));
    labelSocialLoginInfo->setNumberOfLines(2);
    labelSocialLoginInfo->setFrame({16, 38, inner, 38});
    labelSocialLoginAddress = makeLabel(StyleHelper::fontBarButton().withSize(14), StyleHelper::colorVomo());
    labelSocialLoginAddress->setLineBreakMode(ui::LineBreakMode::TruncateMiddle);
    labelSocialLoginAddress->setFrame({16, 78, inner, 20});
    labelSocialLoginCode = makeLabel(StyleHelper::fontBarButtonBold().withSize(28), StyleHelper::colorBlack(),
                                     ui::TextAlignment::Center);
    labelSocialLoginCode->setFrame({16, 100, inner, 34});
    // The two buttons share the row with a 10-point gap. For example, a 320-point screen gives a
    // 296-point prompt, inner = 264 and half = 127.
    const double half = (inner - 10) / 2;
    buttonSocialLoginOpen = makeFilledButton(StyleHelper::colorVomo(), ui::Color::whiteColor());
    buttonSocialLoginOpen->setFrame({16, 140, half, 34});
    buttonSocialLoginCancel = makeFilledButton(ui::Color::whiteColor(), StyleHelper::colorVomo());
    buttonSocialLoginCancel->layer().setBorderWidth(1);
    buttonSocialLoginCancel->layer().setBorderColor(StyleHelper::colorVomo());
    buttonSocialLoginCancel->setFrame({16 + half + 10, 140, half, 34});
    for (const auto& part : std::vector<std::shared_ptr<ui::View>>{
             labelSocialLoginTitle, labelSocialLoginInfo, labelSocialLoginAddress, labelSocialLoginCode,
             buttonSocialLoginOpen, buttonSocialLoginCancel}) {
        viewSocialLoginPrompt->addSubview(part);
    }
    // Stays hidden until showSocialLoginPrompt receives a prompt.
    viewSocialLoginPrompt->setHidden(true);
    // The prompt is added to the table, not the header, so bringing it to the table's front lifts
    // it above the header and the overlay inside it.
    table->addSubview(viewSocialLoginPrompt);

    barButtonCancel = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Close.png"));
    navigationItem().setLeftBarButtonItem(barButtonCancel);
}

void LoginViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    // This shared pointer to the screen is passed below as the fields' delegate and as every
    // target.
    const auto self = sharedAs<LoginViewController>();

    setTitlesForAllStates(*buttonLogIn,
                          FormatHelper::capitalizeString(base::localized("login_button_log_in")));
    setTitlesForAllStates(*buttonLogInFacebook,
                          FormatHelper::capitalizeString(base::localized("login_button_log_in_facebook")));
    labelFacebookDisclaimer->setText(base::localized("login_text_facebook_disclaimer"));
    labelDivider->setText(FormatHelper::capitalizeString(base::localized("login_text_divider")));
    StyleHelper::setText(base::localized("login_text_sign_up"), kSignupLineSpacing, *textViewSignup);

    for (const auto& field : {textFieldUsername, textFieldPassword}) {
        field->layer().setBorderWidth(1);
        field->layer().setBorderColor(StyleHelper::colorVomo());
        ViewHelper::addPadding(kFieldPadding, *field);
        field->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    }
    textFieldUsername->setPlaceholder(base::localized("login_text_placeholder_username"));
    textFieldPassword->setPlaceholder(base::localized("login_text_placeholder_password"));
    textFieldPassword->setSecureTextEntry(true);
    // Saved after loadView set the field's font, so textFieldDidChange can restore it once the
    // field is empty again.
    _customFont = textFieldPassword->font();
    // Only the password field gets this target; textFieldDidChange ignores any other sender
    // anyway.
    textFieldPassword->addTarget(self, &LoginViewController::textFieldDidChange,
                                 ui::ControlEvent::EditingChanged);

    labelSocialLoginTitle->setText(base::localized("login_social_title_approve"));
    labelSocialLoginInfo->setText(base::localized("login_social_text_approve"));
    setTitlesForAllStates(*buttonSocialLoginOpen,
                          FormatHelper::capitalizeString(base::localized("login_social_button_open")));
    setTitlesForAllStates(*buttonSocialLoginCancel,
                          FormatHelper::capitalizeString(base::localized("login_social_button_cancel")));

    buttonLogIn->addTarget(self, &LoginViewController::logIn, ui::ControlEvent::TouchUpInside);
    buttonLogInFacebook->addTarget(self, &LoginViewController::loginFacebook,
                                   ui::ControlEvent::TouchUpInside);
    buttonSocialLoginOpen->addTarget(self, &LoginViewController::openSocialLoginAddress,
                                     ui::ControlEvent::TouchUpInside);
    buttonSocialLoginCancel->addTarget(self, &LoginViewController::cancelSocialLogin,
                                       ui::ControlEvent::TouchUpInside);
    barButtonCancel->setTarget(self, &LoginViewController::dismiss);

    // This must come after the texts above are set, because the label heights depend on them.
    layoutHeader();
    // The area revealed by pulling the table down takes the fields' color, falling back to gray if
    // none is set.
    ViewHelper::addTopBounceAreaColor(viewLoginFields->backgroundColor().value_or(StyleHelper::colorGray()),
                                      *tableView());
    // This assigns the shared default, not just this screen's; showProgress also sets the
    // thickness on its own overlay.
    ui::ProgressOverlay::defaultRingThickness() = kProgressRingThickness;

    setTitle(base::localized("login_title"));
    setScreenName("Login");
}

void LoginViewController::layoutHeader() {
    // The fields block has the screen width that loadView gave it.
    const double width = viewLoginFields->bounds().width();
    // The disclaimer and the outcome of the last social sign-in take the
    // lines they need.
    auto fit = [](ui::Label& label, double top) {
        // An empty label gets height 0, so it takes no room; the lambda returns the label's new
        // bottom as the next top.
        const double height =
            label.text().empty() ? 0 : std::ceil(ViewHelper::calculateRectToFitTextFor(label).height());
        label.setFrame({label.frame().minX(), top, label.frame().width(), height});
        return label.frame().maxY();
    };
    double bottom = fit(*labelFacebookDisclaimer, buttonLogInFacebook->frame().maxY() + 10);
    // The 14-point gap is only added when there is a status text; otherwise the status label
    // collapses right at the disclaimer's bottom.
    bottom = fit(*labelSocialLoginStatus, bottom + (labelSocialLoginStatus->text().empty() ? 0 : 14));
    // The fields block ends 24 points below its last label.
    viewLoginFields->setFrame({0, 0, width, bottom + 24});

    // The sign-up area keeps its position and width and takes the height its text needs.
    viewSignupRoot->setFrame({0, viewLoginFields->frame().maxY(), width, viewSignupRoot->frame().height()});
    // The sign-up block first moves under the fields, keeping its old height, then the text view
    // is sized to its text, and finally calculateHeightOf gives the block its new height.
    textViewSignup->setFrame(
        {textViewSignup->frame().minX(), textViewSignup->frame().minY(), textViewSignup->frame().width(),
         std::ceil(textViewSignup->sizeThatFits({textViewSignup->frame().width(), 0}).height)});
    const double signupHeight = ViewHelper::calculateHeightOf(*viewSignupRoot, *textViewSignup);
    viewSignupRoot->setFrame({0, viewLoginFields->frame().maxY(), width, signupHeight});

    // The header fills the visible part of the screen at least, so that the
    // progress overlay in it covers everything below the bar.
    const double visible = ui::Screen::mainScreen().bounds().height() - kTopBarsHeight;
    auto header = tableView()->tableHeaderView();
    // For example, with 500 visible points and content ending at 430, the header is 500 tall, so
    // the overlay still reaches the bottom of the screen.
    header->setFrame({0, 0, width, std::max(visible, viewSignupRoot->frame().maxY())});
    // Setting the header again lets the table pick up its changed height.
    tableView()->setTableHeaderView(header);
    // The prompt sits below the progress ring in the middle of the visible part.
    const double promptTop =
        std::min(visible / 2 + kRingBoxHalfHeight + kPromptMargin, visible - kPromptHeight - 8);
    viewSocialLoginPrompt->setFrame(
        {kPromptMargin, promptTop, viewSocialLoginPrompt->frame().width(), kPromptHeight});
}

void LoginViewController::viewDidDisappear(bool animated) {
    BaseTableViewController::viewDidDisappear(animated);
    // The overlay goes whenever the screen disappears, even when it is only covered.
    hideProgress();
    // Leaving the screen for good stops a social sign-in that still waits.
    if (isBeingDismissed() || isMovingFromParentViewController()) {
        endSocialLoginPrompt(true);
    }
}

// --- Password and return key ---------------------------------------------------------------------

void LoginViewController::textFieldDidChange(ui::Object* sender) {
    if (sender != textFieldPassword.get()) {
        return;
    }
    // The dots show in the system font; the placeholder in the app's own.
    if (!textFieldPassword->text().empty()) {
        // Same point size as the app font, so the field does not change height when the font
        // switches.
        textFieldPassword->setFont(ui::Font::systemFont(_customFont.pointSize));
    } else {
        textFieldPassword->setFont(_customFont);
    }
}

bool LoginViewController::textFieldShouldReturn(ui::TextField& textField) {
    // The field's focus is given up first; then focus moves on or the sign-in starts, in line with
    // the return keys set in loadView.
    textField.resignFirstResponder();
    if (&textField == textFieldUsername.get()) {
        textFieldPassword->becomeFirstResponder();
    } else if (&textField == textFieldPassword.get()) {
        logIn(&textField);
    }
    return true;
}

// --- Username and password -----------------------------------------------------------------------

void LoginViewController::logIn(ui::Object*) {
    const std::string username = textFieldUsername->text();
    const std::string password = textFieldPassword->text();
    auto api = getApi();
    // An empty field or a missing API service does nothing, and no message is shown.
    if (password.empty() || username.empty() || !api) {
        return;
    }
    // Clears the outcome of an earlier social sign-in; the header is only laid out again if the
    // text changed.
    setSocialLoginStatus("");
    TrackerHelper::trackEvent(TrackerEventCategory::Login, "Log in username/password");
    std::weak_ptr<LoginViewController> weak = sharedAs<LoginViewController>();
    // _request keeps the pending request. The callback only holds a weak pointer, so it does
    // nothing if the screen is gone.
    _request = api->loginWithUsername(
        username, password, [weak](const ApiRequestStatus& status, std::optional<std::string> authKey) {
            auto self = weak.lock();
            if (self && status.isOK() && authKey) {
                self->_authKey = std::move(authKey);
                // A password sign-in never leads to the new-user welcome.
                self->_isNewUser = false;
                self->_loggedInUsingFacebook = false;
                self->getUserSelf();
            }
            // A failure (wrong password, a locked account: the service's
            // own text) is shown by the shared presentation.
            return false;
        });
}

// --- Social network ------------------------------------------------------------------------------

void LoginViewController::loginFacebook(ui::Object*) {
    AppDelegate* app = AppDelegate::current();
    if (app == nullptr) {
        return;
    }
    setSocialLoginStatus("");
    std::weak_ptr<LoginViewController> weak = sharedAs<LoginViewController>();
    // Set before the handler is registered, so endSocialLoginPrompt knows it has a handler to
    // remove.
    _takesSocialPrompt = true;
    // The handler receives nullopt when there is no prompt to show; showSocialLoginPrompt then
    // hides the prompt and the overlay.
    app->setFacebookLoginPromptHandler([weak](const std::optional<platform::SocialLoginPrompt>& prompt) {
        if (auto self = weak.lock()) {
            self->showSocialLoginPrompt(prompt);
        }
    });
    app->openFacebookSession(true);
}

void LoginViewController::showSocialLoginPrompt(const std::optional<platform::SocialLoginPrompt>& prompt) {
    // Stored first, so openSocialLoginAddress finds nothing once the prompt is taken away.
    _prompt = prompt;
    if (!prompt) {
        viewSocialLoginPrompt->setHidden(true);
        hideProgress();
        return;
    }
    // Closes the keyboard so it does not cover the prompt.
    view()->endEditing(true);
    labelSocialLoginAddress->setText(prompt->verificationUri);
    labelSocialLoginCode->setText(prompt->userCode);
    // Must come before _progress is used, because showProgress creates the overlay when none is
    // showing.
    showProgress();
    _progress->setText(base::localized("login_social_text_waiting"));
    // Above the overlay, so that its buttons can be used.
    viewSocialLoginPrompt->setHidden(false);
    tableView()->bringSubviewToFront(viewSocialLoginPrompt);
}

void LoginViewController::openSocialLoginAddress(ui::Object*) {
    if (!_prompt) {
        return;
    }
    // Uses verificationUriComplete when it is set, and otherwise the same address shown in the
    // label.
    const std::string address = _prompt->verificationUriComplete.empty() ? _prompt->verificationUri
                                                                         : _prompt->verificationUriComplete;
    ui::Application& application = ui::Application::shared();
    // If the address cannot be opened, the tap does nothing.
    if (application.canOpenURL(address)) {
        application.openURL(address);
    }
}

void LoginViewController::cancelSocialLogin(ui::Object*) {
    if (AppDelegate* app = AppDelegate::current()) {
        // The flow ends as cancelled: the prompt goes away and the failure
        // comes back to this screen.
        app->cancelFacebookLogin();
    }
    // The prompt and the overlay are hidden at once, without waiting for the failure to arrive.
    showSocialLoginPrompt(std::nullopt);
}

void LoginViewController::endSocialLoginPrompt(bool stopWaiting) {
    // Makes repeated calls harmless; for example, viewDidDisappear after didFailLoginFacebook
    // finds nothing left to do.
    if (!_takesSocialPrompt) {
        return;
    }
    _takesSocialPrompt = false;
    AppDelegate* app = AppDelegate::current();
    if (app != nullptr) {
        // Only true when leaving the screen; from didLoginFacebook and didFailLoginFacebook the
        // flow has already ended.
        if (stopWaiting) {
            app->cancelFacebookLogin();
        }
        // Removes the handler so later prompts no longer reach this screen.
        app->setFacebookLoginPromptHandler(nullptr);
    }
    _prompt.reset();
    viewSocialLoginPrompt->setHidden(true);
}

bool LoginViewController::didFailLoginFacebook(const platform::SocialLoginError& error) {
    // Loads the view if needed, so the outlets used below exist even when the failure arrives
    // before the screen is shown.
    view();
    showSocialLoginPrompt(std::nullopt);
    // Passes false because the flow has already ended, so there is nothing to cancel.
    endSocialLoginPrompt(false);
    // The three known endings set a text in the screen and return true; Other sets no text and
    // returns false.
    switch (error.end) {
        case platform::SocialLoginEnd::Denied:
            setSocialLoginStatus(base::localized("login_social_text_denied"));
            return true;
        case platform::SocialLoginEnd::Expired:
            setSocialLoginStatus(base::localized("login_social_text_expired"));
            return true;
        case platform::SocialLoginEnd::Cancelled:
            setSocialLoginStatus(base::localized("login_social_text_cancelled"));
            return true;
        case platform::SocialLoginEnd::Other:
            break;
    }
    return false;
}

void LoginViewController::didLoginFacebook(const std::string& accessToken) {
    // The root screen may hand over a pending token before the screen is shown.
    view();
    // The prompt has done its work; the overlay stays while the service signs in.
    endSocialLoginPrompt(false);
    setSocialLoginStatus("");
    auto api = getApi();
    if (!api) {
        return;
    }
    // Does nothing if the overlay is still showing from the wait for approval.
    showProgress();
    TrackerHelper::trackEvent(TrackerEventCategory::Login, "Log in Facebook");
    std::weak_ptr<LoginViewController> weak = sharedAs<LoginViewController>();
    _request = api->loginWithFacebook(
        accessToken,
        [weak](const ApiRequestStatus& status, std::optional<std::string> authKey, bool isNewUser) {
            auto self = weak.lock();
            if (self && status.isOK() && authKey) {
                self->_authKey = std::move(authKey);
                self->_isNewUser = isNewUser;
                self->_loggedInUsingFacebook = true;
                self->getUserSelf();
                return false;
            }
            // On failure only the overlay is removed; the entered status text stays as it was.
            if (self) {
                self->hideProgress();
            }
            // The social session ends with the failed sign-in, so that the
            // next try asks the social network again.
            if (AppDelegate* app = AppDelegate::current()) {
                app->handleLogOut();
            }
            return false;
        });
}

// --- The signed-in person --------------------------------------------------------------------------

void LoginViewController::getUserSelf() {
    auto api = getApi();
    if (!_authKey || !api) {
        return;
    }
    // Copied so the reply uses the key of this request, even if _authKey changes in the meantime.
    const std::string authKey = *_authKey;
    std::weak_ptr<LoginViewController> weak = sharedAs<LoginViewController>();
    _request = api->getUserSelf(
        authKey, [weak, authKey](const ApiRequestStatus& status, std::optional<Person> person) {
            auto self = weak.lock();
            if (!self) {
                return false;
            }
            // The overlay goes for both success and failure.
            self->hideProgress();
            if (!status.isOK() || !person) {
                // The key is not stored; the error is shown by the shared presentation.
                return false;
            }
            if (AppDelegate* app = AppDelegate::current()) {
                // The flag is read when the reply arrives and was set by whichever sign-in
                // produced the key.
                app->handleLogin(*person, authKey, self->_loggedInUsingFacebook);
            }
            if (auto delegate = self->delegate()) {
                delegate->didLogin();
            }
            // _isNewUser is only true after a social sign-in that created the account.
            if (self->_isNewUser) {
                self->performSegueWithIdentifier(kShowWelcome, self.get());
            } else {
                self->dismissViewControllerAnimated(true);
            }
            return false;
        });
}

void LoginViewController::dismiss(ui::Object*) {
    dismissViewControllerAnimated(true);
}

// --- Pieces --------------------------------------------------------------------------------------

void LoginViewController::showProgress() {
    // Keeps repeated calls from stacking a second overlay.
    if (_progress && _progress->isShowing()) {
        return;
    }
    // Over the screen's content below the bar: it dims and takes no input.
    _progress = ui::ProgressOverlay::showInView(tableView()->tableHeaderView(), true);
    _progress->setDimsBackground(true);
    _progress->setBlocksInput(true);
    _progress->setRingThickness(kProgressRingThickness);
}

void LoginViewController::hideProgress() {
    if (_progress) {
        // Hidden with animation, then released, so the next showProgress creates a new overlay.
        _progress->hide(true);
        _progress.reset();
    }
}

void LoginViewController::setSocialLoginStatus(const std::string& text) {
    // The same text skips the relayout.
    if (labelSocialLoginStatus->text() == text) {
        return;
    }
    labelSocialLoginStatus->setText(text);
    layoutHeader();
}

}  // namespace ridenear::app
