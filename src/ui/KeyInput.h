#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace ridenear::ui {

class View;
class Window;

// Keys of a hardware keyboard that the kit acts on (typed text comes
// through commitText).
enum class Key {
    Backspace,  // deletes backwards, as the phone's keyboard does
    Delete,     // deletes the character after the caret
    Left,
    Right,
    Home,
    End,
    Tab,       // the next text input on screen
    BackTab,   // the one before
    Return,    // a field's return key; a new line in a text view
    Escape,    // back, or closes what is presented
};

// A hardware keyboard turned into the kit's editing: text goes into the
// text input that has focus through the same steps as the phone's keyboard
// (so the delegate may refuse each change), keys move the caret and focus.
// While an alert or action sheet is open, Return presses its first button
// that is not the cancel button and Escape its cancel button.
class KeyInput {
  public:
    explicit KeyInput(std::shared_ptr<Window> window);

    // Text the input method committed (a character, a composed character
    // or a word). False when no input has focus or the delegate refused.
    bool commitText(const std::string& text);
    // False when the key did nothing here.
    bool pressKey(Key key);

    // The text input that has focus (a field or a text view), if any.
    std::shared_ptr<View> focusedInput() const;
    // The text inputs on screen that can take focus, in reading order.
    std::vector<std::shared_ptr<View>> focusableInputs() const;
    // Where the caret of the focused input is, in window coordinates (for
    // placing an input method's window).
    std::optional<Rect> caretRect() const;

  private:
    bool moveFocus(bool forward);
    bool goBack();

    std::weak_ptr<Window> window_;
};

}  // namespace ridenear::ui
