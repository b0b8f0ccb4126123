#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/GraphicsContext.h"
#include "ui/Keyboard.h"
#include "ui/ScrollView.h"
#include "ui/Text.h"

namespace ridenear::ui {

class TextField;
class TextView;

enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class TextAutocorrectionType { Default, No, Yes };
enum class ReturnKeyType { Default, Go, Next, Done, Send, Search };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

// Answers of a text field's delegate; every answer defaults to yes.
class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // May the characters in `range` (UTF-16 units) be replaced by `replacement`?
    virtual bool textFieldShouldChangeCharactersInRange(TextField&, TextRange /*range*/,
                                                        const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// What text inputs share: keyboard kind, accessory and focus.
struct TextInputTraits {
    KeyboardType keyboardType = KeyboardType::Default;
    TextAutocapitalizationType autocapitalization = TextAutocapitalizationType::Sentences;
    TextAutocorrectionType autocorrection = TextAutocorrectionType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    bool secureTextEntry = false;
};

namespace detail {

// The editing state TextField and TextView share: the text, the selection
// (UTF-16 units), the keyboard the input asks for and whether it is being
// edited, with the steps of focus and editing. Each input keeps its own
// delegate and passes in the questions and notices that go to it.
class TextEditor {
  public:
    std::string text;
    TextRange selected;
    TextInputTraits traits;
    std::shared_ptr<View> accessory;
    bool editing = false;

    // `range` cut to the text.
    TextRange clamped(TextRange range) const;
    void setSelectedRange(TextRange range) { selected = clamped(range); }
    void moveCursorToEnd() { selected = {utf16Length(text), 0}; }
    // What a backspace removes: the selection, else the character before the
    // cursor (a surrogate pair counts as one character); none at the start.
    std::optional<TextRange> backwardRange() const;

    // Gives `input` the keyboard when it may take focus and `shouldBegin`
    // agrees; the cursor goes to the end, then `didBegin` runs.
    bool beginEditing(View& input, const std::function<bool()>& shouldBegin,
                      const std::function<void()>& didBegin);
    // Takes the keyboard from `input` when `shouldEnd` agrees, then `didEnd` runs.
    bool endEditing(View& input, const std::function<bool()>& shouldEnd, const std::function<void()>& didEnd);
    // Shows the keyboard again for `input` if it has focus.
    void reloadInputViews(const View& input) const;

    // What the input shows of the text: the text, or one bullet per
    // character when it is secret.
    std::string shownText() const;
    // The byte offset in shownText() of a UTF-16 offset of the text.
    std::size_t shownOffset(std::size_t units) const;
    // Draws the selection (or, when nothing is selected, the caret) of
    // shownText() laid out in `box` with `style`, in `tint`.
    void drawSelection(GraphicsContext& gc, const Rect& box, const TextStyle& style, const Color& tint) const;
    // Replaces `range` (cut to the text) when `shouldChange` agrees to that
    // range; the cursor goes after the replacement.
    bool replace(TextRange range, const std::string& replacement,
                 const std::function<bool(TextRange)>& shouldChange);
};

}  // namespace detail

// A one-line editable text.
class TextField : public Control {
  public:
    explicit TextField(Rect frame = {}) : Control(frame) {}

    const std::string& text() const { return editor_.text; }
    // Sets the text without asking the delegate and without events; the
    // cursor moves to the end.
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p) { updateDisplayed(placeholder_, p); }
    const Font& font() const { return font_; }
    void setFont(const Font& f) { updateDisplayed(font_, f); }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { updateDisplayed(textColor_, c); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { updateDisplayed(alignment_, a); }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s);
    KeyboardType keyboardType() const { return editor_.traits.keyboardType; }
    // Takes effect for an open keyboard at reloadInputViews (or the next focus).
    void setKeyboardType(KeyboardType t) { editor_.traits.keyboardType = t; }
    bool isSecureTextEntry() const { return editor_.traits.secureTextEntry; }
    void setSecureTextEntry(bool s) { updateDisplayed(editor_.traits.secureTextEntry, s); }
    TextInputTraits& traits() { return editor_.traits; }
    // Views at the ends of the field, shown (as subviews) when their mode
    // says so.
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode m);
    const std::shared_ptr<View>& rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> v);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode m);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode m) { updateDisplayed(clearButtonMode_, m); }
    const std::shared_ptr<View>& inputAccessoryView() const { return editor_.accessory; }
    void setInputAccessoryView(std::shared_ptr<View> v) { editor_.accessory = std::move(v); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    bool isEditing() const { return editor_.editing; }
    TextRange selectedRange() const { return editor_.selected; }
    void setSelectedRange(TextRange r);

    // Where the text goes: the bounds less the border's padding, the views
    // at the ends and the clear button.
    Rect textRect() const;
    // The border, the text (bullets when secret) or the placeholder in
    // light grey, and while editing the selection or the caret.
    void draw(GraphicsContext& gc) const override;
    // "field" and the text, bullets for a secret one, or the placeholder
    // in brackets when it is empty.
    std::vector<AccessibleText> accessibleTexts() const override;
    void layoutSubviews() override;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Shows the keyboard again after its kind or accessory changed.
    void reloadInputViews();

    // Typing, as the keyboard does (the field must have focus): each call is
    // one keystroke that the delegate may refuse. Returns whether the text changed.
    bool insertText(const std::string& text);
    bool deleteBackward();
    // Replaces the whole text in one edit (as pasting over a selection).
    bool replaceAllByUser(const std::string& text);
    // The clear button.
    bool clearByUser();
    // The return key: asks textFieldShouldReturn, sends EditingDidEndOnExit.
    bool pressReturn();

  private:
    bool edit(TextRange range, const std::string& replacement);
    bool showsInMode(TextFieldViewMode mode) const;
    bool showsClearButton() const;
    // Puts the views at the ends in (or out of) the field as their modes say.
    void placeSideViews();
    void replaceSideView(std::shared_ptr<View>& slot, std::shared_ptr<View> v);

    std::string placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    std::shared_ptr<View> leftView_;
    std::shared_ptr<View> rightView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    detail::TextEditor editor_;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

// Answers of a text view's delegate; every answer defaults to yes.
class TextViewDelegate {
  public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool textViewShouldChangeTextInRange(TextView&, TextRange /*range*/,
                                                 const std::string& /*replacement*/) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
    // The user taps a detected link; yes lets the platform open it.
    virtual bool textViewShouldInteractWithURL(TextView&, const std::string& /*url*/, TextRange /*range*/) {
        return true;
    }
};

// Kinds of links a text view finds in its text (bit flags).
namespace DataDetectorType {
constexpr unsigned None = 0;
constexpr unsigned PhoneNumber = 1u << 0;
constexpr unsigned Link = 1u << 1;
constexpr unsigned All = ~0u;
}  // namespace DataDetectorType

// A link found in a text: the address it opens ("tel:..." for phone
// numbers) and where it is (UTF-16 units).
struct DetectedLink {
    std::string url;
    TextRange range;
    bool operator==(const DetectedLink&) const = default;
};

// Finds web addresses and phone numbers in a text.
std::vector<DetectedLink> detectLinks(std::string_view text, unsigned types);

// A scrolling, multi-line text that may be editable and may detect links.
class TextView : public ScrollView {
  public:
    static constexpr double kLineFragmentPadding = 5;

    explicit TextView(Rect frame = {});

    const std::string& text() const { return editor_.text; }
    // Sets the text (dropping a styled text) without asking the delegate.
    void setText(const std::string& text);
    const std::optional<AttributedText>& attributedText() const { return attributed_; }
    void setAttributedText(const AttributedText& text);
    const Font& font() const { return font_; }
    void setFont(const Font& f) { updateDisplayed(font_, f); }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { updateDisplayed(textColor_, c); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { updateDisplayed(alignment_, a); }
    double lineSpacing() const { return attributed_ ? attributed_->lineSpacing : 0; }
    EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(EdgeInsets i) { updateDisplayed(inset_, i); }
    bool isEditable() const { return editable_; }
    void setEditable(bool e);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    unsigned dataDetectorTypes() const { return detectors_; }
    void setDataDetectorTypes(unsigned t) { updateDisplayed(detectors_, t); }
    KeyboardType keyboardType() const { return editor_.traits.keyboardType; }
    void setKeyboardType(KeyboardType t) { editor_.traits.keyboardType = t; }
    TextInputTraits& traits() { return editor_.traits; }
    const std::shared_ptr<View>& inputAccessoryView() const { return editor_.accessory; }
    void setInputAccessoryView(std::shared_ptr<View> v) { editor_.accessory = std::move(v); }
    void setDelegate(std::weak_ptr<TextViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    bool isEditing() const { return editor_.editing; }
    TextRange selectedRange() const { return editor_.selected; }
    void setSelectedRange(TextRange r);

    // The height the text needs at `size.width` (insets and padding included).
    Size sizeThatFits(Size size) const override;
    // The links found in the text by the detector kinds set.
    std::vector<DetectedLink> links() const;

    // The text from the top inside the container inset, wrapped at the
    // width; links in the tint colour and underlined; while editing the
    // selection or the caret.
    void draw(GraphicsContext& gc) const override;
    // "field" and the text when editable, else "label" and the text.
    std::vector<AccessibleText> accessibleTexts() const override;

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void reloadInputViews();

    // Typing, as the keyboard does; "\n" is a keystroke like any other.
    bool insertText(const std::string& text);
    bool deleteBackward();
    bool replaceAllByUser(const std::string& text);
    // The user taps a link of links(): the delegate decides, the application
    // opens it. Returns whether it was opened.
    bool tapLinkByUser(const DetectedLink& link);

  private:
    bool edit(TextRange range, const std::string& replacement);
    TextStyle textStyle() const;
    // Where the text is laid out, in the view's content coordinates.
    Rect textBox(const GraphicsContext& gc) const;

    std::optional<AttributedText> attributed_;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    EdgeInsets inset_{8, 0, 8, 0};
    bool editable_ = true;
    bool selectable_ = true;
    unsigned detectors_ = DataDetectorType::None;
    detail::TextEditor editor_;
    std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace ridenear::ui
