#pragma once

#include <memory>

#include "base/NotificationCenter.h"
#include "base/RunLoop.h"
#include "ui/Geometry.h"

namespace ridenear::ui {

class View;

enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad
};

// Keyboard notifications on the default notification centre. Their values
// are read with KeyboardInfo.
inline const char* const kKeyboardWillShowNotification = "ui.keyboardWillShow";
inline const char* const kKeyboardDidShowNotification = "ui.keyboardDidShow";
inline const char* const kKeyboardWillHideNotification = "ui.keyboardWillHide";
inline const char* const kKeyboardDidHideNotification = "ui.keyboardDidHide";
inline const char* const kKeyboardWillChangeFrameNotification = "ui.keyboardWillChangeFrame";
inline const char* const kKeyboardDidChangeFrameNotification = "ui.keyboardDidChangeFrame";

// The values of a keyboard notification: start and end frames in screen
// coordinates, the animation's duration (seconds) and curve.
struct KeyboardInfo {
    Rect frameBegin;
    Rect frameEnd;
    double animationDuration = 0;
    int animationCurve = 7;

    static KeyboardInfo from(const base::NotificationCenter::Notification& notification);
    void writeTo(base::NotificationCenter::Notification& notification) const;
};

// The on-screen keyboard and the first responder (the view that takes the
// typed text). Text inputs call focus and unfocus; the keyboard posts the
// notifications.
class Keyboard {
  public:
    static constexpr double kHeight = 216;
    static constexpr double kAnimationDuration = 0.25;

    static Keyboard& shared();

    std::shared_ptr<View> firstResponder() const { return responder_.lock(); }
    bool isVisible() const { return visible_; }
    // Where the keyboard (with its accessory) is, or would come from.
    Rect frame() const;
    KeyboardType type() const { return type_; }
    std::shared_ptr<View> inputAccessoryView() const { return accessory_; }

    // Makes `responder` the first responder with a keyboard of `type` and
    // the accessory. The earlier first responder is asked to give up focus;
    // false when it refuses.
    bool focus(const std::shared_ptr<View>& responder, KeyboardType type, std::shared_ptr<View> accessory);
    // `responder` gives up focus; the keyboard hides unless focus is being
    // handed to another view.
    void unfocus(const View& responder);
    // The responder's keyboard type or accessory changed while it has focus.
    void reload(KeyboardType type, std::shared_ptr<View> accessory);

  private:
    friend class Runtime;
    Keyboard() = default;
    Rect frameFor(bool shown, const std::shared_ptr<View>& accessory) const;
    void post(const char* willName, const char* didName, const Rect& begin, const Rect& end);

    std::weak_ptr<View> responder_;
    bool visible_ = false;
    bool handingOver_ = false;
    KeyboardType type_ = KeyboardType::Default;
    std::shared_ptr<View> accessory_;
    base::ScopedTimer didTimer_;
};

}  // namespace ridenear::ui
