/*
 * Builds the views of the nearby list: person and shoutout rows that share one layout, advert
 * rows, the header, the message footers, and the set of views the list loads offscreen. Each row
 * constructor creates its subviews with shared helpers and adds them to its content view; each
 * layoutSubviews then places them by fixed constants through layoutRow, so both kinds of text row
 * line up alike. The header builds its subviews in the constructor, but only make adds them to it.
 * It lays them out by hand on every layout pass, reading the constants of its constraint objects
 * as plain numbers.
 */
#include "app/screens/nearby/NearbyViews.h"

#include <algorithm>
#include <cmath>

#include "app/helpers/StyleHelper.h"
#include "app/screens/base/Views.h"
#include "ui/Text.h"

namespace ridenear::app {

namespace {

// The card of a row is inset by this much on the left, top and right (the
// padding the list gives every cell); inside it the content keeps a margin.
constexpr double kCardInset = 7;
// The margin between the card's edge and the content, and between the picture and the text column.
constexpr double kMargin = 10;
constexpr double kPictureSize = 48;
// The line of the name and the distance or time.
constexpr double kTitleTop = kCardInset + kMargin;
// kTitleTop works out to 7 + 10 = 17, so the text below it starts at 17 + 20 + 2 = 39.
constexpr double kTitleHeight = 20;
// The text starts below the title line; the counters line ends the card.
constexpr double kTextTop = kTitleTop + kTitleHeight + 2;
// The counters line is 18 tall and sits 10 above the bottom, so it begins 28 above the cell's
// bottom edge.
constexpr double kCountersHeight = 18;
constexpr double kCountersBottom = 10;
// The trailing text of the title line (distance or time).
constexpr double kTrailingWidth = 104;

// A translucent white used for every secondary label (distance, time, counters) and for the footer
// messages.
ui::Color secondaryTextColor() {
    return ui::Color::white(0.45);
}

// Defaults to no image and aspect-fit; profile pictures and adverts pass ScaleAspectFill instead.
std::shared_ptr<ui::ImageView> makeImageView(const ui::Image& image = {},
                                             ui::ContentMode mode = ui::ContentMode::ScaleAspectFit) {
    auto view = std::make_shared<ui::ImageView>();
    view->setImage(image);
    view->setContentMode(mode);
    return view;
}

// The text of a row: not editable, links and phone numbers can be tapped.
std::shared_ptr<ui::TextView> makeRowTextView() {
    auto view = std::make_shared<ui::TextView>();
    view->setEditable(false);
    // Selectable stays on while editing is off, so detected links and numbers can still be tapped.
    view->setSelectable(true);
    view->setScrollEnabled(false);
    view->setDataDetectorTypes(ui::DataDetectorType::PhoneNumber | ui::DataDetectorType::Link);
    view->setFont(StyleHelper::fontTableCellLabel());
    view->setTextColor(StyleHelper::colorDark());
    // Only top and bottom insets are set here; the horizontal alignment comes from the line
    // fragment padding that layoutRow compensates for.
    view->setTextContainerInset({2, 0, 2, 0});
    view->setBackgroundColor(ui::Color::clear());
    view->setOpaque(false);
    return view;
}

// A transparent button that layoutRow gives the picture's frame, so taps on the picture reach it.
std::shared_ptr<ui::Button> makeProfileButton() {
    auto button = std::make_shared<ui::Button>();
    button->setBackgroundColor(ui::Color::clear());
    button->setOpaque(false);
    return button;
}

// The parts every text row shares, laid out in the content view of a cell
// `size` large: the picture at the left, the title line, the text below it
// and the counters at the bottom.
struct RowParts {
    ui::ImageView& picture;
    ui::Button& pictureButton;
    ui::Label& name;
    ui::Label& trailing;
    ui::TextView& text;
    ui::ImageView& favouritedIcon;
    ui::Label& favourited;
    ui::ImageView& commentsIcon;
    ui::Label& comments;
};

// For a 320-wide, 120-tall cell: left = 17, textLeft = 17 + 48 + 10 = 75 and right = 320 - 7 - 10
// = 303. The trailing label spans 199 to 303, the name gets 303 - 104 - 6 - 75 = 118, countersTop
// = 120 - 28 = 92 and the text is 92 - 39 = 53 tall.
void layoutRow(const RowParts& parts, ui::Size size) {
    const double left = kCardInset + kMargin;
    const double textLeft = left + kPictureSize + kMargin;
    const double right = size.width - kCardInset - kMargin;
    parts.picture.setFrame({left, kTitleTop, kPictureSize, kPictureSize});
    parts.pictureButton.setFrame(parts.picture.frame());
    parts.trailing.setFrame({right - kTrailingWidth, kTitleTop, kTrailingWidth, kTitleHeight});
    // Clamping at zero keeps a very narrow cell from getting a negative name width; the 6
    // separates the name from the trailing label.
    parts.name.setFrame({textLeft, kTitleTop, std::max(0.0, right - kTrailingWidth - 6 - textLeft), kTitleHeight});
    // The text's own padding lines its first letter up with the name.
    const double pad = ui::TextView::kLineFragmentPadding;
    const double countersTop = size.height - kCountersBottom - kCountersHeight;
    // The frame starts pad to the left and is 2 * pad wider, so the visible glyphs span exactly
    // textLeft to right.
    parts.text.setFrame(
        {textLeft - pad, kTextTop, std::max(0.0, right - textLeft + 2 * pad), std::max(0.0, countersTop - kTextTop)});
    // The favourite icon and count sit at the text's left edge, 5 apart; the comment count takes
    // the last 40 points before right, its icon 18 further left.
    parts.favouritedIcon.setFrame({textLeft, countersTop + 3, 13, 12});
    parts.favourited.setFrame({textLeft + 18, countersTop, 48, kCountersHeight});
    parts.comments.setFrame({right - 40, countersTop, 40, kCountersHeight});
    parts.commentsIcon.setFrame({right - 40 - 18, countersTop + 2, 14, 14});
}

}  // namespace

// --- Rows ------------------------------------------------------------------------------

PersonCell::PersonCell() : ui::SwipeableTableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    // Distance, counters and hidden labels all share this 13-point variant of the bar button font.
    const ui::Font small = StyleHelper::fontBarButton().withSize(13);
    imageViewProfile = makeImageView({}, ui::ContentMode::ScaleAspectFill);
    imageViewProfile->setBackgroundColor(StyleHelper::colorGray());
    labelName = makeLabel(StyleHelper::fontBarButtonBold(), StyleHelper::colorBlack());
    labelDistance = makeLabel(small, secondaryTextColor(), ui::TextAlignment::Right);
    imageViewNumFavourited = makeImageView();
    labelNumFavourited = makeLabel(small, secondaryTextColor());
    imageViewGender = makeImageView();
    labelGender = makeLabel(small, secondaryTextColor());
    textViewStatusMessage = makeRowTextView();
    labelIsDriving = makeLabel(small, secondaryTextColor());
    labelNumComments = makeLabel(small, secondaryTextColor());
    imageViewNumComments_ = makeImageView(ui::Image::named("BarIcon_Chat.png"));
    imageViewNumComments_->setTintColor(secondaryTextColor());
    // The button is created last and added last, after the picture whose frame it copies.
    buttonProfile = makeProfileButton();
    // The layout has no place for these on the list; they stay empty.
    imageViewGender->setHidden(true);
    labelGender->setHidden(true);
    labelIsDriving->setHidden(true);
    // Hidden views are still added, so their properties can be set, but layoutRow never gives them
    // a frame.
    ui::View& content = contentView();
    for (const std::shared_ptr<ui::View>& view :
         std::initializer_list<std::shared_ptr<ui::View>>{imageViewProfile, labelName, labelDistance, textViewStatusMessage,
                                                          imageViewNumFavourited, labelNumFavourited, imageViewGender,
                                                          labelGender, labelIsDriving, imageViewNumComments_,
                                                          labelNumComments, buttonProfile}) {
        content.addSubview(view);
    }
}

// The base layout runs first so contentView's bounds are current; labelDistance fills the trailing
// slot of the title line.
void PersonCell::layoutSubviews() {
    ui::SwipeableTableViewCell::layoutSubviews();
    layoutRow({*imageViewProfile, *buttonProfile, *labelName, *labelDistance, *textViewStatusMessage,
               *imageViewNumFavourited, *labelNumFavourited, *imageViewNumComments_, *labelNumComments},
              contentView().bounds().size);
}

// Built like PersonCell, but labelTime fills the trailing slot, and the location name and shoutout
// label are hidden and not placed.
ShoutoutCell::ShoutoutCell() : ui::SwipeableTableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    const ui::Font small = StyleHelper::fontBarButton().withSize(13);
    imageViewProfile = makeImageView({}, ui::ContentMode::ScaleAspectFill);
    imageViewProfile->setBackgroundColor(StyleHelper::colorGray());
    labelName = makeLabel(StyleHelper::fontBarButtonBold(), StyleHelper::colorBlack());
    textViewDescription = makeRowTextView();
    labelLocationName = makeLabel(small, secondaryTextColor());
    labelTime = makeLabel(small, secondaryTextColor(), ui::TextAlignment::Right);
    imageViewNumFavourited = makeImageView();
    labelNumFavourited = makeLabel(small, secondaryTextColor());
    labelNumComments = makeLabel(small, secondaryTextColor());
    imageViewNumComments_ = makeImageView(ui::Image::named("BarIcon_Chat.png"));
    imageViewNumComments_->setTintColor(secondaryTextColor());
    buttonProfile = makeProfileButton();
    labelIsShoutout = makeLabel(small, secondaryTextColor());
    labelLocationName->setHidden(true);
    labelIsShoutout->setHidden(true);
    ui::View& content = contentView();
    for (const std::shared_ptr<ui::View>& view :
         std::initializer_list<std::shared_ptr<ui::View>>{imageViewProfile, labelName, labelTime, textViewDescription,
                                                          labelLocationName, imageViewNumFavourited,
                                                          labelNumFavourited, imageViewNumComments_,
                                                          labelNumComments, labelIsShoutout, buttonProfile}) {
        content.addSubview(view);
    }
}

void ShoutoutCell::layoutSubviews() {
    ui::SwipeableTableViewCell::layoutSubviews();
    layoutRow({*imageViewProfile, *buttonProfile, *labelName, *labelTime, *textViewDescription,
               *imageViewNumFavourited, *labelNumFavourited, *imageViewNumComments_, *labelNumComments},
              contentView().bounds().size);
}

AdCell::AdCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    imageViewAd = makeImageView({}, ui::ContentMode::ScaleAspectFill);
    // Clipping keeps an aspect-fill image from spilling outside its inset frame.
    imageViewAd->setClipsToBounds(true);
    contentView().addSubview(imageViewAd);
    // An advert row shows no highlight when tapped.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void AdCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Size size = contentView().bounds().size;
    // The image is inset on left, top and right but runs to the bottom; for a 320 by 150 cell its
    // frame is {7, 7, 306, 143}, and the next row's top inset forms the gap.
    imageViewAd->setFrame({kCardInset, kCardInset, std::max(0.0, size.width - 2 * kCardInset),
                           std::max(0.0, size.height - kCardInset)});
}

// --- Header and footers ------------------------------------------------------------------

NearbyHeaderView::NearbyHeaderView(double width) : ui::View({0, 0, width, kHeight}) {
    // The constructor only creates and styles the subviews; make adds them, so a header built
    // directly stays empty.
    const ui::Color white = ui::Color::whiteColor();
    setBackgroundColor(StyleHelper::colorVomo());
    setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    imageLogo = makeImageView(ui::Image::named("LogoEmblem.png"));
    labelNum = makeLabel(StyleHelper::fontDuur(), white, ui::TextAlignment::Left);
    labelSleeping = makeLabel(StyleHelper::fontNavigationTitle().withSize(20), white, ui::TextAlignment::Center);
    labelSleeping->setNumberOfLines(2);
    const ui::Font stats = StyleHelper::fontBarButton();
    imageUsers = makeImageView(ui::Image::named("NumMembers.png"));
    labelNumMembers = makeLabel(stats, white);
    labelNumNewMembers = makeLabel(stats, white.withAlpha(0.75));
    imageLocation = makeImageView(ui::Image::named("LocationName.png"));
    labelLocationName = makeLabel(stats, white);
    viewActivityIndicator = std::make_shared<ui::ActivityIndicatorView>();
    viewActivityIndicator->setTintColor(white);
    buttonInvite = std::make_shared<ui::Button>();
    buttonInvite->setTitleColor(white, ui::ControlState::Normal);
    buttonInvite->setTitleColor(white.withAlpha(0.6), ui::ControlState::Highlighted);
    buttonInvite->titleLabel().setFont(StyleHelper::fontBarButtonBold().withSize(13));
    buttonInvite->layer().setBorderColor(white);
    buttonInvite->layer().setBorderWidth(1);
    buttonInvite->layer().setCornerRadius(3);
    buttonInvite->setContentEdgeInsets({4, 14, 4, 14});
    // Only the constants of these constraint objects are read, by layoutSubviews: 16 for each
    // icon's width and 28 for the invite button's height.
    constraintsImageUsersWidth = std::make_shared<ui::LayoutConstraint>(16);
    constraintsImageUsersWidth->firstItem = imageUsers;
    constraintsImageUsersWidth->attribute = "width";
    constraintsImageLocationWidth = std::make_shared<ui::LayoutConstraint>(16);
    constraintsImageLocationWidth->firstItem = imageLocation;
    constraintsImageLocationWidth->attribute = "width";
    constraintsButtonInvite = std::make_shared<ui::LayoutConstraint>(28);
    constraintsButtonInvite->firstItem = buttonInvite;
    constraintsButtonInvite->attribute = "height";
    // Fixed from the width at construction; layoutSubviews also caps it by the current width with
    // std::min.
    constraintsMaxWidthStatsContainer = std::make_shared<ui::LayoutConstraint>(width - 20);
    constraintsMaxWidthStatsContainer->attribute = "width";
}

// The supported way to build a header: it constructs it and then attaches every subview.
std::shared_ptr<NearbyHeaderView> NearbyHeaderView::make(double width) {
    auto header = std::make_shared<NearbyHeaderView>(width);
    for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
             header->imageLogo, header->labelNum, header->labelSleeping, header->imageUsers, header->labelNumMembers,
             header->labelNumNewMembers, header->imageLocation, header->labelLocationName,
             header->viewActivityIndicator, header->buttonInvite}) {
        header->addSubview(view);
    }
    return header;
}

// For width 320 and a count 40 wide: groupWidth = 52 + 8 + 40 = 100, groupLeft = 110, the logo
// sits at y = 8 + 22 = 30 and the count at x = 170. With an empty count the logo alone is centred
// at x = 134.
void NearbyHeaderView::layoutSubviews() {
    const double width = bounds().width();
    // The count of drivers beside the logo, centred together.
    const double numWidth = labelNum->text().empty() ? 0 : std::ceil(labelNum->sizeThatFits({0, 0}).width);
    const double logoSize = 52;
    const double topHeight = 96;
    const double groupWidth = logoSize + (numWidth > 0 ? 8 + numWidth : 0);
    const double groupLeft = std::floor((width - groupWidth) / 2);
    imageLogo->setFrame({groupLeft, 8 + (topHeight - logoSize) / 2, logoSize, logoSize});
    labelNum->setFrame({groupLeft + logoSize + 8, 8, numWidth, topHeight});
    // The sleeping label and the activity indicator share the top area with the logo group.
    labelSleeping->setFrame({20, 8, std::max(0.0, width - 40), topHeight});
    // A 36-point square centred in the top area: for width 320 it lands at {142, 38}.
    viewActivityIndicator->setFrame({std::floor(width / 2 - 18), 8 + topHeight / 2 - 18, 36, 36});

    // The statistics row: members (and new members), then the place, which
    // gets what room is left, all centred within the row's maximum width.
    const double rowTop = 8 + topHeight + 6;
    // The row starts at rowTop = 8 + 96 + 6 = 110.
    const double rowHeight = 20;
    const double maxWidth = std::min(width, constraintsMaxWidthStatsContainer->constant());
    const double usersIcon = constraintsImageUsersWidth->constant();
    const double placeIcon = constraintsImageLocationWidth->constant();
    auto fit = [](const ui::Label& label) {
        return label.text().empty() ? 0.0 : std::ceil(label.sizeThatFits({0, 0}).width);
    };
    const double members = fit(*labelNumMembers);
    const double newMembers = fit(*labelNumNewMembers);
    double used = 0;
    // The members part counts if either its icon or its count has width; the 5 gap follows only an
    // icon.
    if (usersIcon > 0 || members > 0) {
        used += usersIcon + (usersIcon > 0 ? 5 : 0) + members;
    }
    if (newMembers > 0) {
        used += 5 + newMembers;
    }
    // The 12 gap before the place appears only when something precedes it and the place has an
    // icon or text.
    const double placeGap = used > 0 && (placeIcon > 0 || !labelLocationName->text().empty()) ? 12 : 0;
    used += placeGap + placeIcon + (placeIcon > 0 ? 5 : 0);
    // The place gets its fitted width but no more than what maxWidth leaves. With width 320, icons
    // 16, members 30 and new members 20: used = 51, then 76, then 76 + 12 + 21 = 109. A place
    // fitting 250 gets min(250, 300 - 109) = 191, and x starts at floor((320 - 300) / 2) = 10.
    const double place = std::max(0.0, std::min(fit(*labelLocationName), maxWidth - used));
    double x = std::floor((width - std::min(maxWidth, used + place)) / 2);
    // The gap is added only after a piece with width, so empty pieces take no room.
    auto put = [&](ui::View& view, double w, double gapAfter) {
        view.setFrame({x, rowTop, w, rowHeight});
        x += w + (w > 0 ? gapAfter : 0);
    };
    put(*imageUsers, usersIcon, 5);
    put(*labelNumMembers, members, 5);
    put(*labelNumNewMembers, newMembers, 0);
    x += placeGap;
    put(*imageLocation, placeIcon, 5);
    put(*labelLocationName, place, 0);

    // Height comes from the constraint, width from the title's fit, centred at y = rowTop + 32, or
    // 142 for the numbers above.
    const double inviteHeight = constraintsButtonInvite->constant();
    const double inviteWidth = std::ceil(buttonInvite->sizeThatFits({0, 0}).width);
    buttonInvite->setFrame({std::floor((width - inviteWidth) / 2), rowTop + rowHeight + 12, inviteWidth, inviteHeight});
}

NearbyMessageFooterView::NearbyMessageFooterView(double width) : ui::View({0, 0, width, kHeight}) {
    setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    label = makeLabel(StyleHelper::fontTableCellLabel(), secondaryTextColor(), ui::TextAlignment::Center);
    // Zero lines with word wrap lets a long message take as many lines as the footer's height
    // allows.
    label->setNumberOfLines(0);
    label->setLineBreakMode(ui::LineBreakMode::WordWrap);
}

// As with the header, the label is attached here, not in the constructor.
std::shared_ptr<NearbyMessageFooterView> NearbyMessageFooterView::make(double width) {
    auto footer = std::make_shared<NearbyMessageFooterView>(width);
    footer->addSubview(footer->label);
    return footer;
}

void NearbyMessageFooterView::layoutSubviews() {
    // The label keeps 24 points at each side and 16 at top and bottom, clamped at zero for small
    // footers.
    label->setFrame({24, 16, std::max(0.0, bounds().width() - 48), std::max(0.0, bounds().height() - 32)});
}

// The header keeps its own colour; the three footers get the list's background and stretch with
// its width.
NearbyOffscreenViews NearbyOffscreenViews::load(double width, const ui::Color& background) {
    NearbyOffscreenViews views;
    views.header = NearbyHeaderView::make(width);
    views.footerErrorMessage = NearbyMessageFooterView::make(width);
    views.footerEmptyList = NearbyMessageFooterView::make(width);
    // Only kCardInset tall, giving the last card the same gap below that each other row gets from
    // the next row's top inset.
    views.footerPaddingBottom = std::make_shared<ui::View>(ui::Rect{0, 0, width, kCardInset});
    for (const std::shared_ptr<ui::View>& footer : std::initializer_list<std::shared_ptr<ui::View>>{
             views.footerErrorMessage, views.footerEmptyList, views.footerPaddingBottom}) {
        footer->setBackgroundColor(background);
        footer->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    }
    return views;
}

}  // namespace ridenear::app
