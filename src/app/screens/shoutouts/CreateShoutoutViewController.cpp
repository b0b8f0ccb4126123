/*
 * Lets the signed-in user write a shoutout and post it at his current position. viewDidLoad sets
 * up a location manager that viewWillAppear starts. The first fix stops it and starts a
 * reverse-geocoder lookup, so the address is often known before Post is pressed. createShoutout
 * either saves at once or looks the address up with post set, and the lookup's answer then calls
 * saveShoutout, which on success tells the delegate and dismisses the screen. Auto-fill puts the
 * full text in the real text view while a worker types it, letter by letter, into a hidden copy
 * laid over it. _isRunningRequest and _isAutoFillAnimationRunning together decide which bar
 * buttons are enabled.
 */
#include "app/screens/shoutouts/CreateShoutoutViewController.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/BackgroundWork.h"
#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/ImageService.h"
#include "app/helpers/PlacemarkShortAddress.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/session/SessionStorage.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/Geocoder.h"
#include "platform/Services.h"
#include "ui/Application.h"
#include "ui/Keyboard.h"
#include "ui/Text.h"

namespace ridenear::app {

namespace {

// Below the status and navigation bars.
constexpr double kTopBarsHeight = 20 + ui::NavigationBar::kHeight;
// The text starts right of the picture with an 8-point gap: 10 + 44 + 8 = 62.
constexpr double kMargin = 10;
constexpr double kPictureSize = 44;
constexpr double kTextLeft = kMargin + kPictureSize + 8;
constexpr double kCounterHeight = 20;

// Spaces and tabs at both ends do not count as text.
bool isBlank(const std::string& text) {
    // An empty string is blank too, because the search finds nothing. Only spaces and tabs are
    // skipped, so a text of just "\n" counts as text.
    return text.find_first_not_of(" \t") == std::string::npos;
}

// The characters of a text, each as its UTF-8 bytes.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        // The lead byte gives the length: "é" is 0xC3 0xA9, and 0xC3 >= 0xC0 gives a 2-byte
        // character. A stray continuation byte (0x80 to 0xBF) is taken alone as one character.
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        // A sequence cut short at the end is clamped to the bytes that are left: a lead of 0xF0
        // with 3 bytes remaining yields 3 bytes, so substr never runs past the end.
        length = std::min(length, text.size() - i);
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// Pressed buttons show the title colour at half opacity. Disabled buttons are always dimmed gray,
// whatever title colour is passed.
std::shared_ptr<ui::Button> makeBarButton(const ui::Color& title) {
    auto button = std::make_shared<ui::Button>();
    button->setTitleColor(title, ui::ControlState::Normal);
    button->setTitleColor(title.withAlpha(0.5), ui::ControlState::Highlighted);
    button->setTitleColor(StyleHelper::colorDimmedGray(), ui::ControlState::Disabled);
    button->titleLabel().setFont(StyleHelper::fontBarButtonBold());
    return button;
}

}  // namespace

CreateShoutoutViewController::CreateShoutoutViewController() = default;

CreateShoutoutViewController::~CreateShoutoutViewController() {
    // The typing stops before the screen's views go.
    _autoFillTyping.cancel();
    // The manager is only made in viewDidLoad, so it may be null if the view was never loaded.
    if (_locationManager) {
        _locationManager->stopUpdatingLocation();
    }
}

// --- State ----------------------------------------------------------------------------------

bool CreateShoutoutViewController::canSave() const {
    const std::string& text = textViewDescription->text();
    // Length is counted in UTF-16 units, so an emoji outside the basic plane counts as 2. Post
    // needs a position fix as well as text.
    return _currentLocation.has_value() && !isBlank(text) && ui::utf16Length(text) <= kMaxNumCharacters;
}

void CreateShoutoutViewController::refreshButtonsEnabledState() {
    // Post stays off while a request runs. Clear and Auto-fill are also off while the typing
    // animation runs.
    buttonSave->setEnabled(!_isRunningRequest && canSave());
    const bool editable = !_isRunningRequest && !_isAutoFillAnimationRunning;
    buttonClear->setEnabled(editable);
    buttonAutofill->setEnabled(editable);
}

void CreateShoutoutViewController::refreshCharacterCount() {
    refreshCharacterCountWithTextView(*textViewDescription);
}

void CreateShoutoutViewController::refreshCharacterCountWithTextView(const ui::TextView& textView) {
    const std::size_t length = ui::utf16Length(textView.text());
    // Shows "used/maximum" and turns red once the text is longer than kMaxNumCharacters.
    labelNumCharactersLeft->setText(
        base::fillPlaceholders("%i/%i", {std::to_string(length), std::to_string(kMaxNumCharacters)}));
    labelNumCharactersLeft->setTextColor(length > kMaxNumCharacters ? StyleHelper::colorRed()
                                                                    : StyleHelper::colorDimmedGray());
}

void CreateShoutoutViewController::refreshDescriptionPlaceholder() {
    // Any character, even a space, hides the placeholder.
    labelPlaceholder->setHidden(!textViewDescription->text().empty());
}

void CreateShoutoutViewController::loadProfileImage() {
    // An image already shown is kept, so reappearing does not load it again.
    if (imageViewProfile->image()) {
        return;
    }
    if (const std::optional<Person> person = SessionStorage::getPerson()) {
        ImageService::loadResizedImage(person->profilePictureUrl(), imageViewProfile);
    }
}

// --- Position and address -------------------------------------------------------------------

void CreateShoutoutViewController::locationManagerDidUpdateLocations(
    platform::LocationManager& manager, const std::vector<platform::Location>& locations) {
    if (locations.empty()) {
        return;
    }
    // Only the first fix starts an address lookup; later fixes keep the old address.
    const bool isFirstFix = !_currentLocation.has_value();
    _currentLocation = locations.back();
    // One fix is enough. viewWillAppear restarts updates only while there is still no position.
    manager.stopUpdatingLocation();
    if (isFirstFix) {
        // The address is fetched ahead of time, so that posting need not wait.
        lookupLocationName(false);
    }
    refreshButtonsEnabledState();
}

// The argument post decides whether the answer goes on to saveShoutout. A success, or any failure
// other than a network error, sets _hasRunReverseGeocoder, so the next post saves without a
// lookup. A network error leaves the flag unset and, when posting, releases the request so the
// user can try again.
void CreateShoutoutViewController::lookupLocationName(bool post) {
    if (!_currentLocation) {
        return;
    }
    // The closure holds the screen weakly, so a late answer after the screen is gone does nothing.
    std::weak_ptr<CreateShoutoutViewController> weak = sharedAs<CreateShoutoutViewController>();
    auto answer = [weak, post](std::vector<platform::Placemark> placemarks,
                               std::optional<platform::LocationError> error) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (!error) {
            self->_hasRunReverseGeocoder = true;
            // The first placemark's short address is used. With no placemarks, the name stays as
            // it was, possibly unset.
            if (!placemarks.empty()) {
                self->_locationName = shortAddress(placemarks.front());
            }
            if (post) {
                self->saveShoutout();
            }
            return;
        }
        base::logf("Error in reverse geocoder: {}", error->description);
        if (error->isLocationError(platform::location_error::kNetwork)) {
            // Without the network there is no point in posting now; the
            // user can press post again, which looks the address up again.
            if (post) {
                self->_isRunningRequest = false;
                self->refreshButtonsEnabledState();
            }
            return;
        }
        // Any other failure: the shoutout goes out without an address.
        self->_hasRunReverseGeocoder = true;
        if (post) {
            self->saveShoutout();
        }
    };
    const std::shared_ptr<platform::Geocoder>& geocoder = platform::services().geocoder;
    // kGeocodeFoundNoResult is not a network error, so this goes the "any other failure" way: the
    // lookup counts as run, and a pending post goes out without an address.
    if (!geocoder) {
        // No place names on this machine: as a lookup that found none, on
        // the next turn of the loop as a geocoder answers.
        platform::mainLoop().post([answer] {
            answer({}, platform::LocationError{platform::kLocationErrorDomain,
                                               platform::location_error::kGeocodeFoundNoResult,
                                               "no place names are installed"});
        });
        return;
    }
    // The lookup's handle is kept in _reverseGeocoding.
    _reverseGeocoding = geocoder->reverseGeocodeLocation(_currentLocation->coordinate, answer);
}

// --- Editing --------------------------------------------------------------------------------

bool CreateShoutoutViewController::textViewShouldChangeTextInRange(ui::TextView& textView, ui::TextRange,
                                                                   const std::string& replacement) {
    // The Return key, labelled Send in loadView, posts instead of inserting a line break.
    // Returning false keeps the "\n" out of the text. Pasted text that merely contains a newline
    // does not match and is inserted.
    if (replacement == "\n") {
        textView.resignFirstResponder();
        createShoutout(nullptr);
        return false;
    }
    // Longer texts are allowed: the counter turns red and post stays off.
    return true;
}

// Every change resets the auto-filled flag and brings back Auto-fill instead of Clear. This
// includes the programmatic changes made by clear and setShoutTextAnimated.
void CreateShoutoutViewController::textViewDidChange(ui::TextView&) {
    refreshButtonsEnabledState();
    refreshCharacterCount();
    refreshDescriptionPlaceholder();
    _isAutoFilled = false;
    buttonClear->setHidden(true);
    buttonAutofill->setHidden(false);
}

bool CreateShoutoutViewController::textViewShouldEndEditing(ui::TextView&) {
    refreshButtonsEnabledState();
    refreshCharacterCount();
    return true;
}

// --- Auto-fill and clear ----------------------------------------------------------------------

void CreateShoutoutViewController::autoFillShoutoutText(ui::Object*) {
    if (_isAutoFillAnimationRunning) {
        return;
    }
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Auto fill shoutout text");
    // Uses the address in the text when the geocoder has found one, otherwise the text without a
    // place.
    const std::string text =
        _locationName ? base::fillPlaceholders(base::localized("create_shoutout_text_autofill_with_location"),
                                               {*_locationName})
                      : base::localized("create_shoutout_text_autofill_without_location");
    setShoutTextAnimated(text);
}

void CreateShoutoutViewController::setShoutTextAnimated(const std::string& text) {
    // Set first, so the refresh inside textViewDidChange below already disables Clear and
    // Auto-fill. Post still follows canSave on the full text.
    _isAutoFillAnimationRunning = true;
    textViewDescription->setHidden(true);
    textViewAnimationDummy->setText("");
    textViewAnimationDummy->setHidden(false);
    // The real view gets the whole text at once, hidden, while the dummy starts empty.
    textViewDescription->setText(text);
    textViewDidChange(*textViewDescription);
    // These undo what textViewDidChange just reset: Clear shows, and the text counts as
    // auto-filled.
    buttonClear->setHidden(false);
    buttonAutofill->setHidden(true);
    _isAutoFilled = true;
    // The counter follows the dummy, so it starts at 0 and climbs as letters appear.
    refreshCharacterCountWithTextView(*textViewAnimationDummy);

    // A worker paces the typing; every letter is shown by the main loop.
    std::weak_ptr<CreateShoutoutViewController> weak = sharedAs<CreateShoutoutViewController>();
    std::shared_ptr<base::RunLoop> loop = platform::services().mainLoop;
    // The worker sleeps kAutoFillStepSeconds between letters and posts each one to the main loop.
    // The flag is checked both in the worker and in each posted closure, so a cancel, as in the
    // destructor, also drops letters already queued. Splitting with characters() keeps a multibyte
    // letter from showing half-typed.
    _autoFillTyping =
        BackgroundWork::run([weak, loop, letters = characters(text)](const base::CancellationFlag& flag) {
            const auto pause = std::chrono::duration<float>(kAutoFillStepSeconds);
            for (const std::string& letter : letters) {
                if (flag.isCancelled()) {
                    return;
                }
                loop->post([weak, flag, letter] {
                    auto self = weak.lock();
                    if (self && !flag.isCancelled()) {
                        self->appendAutoFillCharacter(letter);
                    }
                });
                std::this_thread::sleep_for(pause);
            }
            // Posted after the last letter, this swaps the real view back in.
            loop->post([weak, flag] {
                auto self = weak.lock();
                if (self && !flag.isCancelled()) {
                    self->finishAutoFill();
                }
            });
        });
}

void CreateShoutoutViewController::appendAutoFillCharacter(const std::string& character) {
    textViewAnimationDummy->setText(textViewAnimationDummy->text() + character);
    refreshCharacterCountWithTextView(*textViewAnimationDummy);
}

// The counter now reads the real text, which equals the fully typed dummy.
void CreateShoutoutViewController::finishAutoFill() {
    _isAutoFillAnimationRunning = false;
    textViewDescription->setHidden(false);
    textViewAnimationDummy->setHidden(true);
    refreshButtonsEnabledState();
    refreshCharacterCount();
}

void CreateShoutoutViewController::clear(ui::Object*) {
    // Clearing is ignored while typing runs, so the animation cannot be left showing text the real
    // view no longer has.
    if (_isAutoFillAnimationRunning) {
        return;
    }
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Clear shoutout text");
    // Clearing goes through textViewDidChange, which hides Clear, shows Auto-fill and drops the
    // auto-filled flag.
    textViewDescription->setText("");
    textViewDidChange(*textViewDescription);
}

// --- Posting --------------------------------------------------------------------------------

void CreateShoutoutViewController::createShoutout(ui::Object*) {
    // The running-request check stops a second post, for example from the Return key, while one is
    // underway.
    if (!canSave() || _isRunningRequest) {
        return;
    }
    _isRunningRequest = true;
    refreshButtonsEnabledState();
    // The address is known (or known to be missing) after a lookup that finished without a network
    // error. Otherwise the lookup runs now and saves when it answers.
    if (_hasRunReverseGeocoder) {
        saveShoutout();
    } else {
        lookupLocationName(true);
    }
    // Logged when Post is pressed, not when it succeeds. Any edit after auto-fill makes it "User
    // generated", because textViewDidChange clears the flag.
    TrackerHelper::trackEvent(TrackerEventCategory::CoreFunctionality, "Post shoutout",
                              std::string(_isAutoFilled ? "Auto filled" : "User generated"));
}

void CreateShoutoutViewController::saveShoutout() {
    auto apiV2 = getApiV2();
    // Without the API client or a position, the request is released at once so Post can be pressed
    // again.
    if (!apiV2 || !_currentLocation) {
        _isRunningRequest = false;
        refreshButtonsEnabledState();
        return;
    }
    std::weak_ptr<CreateShoutoutViewController> weak = sharedAs<CreateShoutoutViewController>();
    // A missing address is sent as "", coordinates are narrowed to float, and the text is cut to
    // kMaxNumCharacters UTF-16 units.
    _saveRequest = apiV2->createShoutoutWithLocationName(
        _locationName.value_or(""), static_cast<float>(_currentLocation->coordinate.latitude),
        static_cast<float>(_currentLocation->coordinate.longitude),
        ui::prefixUtf16(textViewDescription->text(), kMaxNumCharacters),
        [weak](bool success, std::optional<Shoutout> shoutout) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Any answer ends the request. Only a success that carries a shoutout notifies the
            // delegate and dismisses the screen.
            self->_isRunningRequest = false;
            if (success && shoutout) {
                if (auto delegate = self->delegate()) {
                    delegate->didCreateChoutout(*shoutout);
                }
                self->view()->endEditing(true);
                self->dismissViewControllerAnimated(true);
            } else {
                // The service's answer is reported by the client; the text
                // stays.
                self->refreshButtonsEnabledState();
            }
        });
}

void CreateShoutoutViewController::cancel(ui::Object*) {
    // Editing ends before dismissal so the keyboard goes with the screen.
    view()->endEditing(true);
    dismissViewControllerAnimated(true);
}

// --- Screen ---------------------------------------------------------------------------------

void CreateShoutoutViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    namespace A = ui::Autoresizing;
    // All views are built in code; layoutContent at the end sets their frames.
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(ui::Color::whiteColor());
    setView(root);

    imageViewProfile = std::make_shared<ui::ImageView>();
    imageViewProfile->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageViewProfile->setBackgroundColor(StyleHelper::colorGray());

    // Both text views share font and insets so the typing dummy lies exactly over the real text.
    auto makeText = [] {
        auto text = std::make_shared<ui::TextView>();
        text->setFont(StyleHelper::fontTableCellLabel());
        text->setTextColor(StyleHelper::colorDark());
        text->setTextContainerInset({8, 0, 8, 0});
        text->setBackgroundColor(ui::Color::clear());
        text->setOpaque(false);
        return text;
    };
    textViewDescription = makeText();
    // The Send key ties in with the "\n" handling in textViewShouldChangeTextInRange.
    textViewDescription->traits().returnKeyType = ui::ReturnKeyType::Send;
    // The dummy only displays the typing: it cannot be edited or selected, and stays hidden until
    // auto-fill.
    textViewAnimationDummy = makeText();
    textViewAnimationDummy->setEditable(false);
    textViewAnimationDummy->setSelectable(false);
    textViewAnimationDummy->setHidden(true);

    labelPlaceholder = std::make_shared<ui::Label>();
    labelPlaceholder->setFont(StyleHelper::fontTableCellLabel());
    labelPlaceholder->setTextColor(StyleHelper::colorDimmedGray());
    labelPlaceholder->setNumberOfLines(0);
    labelPlaceholder->setLineBreakMode(ui::LineBreakMode::WordWrap);
    // Taps pass through the placeholder to the text view under it.
    labelPlaceholder->setUserInteractionEnabled(false);

    labelNumCharactersLeft = std::make_shared<ui::Label>();
    labelNumCharactersLeft->setFont(StyleHelper::fontBarButton());
    labelNumCharactersLeft->setTextAlignment(ui::TextAlignment::Right);

    viewButtonBar = std::make_shared<ui::View>(ui::Rect{0, 0, screen.width(), kButtonBarHeight});
    viewButtonBar->setBackgroundColor(StyleHelper::colorGray());
    buttonAutofill = makeBarButton(StyleHelper::colorVomo());
    buttonClear = makeBarButton(StyleHelper::colorVomo());
    buttonSave = makeBarButton(ui::Color::whiteColor());
    buttonSave->setBackgroundColor(StyleHelper::colorVomo());
    buttonSave->layer().setCornerRadius(4);
    buttonAutofill->setFrame({4, 6, 150, kButtonBarHeight - 12});
    // Clear takes Auto-fill's place; only one of the two is ever shown.
    buttonClear->setFrame(buttonAutofill->frame());
    buttonSave->setFrame({screen.width() - 8 - 96, 6, 96, kButtonBarHeight - 12});
    buttonSave->setAutoresizingMask(A::FlexibleLeftMargin);

    // Where the keyboard is, below the bar.
    _viewKeyboardArea = std::make_shared<ui::View>();
    _viewKeyboardArea->setBackgroundColor(StyleHelper::colorGray());
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{
             imageViewProfile, textViewAnimationDummy, textViewDescription, labelPlaceholder,
             labelNumCharactersLeft, viewButtonBar, _viewKeyboardArea}) {
        root->addSubview(view);
    }
    // The buttons sit in the bar, so they move with it when the keyboard changes.
    for (const auto& button : {buttonAutofill, buttonClear, buttonSave}) {
        viewButtonBar->addSubview(button);
    }
    ViewHelper::addBorders(*viewButtonBar, 0, 0.5, 0, StyleHelper::colorDimmedGray());

    barButtonCancel = ui::BarButtonItem::withImage(
        ui::Image::named("BarIcon_Cancel_Red.png").withRenderingMode(ui::ImageRenderingMode::AlwaysOriginal));
    layoutContent();
}

void CreateShoutoutViewController::layoutContent() {
    const ui::Rect bounds = view()->bounds();
    const double width = bounds.width();
    // A negative _keyboardTop means no keyboard frame is known yet, and the bar then sits at the
    // bottom. Example: height 568 with the keyboard at 352 puts the bar at 352 - kButtonBarHeight.
    const double keyboardTop = _keyboardTop >= 0 ? std::min(_keyboardTop, bounds.height()) : bounds.height();
    const double barTop = keyboardTop - kButtonBarHeight;
    const double textTop = kTopBarsHeight + 6;
    const double textBottom = barTop - kCounterHeight - 4;
    // Text runs from just below the top bars to above the counter. std::max keeps sizes from going
    // negative when the keyboard leaves little room.
    const ui::Rect text{kTextLeft, textTop, std::max(0.0, width - kTextLeft - kMargin),
                        std::max(0.0, textBottom - textTop)};
    imageViewProfile->setFrame({kMargin, kTopBarsHeight + kMargin + 2, kPictureSize, kPictureSize});
    textViewDescription->setFrame(text);
    textViewAnimationDummy->setFrame(text);
    const double pad = ui::TextView::kLineFragmentPadding;
    // The offsets match the text container's 8-point top inset and line-fragment padding, so the
    // placeholder lines up with the first line of text. Its height is capped at 80.
    labelPlaceholder->setFrame({text.minX() + pad, text.minY() + 8, std::max(0.0, text.width() - 2 * pad),
                                std::min(text.height(), 80.0)});
    labelNumCharactersLeft->setFrame(
        {width - kMargin - 100, barTop - kCounterHeight - 2, 100, kCounterHeight});
    viewButtonBar->setFrame({0, barTop, width, kButtonBarHeight});
    // The gray area fills from the keyboard's top to the bottom of the view, behind the keyboard.
    _viewKeyboardArea->setFrame({0, keyboardTop, width, std::max(0.0, bounds.height() - keyboardTop)});
}

void CreateShoutoutViewController::keyboardWillChange(
    const base::NotificationCenter::Notification& notification) {
    const ui::KeyboardInfo info = ui::KeyboardInfo::from(notification);
    // The keyboard's end frame arrives in screen coordinates (from view nullptr) and is converted
    // to this view's.
    const ui::Rect frame = view()->convertRectFromView(info.frameEnd, nullptr);
    _keyboardTop = frame.minY();
    std::weak_ptr<CreateShoutoutViewController> weak = sharedAs<CreateShoutoutViewController>();
    // Relaying out inside an animation of the keyboard's duration moves the bar along with the
    // keyboard.
    ui::View::animate(info.animationDuration, [weak] {
        if (auto self = weak.lock()) {
            self->layoutContent();
        }
    });
}

void CreateShoutoutViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    const auto self = sharedAs<CreateShoutoutViewController>();

    _locationManager = platform::location().makeLocationManager();
    // About 100 metres of accuracy is enough for a shoutout's place. Updates stop after the first
    // fix anyway.
    _locationManager->setDesiredAccuracy(platform::location_accuracy::kHundredMetres);
    _locationManager->setDistanceFilter(500);
    _locationManager->setDelegate(self);

    setTitlesForAllStates(
        *buttonAutofill, FormatHelper::capitalizeString(base::localized("create_shoutout_button_auto_fill")));
    setTitlesForAllStates(*buttonClear,
                          FormatHelper::capitalizeString(base::localized("create_shoutout_button_clear")));
    setTitlesForAllStates(*buttonSave,
                          FormatHelper::capitalizeString(base::localized("create_shoutout_button_post")));
    textViewDescription->setText("");
    textViewAnimationDummy->setText("");
    textViewDescription->setDelegate(self);
    StyleHelper::setText(base::localized("create_shoutout_content_placeholder"), kPlaceholderLineSpacing,
                         *labelPlaceholder);
    ViewHelper::setRoundCorners(*imageViewProfile);
    buttonClear->setHidden(true);

    // Targets are added here and not in loadView because they need the shared pointer to the
    // screen.
    buttonAutofill->addTarget(self, &CreateShoutoutViewController::autoFillShoutoutText,
                              ui::ControlEvent::TouchUpInside);
    buttonClear->addTarget(self, &CreateShoutoutViewController::clear, ui::ControlEvent::TouchUpInside);
    buttonSave->addTarget(self, &CreateShoutoutViewController::createShoutout,
                          ui::ControlEvent::TouchUpInside);
    barButtonCancel->setTarget(self, &CreateShoutoutViewController::cancel);
    navigationItem().setLeftBarButtonItem(barButtonCancel);
    setTitle(base::localized("create_shoutout_title"));
    setScreenName(kScreenName);

    std::weak_ptr<CreateShoutoutViewController> weak = self;
    // The observer holds the screen weakly. The token kept in _keyboardObserver belongs to the
    // screen.
    _keyboardObserver = platform::notifications().addObserver(
        ui::kKeyboardWillChangeFrameNotification, [weak](const auto& notification) {
            if (auto screen = weak.lock()) {
                screen->keyboardWillChange(notification);
            }
        });
}

void CreateShoutoutViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Updates start only until a position is known; locationManagerDidUpdateLocations stops them.
    if (!_currentLocation) {
        _locationManager->startUpdatingLocation();
    }
    // Opening the keyboard here triggers keyboardWillChange, which lifts the bar above it.
    textViewDescription->becomeFirstResponder();
    refreshButtonsEnabledState();
    refreshCharacterCount();
    refreshDescriptionPlaceholder();
    loadProfileImage();
}

void CreateShoutoutViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    // Leaving the screen stops location updates and closes the keyboard, whatever state a lookup
    // or post is in.
    _locationManager->stopUpdatingLocation();
    view()->endEditing(true);
}

}  // namespace ridenear::app
