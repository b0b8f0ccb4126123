/*
 * Holds the state of labels, image views, buttons, switches, steppers, date and choice pickers,
 * activity indicators and progress views. Setters mostly go through updateDisplayed or
 * setNeedsDisplay so a change marks the view for drawing. Label and image view changes that can
 * alter their size also tell a ContentLayoutHost superview. Buttons keep one value per state key
 * in maps that lookup resolves with fallbacks. The "ByUser" methods change the value and then send
 * ValueChanged or tell the delegate, while the plain setters stay silent.
 */
#include "ui/Controls.h"

#include "ui/Appearance.h"

#include <algorithm>
#include <cmath>

namespace ridenear::ui {

// Label --------------------------------------------------------------------

void Label::setText(const std::string& text) {
    // The same plain text with a styled text set still goes on, so that the styled text is
    // dropped.
    if (text_ == text && !attributed_) {
        return;
    }
    text_ = text;
    attributed_.reset();
    contentDidChange();
}

void Label::setAttributedText(const AttributedText& text) {
    if (attributed_ == text) {
        return;
    }
    attributed_ = text;
    text_ = text.text;
    // The label's font, colour and alignment are handed to the styled text, which may write its
    // own looks into them.
    text.applyLooksTo(font_, textColor_, alignment_);
    contentDidChange();
}

void Label::setFont(const Font& font) {
    if (updateDisplayed(font_, font)) {
        contentDidChange();
    }
}

void Label::setNumberOfLines(int n) {
    if (updateDisplayed(numberOfLines_, n)) {
        contentDidChange();
    }
}

void Label::contentDidChange() {
    setNeedsDisplay();
    // With no superview, get() yields null and the cast gives null, so nothing is told.
    if (auto* host = dynamic_cast<detail::ContentLayoutHost*>(superview().get())) {
        host->subviewContentDidChange();
    }
}

Size Label::sizeThatFits(Size size) const {
    const TextMeasurer& m = TextMeasurer::current();
    // Line spacing comes only from a styled text; plain text has none.
    const double spacing = attributed_ ? attributed_->lineSpacing : 0;
    if (text_.empty()) {
        return {0, 0};
    }
    // A single line ignores the offered size: the unwrapped width rounded up, and one line height.
    if (numberOfLines_ == 1) {
        return {std::ceil(m.widthOf(text_, font_)), m.lineHeight(font_)};
    }
    // A width of 0 or less means no limit; 1e9 stands in for an unbounded width when wrapping.
    const double width = size.width > 0 ? size.width : 1e9;
    double height = m.heightOf(text_, font_, width, spacing);
    // A count of 0 or less leaves the height uncapped. With 3 lines, a line height of 20 and
    // spacing 4, the cap is 3*20 + 2*4 = 68.
    if (numberOfLines_ > 1) {
        height = std::min(height, numberOfLines_ * m.lineHeight(font_) + (numberOfLines_ - 1) * spacing);
    }
    // The width is the smaller of the wrap width and the one-line width. For example, wrapping at
    // 100 a text 250 wide gives 100; unbounded, it gives the text's own width.
    return {std::min(width, std::ceil(m.widthOf(text_, font_))), std::ceil(height)};
}

Size Label::intrinsicContentSize() const {
    // Wraps at the current bounds width, so a zero-width label measures as if unbounded.
    return sizeThatFits({bounds().width(), 0});
}

// ImageView ------------------------------------------------------------------

void ImageView::setImage(const Image& image) {
    // The old size is taken before the update so the host is told only when the new picture's size
    // differs.
    const Size old = image_.size();
    if (updateDisplayed(image_, image) && old != image_.size()) {
        if (auto* host = dynamic_cast<detail::ContentLayoutHost*>(superview().get())) {
            host->subviewContentDidChange();
        }
    }
}

std::shared_ptr<ImageView> ImageView::withImage(const Image& image) {
    // The frame is sized from the image before the image is set.
    auto view = std::make_shared<ImageView>(Rect{{0, 0}, image.size()});
    view->setImage(image);
    return view;
}

// Button ---------------------------------------------------------------------

Button::Button(Rect frame) : Control(frame), titleLabel_(std::make_shared<Label>()) {
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    // Remembers which tint came from the app's look, so didMoveToWindow can tell it apart from a
    // tint the app set later.
    appearanceTint_ = Appearance::shared().buttonTint;
    if (appearanceTint_) {
        setTintColor(appearanceTint_);
    }
}

// For example, with state Disabled|Selected, no entry for that exact key, and only a Selected
// entry, the Selected value is returned. A Highlighted entry would lose to Disabled if both were
// set.
template <typename T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
    auto it = values.find(state);
    if (it != values.end()) {
        return it->second;
    }
    // Disabled and selected fall back to their single flags, then to normal.
    for (unsigned flag : {ControlState::Disabled, ControlState::Selected, ControlState::Highlighted}) {
        if ((state & flag) != 0) {
            auto single = values.find(flag);
            if (single != values.end()) {
                return single->second;
            }
        }
    }
    auto normal = values.find(ControlState::Normal);
    if (normal != values.end()) {
        return normal->second;
    }
    return std::nullopt;
}

void Button::setTitle(const std::optional<std::string>& title, unsigned state) {
    // An empty optional removes the state's entry, so that state falls back again through lookup.
    if (title) {
        titles_[state] = *title;
    } else {
        titles_.erase(state);
    }
    setNeedsDisplay();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    return lookup(titles_, state);
}

void Button::setTitleColor(const std::optional<Color>& color, unsigned state) {
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
    setNeedsDisplay();
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
    return lookup(titleColors_, state);
}

void Button::setImage(const Image& image, unsigned state) {
    // An empty image removes the state's entry instead of storing it.
    if (image) {
        images_[state] = image;
    } else {
        images_.erase(state);
    }
    setNeedsDisplay();
}

Image Button::imageForState(unsigned state) const {
    // With no image found, even for Normal, an empty Image is returned.
    return lookup(images_, state).value_or(Image());
}

void Button::setBackgroundImage(const Image& image, unsigned state) {
    if (image) {
        backgroundImages_[state] = image;
    } else {
        backgroundImages_.erase(state);
    }
    setNeedsDisplay();
}

Image Button::backgroundImageForState(unsigned state) const {
    return lookup(backgroundImages_, state).value_or(Image());
}

// The offered size is ignored. For example, a title 60.3 wide rounds to 61; with a 20x20 image and
// insets of 8 on every side, the width is 61+20+16 = 97.
Size Button::sizeThatFits(Size) const {
    const TextMeasurer& m = TextMeasurer::current();
    const std::string title = currentTitle();
    const Image image = currentImage();
    const double w = std::ceil(m.widthOf(title, titleLabel_->font())) + image.size().width +
                     contentInsets_.left + contentInsets_.right;
    const double h = std::max(m.lineHeight(titleLabel_->font()), image.size().height) + contentInsets_.top +
                     contentInsets_.bottom;
    return {w, h};
}

// Switch ---------------------------------------------------------------------

Switch::Switch(Rect frame) : Control(frame), onTint_(Appearance::shared().switchOnTint) {}

// The animation flag is ignored, and no event is sent.
void Switch::setOn(bool on, bool) {
    updateDisplayed(on_, on);
}

// ValueChanged is sent on every flip.
void Switch::toggleByUser() {
    updateDisplayed(on_, !on_);
    sendActionsForControlEvent(ControlEvent::ValueChanged);
}

// Stepper --------------------------------------------------------------------

Stepper::Stepper(Rect frame) : Control(frame) {
    if (auto tint = Appearance::shared().stepperTint) {
        setTintColor(tint);
    }
}

void Stepper::setValue(double value) {
    // NaN and infinities are refused, and the value stays as it was.
    if (!std::isfinite(value)) {
        return;
    }
    // The upper bound is never below the minimum, which keeps std::clamp's lo <= hi rule.
    updateDisplayed(value_, std::clamp(value, minimum_, std::max(minimum_, maximum_)));
}

void Stepper::setMinimumValue(double v) {
    if (!std::isfinite(v)) {
        return;
    }
    // Raising the minimum past the maximum drags the maximum along. For example, with min 0, max
    // 100 and value 50, setMinimumValue(120) gives max 120 and value 120.
    minimum_ = v;
    if (maximum_ < minimum_) {
        maximum_ = minimum_;
    }
    setValue(value_);
    // Drawn again even when the value is unchanged, because which side looks pale depends on the
    // bounds.
    setNeedsDisplay();
}

void Stepper::setMaximumValue(double v) {
    if (!std::isfinite(v)) {
        return;
    }
    maximum_ = v;
    if (minimum_ > maximum_) {
        minimum_ = maximum_;
    }
    setValue(value_);
    setNeedsDisplay();
}

void Stepper::setStepValue(double v) {
    // Zero, negative, NaN and infinite steps fail this test and leave the step unchanged.
    if (v > 0 && std::isfinite(v)) {
        step_ = v;
    }
}

void Stepper::incrementByUser() {
    const double old = value_;
    // The 1e-9 slack lets a value sitting a hair below the maximum through rounding still take its
    // step. Going past the maximum wraps or stops: with max 10, step 3 and value 9, the result is
    // 0 when wrapping (min 0), else 10.
    if (value_ + step_ > maximum_ + 1e-9) {
        value_ = wraps_ ? minimum_ : maximum_;
    } else {
        value_ += step_;
    }
    // No event is sent when nothing moved, such as when the value is already at the maximum
    // without wrapping.
    if (value_ != old) {
        setNeedsDisplay();
        sendActionsForControlEvent(ControlEvent::ValueChanged);
    }
}

void Stepper::decrementByUser() {
    const double old = value_;
    // Mirrors incrementByUser: going below the minimum wraps to the maximum or sticks at the
    // minimum.
    if (value_ - step_ < minimum_ - 1e-9) {
        value_ = wraps_ ? maximum_ : minimum_;
    } else {
        value_ -= step_;
    }
    if (value_ != old) {
        setNeedsDisplay();
        sendActionsForControlEvent(ControlEvent::ValueChanged);
    }
}

// DatePicker -----------------------------------------------------------------

DatePicker::DatePicker(Rect frame) : Control(frame) {}

void DatePicker::setDate(base::WallTime date, bool) {
    // The minimum is applied before the maximum, so when the minimum lies after the maximum the
    // date ends at the maximum.
    if (minimum_ && date < *minimum_) {
        date = *minimum_;
    }
    if (maximum_ && date > *maximum_) {
        date = *maximum_;
    }
    updateDisplayed(date_, date);
}

void DatePicker::chooseByUser(base::WallTime date) {
    setDate(date);
    // Sent even when clamping left the date unchanged.
    sendActionsForControlEvent(ControlEvent::ValueChanged);
}

// PickerView -----------------------------------------------------------------

int PickerView::numberOfComponents() const {
    auto ds = dataSource_.lock();
    // The weak data source is locked on each call; when it is gone the count is 0, and negative
    // answers become 0.
    return ds ? std::max(0, ds->numberOfComponentsInPickerView(const_cast<PickerView&>(*this))) : 0;
}

int PickerView::numberOfRowsInComponent(int component) const {
    auto ds = dataSource_.lock();
    // Each call also asks the data source for the component count to range-check the component.
    if (!ds || component < 0 || component >= numberOfComponents()) {
        return 0;
    }
    return std::max(0, ds->pickerViewNumberOfRowsInComponent(const_cast<PickerView&>(*this), component));
}

std::optional<std::string> PickerView::titleForRow(int row, int component) const {
    auto d = delegate_.lock();
    // With no delegate, or a row outside the current row count, there is no title.
    if (!d || row < 0 || row >= numberOfRowsInComponent(component)) {
        return std::nullopt;
    }
    return d->pickerViewTitleForRow(const_cast<PickerView&>(*this), row, component);
}

int PickerView::selectedRowInComponent(int component) const {
    const int rows = numberOfRowsInComponent(component);
    if (rows == 0) {
        return -1;
    }
    auto it = selected_.find(component);
    // A wheel never selected reads as row 0, and a stored row is clamped to the current rows. For
    // example, a stored 7 with only 5 rows reads as 4.
    return std::clamp(it == selected_.end() ? 0 : it->second, 0, rows - 1);
}

void PickerView::selectRow(int row, int component, bool) {
    const int rows = numberOfRowsInComponent(component);
    // With no rows the stored selection is left as it was.
    if (rows == 0) {
        return;
    }
    selected_[component] = std::clamp(row, 0, rows - 1);
    setNeedsDisplay();
}

void PickerView::reloadAllComponents() {
    // Only components already in selected_ are re-clamped; a wheel left with no rows keeps 0.
    for (auto& [component, row] : selected_) {
        const int rows = numberOfRowsInComponent(component);
        row = rows == 0 ? 0 : std::clamp(row, 0, rows - 1);
    }
    setNeedsDisplay();
}

void PickerView::chooseByUser(int row, int component) {
    const int rows = numberOfRowsInComponent(component);
    // Unlike selectRow, an out-of-range row is ignored rather than clamped, and the delegate is
    // not told.
    if (row < 0 || row >= rows) {
        return;
    }
    selected_[component] = row;
    setNeedsDisplay();
    if (auto d = delegate_.lock()) {
        d->pickerViewDidSelectRow(*this, row, component);
    }
}

// ActivityIndicatorView --------------------------------------------------------

void ActivityIndicatorView::startAnimating() {
    updateDisplayed(animating_, true);
    // Shown only when hidesWhenStopped is set; otherwise the hidden flag stays as it is.
    if (hidesWhenStopped_) {
        setHidden(false);
    }
    // Runs after the state change so the ticker follows the new animating flag.
    updateTicker();
}

void ActivityIndicatorView::stopAnimating() {
    updateDisplayed(animating_, false);
    if (hidesWhenStopped_) {
        setHidden(true);
    }
    updateTicker();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Turning the flag on while stopped hides the view at once; turning it off leaves the view
    // hidden.
    if (h && !animating_) {
        setHidden(true);
    }
}

void ActivityIndicatorView::didMoveToWindow() {
    updateTicker();
}

// Ticks only while it turns where it can be seen.
void ActivityIndicatorView::updateTicker() {
    if (animating_ && window() != nullptr) {
        // Asks for 12 redraws a second, one for each of the twelve spoke positions that draw steps
        // through.
        ticker_.start(sharedAs<View>(), 12);
    } else {
        ticker_.stop();
    }
}

// ProgressView ---------------------------------------------------------------

ProgressView::ProgressView(Rect frame) : View(frame) {
    if (auto tint = Appearance::shared().progressTint) {
        setTintColor(tint);
    }
}

void ProgressView::setProgress(double progress, bool) {
    // NaN and infinities become 0, anything else is clamped to 0...1, and the animation flag is
    // ignored.
    updateDisplayed(progress_, std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0);
}

}  // namespace ridenear::ui
