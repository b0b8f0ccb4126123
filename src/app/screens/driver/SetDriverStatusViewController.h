#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/api/v1/ApiRequestStatus.h"
#include "app/models/Person.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/nearby/LinkedScreens.h"
#include "base/RunLoop.h"
#include "base/TextFormat.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// Where a driver goes available (for a number of hours from now, with an
// optional status message the nearby list shows under his name) or
// unavailable. Saving stores the person the service answers with, starts or
// stops the position logger, tells the delegate and then shows the driver's
// profile advert (available) or closes (unavailable). Presented modally in
// a navigation container by the root screen.
class SetDriverStatusViewController : public BaseTableViewController,
                                      public ui::TextViewDelegate,
                                      public SetDriverStatusViewControllerInputs {
  public:
    static constexpr const char* kScreenName = "Set driver status";
    // Transition identifiers.
    static constexpr const char* kShowProfileAd = "showProfileAd";
    // The preferences key of the last saved number of hours.
    static constexpr const char* kStatusDurationKey = "StatusDurationInHours";
    static constexpr int kDefaultDurationInHours = 8;
    static constexpr int kMinDurationInHours = 1;
    static constexpr int kMaxDurationInHours = 36;
    // The longest status message, in UTF-16 units.
    static constexpr int kMaxStatusMessageLength = 160;
    // Availability ends on a whole quarter of an hour.
    static constexpr double kRoundToSeconds = 900;
    static constexpr double kGpsInfoLineSpacing = 4.0;

    SetDriverStatusViewController();
    ~SetDriverStatusViewController() override;

    // --- Inputs ---
    void setDelegate(std::weak_ptr<SetDriverStatusViewControllerDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<SetDriverStatusViewControllerDelegate> delegate() const { return delegate_.lock(); }

    // --- The remembered number of hours ---
    // Stores the hours and writes the preferences out at once.
    static void saveDuration(std::int32_t hours);
    // The stored hours; absent, 0 or not a number reads as 8, and a stored
    // value outside 1 ... 36 is brought inside.
    static std::int32_t getDuration();
    // The date rounded up to the next whole quarter of an hour (a date on
    // a quarter-hour boundary is kept).
    static base::WallTime roundDate(base::WallTime date);
    // The hours an earlier availability window spanned (to minus from, or
    // minus `now` without a start), rounded to the nearest hour and kept
    // within 1 ... 36; none when the span is not positive.
    static std::optional<int> hoursOfWindow(const std::optional<base::WallTime>& from, base::WallTime to,
                                            base::WallTime now);

    // --- Actions (the layout's wiring) ---
    void switchValueChanged(ui::Object* sender);
    void stepperValueChanged(ui::Object* sender);
    void setStatus(ui::Object* sender);
    void dismiss(ui::Object* sender);

    // The answer to a save.
    void didSetDriverStatus(const ApiRequestStatus& status, const std::optional<Person>& person);
    void refreshCharacterCount();
    void refreshDoneButton();
    bool isSaving() const { return _isSaving; }

    // --- Text view ---
    bool textViewShouldChangeTextInRange(ui::TextView& textView, ui::TextRange range,
                                         const std::string& replacement) override;
    void textViewDidChange(ui::TextView& textView) override;
    bool textViewShouldEndEditing(ui::TextView& textView) override;

    // --- Table: one section of two rows while the switch is on ---
    int numberOfSectionsInTableView(ui::TableView& table) override;
    int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
        ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                           const ui::IndexPath& indexPath) override;
    bool tableViewShouldHighlightRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        return false;
    }

    // --- Screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // --- Outlets ---
    std::shared_ptr<ui::Label> labelTitle;
    std::shared_ptr<ui::Label> labelTitleStatus;
    std::shared_ptr<ui::Label> labelTitleDuration;
    std::shared_ptr<ui::Label> labelDuration;
    std::shared_ptr<ui::Label> labelTitleStatusMessage;
    std::shared_ptr<ui::Label> labelAvailableTo;
    std::shared_ptr<ui::Label> labelInfoGPS;
    std::shared_ptr<ui::TextView> textViewStatusMessage;
    std::shared_ptr<ui::BarButtonItem> barButtonCancel;
    std::shared_ptr<ui::BarButtonItem> barButtonDone;
    std::shared_ptr<ui::Stepper> stepperDuration;
    std::shared_ptr<ui::Switch> switchIsActive;
    std::shared_ptr<ui::TableViewCell> cellDuration;
    std::shared_ptr<ui::TableViewCell> cellStatusMessage;
    std::shared_ptr<ui::Label> labelNumCharactersLeft;

  private:
    // Builds the two rows and the table's header and footer ("the view file").
    void loadOffscreenViews();
    void showAvailableTo(base::WallTime time);
    int stepperHours() const;
    std::size_t messageLength() const;

    std::unique_ptr<base::StyleDateFormatter> _dateFormatter;
    bool _isSaving = false;
    std::weak_ptr<SetDriverStatusViewControllerDelegate> delegate_;
};

}  // namespace ridenear::app
