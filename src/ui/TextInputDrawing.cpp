// How text fields and text views look, and what they tell a screen reader.

#include <algorithm>
#include <cmath>

#include "ui/KitLook.h"
#include "ui/TextInput.h"

namespace ridenear::ui {

namespace {

// Each hidden character is drawn as this one UTF-8 sequence, so shownOffset() can turn a character
// count into a byte offset by multiplying by its length.
const char* const kBullet = "\u2022";

// The padding between a field's border and its text.
double borderPadding(TextBorderStyle style) {
    // Used both by textRect() and by where the clear button is placed, so the text and the button
    // keep the same inset from the border.
    switch (style) {
        case TextBorderStyle::RoundedRect:
            return 7;
        case TextBorderStyle::Line:
        case TextBorderStyle::Bezel:
            return 6;
        case TextBorderStyle::None:
            break;
    }
    return 0;
}

// Diameter of the drawn clear button. textRect() reserves it plus the padding on both of its
// sides, and that padding is never less than 5.
constexpr double kClearButtonSize = 16;
// The caret is this wide. The text clip in draw() also reaches this far past each side of the text
// area, so a caret at either edge is not cut off.
constexpr double kCaretWidth = 2;

}  // namespace

namespace detail {

// The bullet count comes from characterCount(), not from the UTF-16 length. This keeps the shown
// text in step with shownOffset(), which counts the same way.
std::string TextEditor::shownText() const {
    if (!traits.secureTextEntry) {
        return text;
    }
    std::string bullets;
    for (std::size_t i = characterCount(text); i > 0; --i) {
        bullets += kBullet;
    }
    return bullets;
}

// With plain text, the UTF-16 offset maps straight to a byte offset in the text. With secret text,
// the characters before the offset are counted and multiplied by the bullet's byte length. For
// example, two characters before the cursor with a three-byte bullet give byte 6 of the bullets.
std::size_t TextEditor::shownOffset(std::size_t units) const {
    if (!traits.secureTextEntry) {
        return byteOffsetOfUtf16(text, units);
    }
    return characterCount(prefixUtf16(text, units)) * std::char_traits<char>::length(kBullet);
}

void TextEditor::drawSelection(GraphicsContext& gc, const Rect& box, const TextStyle& style,
                               const Color& tint) const {
    // The selection is clamped first, so a selection left over from longer text cannot produce
    // offsets past the end of the shown string.
    const TextRange range = clamped(selected);
    const std::string shown = shownText();
    const std::size_t start = shownOffset(range.location);
    const std::size_t end = shownOffset(range.end());
    const auto rects = gc.textRangeRects(shown, box, style, start, end);
    for (const Rect& r : rects) {
        if (range.length == 0) {
            // On whole pixels, so that it is sharp.
            const double scale = std::max(1.0, gc.scale());
            // Example: with scale 2 and a rect at minX 10.3, the value is (10.3 - 1) * 2 = 18.6,
            // which rounds to 19, giving x = 9.5. A scale below 1 is treated as 1, so x then lands
            // on whole points.
            const double x = std::round((r.minX() - kCaretWidth / 2) * scale) / scale;
            gc.fillRect({x, r.minY(), kCaretWidth, r.height()}, tint);
        } else {
            // A non-empty selection is filled with the tint at a quarter of its alpha, so the text
            // drawn over it stays readable.
            gc.fillRect(r, tint.withAlpha(0.25));
        }
    }
}

}  // namespace detail

// TextField ----------------------------------------------------------------------------

void TextField::setBorderStyle(TextBorderStyle s) {
    // The layout is redone only when updateDisplayed reports that the style really changed.
    if (updateDisplayed(borderStyle_, s)) {
        setNeedsLayout();
    }
}

// If the same view is set again, nothing happens. The old view is removed only if this field is
// still its superview, since it may have been moved elsewhere since. placeSideViews() then adds
// the new view if its mode shows it.
void TextField::replaceSideView(std::shared_ptr<View>& slot, std::shared_ptr<View> v) {
    if (slot == v) {
        return;
    }
    if (slot && slot->superview().get() == this) {
        slot->removeFromSuperview();
    }
    slot = std::move(v);
    placeSideViews();
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    replaceSideView(leftView_, std::move(v));
}

void TextField::setRightView(std::shared_ptr<View> v) {
    replaceSideView(rightView_, std::move(v));
}

// A mode change can show or hide the view, so the views are placed again straight away.
void TextField::setLeftViewMode(TextFieldViewMode m) {
    leftViewMode_ = m;
    placeSideViews();
}

void TextField::setRightViewMode(TextFieldViewMode m) {
    rightViewMode_ = m;
    placeSideViews();
}

// Never, and any value not listed, fall through to false.
bool TextField::showsInMode(TextFieldViewMode mode) const {
    switch (mode) {
        case TextFieldViewMode::Always:
            return true;
        case TextFieldViewMode::WhileEditing:
            return editor_.editing;
        case TextFieldViewMode::UnlessEditing:
            return !editor_.editing;
        case TextFieldViewMode::Never:
            break;
    }
    return false;
}

// With no text there is nothing to clear, so the mode alone is not enough to show the button.
bool TextField::showsClearButton() const {
    return !editor_.text.empty() && showsInMode(clearButtonMode_);
}

void TextField::layoutSubviews() {
    placeSideViews();
}

// Display is requested before the early return, so a field still being made is also redrawn once
// it is shown.
void TextField::placeSideViews() {
    setNeedsDisplay();
    if (!sharedAs<View>()) {
        return;  // still being made: placed at the first layout
    }
    const Rect b = bounds();
    auto place = [&](const std::shared_ptr<View>& side, TextFieldViewMode mode, bool left) {
        if (!side) {
            return;
        }
        if (!showsInMode(mode)) {
            if (side->superview().get() == this) {
                side->removeFromSuperview();
            }
            return;
        }
        const Size size = side->frame().size;
        // The view keeps its own width, but its height is capped at the field's height and it is
        // centred. For example, a 40-high view in a 30-high field becomes 30 high at y = midY -
        // 15.
        const double h = std::min(size.height, b.height());
        const double x = left ? b.minX() : b.maxX() - size.width;
        side->setFrame({x, b.midY() - h / 2, size.width, h});
        // A view that is already a subview is not added again.
        if (side->superview().get() != this) {
            addSubview(side);
        }
    };
    place(leftView_, leftViewMode_, true);
    place(rightView_, rightViewMode_, false);
}

Rect TextField::textRect() const {
    const Rect b = bounds();
    const double padding = borderPadding(borderStyle_);
    double left = b.minX() + padding;
    double right = b.maxX() - padding;
    // Whichever is wider wins: the border padding or the side view. For example, padding 7 and a
    // 24-wide left view give left = minX + 24.
    if (leftView_ && showsInMode(leftViewMode_)) {
        left = std::max(left, b.minX() + leftView_->frame().width());
    }
    if (rightView_ && showsInMode(rightViewMode_)) {
        right = std::min(right, b.maxX() - rightView_->frame().width());
    } else if (showsClearButton()) {
        right = std::min(right, b.maxX() - kClearButtonSize - 2 * std::max(padding, 5.0));
    }
    // A field narrower than its padding and side views gets a zero-width text area instead of a
    // negative one.
    return {left, b.minY(), std::max(0.0, right - left), b.height()};
}

void TextField::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    switch (borderStyle_) {
        case TextBorderStyle::RoundedRect: {
            // The half-point inset keeps the 1-point stroke inside the bounds.
            const Path shape = Path::roundedRect(b.insetBy(0.5, 0.5), 6);
            gc.fill(shape, Color::whiteColor());
            gc.stroke(shape, look::fieldBorder(), 1);
            break;
        }
        case TextBorderStyle::Line:
            gc.stroke(Path::rect(b.insetBy(0.5, 0.5)), Color::white(0.35), 1);
            break;
        case TextBorderStyle::Bezel: {
            gc.stroke(Path::rect(b.insetBy(0.5, 0.5)), Color::white(0.6), 1);
            Path top;
            top.moveTo({b.minX() + 1, b.minY() + 1.5}).lineTo({b.maxX() - 1, b.minY() + 1.5});
            gc.stroke(top, Color::white(0.8), 1);
            break;
        }
        case TextBorderStyle::None:
            break;
    }
    const bool editing = editor_.editing;
    const Color tint = tintColor();
    const Rect area = textRect();
    TextStyle style;
    style.font = font_;
    style.alignment = alignment_;
    style.numberOfLines = 1;
    const std::string shown = editor_.shownText();
    // When the text is empty, the placeholder is shown and, while editing, the caret is drawn over
    // it.
    if (shown.empty()) {
        if (!placeholder_.empty()) {
            TextStyle faint = style;
            faint.color = look::placeholderText();
            faint.lineBreakMode = LineBreakMode::TruncateTail;
            gc.drawText(placeholder_, area, faint);
        }
        if (editing) {
            editor_.drawSelection(gc, area, style, tint);
        }
    } else {
        // A disabled field multiplies the colour's existing alpha rather than replacing it.
        style.color = isEnabled() ? textColor_ : textColor_.withAlpha(textColor_.alpha * look::kDisabledAlpha);
        // While editing the text is not cut short: a text wider than the
        // field slides so that the caret stays in sight.
        style.lineBreakMode = editing ? LineBreakMode::Clip : LineBreakMode::TruncateTail;
        Rect box = area;
        if (editing) {
            const double width = gc.measureText(shown, style, 0).width;
            // The box is left-aligned and ends at the area's right edge, so the end of the text
            // shows. For example, a 150-wide text in a 100-wide area at x 10 gives box x = 110 -
            // 150 = -40.
            if (width > area.width()) {
                TextStyle left = style;
                left.alignment = TextAlignment::Left;
                style = left;
                box = {area.maxX() - width, area.minY(), width, area.height()};
                const auto caret =
                    gc.textRangeRects(shown, box, style, editor_.shownOffset(editor_.selected.location),
                                      editor_.shownOffset(editor_.selected.location));
                // If the caret would fall left of the area, the box slides right until the caret
                // sits kCaretWidth inside. A caret at -40 moves the box by 10 + 2 + 40 = 52.
                if (!caret.empty() && caret.front().minX() < area.minX() + kCaretWidth) {
                    box = box.offsetBy(area.minX() + kCaretWidth - caret.front().minX(), 0);
                }
            }
        }
        GraphicsStateScope scope(gc);
        gc.clipToRect({area.minX() - kCaretWidth, b.minY(), area.width() + 2 * kCaretWidth, b.height()});
        if (editing) {
            // The selection is drawn before the text, so the glyphs sit on top of it.
            editor_.drawSelection(gc, box, style, tint);
        }
        gc.drawText(shown, box, style);
    }
    if (showsClearButton() && !(rightView_ && showsInMode(rightViewMode_))) {
        // These are the same padding and size that textRect() reserved for the button.
        const double padding = std::max(borderPadding(borderStyle_), 5.0);
        const Rect circle{b.maxX() - padding - kClearButtonSize, b.midY() - kClearButtonSize / 2, kClearButtonSize,
                          kClearButtonSize};
        gc.fill(Path::ellipse(circle), look::placeholderText());
        // Insetting the 16-point circle by 5 leaves a 6-point cross.
        const Rect cross = circle.insetBy(5, 5);
        Path x;
        x.moveTo({cross.minX(), cross.minY()}).lineTo({cross.maxX(), cross.maxY()});
        x.moveTo({cross.maxX(), cross.minY()}).lineTo({cross.minX(), cross.maxY()});
        gc.stroke(x, Color::whiteColor(), 1.5);
    }
}

std::vector<View::AccessibleText> TextField::accessibleTexts() const {
    if (editor_.text.empty()) {
        // An empty field with no placeholder still reports itself as a field, with an empty
        // string.
        return {{"field", placeholder_.empty() ? std::string() : "[" + placeholder_ + "]"}};
    }
    // shownText() is used here so that a secret field reads out bullets and not its text.
    return {{"field", editor_.shownText()}};
}

// TextView ------------------------------------------------------------------------------

TextStyle TextView::textStyle() const {
    TextStyle style;
    style.font = font_;
    style.color = textColor_;
    style.alignment = alignment_;
    style.numberOfLines = 0;
    style.lineBreakMode = LineBreakMode::WordWrap;
    // The line spacing comes from the styled text if there is one, else 0.
    style.lineSpacing = lineSpacing();
    style.centerVertically = false;
    return style;
}

Rect TextView::textBox(const GraphicsContext& gc) const {
    const double x = inset_.left + kLineFragmentPadding;
    // The width is kept at least 1. For example, a 320-wide view with zero side insets gives x = 5
    // and width 310.
    const double width = std::max(1.0, bounds().width() - inset_.left - inset_.right - 2 * kLineFragmentPadding);
    const TextStyle style = textStyle();
    // The height is at least one line of "Ag", so empty text still gets a caret of line height.
    const double height =
        std::max(gc.measureText(editor_.text, style, width).height, gc.measureText("Ag", style, width).height);
    return {x, inset_.top, width, height};
}

void TextView::draw(GraphicsContext& gc) const {
    const TextStyle style = textStyle();
    const Rect box = textBox(gc);
    if (editor_.editing) {
        editor_.drawSelection(gc, box, style, tintColor());
    }
    // The caret is already drawn at this point, so returning early for empty text still leaves it
    // visible.
    if (editor_.text.empty()) {
        return;
    }
    gc.drawText(editor_.text, box, style);
    // Links: the same text again in the tint, only where the links are,
    // and a line under them.
    const Color linkColor = tintColor();
    for (const DetectedLink& link : links()) {
        // Link ranges are in UTF-16 units and must be turned into byte offsets for the text
        // layout.
        const std::size_t start = byteOffsetOfUtf16(editor_.text, link.range.location);
        const std::size_t end = byteOffsetOfUtf16(editor_.text, link.range.end());
        const auto rects = gc.textRangeRects(editor_.text, box, style, start, end);
        if (rects.empty()) {
            continue;
        }
        Path area;
        // A link that wraps covers several line rects. They are copied into one path so that a
        // single clip covers all of them.
        for (const Rect& r : rects) {
            const Path piece = Path::rect(r);
            for (const auto& e : piece.elements()) {
                if (e.op == Path::Op::Move) {
                    area.moveTo(e.a);
                } else if (e.op == Path::Op::Line) {
                    area.lineTo(e.a);
                } else if (e.op == Path::Op::Close) {
                    area.close();
                }
            }
        }
        GraphicsStateScope scope(gc);
        // Inside this clip, drawing the whole text again in the tint recolours only the link's
        // glyphs.
        gc.clip(area);
        TextStyle tinted = style;
        tinted.color = linkColor;
        gc.drawText(editor_.text, box, tinted);
        for (const Rect& r : rects) {
            // The underline is 1 point high and sits 1.5 points above the bottom of each line
            // rect.
            gc.fillRect({r.minX(), r.maxY() - 1.5, r.width(), 1}, linkColor);
        }
    }
}

std::vector<View::AccessibleText> TextView::accessibleTexts() const {
    // A text view that is not editable and has no text is not announced at all.
    if (!editable_ && editor_.text.empty()) {
        return {};
    }
    return {{editable_ ? "field" : "label", editor_.text}};
}

}  // namespace ridenear::ui
