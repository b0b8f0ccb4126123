#include "ui/TextInput.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "ui/Application.h"
#include "ui/Runtime.h"

namespace ridenear::ui {

// TextField -----------------------------------------------------------------------

void TextField::setText(const std::string& text) {
    text_ = text;
    selected_ = {utf16Length(text_), 0};
}

void TextField::setSelectedRange(TextRange r) {
    const std::size_t len = utf16Length(text_);
    r.location = std::min(r.location, len);
    r.length = std::min(r.length, len - r.location);
    selected_ = r;
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) {
        return true;
    }
    if (!canBecomeFirstResponder()) {
        return false;
    }
    auto self = sharedAs<TextField>();
    if (!self) {
        return false;
    }
    if (auto d = delegate()) {
        if (!d->textFieldShouldBeginEditing(*this)) {
            return false;
        }
    }
    if (!Runtime::get().keyboard().focus(self, traits_.keyboardType, accessory_)) {
        return false;
    }
    editing_ = true;
    selected_ = {utf16Length(text_), 0};
    if (auto d = delegate()) {
        d->textFieldDidBeginEditing(*this);
    }
    sendActionsForControlEvent(ControlEvent::EditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) {
        return true;
    }
    auto keep = sharedAs<TextField>();
    if (auto d = delegate()) {
        if (!d->textFieldShouldEndEditing(*this)) {
            return false;
        }
    }
    Runtime::get().keyboard().unfocus(*this);
    editing_ = false;
    if (auto d = delegate()) {
        d->textFieldDidEndEditing(*this);
    }
    sendActionsForControlEvent(ControlEvent::EditingDidEnd);
    return true;
}

void TextField::reloadInputViews() {
    if (isFirstResponder()) {
        Runtime::get().keyboard().reload(traits_.keyboardType, accessory_);
    }
}

bool TextField::edit(TextRange range, const std::string& replacement) {
    if (!isFirstResponder()) {
        return false;
    }
    auto keep = sharedAs<TextField>();
    const std::size_t len = utf16Length(text_);
    range.location = std::min(range.location, len);
    range.length = std::min(range.length, len - range.location);
    if (auto d = delegate()) {
        if (!d->textFieldShouldChangeCharactersInRange(*this, range, replacement)) {
            return false;
        }
    }
    text_ = replaceUtf16Range(text_, range, replacement);
    selected_ = {range.location + utf16Length(replacement), 0};
    sendActionsForControlEvent(ControlEvent::EditingChanged);
    return true;
}

bool TextField::insertText(const std::string& text) {
    if (text == "\n") {
        return pressReturn();
    }
    return edit(selected_, text);
}

bool TextField::deleteBackward() {
    TextRange range = selected_;
    if (range.length == 0) {
        if (range.location == 0) {
            return false;
        }
        // One character back (a surrogate pair counts as one character).
        const std::string before = prefixUtf16(text_, range.location);
        const std::string shorter = prefixUtf16(text_, range.location - 1);
        const std::size_t units = utf16Length(before) - utf16Length(shorter);
        range = {range.location - units, units};
    }
    return edit(range, "");
}

bool TextField::replaceAllByUser(const std::string& text) {
    return edit({0, utf16Length(text_)}, text);
}

bool TextField::clearByUser() {
    if (auto d = delegate()) {
        if (!d->textFieldShouldClear(*this)) {
            return false;
        }
    }
    text_.clear();
    selected_ = {};
    sendActionsForControlEvent(ControlEvent::EditingChanged);
    return true;
}

bool TextField::pressReturn() {
    if (!isFirstResponder()) {
        return false;
    }
    auto keep = sharedAs<TextField>();
    bool answer = true;
    if (auto d = delegate()) {
        answer = d->textFieldShouldReturn(*this);
    }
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
        if ((types & DataDetectorType::PhoneNumber) != 0 &&
            (std::isdigit(static_cast<unsigned char>(text[i])) != 0 || text[i] == '+') &&
            (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            std::size_t end = i;
            std::string digits;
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
            while (end > i && !std::isdigit(static_cast<unsigned char>(text[end - 1]))) {
                --end;
            }
            const std::size_t count = static_cast<std::size_t>(
                std::count_if(digits.begin(), digits.end(), [](char c) { return c != '+'; }));
            const bool endsWell = end >= text.size() || !std::isalpha(static_cast<unsigned char>(text[end]));
            if (count >= 7 && count <= 15 && endsWell) {
                const std::size_t start = utf16Length(text.substr(0, i));
                links.push_back({"tel:" + digits, {start, utf16Length(text.substr(i, end - i))}});
                i = end;
                continue;
            }
            i = std::max(end, i + 1);
            continue;
        }
        ++i;
    }
    return links;
}

// TextView ------------------------------------------------------------------------

void TextView::setText(const std::string& text) {
    text_ = text;
    attributed_.reset();
    selected_ = {utf16Length(text_), 0};
}

void TextView::setAttributedText(const AttributedText& text) {
    attributed_ = text;
    text_ = text.text;
    if (text.font) {
        font_ = *text.font;
    }
    if (text.color) {
        textColor_ = *text.color;
    }
    alignment_ = text.alignment;
    selected_ = {utf16Length(text_), 0};
}

void TextView::setSelectedRange(TextRange r) {
    const std::size_t len = utf16Length(text_);
    r.location = std::min(r.location, len);
    r.length = std::min(r.length, len - r.location);
    selected_ = r;
}

void TextView::setEditable(bool e) {
    editable_ = e;
    if (!e && isFirstResponder()) {
        resignFirstResponder();
    }
}

Size TextView::sizeThatFits(Size size) const {
    const double width = size.width > 0 ? size.width : bounds().width();
    const double textWidth = std::max(1.0, width - inset_.left - inset_.right - 2 * kLineFragmentPadding);
    const double height = TextMeasurer::current().heightOf(text_, font_, textWidth, lineSpacing());
    return {width, std::ceil(inset_.top + height + inset_.bottom)};
}

std::vector<DetectedLink> TextView::links() const {
    return detectLinks(text_, detectors_);
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) {
        return true;
    }
    auto self = sharedAs<TextView>();
    if (!self || !canBecomeFirstResponder()) {
        return false;
    }
    if (auto d = delegate()) {
        if (!d->textViewShouldBeginEditing(*this)) {
            return false;
        }
    }
    if (!Runtime::get().keyboard().focus(self, traits_.keyboardType, accessory_)) {
        return false;
    }
    editing_ = true;
    selected_ = {utf16Length(text_), 0};
    if (auto d = delegate()) {
        d->textViewDidBeginEditing(*this);
    }
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) {
        return true;
    }
    auto keep = sharedAs<TextView>();
    if (auto d = delegate()) {
        if (!d->textViewShouldEndEditing(*this)) {
            return false;
        }
    }
    Runtime::get().keyboard().unfocus(*this);
    editing_ = false;
    if (auto d = delegate()) {
        d->textViewDidEndEditing(*this);
    }
    return true;
}

void TextView::reloadInputViews() {
    if (isFirstResponder()) {
        Runtime::get().keyboard().reload(traits_.keyboardType, accessory_);
    }
}

bool TextView::edit(TextRange range, const std::string& replacement) {
    if (!isFirstResponder() || !editable_) {
        return false;
    }
    auto keep = sharedAs<TextView>();
    const std::size_t len = utf16Length(text_);
    range.location = std::min(range.location, len);
    range.length = std::min(range.length, len - range.location);
    if (auto d = delegate()) {
        if (!d->textViewShouldChangeTextInRange(*this, range, replacement)) {
            return false;
        }
    }
    const std::string updated = replaceUtf16Range(text_, range, replacement);
    if (attributed_) {
        attributed_->text = updated;
    }
    text_ = updated;
    selected_ = {range.location + utf16Length(replacement), 0};
    if (auto d = delegate()) {
        d->textViewDidChange(*this);
    }
    return true;
}

bool TextView::insertText(const std::string& text) {
    return edit(selected_, text);
}

bool TextView::deleteBackward() {
    TextRange range = selected_;
    if (range.length == 0) {
        if (range.location == 0) {
            return false;
        }
        const std::string before = prefixUtf16(text_, range.location);
        const std::string shorter = prefixUtf16(text_, range.location - 1);
        const std::size_t units = utf16Length(before) - utf16Length(shorter);
        range = {range.location - units, units};
    }
    return edit(range, "");
}

bool TextView::replaceAllByUser(const std::string& text) {
    return edit({0, utf16Length(text_)}, text);
}

bool TextView::tapLinkByUser(const DetectedLink& link) {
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
