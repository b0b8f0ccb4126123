/*
 * Declares a table screen with two sections that edits a shared Vehicle: the first section has
 * three rows (make, model and a seat stepper) and the second has one description row. It also
 * holds an optional photo chosen through an image picker helper. The controller is its own text
 * field, text view and picker delegate, so every edit comes back through its own methods. Callers
 * read the edited vehicle, the changed flag and the image through the accessors below. The
 * delegate is held weakly, so the caller must keep it alive elsewhere.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/helpers/ImagePickerHelper.h"
#include "app/models/Vehicle.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/profiles/EditProfileViews.h"
#include "app/screens/profiles/EditVehicleLinked.h"
#include "ui/Controls.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// Edits a driver's vehicle in place: make, model, passenger seats,
// description and photo. When it goes away it tells its delegate what
// changed; the profile editor saves it.
class EditVehicleViewController : public BaseTableViewController,
                                  public EditVehicleViewControllerInputs,
                                  public ImagePickerHelperDelegate,
                                  public ui::TextFieldDelegate,
                                  public ui::TextViewDelegate {
  public:
    static constexpr const char* kScreenName = "Edit vehicle";
    // Lower bound of the seat count. Together with kMaxSeats it gives the allowed range of 1 to
    // 99.
    static constexpr int kMinSeats = 1;
    // The service keeps at most 99 seats.
    static constexpr int kMaxSeats = 99;
    // What an empty make is stored as when the editor goes away.
    static constexpr const char* kDefaultMake = "Dizizadadovu";

    EditVehicleViewController();
    ~EditVehicleViewController() override;

    // EditVehicleViewControllerInputs.
    void setDelegate(std::weak_ptr<EditVehicleViewControllerDelegate> delegate) override {
        // Only a weak reference is kept, so this screen never keeps its delegate alive.
        delegate_ = std::move(delegate);
    }
    // Ownership of the vehicle is shared with the caller, so changes made through _vehicle are
    // visible to anyone else holding the same object.
    void setVehicle(std::shared_ptr<Vehicle> vehicle, std::optional<ui::Image> photo) override;

    const std::shared_ptr<Vehicle>& vehicle() const { return _vehicle; }
    // Lets the caller decide whether anything needs saving once the screen is gone.
    bool hasChangedVehicleData() const { return _hasChangedVehicleData; }
    const std::optional<ui::Image>& image() const { return _image; }

    // The controls of the rows (for tests).
    std::shared_ptr<ui::TextField> textFieldMake();
    std::shared_ptr<ui::TextField> textFieldModel();
    std::shared_ptr<StepperCell> seatsCell();
    // Returns the stored description cell itself, so a test gets the same instance that the
    // controller holds.
    std::shared_ptr<TextViewCell> descriptionCell() const { return _descriptionCell; }

    // Actions.
    void selectVehiclePhoto(ui::Object* sender);
    void stepperNumSeatsChanged(ui::Object* sender);
    void textFieldDidChange(ui::Object* sender);
    void createVehicleIfNil();
    void fillMandatoryFieldsWithDefaultValues();
    void refreshDescriptionPlaceholder();
    void updateNumSeatsStepperValueInCell(StepperCell& cell);
    void didSelectImage(const ui::Image& image) override;

    // Screen.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Table.
    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    // Section 0 has three rows (make, model, seats) and section 1 has one row (description). The
    // cell and height methods must agree with these counts.
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 3 : 1; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
        ui::TableView&, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                           const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;

    // Text inputs.
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textViewDidChange(ui::TextView& view) override;
    void textViewDidEndEditing(ui::TextView& view) override;
    bool textViewShouldChangeTextInRange(ui::TextView& view, ui::TextRange range,
                                         const std::string& text) override;

    std::shared_ptr<ui::ImageView> imageViewVehicle;
    std::shared_ptr<ui::Button> buttonEditPhoto;

  private:
    // Private lookup for the text-field cell of a row in the first section.
    std::shared_ptr<TextFieldCell> textCell(int row);

    std::shared_ptr<Vehicle> _vehicle;
    std::shared_ptr<ImagePickerHelper> _imagePicker;
    std::optional<ui::Image> _image;
    bool _hasChangedVehicleData = false;
    float _rowHeightDescription = 0;
    std::weak_ptr<EditVehicleViewControllerDelegate> delegate_;
    // The row cells are held strongly in these members, and the public accessors for tests hand
    // out these cells or their controls.
    std::shared_ptr<TextFieldCell> _makeCell;
    std::shared_ptr<TextFieldCell> _modelCell;
    std::shared_ptr<StepperCell> _seatsCell;
    std::shared_ptr<TextViewCell> _descriptionCell;
};

}  // namespace ridenear::app
