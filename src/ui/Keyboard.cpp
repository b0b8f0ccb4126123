/*
 * Keeps the on-screen keyboard's state (the first responder, whether it shows, its type and
 * accessory view) and announces each change as notifications. Focus, unfocus and reload each
 * compute a start and an end frame and hand them to post, which sends the "will" notifications at
 * once and the "did" ones after the animation duration on the main loop. KeyboardInfo carries the
 * frames, duration and curve as named numbers inside a notification, written by writeTo and read
 * back by from.
 */
#include "ui/Keyboard.h"

#include "ui/Runtime.h"
#include "ui/View.h"

namespace ridenear::ui {

KeyboardInfo KeyboardInfo::from(const base::NotificationCenter::Notification& n) {
    // A key missing from the notification reads as 0, so a missing curve gives 0, not the struct's
    // default of 7.
    auto get = [&](const char* key) {
        auto it = n.values.find(key);
        return it == n.values.end() ? 0.0 : it->second;
    };
    KeyboardInfo info;
    info.frameBegin = {get("frameBeginX"), get("frameBeginY"), get("frameBeginWidth"),
                       get("frameBeginHeight")};
    info.frameEnd = {get("frameEndX"), get("frameEndY"), get("frameEndWidth"), get("frameEndHeight")};
    info.animationDuration = get("animationDuration");
    info.animationCurve = static_cast<int>(get("animationCurve"));
    return info;
}

void KeyboardInfo::writeTo(base::NotificationCenter::Notification& n) const {
    n.values["frameBeginX"] = frameBegin.x();
    n.values["frameBeginY"] = frameBegin.y();
    n.values["frameBeginWidth"] = frameBegin.width();
    n.values["frameBeginHeight"] = frameBegin.height();
    n.values["frameEndX"] = frameEnd.x();
    n.values["frameEndY"] = frameEnd.y();
    n.values["frameEndWidth"] = frameEnd.width();
    n.values["frameEndHeight"] = frameEnd.height();
    n.values["animationDuration"] = animationDuration;
    n.values["animationCurve"] = animationCurve;
}

Keyboard& Keyboard::shared() {
    return Runtime::get().keyboard();
}

// Sits the keyboard, with its accessory stacked on top, at the bottom of the screen when shown, or
// just below the screen's bottom edge when hidden. Example: screen height 568 and a 44-point
// accessory give height 260 and y 308 when shown, y 568 when hidden.
Rect Keyboard::frameFor(bool shown, const std::shared_ptr<View>& accessory) const {
    const Rect screen = Runtime::get().screen().bounds();
    const double height = kHeight + (accessory ? accessory->bounds().height() : 0);
    return {0, shown ? screen.height() - height : screen.height(), screen.width(), height};
}

Rect Keyboard::frame() const {
    return frameFor(visible_, accessory_);
}

namespace {
// Every keyboard notification goes through here, so all of them carry the same set of values.
void postWithInfo(const std::string& name, const KeyboardInfo& info) {
    base::NotificationCenter::Notification n{name, {}};
    info.writeTo(n);
    Runtime::get().notifications().post(n);
}
}  // namespace

// Order: will-change-frame, the named "will", then after kAnimationDuration the named "did" and
// did-change-frame. The name is copied into a string so the delayed task owns its own text.
void Keyboard::post(const char* willName, const char* didName, const Rect& begin, const Rect& end) {
    KeyboardInfo info{begin, end, kAnimationDuration, 7};
    postWithInfo(kKeyboardWillChangeFrameNotification, info);
    postWithInfo(willName, info);
    std::string did = didName;
    didTimer_ = Runtime::get().loop().postDelayed(base::Seconds(kAnimationDuration), [info, did] {
        postWithInfo(did, info);
        postWithInfo(kKeyboardDidChangeFrameNotification, info);
    });
}

bool Keyboard::focus(const std::shared_ptr<View>& responder, KeyboardType type,
                     std::shared_ptr<View> accessory) {
    if (!responder) {
        return false;
    }
    auto old = responder_.lock();
    if (old == responder) {
        return true;
    }
    // handingOver_ tells unfocus, which the old responder's resign may call, to keep the keyboard
    // up because focus moves straight to the new view.
    if (old) {
        handingOver_ = true;
        const bool resigned = old->resignFirstResponder();
        handingOver_ = false;
        if (!resigned) {
            return false;
        }
        // Resigning may have already cleared it; make sure.
        responder_.reset();
    }
    // Taken before the state changes: when the keyboard was hidden this is the off-screen frame,
    // so the notification describes it sliding in.
    const Rect begin = frameFor(visible_, accessory_);
    responder_ = responder;
    type_ = type;
    accessory_ = std::move(accessory);
    visible_ = true;
    post(kKeyboardWillShowNotification, kKeyboardDidShowNotification, begin, frameFor(true, accessory_));
    return true;
}

void Keyboard::unfocus(const View& responder) {
    // A view that is not the current first responder changes nothing.
    if (responder_.lock().get() != &responder) {
        return;
    }
    responder_.reset();
    // During a hand-over, or when already hidden, only the responder is cleared and no hide
    // notifications go out.
    if (handingOver_ || !visible_) {
        return;
    }
    const Rect begin = frameFor(true, accessory_);
    const Rect end = frameFor(false, accessory_);
    visible_ = false;
    accessory_.reset();
    post(kKeyboardWillHideNotification, kKeyboardDidHideNotification, begin, end);
}

// Does nothing while the keyboard is hidden; otherwise posts show notifications from the old
// accessory's frame to the new one.
void Keyboard::reload(KeyboardType type, std::shared_ptr<View> accessory) {
    if (!visible_) {
        return;
    }
    const Rect begin = frameFor(true, accessory_);
    type_ = type;
    accessory_ = std::move(accessory);
    post(kKeyboardWillShowNotification, kKeyboardDidShowNotification, begin, frameFor(true, accessory_));
}

}  // namespace ridenear::ui
