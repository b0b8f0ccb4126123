/*
 * Turns key presses and committed text into actions for one window. Open alerts take keys first,
 * then action sheets, then Tab/BackTab/Escape navigation, then editing keys on the focused text
 * field or text view. Focus is the keyboard's first responder, but only if it is in this window.
 * Focusable inputs come from a walk of the view tree, filtered by visibility and sorted into
 * reading order. The window is held weakly, so once it is gone every entry point returns false,
 * nothing or null.
 */
#include "ui/KeyInput.h"

#include <algorithm>

#include "ui/Alerts.h"
#include "ui/Containers.h"
#include "ui/Keyboard.h"
#include "ui/TextInput.h"
#include "ui/Window.h"

namespace ridenear::ui {

namespace {

// The UTF-16 offset one character before or after `offset` in `text`.
std::size_t stepCharacter(const std::string& text, std::size_t offset, bool forward) {
    // The work is done in UTF-16 units, like the selection ranges, so a surrogate pair is stepped
    // over as one character. In "a😀" (3 units), forward from 1 gives 3 and back from 3 gives 1.
    const std::u16string units = toUtf16(text);
    const std::size_t length = units.size();
    offset = std::min(offset, length);
    auto isLow = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    if (forward) {
        if (offset >= length) {
            return length;
        }
        // A low surrogate right after `offset` means `offset` is on a high surrogate, so the step
        // takes both units.
        return offset + ((offset + 1 < length && isLow(units[offset + 1])) ? 2 : 1);
    }
    if (offset == 0) {
        return 0;
    }
    return offset - ((offset >= 2 && isLow(units[offset - 1])) ? 2 : 1);
}

// The editing operations a field and a text view share.
struct Editable {
    // `editableOf` sets at most one of these two pointers; when both are null, `operator bool` is
    // false, and the other members must not be called.
    TextField* field = nullptr;
    TextView* textView = nullptr;

    explicit operator bool() const { return field != nullptr || textView != nullptr; }
    const std::string& text() const { return field ? field->text() : textView->text(); }
    TextRange selection() const { return field ? field->selectedRange() : textView->selectedRange(); }
    void select(TextRange r) const {
        if (field) {
            field->setSelectedRange(r);
        } else {
            textView->setSelectedRange(r);
        }
        // A redraw is requested so the caret or highlight moves at once.
        view().setNeedsDisplay();
    }
    bool insert(const std::string& s) const {
        const bool changed = field ? field->insertText(s) : textView->insertText(s);
        view().setNeedsDisplay();
        return changed;
    }
    bool deleteBackward() const {
        const bool changed = field ? field->deleteBackward() : textView->deleteBackward();
        view().setNeedsDisplay();
        return changed;
    }
    View& view() const { return field ? static_cast<View&>(*field) : static_cast<View&>(*textView); }
};

Editable editableOf(const std::shared_ptr<View>& view) {
    Editable e;
    e.field = dynamic_cast<TextField*>(view.get());
    // The text-view cast is tried only when the view is not a `TextField`.
    e.textView = e.field ? nullptr : dynamic_cast<TextView*>(view.get());
    return e;
}

bool onScreen(const View& view, const Window& window) {
    // Hidden views and views in another window are never on screen.
    if (view.isEffectivelyHidden() || view.window() != &window) {
        return false;
    }
    const Rect area = view.convertRectToView(view.bounds(), &window);
    if (!area.intersects(window.bounds())) {
        return false;
    }
    // Each ancestor that clips must overlap the view's area in window coordinates: a field
    // scrolled out of a clipping container fails. Partial overlap counts as on screen.
    for (auto parent = view.superview(); parent; parent = parent->superview()) {
        if (parent->clipsToBounds() && !area.intersects(parent->convertRectToView(parent->bounds(), &window))) {
            return false;
        }
    }
    return true;
}

void collectInputs(const std::shared_ptr<View>& view, const Window& window,
                   std::vector<std::shared_ptr<View>>& out) {
    // A hidden, almost transparent (alpha ≤ 0.01) or non-interactive view prunes its whole
    // subtree.
    if (view->isHidden() || view->alpha() <= 0.01 || !view->isUserInteractionEnabled()) {
        return;
    }
    const bool input = (dynamic_cast<TextField*>(view.get()) != nullptr ||
                        dynamic_cast<TextView*>(view.get()) != nullptr) &&
                       view->canBecomeFirstResponder();
    if (input && onScreen(*view, window) && !isInputBlocked(*view)) {
        out.push_back(view);
    }
    // Children are visited even when their parent is itself an input, in depth-first tree order.
    for (const auto& sub : view->subviews()) {
        collectInputs(sub, window, out);
    }
}

// The deepest controller in front: what Escape closes or goes back from.
bool backOrDismiss(const Window& window) {
    auto top = window.topViewController();
    if (!top) {
        return false;
    }
    // In a navigation stack deeper than one, Back is tried first; if it does not act, dismissal is
    // tried next.
    if (auto nav = top->navigationController(); nav && nav->viewControllers().size() > 1) {
        if (nav->pressBackButton()) {
            return true;
        }
    }
    // A presented screen (or the container it is in) closes.
    for (auto c = top; c; c = c->parentViewController()) {
        if (c->presentingViewController()) {
            c->dismissViewControllerAnimated(true);
            return true;
        }
    }
    return false;
}

}  // namespace

KeyInput::KeyInput(std::shared_ptr<Window> window) : window_(window) {}

std::shared_ptr<View> KeyInput::focusedInput() const {
    auto window = window_.lock();
    auto responder = Keyboard::shared().firstResponder();
    // A first responder in another window counts as no focus here.
    if (!window || !responder || responder->window() != window.get()) {
        return nullptr;
    }
    // A responder that is neither a field nor a text view yields null.
    return editableOf(responder) ? responder : nullptr;
}

std::vector<std::shared_ptr<View>> KeyInput::focusableInputs() const {
    std::vector<std::shared_ptr<View>> inputs;
    auto window = window_.lock();
    if (!window) {
        return inputs;
    }
    collectInputs(window, *window, inputs);
    // Reading order: by line from the top, then from the left.
    std::stable_sort(inputs.begin(), inputs.end(), [&](const auto& a, const auto& b) {
        const Rect ra = a->convertRectToView(a->bounds(), window.get());
        const Rect rb = b->convertRectToView(b->bounds(), window.get());
        if (std::abs(ra.minY() - rb.minY()) > 1) {
            return ra.minY() < rb.minY();
        }
        return ra.minX() < rb.minX();
    });
    return inputs;
}

std::optional<Rect> KeyInput::caretRect() const {
    auto input = focusedInput();
    auto window = window_.lock();
    if (!input || !window) {
        return std::nullopt;
    }
    const Editable e = editableOf(input);
    const Rect b = input->bounds();
    // Text views get the left edge. Fields measure the text before the caret in the field's font
    // and stop at the right edge: a 250-point prefix in a 200-wide field gives 200.
    double x = b.minX();
    if (e.field) {
        const std::string before = prefixUtf16(e.text(), e.selection().location);
        x = std::min(b.maxX(), b.minX() + TextMeasurer::current().widthOf(before, e.field->font()));
    }
    // The caret is 1 point wide and as tall as the input, in window coordinates.
    return input->convertRectToView({x, b.minY(), 1, b.height()}, window.get());
}

bool KeyInput::commitText(const std::string& text) {
    // Text is refused while any alert or action sheet is open, and empty text changes nothing.
    if (text.empty() || !openAlerts().empty() || !openActionSheets().empty()) {
        return false;
    }
    const Editable e = editableOf(focusedInput());
    return e && e.insert(text);
}

bool KeyInput::pressKey(Key key) {
    auto window = window_.lock();
    if (!window) {
        return false;
    }
    // Only the last alert in the list gets keys. Keys it does not handle return false and never
    // reach the inputs below.
    if (auto alerts = openAlerts(); !alerts.empty()) {
        auto alert = alerts.back();
        if (key == Key::Escape && alert->cancelButtonIndex() >= 0) {
            return alert->pressButtonByUser(alert->cancelButtonIndex());
        }
        if (key == Key::Return && alert->numberOfButtons() > 0) {
            // Return presses the first button that is not cancel: [Cancel, OK] gives OK. With one
            // button it presses index 0, even when that button is cancel.
            const int index = alert->cancelButtonIndex() == 0 && alert->numberOfButtons() > 1 ? 1 : 0;
            return alert->pressButtonByUser(index);
        }
        return false;
    }
    if (auto sheets = openActionSheets(); !sheets.empty()) {
        auto sheet = sheets.back();
        if (key == Key::Escape && sheet->cancelButtonIndex() >= 0) {
            return sheet->pressButtonByUser(sheet->cancelButtonIndex());
        }
        return false;
    }
    // Navigation keys are handled before the focus check, so they work with no input focused.
    switch (key) {
        case Key::Tab:
            return moveFocus(true);
        case Key::BackTab:
            return moveFocus(false);
        case Key::Escape:
            return goBack();
        default:
            break;
    }
    const Editable e = editableOf(focusedInput());
    if (!e) {
        return false;
    }
    const TextRange selection = e.selection();
    const std::size_t length = utf16Length(e.text());
    switch (key) {
        case Key::Backspace:
            return e.deleteBackward();
        case Key::Delete: {
            // With no selection, the next character is selected and then deleted backward, which
            // acts as a forward delete; at the end of the text nothing happens.
            if (selection.length == 0) {
                if (selection.location >= length) {
                    return false;
                }
                const std::size_t next = stepCharacter(e.text(), selection.location, true);
                e.select({selection.location, next - selection.location});
            }
            return e.deleteBackward();
        }
        case Key::Left:
            // An existing selection collapses to its start instead of moving.
            e.select({selection.length > 0 ? selection.location
                                           : stepCharacter(e.text(), selection.location, false),
                      0});
            return true;
        case Key::Right:
            // An existing selection collapses to its end instead of moving.
            e.select({selection.length > 0 ? selection.end() : stepCharacter(e.text(), selection.location, true), 0});
            return true;
        case Key::Home:
            e.select({0, 0});
            return true;
        case Key::End:
            // The end offset is in UTF-16 units, matching the selection ranges.
            e.select({length, 0});
            return true;
        case Key::Return:
            // Fields hand Return to `pressReturn`; text views get a newline inserted.
            if (e.field) {
                return e.field->pressReturn();
            }
            return e.insert("\n");
        default:
            return false;
    }
}

bool KeyInput::moveFocus(bool forward) {
    const auto inputs = focusableInputs();
    if (inputs.empty()) {
        return false;
    }
    const auto current = focusedInput();
    // When no input is focused, the search fails, so Tab starts at the first input and BackTab at
    // the last.
    auto it = std::find(inputs.begin(), inputs.end(), current);
    std::size_t index = 0;
    if (it == inputs.end()) {
        index = forward ? 0 : inputs.size() - 1;
    } else {
        const auto at = static_cast<std::size_t>(it - inputs.begin());
        // Focus wraps around: with 3 inputs, BackTab from 0 gives (0+3-1)%3 = 2, and Tab from 2
        // gives 0.
        index = forward ? (at + 1) % inputs.size() : (at + inputs.size() - 1) % inputs.size();
    }
    const auto& next = inputs[index];
    // A single input that is already focused does not move, so the call returns false.
    if (next == current) {
        return false;
    }
    const bool focused = next->becomeFirstResponder();
    // Both the new and the old input are redrawn so their focus look updates.
    next->setNeedsDisplay();
    if (current) {
        current->setNeedsDisplay();
    }
    return focused;
}

bool KeyInput::goBack() {
    auto window = window_.lock();
    return window && backOrDismiss(*window);
}

}  // namespace ridenear::ui
