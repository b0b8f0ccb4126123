#pragma once

#include <memory>
#include <string>

#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// A row with a label and an editable text field after it.
class TextFieldCell : public ui::TableViewCell {
  public:
    explicit TextFieldCell(const std::string& reuseIdentifier);

    std::shared_ptr<ui::TextField> textField;

    void layoutSubviews() override;
};

// A row with a text view for a longer text and a placeholder label over it
// while it is empty.
class TextViewCell : public ui::TableViewCell {
  public:
    static constexpr int kTextViewTag = 133;
    static constexpr int kPlaceholderTag = 45;
    static constexpr double kHeight = 110;
    TextViewCell();

    std::shared_ptr<ui::TextView> textView;
    std::shared_ptr<ui::Label> placeholder;

    void layoutSubviews() override;
};

// A row with a label and a switch.
class SwitchCell : public ui::TableViewCell {
  public:
    static constexpr int kSwitchTag = 42;
    SwitchCell();
    std::shared_ptr<ui::Switch> switchControl;
    void layoutSubviews() override;
};

// A row holding a date wheel.
class DatePickerCell : public ui::TableViewCell {
  public:
    static constexpr int kDatePickerTag = 123;
    static constexpr double kHeight = 216;
    DatePickerCell();
    std::shared_ptr<ui::DatePicker> datePicker;
    void layoutSubviews() override;
};

// A row holding a wheel of choices.
class PickerCell : public ui::TableViewCell {
  public:
    static constexpr int kPickerTag = 321;
    static constexpr double kHeight = 162;
    PickerCell();
    std::shared_ptr<ui::PickerView> picker;
    void layoutSubviews() override;
};

// A row with a label and a stepper with its value (the vehicle's seats).
class StepperCell : public ui::TableViewCell {
  public:
    static constexpr int kStepperTag = 314;
    static constexpr int kValueTag = 271;
    StepperCell();
    std::shared_ptr<ui::Stepper> stepper;
    std::shared_ptr<ui::Label> labelValue;
    void layoutSubviews() override;
};

}  // namespace ridenear::app
