/*
 * Implements text fields and text views on a shared detail::TextEditor, which holds the text, the
 * selection in UTF-16 units and the editing flag. Becoming or resigning first responder goes
 * through beginEditing and endEditing. These consult the delegate and the Runtime keyboard before
 * running each view's own callbacks. Every user edit funnels into the view's edit, which needs
 * first responder, clamps the range, asks the delegate, replaces the text and puts the cursor
 * after it. detectLinks finds web addresses and phone numbers and reports their ranges in UTF-16
 * units.
 */
#include "ui/TextInput.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "ui/Appearance.h"
#include "ui/Application.h"
#include "ui/Runtime.h"

namespace ridenear::ui {

// Shared editing steps ------------------------------------------------------------

namespace detail {

// With 4 units, {6, 2} becomes {4, 0} and {2, 9} becomes {2, 2}.
TextRange TextEditor::clamped(TextRange range) const {
    const std::size_t len = utf16Length(text);
    range.location = std::min(range.location, len);
    range.length = std::min(range.length, len - range.location);
    return range;
}

// A selection is deleted whole, and a cursor at 0 has nothing before it. Otherwise the range is
// the whole character before the cursor.
std::optional<TextRange> TextEditor::backwardRange() const {
    if (selected.length != 0) {
        return selected;
    }
    if (selected.location == 0) {
        return std::nullopt;
    }
    // prefixUtf16 keeps whole characters only, so the prefix one unit shorter drops the full last
    // character. For "a" plus U+1F600 with the cursor at 3, before has 3 units and shorter has 1,
    // giving {1, 2}.
    const std::string before = prefixUtf16(text, selected.location);
    const std::string shorter = prefixUtf16(text, selected.location - 1);
    const std::size_t units = utf16Length(before) - utf16Length(shorter);
    return TextRange{selected.location - units, units};
}

bool TextEditor::beginEditing(View& input, const std::function<bool()>& shouldBegin,
                              const std::function<void()>& didBegin) {
    // Already editing counts as success without asking the delegate again.
    if (input.isFirstResponder()) {
        return true;
    }
    if (!input.canBecomeFirstResponder()) {
        return false;
    }
    // The view must be owned by a shared_ptr to take focus; the delegate is asked only after that.
    auto self = input.sharedAs<View>();
    if (!self || !shouldBegin()) {
        return false;
    }
    // If the keyboard refuses focus, no state changes and didBegin is not called.
    if (!Runtime::get().keyboard().focus(self, traits.keyboardType, accessory)) {
        return false;
    }
    editing = true;
    moveCursorToEnd();
    input.setNeedsDisplay();
    didBegin();
    return true;
}

bool TextEditor::endEditing(View& input, const std::function<bool()>& shouldEnd,
                            const std::function<void()>& didEnd) {
    // Not being first responder already counts as ended.
    if (!input.isFirstResponder()) {
        return true;
    }
    // Holds a shared reference so the view outlives delegate callbacks that may release it.
    auto keep = input.sharedAs<View>();
    if (!shouldEnd()) {
        return false;
    }
    Runtime::get().keyboard().unfocus(input);
    editing = false;
    input.setNeedsDisplay();
    didEnd();
    return true;
}

// Only the first responder's keyboard is reloaded; other inputs pass their traits when they next
// begin editing.
void TextEditor::reloadInputViews(const View& input) const {
    if (input.isFirstResponder()) {
        Runtime::get().keyboard().reload(traits.keyboardType, accessory);
    }
}

bool TextEditor::replace(TextRange range, const std::string& replacement,
                         const std::function<bool(TextRange)>& shouldChange) {
    range = clamped(range);
    if (!shouldChange(range)) {
        return false;
    }
    text = replaceUtf16Range(text, range, replacement);
    // Replacing {2, 3} with "xy" leaves the cursor at {4, 0}.
    selected = {range.location + utf16Length(replacement), 0};
    return true;
}

}  // namespace detail

namespace {

// Asks the input's delegate a yes/no question; yes when there is no delegate.
template <typename Input, typename Delegate>
bool delegateAgrees(Input& input, bool (Delegate::*question)(Input&)) {
    auto d = input.delegate();
    return !d || ((*d).*question)(input);
}

// Tells the input's delegate, if any.
template <typename Input, typename Delegate>
void tellDelegate(Input& input, void (Delegate::*notice)(Input&)) {
    if (auto d = input.delegate()) {
        ((*d).*notice)(input);
    }
}

}  // namespace

// TextField -----------------------------------------------------------------------

void TextField::setText(const std::string& text) {
    // Text set this way skips the delegate and sends no EditingChanged.
    editor_.text = text;
    editor_.moveCursorToEnd();
    setNeedsDisplay();
}

void TextField::setSelectedRange(TextRange r) {
    editor_.setSelectedRange(r);
    setNeedsDisplay();
}

bool TextField::becomeFirstResponder() {
    return editor_.beginEditing(
        *this, [this] { return delegateAgrees(*this, &TextFieldDelegate::textFieldShouldBeginEditing); },
        [this] {
            // Side views are placed before the delegate and targets hear of the change.
            placeSideViews();
            tellDelegate(*this, &TextFieldDelegate::textFieldDidBeginEditing);
            sendActionsForControlEvent(ControlEvent::EditingDidBegin);
        });
}

bool TextField::resignFirstResponder() {
    return editor_.endEditing(
        *this, [this] { return delegateAgrees(*this, &TextFieldDelegate::textFieldShouldEndEditing); },
        [this] {
            placeSideViews();
            tellDelegate(*this, &TextFieldDelegate::textFieldDidEndEditing);
            sendActionsForControlEvent(ControlEvent::EditingDidEnd);
        });
}

void TextField::reloadInputViews() {
    editor_.reloadInputViews(*this);
}

bool TextField::edit(TextRange range, const std::string& replacement) {
    if (!isFirstResponder()) {
        return false;
    }
    auto keep = sharedAs<TextField>();
    const bool changed = editor_.replace(range, replacement, [this, &replacement](TextRange r) {
        auto d = delegate();
        return !d || d->textFieldShouldChangeCharactersInRange(*this, r, replacement);
    });
    // EditingChanged is sent only when the delegate allowed the replacement.
    if (changed) {
        setNeedsDisplay();
        sendActionsForControlEvent(ControlEvent::EditingChanged);
    }
    return changed;
}

bool TextField::insertText(const std::string& text) {
    // Only exactly "\n" is a return press. Longer texts containing newlines are inserted as given.
    if (text == "\n") {
        return pressReturn();
    }
    return edit(editor_.selected, text);
}

bool TextField::deleteBackward() {
    const std::optional<TextRange> range = editor_.backwardRange();
    // False with a cursor at 0 and no selection, or when the edit is refused.
    return range && edit(*range, "");
}

bool TextField::replaceAllByUser(const std::string& text) {
    return edit({0, utf16Length(editor_.text)}, text);
}

bool TextField::clearByUser() {
    // Needs no first responder and skips the change question; textFieldShouldClear decides
    // instead.
    if (!delegateAgrees(*this, &TextFieldDelegate::textFieldShouldClear)) {
        return false;
    }
    editor_.text.clear();
    editor_.selected = {};
    setNeedsDisplay();
    sendActionsForControlEvent(ControlEvent::EditingChanged);
    return true;
}

bool TextField::pressReturn() {
    if (!isFirstResponder()) {
        return false;
    }
    auto keep = sharedAs<TextField>();
    // EditingDidEndOnExit is sent only when the delegate agrees. Returning does not resign the
    // field itself.
    const bool answer = delegateAgrees(*this, &TextFieldDelegate::textFieldShouldReturn);
    if (answer) {
        sendActionsForControlEvent(ControlEvent::EditingDidEndOnExit);
    }
    return answer;
}

// Link detection ---------------------------------------------------------------------

std::vector<DetectedLink> detectLinks(std::string_view text, unsigned types) {
    std::vector<DetectedLink> links;
    const auto isBreak = [](char c) {
        return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '<' || c == '>' || c == '"';
    };
    // Scans byte by byte, and every range is converted to UTF-16 units before it is stored.
    std::size_t i = 0;
    while (i < text.size()) {
        if ((types & DataDetectorType::Link) != 0) {
            const std::string_view rest = text.substr(i);
            const bool http = rest.rfind("http://", 0) == 0 || rest.rfind("https://", 0) == 0;
            const bool www = rest.rfind("www.", 0) == 0 && (i == 0 || isBreak(text[i - 1]));
            if (http || www) {
                std::size_t end = i;
                while (end < text.size() && !isBreak(text[end])) {
                    ++end;
                }
                // Trailing punctuation belongs to the sentence.
                while (end > i && (text[end - 1] == '.' || text[end - 1] == ',' || text[end - 1] == ')' ||
                                   text[end - 1] == '!' || text[end - 1] == '?')) {
                    --end;
                }
                std::string url(text.substr(i, end - i));
                if (www) {
                    url = "http://" + url;
                }
                const std::size_t start = utf16Length(text.substr(0, i));
                links.push_back({url, {start, utf16Length(text.substr(i, end - i))}});
                i = end;
                continue;
            }
        }
        // A number starts at a digit or '+' that is not preceded by a letter or digit, so digits
        // inside a word never start one.
        if ((types & DataDetectorType::PhoneNumber) != 0 &&
            (std::isdigit(static_cast<unsigned char>(text[i])) != 0 || text[i] == '+') &&
            (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            std::size_t end = i;
            std::string digits;
            // Spaces, hyphens, brackets and dots may sit between digits but are not kept; a '+' is
            // kept only as the first character.
            while (end < text.size()) {
                const char c = text[end];
                if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
                    digits.push_back(c);
                } else if (c == '+' && end == i) {
                    digits.push_back(c);
                } else if (!(c == ' ' || c == '-' || c == '(' || c == ')' || c == '.')) {
                    break;
                }
                ++end;
            }
            // Trailing separators are dropped so the range ends on a digit.
            while (end > i && !std::isdigit(static_cast<unsigned char>(text[end - 1]))) {
                --end;
            }
            const std::size_t count = static_cast<std::size_t>(
                std::count_if(digits.begin(), digits.end(), [](char c) { return c != '+'; }));
            const bool endsWell = end >= text.size() || !std::isalpha(static_cast<unsigned char>(text[end]));
            // "555-123-4567" gives "tel:5551234567" with 10 digits. "555-1234abc" has 7 digits but
            // fails because a letter follows.
            if (count >= 7 && count <= 15 && endsWell) {
                const std::size_t start = utf16Length(text.substr(0, i));
                links.push_back({"tel:" + digits, {start, utf16Length(text.substr(i, end - i))}});
                i = end;
                continue;
            }
            // A failed candidate is skipped whole, always advancing at least one byte.
            i = std::max(end, i + 1);
            continue;
        }
        ++i;
    }
    return links;
}

// TextView ------------------------------------------------------------------------

TextView::TextView(Rect frame) : ScrollView(frame) {
    if (auto tint = Appearance::shared().textViewTint) {
        setTintColor(tint);
    }
}

void TextView::setText(const std::string& text) {
    editor_.text = text;
    // Drops the attributed text, but the font, colour and alignment it applied stay.
    attributed_.reset();
    editor_.moveCursorToEnd();
    setNeedsDisplay();
}

void TextView::setAttributedText(const AttributedText& text) {
    attributed_ = text;
    editor_.text = text.text;
    text.applyLooksTo(font_, textColor_, alignment_);
    editor_.moveCursorToEnd();
    setNeedsDisplay();
}

void TextView::setSelectedRange(TextRange r) {
    editor_.setSelectedRange(r);
    setNeedsDisplay();
}

void TextView::setEditable(bool e) {
    updateDisplayed(editable_, e);
    // A read-only view ends editing, though the delegate may refuse to resign.
    if (!e && isFirstResponder()) {
        resignFirstResponder();
    }
}

Size TextView::sizeThatFits(Size size) const {
    const double width = size.width > 0 ? size.width : bounds().width();
    // Takes both insets and the line fragment padding on each side off the width, with a minimum
    // of 1.
    const double textWidth = std::max(1.0, width - inset_.left - inset_.right - 2 * kLineFragmentPadding);
    const double height = TextMeasurer::current().heightOf(editor_.text, font_, textWidth, lineSpacing());
    // The width is returned unchanged; the height is rounded up after the top and bottom insets
    // are added.
    return {width, std::ceil(inset_.top + height + inset_.bottom)};
}

std::vector<DetectedLink> TextView::links() const {
    return detectLinks(editor_.text, detectors_);
}

bool TextView::becomeFirstResponder() {
    return editor_.beginEditing(
        *this, [this] { return delegateAgrees(*this, &TextViewDelegate::textViewShouldBeginEditing); },
        [this] { tellDelegate(*this, &TextViewDelegate::textViewDidBeginEditing); });
}

bool TextView::resignFirstResponder() {
    return editor_.endEditing(
        *this, [this] { return delegateAgrees(*this, &TextViewDelegate::textViewShouldEndEditing); },
        [this] { tellDelegate(*this, &TextViewDelegate::textViewDidEndEditing); });
}

void TextView::reloadInputViews() {
    editor_.reloadInputViews(*this);
}

bool TextView::edit(TextRange range, const std::string& replacement) {
    if (!isFirstResponder() || !editable_) {
        return false;
    }
    auto keep = sharedAs<TextView>();
    const bool changed = editor_.replace(range, replacement, [this, &replacement](TextRange r) {
        auto d = delegate();
        return !d || d->textViewShouldChangeTextInRange(*this, r, replacement);
    });
    if (!changed) {
        return false;
    }
    // Keeps the attributed string in step with the edited text.
    if (attributed_) {
        attributed_->text = editor_.text;
    }
    setNeedsDisplay();
    tellDelegate(*this, &TextViewDelegate::textViewDidChange);
    return true;
}

bool TextView::insertText(const std::string& text) {
    // Unlike TextField, a "\n" is inserted as text.
    return edit(editor_.selected, text);
}

bool TextView::deleteBackward() {
    const std::optional<TextRange> range = editor_.backwardRange();
    return range && edit(*range, "");
}

bool TextView::replaceAllByUser(const std::string& text) {
    return edit({0, utf16Length(editor_.text)}, text);
}

bool TextView::tapLinkByUser(const DetectedLink& link) {
    // Links respond only when the view is selectable and shown. The delegate may veto, and
    // openURL's answer becomes the result.
    if (!selectable_ || isEffectivelyHidden()) {
        return false;
    }
    auto keep = sharedAs<TextView>();
    bool allowed = true;
    if (auto d = delegate()) {
        allowed = d->textViewShouldInteractWithURL(*this, link.url, link.range);
    }
    return allowed && Application::shared().openURL(link.url);
}

}  // namespace ridenear::ui
