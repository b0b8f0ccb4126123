#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/models/Shoutout.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/nearby/LinkedScreens.h"
#include "base/Cancellable.h"
#include "base/NotificationCenter.h"
#include "platform/Location.h"
#include "ui/Controls.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// Posts a shoutout: a text of at most 160 characters at the user's current
// position, with the short address of that position when one is found.
// The screen takes one position fix, looks its address up ahead of time,
// offers a ready-made text that is typed in letter by letter, and closes
// once the service has the shoutout.
class CreateShoutoutViewController : public BaseViewController,
                                     public CreateShoutoutViewControllerInputs,
                                     public platform::LocationManagerDelegate,
                                     public ui::TextViewDelegate {
  public:
    static constexpr const char* kScreenName = "Create shoutout";
    // The longest text the service takes, in UTF-16 units.
    static constexpr std::size_t kMaxNumCharacters = 160;
    // The pause of the typing between two letters (at most 320 a second).
    static constexpr float kAutoFillStepSeconds = 0.003125f;
    static constexpr double kPlaceholderLineSpacing = 6.0;
    // The bar with the three buttons, which rides on the keyboard.
    static constexpr double kButtonBarHeight = 44;

    CreateShoutoutViewController();
    ~CreateShoutoutViewController() override;

    void setDelegate(std::weak_ptr<CreateShoutoutViewControllerDelegate> delegate) override {
        _delegate = std::move(delegate);
    }
    std::shared_ptr<CreateShoutoutViewControllerDelegate> delegate() const { return _delegate.lock(); }

    // --- Outlets ---
    std::shared_ptr<ui::Button> buttonSave;
    std::shared_ptr<ui::Button> buttonAutofill;
    std::shared_ptr<ui::Button> buttonClear;
    std::shared_ptr<ui::TextView> textViewDescription;
    std::shared_ptr<ui::TextView> textViewAnimationDummy;
    std::shared_ptr<ui::Label> labelNumCharactersLeft;
    std::shared_ptr<ui::Label> labelPlaceholder;
    std::shared_ptr<ui::View> viewButtonBar;
    std::shared_ptr<ui::ImageView> imageViewProfile;
    std::shared_ptr<ui::BarButtonItem> barButtonCancel;

    // --- Actions ---
    void createShoutout(ui::Object* sender);
    void autoFillShoutoutText(ui::Object* sender);
    void clear(ui::Object* sender);
    // The cancel button: the screen closes without posting.
    void cancel(ui::Object* sender);

    // A fix is known, the text without blanks at its ends is not empty and
    // the text is at most 160 UTF-16 units long.
    bool canSave() const;
    void refreshButtonsEnabledState();
    void refreshCharacterCount();
    void refreshCharacterCountWithTextView(const ui::TextView& textView);
    void refreshDescriptionPlaceholder();
    void loadProfileImage();
    // Looks the address of the fix up; posts afterwards when `post` is set.
    void lookupLocationName(bool post);
    void saveShoutout();
    // Types `text` in letter by letter (the real text view has it at once).
    void setShoutTextAnimated(const std::string& text);

    // --- Platform callbacks ---
    void locationManagerDidUpdateLocations(platform::LocationManager& manager,
                                           const std::vector<platform::Location>& locations) override;
    bool textViewShouldChangeTextInRange(ui::TextView& textView, ui::TextRange range,
                                         const std::string& replacement) override;
    void textViewDidChange(ui::TextView& textView) override;
    bool textViewShouldEndEditing(ui::TextView& textView) override;

    // --- Screen ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // For inspection.
    const std::optional<platform::Location>& currentLocation() const { return _currentLocation; }
    const std::optional<std::string>& locationName() const { return _locationName; }
    bool hasRunReverseGeocoder() const { return _hasRunReverseGeocoder; }
    bool isAutoFillAnimationRunning() const { return _isAutoFillAnimationRunning; }
    bool isAutoFilled() const { return _isAutoFilled; }
    bool isRunningRequest() const { return _isRunningRequest; }

  private:
    // Places the views for the keyboard's top edge (the bar sits on it).
    void layoutContent();
    void keyboardWillChange(const base::NotificationCenter::Notification& notification);
    // One step of the typing, on the main loop: the next letter shows.
    void appendAutoFillCharacter(const std::string& character);
    void finishAutoFill();

    std::shared_ptr<platform::LocationManager> _locationManager;
    std::optional<platform::Location> _currentLocation;
    std::optional<std::string> _locationName;
    bool _hasRunReverseGeocoder = false;
    bool _isAutoFillAnimationRunning = false;
    bool _isAutoFilled = false;
    bool _isRunningRequest = false;
    std::weak_ptr<CreateShoutoutViewControllerDelegate> _delegate;

    // Where the keyboard's top edge is, in the view (its height: none shown).
    double _keyboardTop = -1;
    base::Cancellable _reverseGeocoding;
    // The post; closing the screen ends it.
    base::Cancellable _saveRequest;
    base::Cancellable _autoFillTyping;
    base::NotificationCenter::Token _keyboardObserver;
    std::shared_ptr<ui::View> _viewKeyboardArea;
};

}  // namespace ridenear::app
