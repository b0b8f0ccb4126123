#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/RunLoop.h"
#include "ui/Control.h"
#include "ui/GraphicsContext.h"
#include "ui/KitLook.h"
#include "ui/Text.h"

namespace ridenear::ui {

namespace detail {
// A view that places its subviews by what they show (a table cell's content
// view): labels and image views inside it tell it when their text or
// picture changes, so that it lays them out again.
class ContentLayoutHost {
  public:
    virtual ~ContentLayoutHost() = default;
    virtual void subviewContentDidChange() = 0;
};
}  // namespace detail

// A text on screen: plain (text, font, colour, alignment) or styled.
class Label : public View {
  public:
    using View::View;

    // The plain text (the text of the styled text when one is set).
    const std::string& text() const { return text_; }
    // Setting a plain text drops a styled text.
    void setText(const std::string& text);
    const std::optional<AttributedText>& attributedText() const { return attributed_; }
    void setAttributedText(const AttributedText& text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { updateDisplayed(textColor_, color); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { updateDisplayed(alignment_, a); }
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m) { updateDisplayed(lineBreakMode_, m); }

    // The room the text needs: one line when numberOfLines is 1, wrapped at
    // the given width otherwise.
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;

    // How the text is drawn: font, colour, alignment, lines and spacing.
    TextStyle textStyle() const;
    // The text in the middle of the bounds, as many lines as it may take
    // and truncated as the line break mode says.
    void draw(GraphicsContext& gc) const override;
    // "label" and the text, when there is one.
    std::vector<AccessibleText> accessibleTexts() const override;

  private:
    // What the label shows changed size: drawn again, and a superview that
    // places its subviews by their content lays them out again.
    void contentDidChange();

    std::string text_;
    std::optional<AttributedText> attributed_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
};

// A picture on screen.
class ImageView : public View {
  public:
    explicit ImageView(Rect frame = {}) : View(frame) { setUserInteractionEnabled(false); }
    // A view the image's size showing the image.
    static std::shared_ptr<ImageView> withImage(const Image& image);

    const Image& image() const { return image_; }
    void setImage(const Image& image);
    const Image& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(const Image& image) { updateDisplayed(highlightedImage_, image); }
    // A highlighted image view shows its highlighted image (when it has one).
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { updateDisplayed(highlighted_, highlighted); }
    Size sizeThatFits(Size) const override { return image_.size(); }
    Size intrinsicContentSize() const override { return image_.size(); }

    // The picture placed by the content mode; a template picture is filled
    // with the tint colour.
    void draw(GraphicsContext& gc) const override;
    // "image" and the picture's resource name ("picture" for one made at
    // run time), when it shows one.
    std::vector<AccessibleText> accessibleTexts() const override;

  private:
    Image image_;
    Image highlightedImage_;
    bool highlighted_ = false;
};

// A button with titles, title colours, images and background images per
// state. A state without its own value shows the normal state's.
class Button : public Control {
  public:
    explicit Button(Rect frame = {});

    void setTitle(const std::optional<std::string>& title, unsigned state);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(const std::optional<Color>& color, unsigned state);
    std::optional<Color> titleColorForState(unsigned state) const;
    void setImage(const Image& image, unsigned state);
    Image imageForState(unsigned state) const;
    void setBackgroundImage(const Image& image, unsigned state);
    Image backgroundImageForState(unsigned state) const;

    // What shows in the current state.
    std::string currentTitle() const { return titleForState(state()).value_or(""); }
    Image currentImage() const { return imageForState(state()); }
    Image currentBackgroundImage() const { return backgroundImageForState(state()); }
    std::optional<Color> currentTitleColor() const { return titleColorForState(state()); }
    // The font and line settings of the title. The button draws the title
    // itself with them (the label is not a subview), so taking the label to
    // change it marks the button for drawing.
    Label& titleLabel() {
        setNeedsDisplay();
        return *titleLabel_;
    }
    const Label& titleLabel() const { return *titleLabel_; }
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets) { updateDisplayed(contentInsets_, insets); }
    Size sizeThatFits(Size size) const override;

    // The colour of a title without a colour of its own: the tint.
    // Where the app's look gives buttons a tint (everywhere, inside table
    // cells, inside navigation bars), a button takes it as its own tint
    // when it is made and when it moves into such a place.
    //
    // The background image stretched over the bounds, then the image and
    // the title side by side in the middle of the content area. Pressed,
    // it is darker; disabled, paler.
    void draw(GraphicsContext& gc) const override;
    // "button" and the title; "image NAME" for a button with only a picture.
    std::vector<AccessibleText> accessibleTexts() const override;

  protected:
    void didMoveToWindow() override;

  private:
    template <typename T>
    static std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state);
    // Where the image and the title go in the bounds, and the title's look.
    struct ContentLayout {
        Rect image;
        Rect title;
        TextStyle titleStyle;
    };
    ContentLayout contentLayout(const GraphicsContext* gc) const;

    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_;
    std::map<unsigned, Image> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    EdgeInsets contentInsets_;
    // The tint this button took from the app's look, while it keeps it.
    std::optional<Color> appearanceTint_;
};

// An on/off switch.
class Switch : public Control {
  public:
    explicit Switch(Rect frame = {});
    static constexpr Size kSize{51, 31};
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> c) { updateDisplayed(onTint_, c); }
    // The user flips it: the value changes and ValueChanged is sent.
    void toggleByUser();

    // A rounded track, filled with the "on" colour when on, and a round
    // thumb at the end the value is at.
    void draw(GraphicsContext& gc) const override;
    // "switch" and "on" or "off".
    std::vector<AccessibleText> accessibleTexts() const override;

  private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

// Plus and minus buttons over a value between a minimum and a maximum.
class Stepper : public Control {
  public:
    static constexpr Size kSize{94, 29};
    explicit Stepper(Rect frame = {});
    double value() const { return value_; }
    // Clamped to minimum ... maximum.
    void setValue(double value);
    double minimumValue() const { return minimum_; }
    void setMinimumValue(double v);
    double maximumValue() const { return maximum_; }
    void setMaximumValue(double v);
    double stepValue() const { return step_; }
    // Steps of 0 or less are refused.
    void setStepValue(double v);
    bool wraps() const { return wraps_; }
    void setWraps(bool w) { updateDisplayed(wraps_, w); }
    // The user presses plus or minus: the value moves one step (if it can)
    // and ValueChanged is sent when it changed.
    void incrementByUser();
    void decrementByUser();

    // Minus and plus side by side in a rounded frame of the tint colour;
    // a side that cannot step further is paler.
    void draw(GraphicsContext& gc) const override;
    // "stepper" and the value.
    std::vector<AccessibleText> accessibleTexts() const override;

  private:
    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 100;
    double step_ = 1;
    bool wraps_ = false;
};

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

// A wheel for a date.
class DatePicker : public Control {
  public:
    explicit DatePicker(Rect frame = {});
    base::WallTime date() const { return date_; }
    // Clamped to the minimum and maximum dates when they are set.
    void setDate(base::WallTime date, bool animated = false);
    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode m) { updateDisplayed(mode_, m); }
    std::optional<base::WallTime> minimumDate() const { return minimum_; }
    void setMinimumDate(std::optional<base::WallTime> d) { minimum_ = d; }
    std::optional<base::WallTime> maximumDate() const { return maximum_; }
    void setMaximumDate(std::optional<base::WallTime> d) { maximum_ = d; }
    // The user turns the wheel: the date changes and ValueChanged is sent.
    void chooseByUser(base::WallTime date);

    // Wheels for the parts of the date the mode shows (in the device's
    // time zone and language), the chosen values in the middle.
    void draw(GraphicsContext& gc) const override;
    // "picker" and the chosen date as the wheels show it.
    std::vector<AccessibleText> accessibleTexts() const override;
    // The wheels' texts: for each wheel, the rows from `reach` before the
    // chosen value to `reach` after it.
    std::vector<std::vector<std::string>> wheelTexts(int reach) const;

  private:
    base::WallTime date_;
    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    std::optional<base::WallTime> minimum_;
    std::optional<base::WallTime> maximum_;
};

class PickerView;

// Answers for a choice picker: its wheels (components) and rows.
class PickerViewDataSource {
  public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView& picker) = 0;
    virtual int pickerViewNumberOfRowsInComponent(PickerView& picker, int component) = 0;
};

class PickerViewDelegate {
  public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> pickerViewTitleForRow(PickerView&, int /*row*/, int /*component*/) {
        return std::nullopt;
    }
    virtual void pickerViewDidSelectRow(PickerView&, int /*row*/, int /*component*/) {}
};

// Wheels of choices.
class PickerView : public View {
  public:
    explicit PickerView(Rect frame = {}) : View(frame) {}
    void setDataSource(std::weak_ptr<PickerViewDataSource> ds) { dataSource_ = std::move(ds); }
    void setDelegate(std::weak_ptr<PickerViewDelegate> d) { delegate_ = std::move(d); }
    int numberOfComponents() const;
    int numberOfRowsInComponent(int component) const;
    std::optional<std::string> titleForRow(int row, int component) const;
    // The selected row, -1 when the wheel has no rows.
    int selectedRowInComponent(int component) const;
    // Selects without telling the delegate (rows out of range are clamped).
    void selectRow(int row, int component, bool animated = false);
    void reloadAllComponents();
    // The user turns a wheel to a row: selected and the delegate is told.
    void chooseByUser(int row, int component);

    // A wheel per component side by side, the selected rows in the middle.
    void draw(GraphicsContext& gc) const override;
    // "picker" and the selected rows' titles.
    std::vector<AccessibleText> accessibleTexts() const override;

  private:
    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    std::map<int, int> selected_;
};

// A spinning wheel.
class ActivityIndicatorView : public View {
  public:
    explicit ActivityIndicatorView(Rect frame = {}) : View(frame) { setHidden(true); }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    // The spokes' colour (grey unless set).
    const std::optional<Color>& color() const { return color_; }
    void setColor(std::optional<Color> c) { updateDisplayed(color_, c); }

    // Twelve spokes; while animating the darkest one goes round twelve
    // times a second (drawn again through the display link).
    void draw(GraphicsContext& gc) const override;

  protected:
    void didMoveToWindow() override;

  private:
    void updateTicker();

    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    std::optional<Color> color_;
    look::RedrawTicker ticker_;
};

// A bar that fills from 0 to 1.
class ProgressView : public View {
  public:
    explicit ProgressView(Rect frame = {});
    double progress() const { return progress_; }
    // Clamped to 0 ... 1.
    void setProgress(double progress, bool animated = false);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> c) { updateDisplayed(progressTint_, c); }

    // A thin rounded track, filled from the left as far as the progress in
    // the progress tint (else the tint).
    void draw(GraphicsContext& gc) const override;
    // "progress" and the percentage.
    std::vector<AccessibleText> accessibleTexts() const override;

  private:
    double progress_ = 0;
    std::optional<Color> progressTint_;
};

}  // namespace ridenear::ui
