/*
 * Builds the rows of a chat and of the inbox, and the chat's footer, and lays them out by hand
 * with frames. Each constructor creates and styles its subviews by whether the row is the
 * signed-in user's. Each layoutSubviews then places them from the content view's current bounds,
 * so the frames follow whatever width the table gives. The shown layouts only read the two padding
 * constraints of the chat rows for their constants, so changing a constant moves the bubble on the
 * next layout. The footer's subviews are attached only by ChatFooterView::make.
 */
#include "app/screens/messaging/MessagingViews.h"

#include <algorithm>
#include <cmath>

#include "app/helpers/StyleHelper.h"
#include "app/screens/base/Views.h"

namespace ridenear::app {

namespace {

// The far side of a bubble keeps this much room, so that the two sides of
// the conversation read apart.
constexpr double kFarSide = 56;
// The gap between a bubble and the cell edge on its own side.
constexpr double kNearSide = 10;
constexpr double kBubbleRadius = 10;
// The text's insets inside its bubble.
constexpr ui::EdgeInsets kTextInsets{12, 7, 8, 7};

// A gray at 0.45 white, shared by the footer's time, the inbox time and the receipt's captions.
ui::Color secondaryTextColor() {
    return ui::Color::white(0.45);
}

// Only a holder for a number: the layouts below read it back through constant().
std::shared_ptr<ui::LayoutConstraint> padding(double constant) {
    return std::make_shared<ui::LayoutConstraint>(constant);
}

// One style for all three deal buttons, varied only by color: a white face with a 1-point border
// and a title in that color, a half-transparent title while pressed, and a dimmed gray title when
// disabled.
std::shared_ptr<ui::Button> makeDealButton(const ui::Color& color) {
    auto button = std::make_shared<ui::Button>();
    button->setBackgroundColor(ui::Color::whiteColor());
    button->layer().setCornerRadius(4);
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(color);
    button->titleLabel().setFont(StyleHelper::fontBarButtonBold().withSize(13));
    button->setTitleColor(color, ui::ControlState::Normal);
    button->setTitleColor(color.withAlpha(0.5), ui::ControlState::Highlighted);
    button->setTitleColor(StyleHelper::colorDimmedGray(), ui::ControlState::Disabled);
    return button;
}

}  // namespace

// --- Chat rows -------------------------------------------------------------------------------

ChatCell::ChatCell(bool mine)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, mine ? kReuseIdentifierMe : kReuseIdentifierOther),
      mine_(mine) {
    // A provisional frame gives the subviews a width before the table sizes the row;
    // layoutSubviews recomputes every frame from the real bounds.
    setFrame({0, 0, 320, kLayoutHeight});
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    contentView().setBackgroundColor(ui::Color::clear());

    // The bubble is a separate view added before the text view, so it lies beneath the text; it
    // takes no touches.
    bubble_ = std::make_shared<ui::View>();
    bubble_->setBackgroundColor(mine ? StyleHelper::colorVomo() : ui::Color::whiteColor());
    bubble_->layer().setCornerRadius(kBubbleRadius);
    bubble_->setUserInteractionEnabled(false);

    textViewMessage = std::make_shared<ui::TextView>();
    textViewMessage->setEditable(false);
    // Not editable but selectable, with detection of phone numbers and links, and no scrolling
    // inside the bubble.
    textViewMessage->setSelectable(true);
    textViewMessage->setScrollEnabled(false);
    textViewMessage->setDataDetectorTypes(ui::DataDetectorType::PhoneNumber | ui::DataDetectorType::Link);
    textViewMessage->setFont(StyleHelper::fontTableCellLabel());
    textViewMessage->setTextColor(mine ? ui::Color::whiteColor() : StyleHelper::colorDark());
    textViewMessage->setTextContainerInset(kTextInsets);
    textViewMessage->setBackgroundColor(ui::Color::clear());
    textViewMessage->setOpaque(false);

    // For both senders, start gets the wide far-side room and end the narrow own-side gap;
    // layoutSubviews mirrors them by mine_.
    constraintPaddingAtStartOfBubble = padding(kFarSide);
    constraintPaddingAtEndOfBubble = padding(kNearSide);

    contentView().addSubview(bubble_);
    contentView().addSubview(textViewMessage);
}

void ChatCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Size size = contentView().bounds().size;
    const double start = constraintPaddingAtStartOfBubble->constant();
    const double end = constraintPaddingAtEndOfBubble->constant();
    // The room between the two paddings, never negative: in a 320-wide content view this is 320 -
    // 56 - 10 = 254.
    const double available = std::max(0.0, size.width - start - end);
    // The bubble is as wide as its longest line needs, at most the room
    // there is, and sits on its sender's side.
    const ui::EdgeInsets insets = textViewMessage->textContainerInset();
    // The width the text view adds around its text: both container insets plus the line-fragment
    // padding on each side.
    const double chrome = insets.left + insets.right + 2 * ui::TextView::kLineFragmentPadding;
    double widest = 0;
    const std::string& text = textViewMessage->text();
    std::size_t from = 0;
    // Measures each newline-separated line and keeps the widest. `to` falls back to the text's end
    // when no newline is left, and the loop stops once `from` passes the end. For "ab\ncd" it
    // measures "ab", then "cd"; a trailing newline adds one empty line; empty text measures a
    // single empty line of width 0.
    while (from <= text.size()) {
        const std::size_t to = std::min(text.find('\n', from), text.size());
        widest =
            std::max(widest, ui::TextMeasurer::current().widthOf(
                                 std::string_view(text).substr(from, to - from), textViewMessage->font()));
        from = to + 1;
    }
    // Rounded up plus one point, then capped at the available room, past which the text wraps.
    const double width = std::min(available, std::ceil(widest + chrome) + 1);
    // A bubble of the signed-in user's ends `end` from the right edge; the other's starts `end`
    // from the left. With width 320, end 10 and a 120-wide bubble: mine at x 190, other at x 10.
    const double x = mine_ ? size.width - end - width : end;
    // The bubble fills the row minus the top and bottom margins: a 60-high row gives 50.
    const double height = std::max(0.0, size.height - 2 * kBubbleMargin);
    bubble_->setFrame({x, kBubbleMargin, width, height});
    // The text view takes the same frame as the bubble, so its insets keep the text inside the
    // bubble.
    textViewMessage->setFrame({x, kBubbleMargin, width, height});
}

// The same row setup as ChatCell, with a taller provisional frame for the receipt's fixed layout.
PayChatCell::PayChatCell(bool mine)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, mine ? kReuseIdentifierMe : kReuseIdentifierOther),
      mine_(mine) {
    setFrame({0, 0, 320, 110});
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    contentView().setBackgroundColor(ui::Color::clear());

    // Ink is for the values and soft for the captions. On the signed-in user's filled card both
    // are white, the captions at 75% alpha. On the other user's white card they are dark and gray.
    const ui::Color ink = mine ? ui::Color::whiteColor() : StyleHelper::colorDark();
    const ui::Color soft = mine ? ui::Color::whiteColor().withAlpha(0.75) : secondaryTextColor();
    viewBubbleRoot = std::make_shared<ui::View>();
    viewBubbleRoot->setBackgroundColor(mine ? StyleHelper::colorVomo() : ui::Color::whiteColor());
    viewBubbleRoot->layer().setCornerRadius(kBubbleRadius);
    // The border color is set for both cards, but only the other user's card has border width.
    viewBubbleRoot->layer().setBorderWidth(mine ? 0 : 1);
    viewBubbleRoot->layer().setBorderColor(StyleHelper::colorGreen());

    // Right-aligned, so the amount ends next to the currency label.
    labelAmount = makeLabel(StyleHelper::fontNavigationTitle().withSize(30), ink, ui::TextAlignment::Right);
    labelCurrency = makeLabel(StyleHelper::fontBarButtonBold(), ink);
    const ui::Font small = StyleHelper::fontBarButton().withSize(11);
    labelTitleStatus = makeLabel(small, soft);
    labelStatus =
        makeLabel(StyleHelper::fontBarButtonBold().withSize(14), mine ? ink : StyleHelper::colorGreen());
    labelTitleDate = makeLabel(small, soft);
    labelDate = makeLabel(StyleHelper::fontBarButton().withSize(13), ink);
    constraintPaddingAtStartOfBubble = padding(kFarSide);
    constraintPaddingAtEndOfBubble = padding(kNearSide);

    contentView().addSubview(viewBubbleRoot);
    for (const auto& label :
         {labelAmount, labelCurrency, labelTitleStatus, labelStatus, labelTitleDate, labelDate}) {
        viewBubbleRoot->addSubview(label);
    }
}

void PayChatCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Size size = contentView().bounds().size;
    const double start = constraintPaddingAtStartOfBubble->constant();
    const double end = constraintPaddingAtEndOfBubble->constant();
    // Unlike a ChatCell bubble, the card always takes the full room between the paddings, whatever
    // its content.
    const double width = std::max(0.0, size.width - start - end);
    // The signed-in user's card starts after the far-side room and so ends `end` from the right
    // edge; the other's starts `end` from the left.
    const double x = mine_ ? start : end;
    // Five points above and below, the same as ChatCell's margin.
    viewBubbleRoot->setFrame({x, 5, width, std::max(0.0, size.height - 10)});
    // The content width inside 12-point side insets: a 254-wide card gives inner 230 and half 115.
    const double inner = width - 24;
    const double half = inner / 2;
    // The amount at the top, the currency beside it.
    labelAmount->setFrame({12, 8, std::max(0.0, inner - 52), 38});
    // The currency box is the last 46 of the inner width: x = 12 + 230 - 46 = 196. The amount is
    // inner - 52 = 178 wide and ends at 190, leaving a 6-point gap.
    labelCurrency->setFrame({12 + inner - 46, 22, 46, 20});
    // Captions sit at y 52 and values at y 68. Status takes the left half less 6 for a gap, and
    // the date starts at 12 + half.
    labelTitleStatus->setFrame({12, 52, half - 6, 14});
    labelStatus->setFrame({12, 68, half - 6, 20});
    labelTitleDate->setFrame({12 + half, 52, half, 14});
    labelDate->setFrame({12 + half, 68, half, 20});
}

// --- The chat's footer ------------------------------------------------------------------------

std::shared_ptr<ChatFooterView> ChatFooterView::make(double width) {
    auto footer = std::make_shared<ChatFooterView>(width);
    // The constructor only creates the label and the buttons; this attaches them, so a footer
    // built directly shows none of them.
    footer->addSubview(footer->labelLastMessageCreatedAt);
    footer->addSubview(footer->buttonDealCompose);
    footer->addSubview(footer->buttonDealYes);
    footer->addSubview(footer->buttonDealNo);
    // A table's footer is placed, not laid out, by its table.
    footer->layoutSubviews();
    return footer;
}

// The width comes from the caller; the height is fixed at kHeight.
ChatFooterView::ChatFooterView(double width) : ui::View(ui::Rect{0, 0, width, kHeight}) {
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    labelLastMessageCreatedAt =
        makeLabel(StyleHelper::fontBarButton().withSize(12), secondaryTextColor(), ui::TextAlignment::Center);
    buttonDealCompose = makeDealButton(StyleHelper::colorVomo());
    buttonDealYes = makeDealButton(ui::Color::rgb255(0, 150, 2));
    buttonDealNo = makeDealButton(StyleHelper::colorRed());
}

void ChatFooterView::layoutSubviews() {
    const ui::Rect b = bounds();
    labelLastMessageCreatedAt->setFrame({10, 4, b.width() - 20, 18});
    const double gap = 8;
    // Inside 10-point margins and two 8-point gaps, compose takes a floored 44% and Yes and No
    // split the rest. At 320 wide: 284 to share, compose 124, each answer floor(160 / 2) = 80,
    // placed at x 10, 142 and 230 and ending at 310.
    const double composeWidth = std::floor((b.width() - 20 - 2 * gap) * 0.44);
    const double answerWidth = std::floor((b.width() - 20 - 2 * gap - composeWidth) / 2);
    const double top = 30;
    const double height = 36;
    buttonDealCompose->setFrame({10, top, composeWidth, height});
    buttonDealYes->setFrame({10 + composeWidth + gap, top, answerWidth, height});
    buttonDealNo->setFrame({10 + composeWidth + 2 * gap + answerWidth, top, answerWidth, height});
}

// --- Inbox rows -------------------------------------------------------------------------------

ConversationCell::ConversationCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    setFrame({0, 0, 320, kHeight});
    imageViewProfile = std::make_shared<ui::ImageView>();
    // Aspect fill crops the picture to the square frame; the gray background shows until an image
    // is set.
    imageViewProfile->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageViewProfile->setBackgroundColor(StyleHelper::colorGray());
    labelName = makeLabel(StyleHelper::fontBarButtonBold().withSize(16), StyleHelper::colorDark());
    labelTime =
        makeLabel(StyleHelper::fontBarButton().withSize(12), secondaryTextColor(), ui::TextAlignment::Right);
    labelMessage = makeLabel(StyleHelper::fontTableCellLabel().withSize(14), ui::Color::white(0.3));
    // The newest message shows on at most two lines; the label height set in layoutSubviews leaves
    // room for them.
    labelMessage->setNumberOfLines(2);
    contentView().addSubview(imageViewProfile);
    contentView().addSubview(labelName);
    contentView().addSubview(labelTime);
    contentView().addSubview(labelMessage);
}

void ConversationCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Size size = contentView().bounds().size;
    const double picture = 52;
    const double left = 12;
    const double textLeft = left + picture + 12;
    const double right = size.width - 12;
    // A 52-point square centred vertically: in the 76-high row it sits at y 12.
    imageViewProfile->setFrame({left, (size.height - picture) / 2, picture, picture});
    // The time is a fixed 90 wide at the right, and the name stops 6 points before it at right -
    // 96. At 320 wide the time starts at 218 and the name runs from 76 with width 136.
    labelTime->setFrame({right - 90, 12, 90, 18});
    labelName->setFrame({textLeft, 11, std::max(0.0, right - 96 - textLeft), 20});
    // The message spans under both, from y 32 down to 6 points above the row's bottom: 38 high in
    // a 76-high row.
    labelMessage->setFrame({textLeft, 32, std::max(0.0, right - textLeft), std::max(0.0, size.height - 38)});
}

}  // namespace ridenear::app
