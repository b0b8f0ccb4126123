/*
 * Builds and lays out one row of a comment thread, in one of two forms fixed at construction. The
 * subject's row has a large picture, a corner triangle, the favourite count and a non-interactive
 * map at its bottom. A comment's row has a smaller picture and the time at its right, with no map,
 * corner or count. The constructor creates every subview and adds it to the content view.
 * layoutSubviews then places them by constants against the content view's current size, so the
 * row's height decides how much room the text gets.
 */
#include "app/screens/shoutouts/CommentCell.h"

#include <algorithm>

#include "app/helpers/StyleHelper.h"
#include "app/screens/base/Views.h"

namespace ridenear::app {

namespace {

// The card of a row is inset by the thread's cell padding; inside it the
// content keeps a margin.
constexpr double kInsetSide = 7;
constexpr double kInsetTop = 1.5;
constexpr double kInsetBottomTop = 3;
constexpr double kMargin = 10;
// The title line starts 11.5 below the content top: the 1.5 inset plus the 10 margin.
constexpr double kTitleTop = kInsetTop + kMargin;
constexpr double kTitleHeight = 20;
// The subject's row.
constexpr double kTopPicture = 48;
constexpr double kTopTimeHeight = 16;
// The subject's text starts below the name and time lines: 11.5 + 20 + 16 + 4 = 51.5.
constexpr double kTopTextTop = kTitleTop + kTitleHeight + kTopTimeHeight + 4;
constexpr double kCornerSize = 36;
// A comment's row.
constexpr double kAnswerPicture = 36;
constexpr double kAnswerTimeWidth = 70;
// A comment's text starts 1 below its name line: 11.5 + 20 + 1 = 32.5.
constexpr double kAnswerTextTop = kTitleTop + kTitleHeight + 1;
constexpr double kAnswerTextBottom = 8;

ui::Color secondaryTextColor() {
    return ui::Color::white(0.45);
}

std::shared_ptr<ui::ImageView> makeImageView(ui::ContentMode mode = ui::ContentMode::ScaleAspectFit) {
    auto view = std::make_shared<ui::ImageView>();
    view->setContentMode(mode);
    return view;
}

}  // namespace

// The reuse identifier follows isTop, so a table that dequeues by identifier gets a cell of the
// matching form; isTop_ never changes afterwards.
CommentCell::CommentCell(bool isTop)
    : ui::SwipeableTableViewCell(ui::TableViewCellStyle::Default,
                                 isTop ? kReuseIdentifierTop : kReuseIdentifierAnswers),
      isTop_(isTop) {
    const ui::Font small = StyleHelper::fontBarButton().withSize(13);
    imageViewProfile = makeImageView(ui::ContentMode::ScaleAspectFill);
    imageViewProfile->setBackgroundColor(StyleHelper::colorGray());
    labelName = makeLabel(StyleHelper::fontBarButtonBold(), StyleHelper::colorBlack());
    labelTime =
        makeLabel(small, secondaryTextColor(), isTop ? ui::TextAlignment::Left : ui::TextAlignment::Right);
    // The text is read-only but selectable and does not scroll. Phone numbers and links in it are
    // detected, and its clear background lets the card show through.
    textViewComment = std::make_shared<ui::TextView>();
    textViewComment->setEditable(false);
    textViewComment->setSelectable(true);
    textViewComment->setScrollEnabled(false);
    textViewComment->setDataDetectorTypes(ui::DataDetectorType::PhoneNumber | ui::DataDetectorType::Link);
    textViewComment->setFont(StyleHelper::fontTableCellLabel());
    textViewComment->setTextColor(StyleHelper::colorDark());
    textViewComment->setTextContainerInset({2, 0, 2, 0});
    textViewComment->setBackgroundColor(ui::Color::clear());
    textViewComment->setOpaque(false);
    imageViewNumFavourited = makeImageView();
    labelNumFavourited = makeLabel(small, secondaryTextColor());
    labelIsDrivingOrIsShoutout = makeLabel(small, secondaryTextColor());
    // This label starts hidden, and nothing in this file shows it.
    labelIsDrivingOrIsShoutout->setHidden(true);
    imageViewTriangle = makeImageView(ui::ContentMode::ScaleToFill);

    ui::View& content = contentView();
    for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
             imageViewProfile, labelName, labelTime, textViewComment, imageViewNumFavourited,
             labelNumFavourited, labelIsDrivingOrIsShoutout, imageViewTriangle}) {
        content.addSubview(view);
    }
    // Only subject cells create the map and its tap recognizer. In comment cells mapView and
    // tapMap stay null, and the comment branch of layoutSubviews never touches them.
    if (isTop) {
        mapView = std::make_shared<ui::MapView>();
        mapView->setScrollEnabled(false);
        mapView->setZoomEnabled(false);
        mapView->setClipsToBounds(true);
        // The user's own position shows with the map's own dot.
        mapView->setShowsUserLocation(true);
        content.addSubview(mapView);
        tapMap = std::make_shared<ui::TapGestureRecognizer>();
        mapView->addGestureRecognizer(tapMap);
    } else {
        // The comments show neither the corner nor the favourite count.
        imageViewTriangle->setHidden(true);
        imageViewNumFavourited->setHidden(true);
        labelNumFavourited->setHidden(true);
    }
}

void CommentCell::layoutSubviews() {
    ui::SwipeableTableViewCell::layoutSubviews();
    const ui::Size size = contentView().bounds().size;
    const double left = kInsetSide + kMargin;
    const double right = size.width - kInsetSide - kMargin;
    // The text view's frame is widened by the line fragment padding on each side, so its glyphs
    // line up with the name label at textLeft.
    const double pad = ui::TextView::kLineFragmentPadding;
    if (isTop_) {
        const double textLeft = left + kTopPicture + kMargin;
        imageViewProfile->setFrame({left, kTitleTop, kTopPicture, kTopPicture});
        imageViewTriangle->setFrame(
            {size.width - kInsetSide - kCornerSize, kInsetTop, kCornerSize, kCornerSize});
        // The name stops short of the corner triangle; max(0, …) keeps widths from going negative
        // on narrow cells.
        labelName->setFrame(
            {textLeft, kTitleTop, std::max(0.0, right - kCornerSize - textLeft), kTitleHeight});
        labelTime->setFrame(
            {textLeft, kTitleTop + kTitleHeight, std::max(0.0, right - textLeft), kTopTimeHeight});
        const double favouritesTop = kTitleTop + kTopPicture + 8;
        imageViewNumFavourited->setFrame({left + 4, favouritesTop + 3, 13, 12});
        labelNumFavourited->setFrame({left + 22, favouritesTop, kTopPicture - 18, 18});
        // The map is pinned to the card's bottom at kMapHeight tall. The text fills the space from
        // kTopTextTop down to 10 above the map, and its height is clamped at 0 when the row is too
        // short.
        const double mapTop = size.height - kInsetBottomTop - kMapHeight;
        mapView->setFrame(
            {kInsetSide, std::max(0.0, mapTop), std::max(0.0, size.width - 2 * kInsetSide), kMapHeight});
        textViewComment->setFrame({textLeft - pad, kTopTextTop, std::max(0.0, right - textLeft + 2 * pad),
                                   std::max(0.0, mapTop - kMargin - kTopTextTop)});
        return;
    }
    const double textLeft = left + kAnswerPicture + kMargin;
    imageViewProfile->setFrame({left, kTitleTop, kAnswerPicture, kAnswerPicture});
    // On a comment row the time takes the rightmost 70 points, and the name ends 6 points before
    // it.
    labelTime->setFrame({right - kAnswerTimeWidth, kTitleTop, kAnswerTimeWidth, kTitleHeight});
    labelName->setFrame(
        {textLeft, kTitleTop, std::max(0.0, right - kAnswerTimeWidth - 6 - textLeft), kTitleHeight});
    // A comment's text fills from its top down to 8 above the row's bottom, so the row height set
    // for the cell bounds the visible text.
    textViewComment->setFrame({textLeft - pad, kAnswerTextTop, std::max(0.0, right - textLeft + 2 * pad),
                               std::max(0.0, size.height - kAnswerTextBottom - kAnswerTextTop)});
}

}  // namespace ridenear::app
