#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/RunLoop.h"
#include "ui/Control.h"
#include "ui/Text.h"

namespace ridenear::ui {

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
    void setFont(const Font& font) { font_ = font; }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n) { numberOfLines_ = n; }
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m) { lineBreakMode_ = m; }

    // The room the text needs: one line when numberOfLines is 1, wrapped at
    // the given width otherwise.
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;

  private:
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
    void setImage(const Image& image) { image_ = image; }
    const Image& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(const Image& image) { highlightedImage_ = image; }
    Size sizeThatFits(Size) const override { return image_.size(); }
    Size intrinsicContentSize() const override { return image_.size(); }

  private:
    Image image_;
    Image highlightedImage_;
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
    // The label that draws the title (font and line settings).
    Label& titleLabel() { return *titleLabel_; }
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets) { contentInsets_ = insets; }
    Size sizeThatFits(Size size) const override;

  private:
    template <typename T>
    static std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state);

    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_;
    std::map<unsigned, Image> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    EdgeInsets contentInsets_;
};

// An on/off switch.
class Switch : public Control {
  public:
    explicit Switch(Rect frame = {});
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> c) { onTint_ = c; }
    // The user flips it: the value changes and ValueChanged is sent.
    void toggleByUser();

  private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

// Plus and minus buttons over a value between a minimum and a maximum.
class Stepper : public Control {
  public:
    explicit Stepper(Rect frame = {}) : Control(frame) {}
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
    void setWraps(bool w) { wraps_ = w; }
    // The user presses plus or minus: the value moves one step (if it can)
    // and ValueChanged is sent when it changed.
    void incrementByUser();
    void decrementByUser();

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
    void setDatePickerMode(DatePickerMode m) { mode_ = m; }
    std::optional<base::WallTime> minimumDate() const { return minimum_; }
    void setMinimumDate(std::optional<base::WallTime> d) { minimum_ = d; }
    std::optional<base::WallTime> maximumDate() const { return maximum_; }
    void setMaximumDate(std::optional<base::WallTime> d) { maximum_ = d; }
    // The user turns the wheel: the date changes and ValueChanged is sent.
    void chooseByUser(base::WallTime date);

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

  private:
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

// A bar that fills from 0 to 1.
class ProgressView : public View {
  public:
    explicit ProgressView(Rect frame = {}) : View(frame) {}
    double progress() const { return progress_; }
    // Clamped to 0 ... 1.
    void setProgress(double progress, bool animated = false);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> c) { progressTint_ = c; }

  private:
    double progress_ = 0;
    std::optional<Color> progressTint_;
};

}  // namespace ridenear::ui
