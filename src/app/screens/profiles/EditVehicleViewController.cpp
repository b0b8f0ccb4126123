/*
 * Runs the vehicle editor: a grouped table with a photo header, make and model fields, a seat
 * stepper and a description text view. The cells are built once in viewDidLoad and reused by
 * tableViewCellForRowAtIndexPath, which refills them from _vehicle. Every edit writes straight
 * into the shared Vehicle object, and make, model, seat and photo changes also set
 * _hasChangedVehicleData. When the screen disappears, it fills in a default make. It then reports
 * to the weak delegate the vehicle if it changed and the picked photo if there is one.
 */
#include "app/screens/profiles/EditVehicleViewController.h"

#include <algorithm>

#include "app/helpers/ButtonTitles.h"
#include "app/helpers/ImageService.h"
#include "app/helpers/ResizeCategory.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "base/Localization.h"
#include "platform/Services.h"
#include "ui/Alerts.h"

namespace ridenear::app {

namespace {
// The image spans y 12 to 160 (200 − 52 = 148 high) and the button spans y 164 to 192.
constexpr double kHeaderHeight = 200;
}  // namespace

EditVehicleViewController::EditVehicleViewController()
    : BaseTableViewController(ui::TableViewStyle::Grouped) {}
EditVehicleViewController::~EditVehicleViewController() = default;

// Keeps the caller's shared Vehicle rather than a copy, so every edit here changes the caller's
// object at once. A null vehicle is replaced with a new one in viewWillAppear.
void EditVehicleViewController::setVehicle(std::shared_ptr<Vehicle> vehicle, std::optional<ui::Image> photo) {
    _vehicle = std::move(vehicle);
    _image = std::move(photo);
}

// A new vehicle starts with 4 seats. viewWillAppear calls this first, which is why the code after
// it there can use _vehicle unchecked.
void EditVehicleViewController::createVehicleIfNil() {
    if (!_vehicle) {
        _vehicle = std::make_shared<Vehicle>();
        _vehicle->setNumSeats(4);
    }
}

// A missing or empty make becomes kDefaultMake, and only when a vehicle exists. This doesn't set
// _hasChangedVehicleData, so the filled make reaches the delegate only through the shared object
// or together with another change.
void EditVehicleViewController::fillMandatoryFieldsWithDefaultValues() {
    if (_vehicle && (!_vehicle->make() || _vehicle->make()->empty())) {
        _vehicle->setMake(std::string(kDefaultMake));
    }
}

// The placeholder shows unless there is a non-empty description. Before viewDidLoad builds the
// cell, this does nothing.
void EditVehicleViewController::refreshDescriptionPlaceholder() {
    if (_descriptionCell) {
        _descriptionCell->placeholder->setHidden(_vehicle && _vehicle->description() &&
                                                 !_vehicle->description()->empty());
    }
}

void EditVehicleViewController::updateNumSeatsStepperValueInCell(StepperCell& cell) {
    cell.stepper->setMinimumValue(kMinSeats);
    cell.stepper->setMaximumValue(kMaxSeats);
    cell.stepper->setStepValue(1);
    // A missing vehicle or a seat count of 0 or less shows 1. For example, numSeats 0 gives
    // stepper value 1 and label "1", without writing 1 back into the vehicle.
    const int seats = _vehicle && _vehicle->numSeats() > 0 ? _vehicle->numSeats() : 1;
    cell.stepper->setValue(seats);
    cell.labelValue->setText(std::to_string(seats));
}

void EditVehicleViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    const auto self = sharedAs<EditVehicleViewController>();
    auto table = tableView();
    const double width = table->bounds().width();
    // The table starts below the status and navigation bars.
    const double top = 20 + ui::NavigationBar::kHeight;
    table->setContentInset({top, 0, 0, 0});
    table->setContentOffset({0, -top});
    // self becomes the picker's delegate, so a chosen image comes back through didSelectImage.
    _imagePicker = ImagePickerHelper::create(self);

    auto header = std::make_shared<ui::View>(ui::Rect{0, 0, width, kHeaderHeight});
    header->setBackgroundColor(ui::Color::clear());
    header->setOpaque(false);
    // For a 320-wide table the image is 290 wide, starting at x 15, and 148 high.
    imageViewVehicle = std::make_shared<ui::ImageView>(ui::Rect{15, 12, width - 30, kHeaderHeight - 52});
    imageViewVehicle->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageViewVehicle->setClipsToBounds(true);
    imageViewVehicle->setBackgroundColor(StyleHelper::colorDimmedGray());
    header->addSubview(imageViewVehicle);
    // Centred horizontally: (320 − 200) / 2 = 60.
    buttonEditPhoto = std::make_shared<ui::Button>(ui::Rect{(width - 200) / 2, kHeaderHeight - 36, 200, 28});
    buttonEditPhoto->setBackgroundColor(ui::Color::clear());
    buttonEditPhoto->setOpaque(false);
    buttonEditPhoto->setTitleColor(StyleHelper::colorVomo(), ui::ControlState::Normal);
    buttonEditPhoto->titleLabel().setFont(StyleHelper::fontBarButton().withSize(14));
    setTitlesForAllStates(*buttonEditPhoto, base::localized("edit_vehicle_button_edit_photo"));
    buttonEditPhoto->addTarget(self, &EditVehicleViewController::selectVehiclePhoto,
                               ui::ControlEvent::TouchUpInside);
    header->addSubview(buttonEditPhoto);
    table->setTableHeaderView(header);

    // Tags 0 and 1 are how textFieldDidChange tells make from model.
    _makeCell = textCell(0);
    _modelCell = textCell(1);
    _seatsCell = std::make_shared<StepperCell>();
    _seatsCell->stepper->addTarget(self, &EditVehicleViewController::stepperNumSeatsChanged,
                                   ui::ControlEvent::ValueChanged);
    _descriptionCell = std::make_shared<TextViewCell>();
    _descriptionCell->textView->setDelegate(self);
    // This is 110, the height TextViewCell's constructor gives its frame, and the description row
    // uses it.
    _rowHeightDescription = static_cast<float>(_descriptionCell->frame().height());
    setTitle(base::localized("edit_vehicle_title"));
    setScreenName(kScreenName);
}

// Each call makes a fresh cell that viewDidLoad keeps in a field; tableViewCellForRowAtIndexPath
// returns those kept cells instead of dequeuing.
std::shared_ptr<TextFieldCell> EditVehicleViewController::textCell(int row) {
    auto cell = std::make_shared<TextFieldCell>("Text");
    StyleHelper::styleTextFieldCellFonts(*cell, *cell->textField);
    cell->textField->traits().autocapitalization = ui::TextAutocapitalizationType::Words;
    cell->textField->setTag(row);
    cell->textField->setDelegate(sharedAs<EditVehicleViewController>());
    cell->textField->addTarget(sharedAs<EditVehicleViewController>(),
                               &EditVehicleViewController::textFieldDidChange,
                               ui::ControlEvent::EditingChanged);
    return cell;
}

void EditVehicleViewController::viewWillAppear(bool animated) {
    BaseTableViewController::viewWillAppear(animated);
    createVehicleIfNil();
    if (_image) {
        // A picked photo wins over the stored picture URL, and it is resized to the image view's
        // bounds each time the screen appears.
        imageViewVehicle->setImage(resizedImageToFitInSize(*_image, imageViewVehicle->bounds().size, true));
    } else if (_vehicle->vehiclePictureUrl()) {
        ImageService::loadResizedImage(_vehicle->vehiclePictureUrl(), imageViewVehicle);
    }
    // Reloading refills every cell from _vehicle, which setVehicle may have replaced or the code
    // above may have just created.
    tableView()->reloadData();
    refreshDescriptionPlaceholder();
}

void EditVehicleViewController::viewWillDisappear(bool animated) {
    BaseTableViewController::viewWillDisappear(animated);
    // Defaults are filled in before reporting, so the delegate sees a non-empty make. Nothing is
    // reported once the delegate is gone. The photo is reported whenever _image is set, including
    // one that arrived unchanged through setVehicle.
    fillMandatoryFieldsWithDefaultValues();
    if (auto delegate = delegate_.lock()) {
        if (_hasChangedVehicleData) {
            delegate->didChangeVehicle(_vehicle);
        }
        if (_image) {
            delegate->didChangeVehiclePhoto(*_image);
        }
    }
}

std::shared_ptr<ui::TextField> EditVehicleViewController::textFieldMake() {
    return _makeCell ? _makeCell->textField : nullptr;
}

std::shared_ptr<ui::TextField> EditVehicleViewController::textFieldModel() {
    return _modelCell ? _modelCell->textField : nullptr;
}

std::shared_ptr<StepperCell> EditVehicleViewController::seatsCell() {
    return _seatsCell;
}

std::shared_ptr<ui::TableViewCell> EditVehicleViewController::tableViewCellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    // Section 1 is the description. In section 0, row 0 is the make, row 2 the seats and any other
    // row the model cell.
    if (indexPath.section == 1) {
        StyleHelper::styleTableViewCellFonts(*_descriptionCell);
        // The text isn't reset while the user is typing, so a reload never overwrites an edit in
        // progress; the make and model fields below follow the same rule.
        if (!_descriptionCell->textView->isFirstResponder()) {
            _descriptionCell->textView->setText(_vehicle ? _vehicle->description().value_or("") : "");
        }
        _descriptionCell->placeholder->setText(base::localized("edit_vehicle_cell_description_placeholder"));
        refreshDescriptionPlaceholder();
        return _descriptionCell;
    }
    if (indexPath.row == 2) {
        updateNumSeatsStepperValueInCell(*_seatsCell);
        _seatsCell->textLabel().setText(base::localized("edit_vehicle_cell_num_passenger_seats"));
        StyleHelper::styleTableViewCellFonts(*_seatsCell);
        return _seatsCell;
    }
    auto cell = indexPath.row == 0 ? _makeCell : _modelCell;
    cell->textLabel().setText(
        base::localized(indexPath.row == 0 ? "edit_vehicle_cell_make" : "edit_vehicle_cell_model"));
    if (!cell->textField->isFirstResponder() && _vehicle) {
        cell->textField->setText((indexPath.row == 0 ? _vehicle->make() : _vehicle->model()).value_or(""));
    }
    return cell;
}

std::optional<double> EditVehicleViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    // The description row uses the height taken in viewDidLoad; every other row uses the table's
    // default row height.
    return indexPath.section == 1 ? static_cast<double>(_rowHeightDescription) : table.rowHeight();
}

void EditVehicleViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                 const ui::IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    // Tapping the make or model row focuses its field; the seats row is only deselected.
    if (indexPath.section == 0 && indexPath.row < 2) {
        (indexPath.row == 0 ? _makeCell : _modelCell)->textField->becomeFirstResponder();
    }
}

void EditVehicleViewController::textFieldDidChange(ui::Object* sender) {
    auto* field = dynamic_cast<ui::TextField*>(sender);
    if (field == nullptr || !_vehicle) {
        return;
    }
    // Any text change marks the vehicle as changed, even one from a field whose tag is neither 0
    // nor 1.
    _hasChangedVehicleData = true;
    if (field->tag() == 0) {
        _vehicle->setMake(field->text());
    } else if (field->tag() == 1) {
        _vehicle->setModel(field->text());
    }
}

bool EditVehicleViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void EditVehicleViewController::stepperNumSeatsChanged(ui::Object* sender) {
    auto* stepper = dynamic_cast<ui::Stepper*>(sender);
    if (stepper == nullptr || !_vehicle) {
        return;
    }
    _hasChangedVehicleData = true;
    // The stepper's double value is cut to an integer, and updateNumSeatsStepperValueInCell then
    // redraws the label from the vehicle.
    _vehicle->setNumSeats(static_cast<std::int32_t>(stepper->value()));
    updateNumSeatsStepperValueInCell(*_seatsCell);
}

void EditVehicleViewController::textViewDidChange(ui::TextView& view) {
    if (_vehicle) {
        // Description edits go into the shared vehicle but, unlike the other handlers, don't set
        // _hasChangedVehicleData.
        _vehicle->setDescription(view.text());
    }
    refreshDescriptionPlaceholder();
}

void EditVehicleViewController::textViewDidEndEditing(ui::TextView& view) {
    if (_vehicle) {
        _vehicle->setDescription(view.text());
    }
}

bool EditVehicleViewController::textViewShouldChangeTextInRange(ui::TextView& view, ui::TextRange,
                                                                const std::string& text) {
    // Only a lone newline, as the return key sends, closes the keyboard and is refused. Pasted
    // text that contains newlines is compared as a whole and goes through.
    if (text == "\n") {
        view.resignFirstResponder();
        return false;
    }
    return true;
}

void EditVehicleViewController::selectVehiclePhoto(ui::Object*) {
    TrackerHelper::trackEvent(TrackerEventCategory::BuildProfile, "Change vehicle photo",
                              std::string("Edit vehicle"));
    _imagePicker->selectImage();
}

void EditVehicleViewController::didSelectImage(const ui::Image& image) {
    std::weak_ptr<EditVehicleViewController> weak = sharedAs<EditVehicleViewController>();
    // The box size is read here, on the main thread, before the work moves off it.
    const ui::Size box = imageViewVehicle->bounds().size;
    // Resizing runs on the image codec's background worker, and the result is posted back to the
    // main loop. The weak pointer drops the result if the screen is gone by then.
    platform::services().imageCodec->runInBackground([weak, image, box] {
        ui::Image scaled = resizedImageToFitInSize(image, box, true);
        platform::mainLoop().post([weak, image, scaled = std::move(scaled)] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // An image that couldn't be scaled brings up an alert and is not kept.
            if (!scaled) {
                ui::AlertView::make(base::localized("edit_profile_alert_picture_unreadable_title"),
                                    std::nullopt, {}, base::localized("generic_alert_button_close"))
                    ->show();
                return;
            }
            self->imageViewVehicle->setImage(scaled);
            self->_hasChangedVehicleData = true;
            // The original image is stored, not the scaled one, so viewWillAppear resizes from it
            // again and the delegate receives the original.
            self->_image = image;
        });
    });
}

}  // namespace ridenear::app
