/*
 * Builds the profile screen's views in code and lays out their frames by hand from a few fixed
 * sizes. The detail row holds an icon and a label. The header comes in two forms: the driver form
 * shows a full-width vehicle picture with a small round profile picture over its bottom edge and a
 * pay button, and the passenger form shows one large round picture centred. The description cell
 * places its labels from the constraint values set on it. `PersonOffscreenViews::load` gathers the
 * description cell, the blank footer and the private-message button, all sized to a given width.
 */
#include "app/screens/profiles/PersonViews.h"

#include <algorithm>

#include "app/helpers/StyleHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/screens/base/Views.h"
#include "ui/Text.h"

namespace ridenear::app {

namespace {

// Margin used on both the left and right edges of every layout in this file.
constexpr double kSide = 15;
constexpr double kSmallPicture = 84;
constexpr double kLargeRoundPicture = 120;
constexpr double kVehicleHeight = 170;
constexpr double kCounterWidth = 52;

// Makes a transparent button that is laid over a picture or counter so taps on that area register;
// layout gives it the same frame as the view it covers.
std::shared_ptr<ui::Button> makeClearButton() {
    auto button = std::make_shared<ui::Button>();
    button->setBackgroundColor(ui::Color::clear());
    button->setOpaque(false);
    return button;
}

// Makes a progress bar that starts hidden and is tinted with the app colour.
std::shared_ptr<ui::ProgressView> makeProgress() {
    auto progress = std::make_shared<ui::ProgressView>();
    progress->setProgressTintColor(StyleHelper::colorVomo());
    progress->setHidden(true);
    return progress;
}

}  // namespace

// --- Detail row ----------------------------------------------------------------------------------

PersonDetailCellTableViewCell::PersonDetailCellTableViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    // The icon is centred, not scaled, inside its 28-point column.
    imageViewLeft = std::make_shared<ui::ImageView>();
    imageViewLeft->setContentMode(ui::ContentMode::Center);
    labelRight = makeLabel(StyleHelper::fontTableCellLabel(), StyleHelper::colorDark());
    contentView().addSubview(imageViewLeft);
    contentView().addSubview(labelRight);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void PersonDetailCellTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView().bounds();
    imageViewLeft->setFrame({kSide, 0, 28, b.height()});
    // The label starts 40 points after the margin (x = 55) and keeps a margin on the right, with
    // its width clamped at zero. For a 320-wide content view the label is 320 - 15 - 40 - 15 = 250
    // wide.
    labelRight->setFrame({kSide + 40, 0, std::max(0.0, b.width() - kSide - 40 - kSide), b.height()});
}

// --- Header --------------------------------------------------------------------------------------

std::shared_ptr<PersonHeaderView> PersonHeaderView::make(double width, bool driver) {
    // All subviews are created here, and `layoutSubviews` uses them without null checks, so a
    // header is to be built through `make` with the same `driver` flag that the constructor stores
    // in `driver_`.
    auto header = std::make_shared<PersonHeaderView>(width, driver);
    auto& h = *header;
    h.imageViewLarge = std::make_shared<ui::ImageView>();
    h.imageViewLarge->setContentMode(ui::ContentMode::ScaleAspectFill);
    h.imageViewLarge->setClipsToBounds(true);
    h.imageViewLarge->setBackgroundColor(StyleHelper::colorDimmedGray());
    h.addSubview(h.imageViewLarge);
    h.buttonLarge = makeClearButton();
    h.addSubview(h.buttonLarge);
    h.progressLarge = makeProgress();
    h.addSubview(h.progressLarge);
    // Only the driver form gets the small picture, its button and its progress bar; the driver
    // branch of `layoutSubviews` is the only one that touches them.
    if (driver) {
        h.imageViewSmall = std::make_shared<ui::ImageView>();
        h.imageViewSmall->setContentMode(ui::ContentMode::ScaleAspectFill);
        h.imageViewSmall->setBackgroundColor(StyleHelper::colorGray());
        h.imageViewSmall->layer().setBorderWidth(3);
        h.imageViewSmall->layer().setBorderColor(ui::Color::whiteColor());
        h.addSubview(h.imageViewSmall);
        h.buttonSmall = makeClearButton();
        h.addSubview(h.buttonSmall);
        h.progressSmall = makeProgress();
        h.addSubview(h.progressSmall);
    } else {
        // The passenger form has no small picture, so the white border goes on the large picture
        // instead.
        h.imageViewLarge->layer().setBorderWidth(3);
        h.imageViewLarge->layer().setBorderColor(ui::Color::whiteColor());
    }
    // The name is left-aligned beside the small picture for drivers and centred under the round
    // picture for passengers.
    h.labelName = makeLabel(StyleHelper::fontDuur().withSize(16), StyleHelper::colorBlack(),
                            driver ? ui::TextAlignment::Left : ui::TextAlignment::Center);
    h.addSubview(h.labelName);

    // The favourite count and the mutual-friends count share this font.
    const ui::Font counter = StyleHelper::fontBarButtonBold().withSize(14);
    h.imageViewFavourited = std::make_shared<ui::ImageView>();
    h.imageViewFavourited->setContentMode(ui::ContentMode::ScaleAspectFit);
    // Its picture shows on the favourite button laid over it.
    h.imageViewFavourited->setHidden(true);
    h.addSubview(h.imageViewFavourited);
    h.labelNumFavourited = makeLabel(counter, StyleHelper::colorDark(), ui::TextAlignment::Center);
    h.addSubview(h.labelNumFavourited);
    h.buttonFavourite = makeClearButton();
    h.addSubview(h.buttonFavourite);

    // The mutual-friends icon, count and caption live inside this transparent box, so their frames
    // are relative to the box.
    h.viewMutualFriendsBox = std::make_shared<ui::View>();
    h.viewMutualFriendsBox->setBackgroundColor(ui::Color::clear());
    h.viewMutualFriendsBox->setOpaque(false);
    h.imageViewMutualFriends = std::make_shared<ui::ImageView>();
    h.imageViewMutualFriends->setImage(ui::Image::named("Info_MutualFriends.png"));
    h.imageViewMutualFriends->setContentMode(ui::ContentMode::ScaleAspectFit);
    h.viewMutualFriendsBox->addSubview(h.imageViewMutualFriends);
    h.labelNumMutualFriends = makeLabel(counter, StyleHelper::colorDark(), ui::TextAlignment::Center);
    h.viewMutualFriendsBox->addSubview(h.labelNumMutualFriends);
    h.labelMutualFriends = makeLabel(StyleHelper::fontBarButton().withSize(11), ui::Color::white(0.45),
                                     ui::TextAlignment::Center);
    h.viewMutualFriendsBox->addSubview(h.labelMutualFriends);
    h.addSubview(h.viewMutualFriendsBox);

    // The pay button exists only in the driver form, where layout places it at the same top as the
    // mutual-friends box.
    if (driver) {
        h.buttonPay = std::make_shared<ui::Button>();
        h.buttonPay->setBackgroundColor(StyleHelper::colorVomo());
        h.buttonPay->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
        h.buttonPay->titleLabel().setFont(StyleHelper::fontBarButtonBold().withSize(13));
        ViewHelper::setRoundCorners(*h.buttonPay);
        h.addSubview(h.buttonPay);
    }
    h.buttonGiveRating = std::make_shared<ui::Button>();
    h.buttonGiveRating->setBackgroundColor(ui::Color::clear());
    h.buttonGiveRating->setOpaque(false);
    h.buttonGiveRating->setTitleColor(StyleHelper::colorVomo(), ui::ControlState::Normal);
    h.buttonGiveRating->titleLabel().setFont(StyleHelper::fontBarButton().withSize(12));
    h.addSubview(h.buttonGiveRating);
    // Frames are only computed in `layoutSubviews`, so this schedules that first layout pass.
    h.setNeedsLayout();
    return header;
}

PersonHeaderView::PersonHeaderView(double width, bool driver)
    : ui::View({0, 0, width, driver ? kDriverHeight : kPassengerHeight}), driver_(driver) {
    setBackgroundColor(ui::Color::whiteColor());
}

void PersonHeaderView::layoutSubviews() {
    const double width = bounds().width();
    const double counterRight = width - kSide;
    // Driver form: the vehicle picture is full width and 170 tall. The small picture's top is 170
    // - 84 / 2 = 128, so half of it overlaps the vehicle picture, and a corner radius of 42 makes
    // it a circle.
    if (driver_) {
        imageViewLarge->setFrame({0, 0, width, kVehicleHeight});
        progressLarge->setFrame({kSide, kVehicleHeight - 14, width - 2 * kSide, 4});
        const double smallTop = kVehicleHeight - kSmallPicture / 2;
        imageViewSmall->setFrame({kSide, smallTop, kSmallPicture, kSmallPicture});
        imageViewSmall->layer().setCornerRadius(kSmallPicture / 2);
        imageViewSmall->setClipsToBounds(true);
        buttonSmall->setFrame(imageViewSmall->frame());
        // The small progress bar is inset 8 points on each side and placed 12 points above the
        // picture's bottom edge: x = 23, y = 128 + 84 - 12 = 200, width 68.
        progressSmall->setFrame({kSide + 8, smallTop + kSmallPicture - 12, kSmallPicture - 16, 4});
        // Text starts 10 points right of the small picture, at x = 15 + 84 + 10 = 109; at width
        // 320 the name is 320 - 15 - 52 - 109 = 144 wide, leaving room for the counter column.
        const double nameLeft = kSide + kSmallPicture + 10;
        labelName->setFrame({nameLeft, kVehicleHeight + 6, counterRight - kCounterWidth - nameLeft, 26});
        imageViewFavourited->setFrame({counterRight - kCounterWidth, kVehicleHeight + 6, kCounterWidth, 34});
        labelNumFavourited->setFrame({counterRight - kCounterWidth, kVehicleHeight + 44, kCounterWidth, 18});
        buttonGiveRating->setFrame({nameLeft, kVehicleHeight + 32, 120, 20});
        // boxTop is 232; the pay button (32 tall) and the mutual-friends box (42 tall) both start
        // there and share the same width.
        const double boxTop = kVehicleHeight + 62;
        buttonPay->setFrame({nameLeft, boxTop, width - nameLeft - kSide, 32});
        viewMutualFriendsBox->setFrame({nameLeft, boxTop, width - nameLeft - kSide, 42});
    } else {
        // Passenger form: the 120-point picture is centred, so at width 320 x = 100; the name sits
        // 10 points below it, at y = 146, between the two 52-point counter columns.
        const double side = kLargeRoundPicture;
        imageViewLarge->setFrame({(width - side) / 2, 16, side, side});
        imageViewLarge->layer().setCornerRadius(side / 2);
        imageViewLarge->setClipsToBounds(true);
        progressLarge->setFrame({(width - side) / 2 + 10, 16 + side - 14, side - 20, 4});
        labelName->setFrame({kSide + kCounterWidth, 16 + side + 10, width - 2 * (kSide + kCounterWidth), 30});
        imageViewFavourited->setFrame({counterRight - kCounterWidth, 24, kCounterWidth, 34});
        labelNumFavourited->setFrame({counterRight - kCounterWidth, 58, kCounterWidth, 18});
        viewMutualFriendsBox->setFrame({kSide, 24, kCounterWidth, 44});
        // The rating button is centred 42 points below the picture, at y = 16 + 120 + 42 = 178.
        buttonGiveRating->setFrame({(width - 120) / 2, 16 + side + 42, 120, 18});
    }
    // Runs after either branch, so the tap button always matches the large picture's final frame.
    buttonLarge->setFrame(imageViewLarge->frame());
    // The favourite button spans from the top of the heart image to the bottom of the count label:
    // in the driver form from 176 to 232 (56 tall), in the passenger form from 24 to 76 (52 tall).
    buttonFavourite->setFrame({counterRight - kCounterWidth, imageViewFavourited->frame().minY(),
                               kCounterWidth,
                               labelNumFavourited->frame().maxY() - imageViewFavourited->frame().minY()});
    // Read after the box's frame was set above, so it reflects this pass's size: in the driver
    // form width - 124, and in the passenger form 52.
    const ui::Rect box = viewMutualFriendsBox->bounds();
    if (driver_) {
        // In the driver form the icon and count sit side by side with a left-aligned caption under
        // them.
        imageViewMutualFriends->setFrame({0, 2, 24, 20});
        labelNumMutualFriends->setFrame({26, 2, 40, 20});
        labelMutualFriends->setFrame({0, 24, box.width(), 16});
        labelMutualFriends->setTextAlignment(ui::TextAlignment::Left);
    } else {
        // In the passenger form the items are stacked, and the caption is widened by 10 points on
        // each side (72 in all) beyond the 52-point box.
        imageViewMutualFriends->setFrame({0, 0, box.width(), 24});
        labelNumMutualFriends->setFrame({0, 24, box.width(), 18});
        labelMutualFriends->setFrame({-10, 42, box.width() + 20, 16});
    }
}

// --- Description row -----------------------------------------------------------------------------

PersonDescriptionCell::PersonDescriptionCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, "Description") {
    labelUsername = makeLabel(StyleHelper::fontBarButton().withSize(13), ui::Color::white(0.45),
                              ui::TextAlignment::Center);
    labelDescription =
        makeLabel(StyleHelper::fontTableCellLabel(), StyleHelper::colorDark(), ui::TextAlignment::Center);
    labelDescription->setNumberOfLines(0);
    contentView().addSubview(labelUsername);
    contentView().addSubview(labelDescription);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Starts 320 wide and `kHeight` tall until the table or `load` gives it another frame.
    setFrame({0, 0, 320, kHeight});
}

void PersonDescriptionCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView().bounds();
    const double top = 10;
    // The username line collapses to zero height whenever `constraintsUsername` is not positive.
    labelUsername->setFrame({kSide, top, b.width() - 2 * kSide, constraintsUsername > 0 ? 18.0 : 0.0});
    // The description moves down by the username and description constraint values and up by
    // `kDescriptionSpace`, starting from a top of 10; with `constraintsUsername` at 0, textTop is
    // 10 + `constraintsDescription` - `kDescriptionSpace`.
    const double textTop = top + constraintsUsername + constraintsDescription - kDescriptionSpace;
    labelDescription->setFrame(
        {2 * kSide, textTop, b.width() - 4 * kSide, std::max(0.0, b.height() - textTop - 12)});
}

// --- Offscreen views -----------------------------------------------------------------------------

PersonOffscreenViews PersonOffscreenViews::load(double width) {
    PersonOffscreenViews views;
    views.cellDescription = std::make_shared<PersonDescriptionCell>();
    // Sized to the caller's width rather than the cell's default of 320.
    views.cellDescription->setFrame({0, 0, width, PersonDescriptionCell::kHeight});
    // The label gets the same 30-point side insets that `layoutSubviews` uses and a fixed
    // `kLabelHeight`, so its frame at this width is set before any layout pass runs.
    views.cellDescription->labelDescription->setFrame(
        {2 * kSide, 0, width - 4 * kSide, PersonDescriptionCell::kLabelHeight});
    // An 80-point transparent footer, sized to the given width.
    views.viewBlankTableFooter = std::make_shared<ui::View>(ui::Rect{0, 0, width, 80});
    views.viewBlankTableFooter->setBackgroundColor(ui::Color::clear());
    views.viewBlankTableFooter->setOpaque(false);
    views.buttonPrivateMessage = std::make_shared<ui::Button>();
    views.buttonPrivateMessage->setBackgroundColor(StyleHelper::colorVomo());
    views.buttonPrivateMessage->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    views.buttonPrivateMessage->titleLabel().setFont(StyleHelper::fontBarButtonBold().withSize(15));
    // The icon is rendered as a template, so the white tint set next colours it to match the
    // title.
    views.buttonPrivateMessage->setImage(
        ui::Image::named("BarIcon_Chat.png").withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate),
        ui::ControlState::Normal);
    views.buttonPrivateMessage->setTintColor(ui::Color::whiteColor());
    return views;
}

}  // namespace ridenear::app
