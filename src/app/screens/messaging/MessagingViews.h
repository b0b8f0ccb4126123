#pragma once

#include <memory>
#include <string>

#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/TextInput.h"
#include "ui/View.h"

namespace ridenear::app {

// The rows and the footer of the chat and the inbox. Views only: the
// screens fill them.

// A text or deal message in a bubble on its sender's side: the signed-in
// user's at the right, the other user's at the left.
class ChatCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifierMe = "CellMe";
    static constexpr const char* kReuseIdentifierOther = "CellOther";
    // The height the layout gives the cell before it is measured.
    static constexpr double kLayoutHeight = 60;
    // Room above and below the bubble.
    static constexpr double kBubbleMargin = 5;

    explicit ChatCell(bool mine);
    bool isMine() const { return mine_; }

    std::shared_ptr<ui::TextView> textViewMessage;
    // The distances from the cell's edges to the bubble's text: at its
    // start (the side it is not on) and at its end (its own side).
    std::shared_ptr<ui::LayoutConstraint> constraintPaddingAtStartOfBubble;
    std::shared_ptr<ui::LayoutConstraint> constraintPaddingAtEndOfBubble;

    void layoutSubviews() override;

  private:
    bool mine_;
    std::shared_ptr<ui::View> bubble_;
};

// A payment message: a receipt card with the amount, the status and the
// time it was sent.
class PayChatCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifierMe = "CellPayMe";
    static constexpr const char* kReuseIdentifierOther = "CellPayOther";

    explicit PayChatCell(bool mine);

    std::shared_ptr<ui::View> viewBubbleRoot;
    std::shared_ptr<ui::Label> labelAmount;
    std::shared_ptr<ui::Label> labelCurrency;
    std::shared_ptr<ui::Label> labelTitleStatus;
    std::shared_ptr<ui::Label> labelStatus;
    std::shared_ptr<ui::Label> labelTitleDate;
    std::shared_ptr<ui::Label> labelDate;
    std::shared_ptr<ui::LayoutConstraint> constraintPaddingAtStartOfBubble;
    std::shared_ptr<ui::LayoutConstraint> constraintPaddingAtEndOfBubble;

    void layoutSubviews() override;

  private:
    bool mine_;
};

// Below the last message: when it was sent, and the deal buttons (offer a
// price, accept, decline).
class ChatFooterView : public ui::View {
  public:
    static constexpr double kHeight = 78;
    static std::shared_ptr<ChatFooterView> make(double width);
    explicit ChatFooterView(double width);

    std::shared_ptr<ui::Label> labelLastMessageCreatedAt;
    std::shared_ptr<ui::Button> buttonDealCompose;
    std::shared_ptr<ui::Button> buttonDealYes;
    std::shared_ptr<ui::Button> buttonDealNo;

    void layoutSubviews() override;
};

// One conversation in the inbox: the other user's picture and name, the
// newest message and its time.
class ConversationCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "Cell";
    static constexpr double kHeight = 76;

    ConversationCell();

    std::shared_ptr<ui::ImageView> imageViewProfile;
    std::shared_ptr<ui::Label> labelName;
    std::shared_ptr<ui::Label> labelMessage;
    std::shared_ptr<ui::Label> labelTime;

    void layoutSubviews() override;
};

}  // namespace ridenear::app
