#pragma once

#include <memory>

#include "ui/Controls.h"
#include "ui/TableView.h"

namespace ridenear::app {

// The views of a person's profile. Views only: the screen fills them.

// A row of the details table: an icon at the left and its text.
class PersonDetailCellTableViewCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "Cell";
    PersonDetailCellTableViewCell();

    std::shared_ptr<ui::ImageView> imageViewLeft;
    std::shared_ptr<ui::Label> labelRight;

    void layoutSubviews() override;
};

// The header of the profile in one of its two kinds. A driver's shows the
// vehicle large across the top with his own picture small over its lower
// edge, and the pay button or the mutual-friends box; anyone else's shows
// the profile picture large and round.
class PersonHeaderView : public ui::View {
  public:
    static constexpr double kDriverHeight = 276;
    static constexpr double kPassengerHeight = 214;
    static std::shared_ptr<PersonHeaderView> make(double width, bool driver);
    PersonHeaderView(double width, bool driver);

    bool isDriver() const { return driver_; }

    std::shared_ptr<ui::ImageView> imageViewLarge;
    std::shared_ptr<ui::ImageView> imageViewSmall;  // drivers only
    std::shared_ptr<ui::Button> buttonLarge;        // over the large picture
    std::shared_ptr<ui::Button> buttonSmall;        // over the small picture
    std::shared_ptr<ui::ProgressView> progressLarge;
    std::shared_ptr<ui::ProgressView> progressSmall;
    std::shared_ptr<ui::Label> labelName;
    std::shared_ptr<ui::ImageView> imageViewFavourited;
    std::shared_ptr<ui::Label> labelNumFavourited;
    std::shared_ptr<ui::Button> buttonFavourite;  // over the icon and its count
    std::shared_ptr<ui::View> viewMutualFriendsBox;
    std::shared_ptr<ui::ImageView> imageViewMutualFriends;
    std::shared_ptr<ui::Label> labelNumMutualFriends;
    std::shared_ptr<ui::Label> labelMutualFriends;
    std::shared_ptr<ui::Button> buttonPay;  // drivers only
    std::shared_ptr<ui::Button> buttonGiveRating;

    void layoutSubviews() override;

  private:
    bool driver_;
};

// The first row of the table: the username and the status or description.
class PersonDescriptionCell : public ui::TableViewCell {
  public:
    // The layout values the screen reads once.
    static constexpr double kHeight = 74;
    static constexpr double kUsernameSpace = 24;     // the username line and its gap
    static constexpr double kDescriptionSpace = 14;  // the gap above the text
    static constexpr double kLabelHeight = 21;
    PersonDescriptionCell();

    std::shared_ptr<ui::Label> labelUsername;
    std::shared_ptr<ui::Label> labelDescription;
    // The spaces above the description: the username's line and the gap,
    // either of which the screen may close (0).
    double constraintsUsername = kUsernameSpace;
    double constraintsDescription = kDescriptionSpace;

    void layoutSubviews() override;
};

// What the profile's view file holds besides the headers.
struct PersonOffscreenViews {
    std::shared_ptr<PersonDescriptionCell> cellDescription;
    std::shared_ptr<ui::View> viewBlankTableFooter;
    std::shared_ptr<ui::Button> buttonPrivateMessage;

    static PersonOffscreenViews load(double width);
};

}  // namespace ridenear::app
