/*
 * Builds the custom table cells that the profile and vehicle editors use. Each constructor creates
 * its control, tags it, adds it to the content view and turns off the selection highlight. Each
 * layoutSubviews first lets the base cell lay out its own labels. It then places the control
 * inside the content view's bounds, using the shared 15-point side margin.
 */
#include "app/screens/profiles/EditProfileViews.h"

#include <algorithm>
#include <cmath>

#include "app/helpers/StyleHelper.h"
#include "ui/Text.h"

namespace ridenear::app {

namespace {
constexpr double kSide = 15;
}  // namespace

// Value1 style gives the base cell a left-hand text label, which layoutSubviews measures so it can
// place the field after it.
TextFieldCell::TextFieldCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Value1, reuseIdentifier) {
    textField = std::make_shared<ui::TextField>();
    textField->setTextAlignment(ui::TextAlignment::Right);
    textField->setTextColor(ui::Color::white(0.45));
    textField->traits().returnKeyType = ui::ReturnKeyType::Done;
    textField->traits().autocorrection = ui::TextAutocorrectionType::No;
    contentView().addSubview(textField);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

// The field starts kSide after the label's measured end and stops kSide short of the right edge.
// For a 320-wide content view, a label at x 15 measuring 80.3 gives labelEnd ceil(95.3) = 96. The
// field then runs from 111 with width 320 − 96 − 30 = 194, ending at 305. An empty label gives
// left 15 and width 290, and std::max stops a very long label from producing a negative width.
void TextFieldCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView().bounds();
    const std::string& label = textLabel().text();
    const double labelEnd = label.empty()
                                ? 0
                                : std::ceil(textLabel().frame().minX() +
                                            ui::TextMeasurer::current().widthOf(label, textLabel().font()));
    const double left = labelEnd + kSide;
    // A 17-point font gives a field 23 high, placed at y floor((44 − 23) / 2) = 10 in a 44-high
    // cell.
    const double height = textField->font().pointSize + 6;
    textField->setFrame({left, std::floor((b.height() - height) / 2),
                         std::max(0.0, b.width() - labelEnd - 2 * kSide), height});
}

TextViewCell::TextViewCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, "TextView") {
    textView = std::make_shared<ui::TextView>();
    textView->setTag(kTextViewTag);
    textView->setFont(StyleHelper::fontTableCellLabel());
    textView->setTextColor(StyleHelper::colorDark());
    textView->setBackgroundColor(ui::Color::clear());
    textView->setOpaque(false);
    placeholder = std::make_shared<ui::Label>();
    placeholder->setTag(kPlaceholderTag);
    placeholder->setFont(StyleHelper::fontTableCellLabel());
    placeholder->setTextColor(ui::Color::white(0.7));
    placeholder->setNumberOfLines(0);
    placeholder->setBackgroundColor(ui::Color::clear());
    placeholder->setOpaque(false);
    // Taps pass through the placeholder to the text view under it.
    placeholder->setUserInteractionEnabled(false);
    contentView().addSubview(textView);
    contentView().addSubview(placeholder);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The frame starts kHeight tall so its height can be read before the table lays the cell out;
    // the vehicle editor takes its description row height from it.
    setFrame({0, 0, 320, kHeight});
}

void TextViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView().bounds();
    // The text view reaches 5 points further out than kSide on each side and leaves 4 points above
    // and below. For a 320×110 content view it spans x 10 to 310 and y 4 to 106.
    textView->setFrame({kSide - 5, 4, b.width() - 2 * kSide + 10, b.height() - 8});
    placeholder->setFrame({kSide, 10, b.width() - 2 * kSide, 48});
}

SwitchCell::SwitchCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, "Switch") {
    switchControl = std::make_shared<ui::Switch>();
    switchControl->setTag(kSwitchTag);
    switchControl->setOnTintColor(StyleHelper::colorVomo());
    contentView().addSubview(switchControl);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void SwitchCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView().bounds();
    const ui::Size size = ui::Switch::kSize;
    // The switch is right-aligned kSide from the edge and centred vertically.
    switchControl->setFrame(
        {b.width() - kSide - size.width, (b.height() - size.height) / 2, size.width, size.height});
}

DatePickerCell::DatePickerCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, "DatePicker") {
    datePicker = std::make_shared<ui::DatePicker>();
    datePicker->setTag(kDatePickerTag);
    datePicker->setDatePickerMode(ui::DatePickerMode::Date);
    contentView().addSubview(datePicker);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void DatePickerCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    datePicker->setFrame(contentView().bounds());
}

PickerCell::PickerCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, "Picker") {
    picker = std::make_shared<ui::PickerView>();
    picker->setTag(kPickerTag);
    contentView().addSubview(picker);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void PickerCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    picker->setFrame(contentView().bounds());
}

StepperCell::StepperCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, "Stepper") {
    stepper = std::make_shared<ui::Stepper>();
    stepper->setTag(kStepperTag);
    labelValue = std::make_shared<ui::Label>();
    labelValue->setTag(kValueTag);
    labelValue->setFont(StyleHelper::fontTableCellLabel());
    labelValue->setTextColor(ui::Color::white(0.45));
    labelValue->setTextAlignment(ui::TextAlignment::Right);
    labelValue->setBackgroundColor(ui::Color::clear());
    labelValue->setOpaque(false);
    contentView().addSubview(stepper);
    contentView().addSubview(labelValue);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void StepperCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView().bounds();
    const ui::Size size = ui::Stepper::kSize;
    stepper->setFrame(
        {b.width() - kSide - size.width, (b.height() - size.height) / 2, size.width, size.height});
    // The value label is 40 wide and ends 10 points before the stepper's left edge (minX − 50 +
    // 40).
    labelValue->setFrame({stepper->frame().minX() - 50, 0, 40, b.height()});
}

}  // namespace ridenear::app
