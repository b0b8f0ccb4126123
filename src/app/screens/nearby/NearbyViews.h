#pragma once

#include <memory>
#include <string>

#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// The rows and the table header and footers of the nearby list. Views only:
// the screens fill them.

// A driver's row.
class PersonCell : public ui::SwipeableTableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "PersonCell";
    PersonCell();

    std::shared_ptr<ui::ImageView> imageViewProfile;
    std::shared_ptr<ui::Label> labelName;
    std::shared_ptr<ui::Label> labelDistance;
    std::shared_ptr<ui::ImageView> imageViewNumFavourited;
    std::shared_ptr<ui::Label> labelNumFavourited;
    std::shared_ptr<ui::ImageView> imageViewGender;
    std::shared_ptr<ui::Label> labelGender;
    std::shared_ptr<ui::TextView> textViewStatusMessage;
    std::shared_ptr<ui::Label> labelIsDriving;
    std::shared_ptr<ui::Label> labelNumComments;
    // Lies over the profile picture.
    std::shared_ptr<ui::Button> buttonProfile;

    void layoutSubviews() override;

  private:
    std::shared_ptr<ui::ImageView> imageViewNumComments_;
};

// A shoutout's row.
class ShoutoutCell : public ui::SwipeableTableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "ShoutoutCell";
    ShoutoutCell();

    std::shared_ptr<ui::ImageView> imageViewProfile;
    std::shared_ptr<ui::Label> labelName;
    std::shared_ptr<ui::TextView> textViewDescription;
    std::shared_ptr<ui::Label> labelLocationName;
    std::shared_ptr<ui::Label> labelTime;
    std::shared_ptr<ui::ImageView> imageViewNumFavourited;
    std::shared_ptr<ui::Label> labelNumFavourited;
    std::shared_ptr<ui::Label> labelNumComments;
    std::shared_ptr<ui::Button> buttonProfile;
    std::shared_ptr<ui::Label> labelIsShoutout;

    void layoutSubviews() override;

  private:
    std::shared_ptr<ui::ImageView> imageViewNumComments_;
};

// An advert's row: its picture, as wide as the card.
class AdCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "AdCell";
    AdCell();

    std::shared_ptr<ui::ImageView> imageViewAd;

    void layoutSubviews() override;
};

// The blue table header: the number of available drivers with the logo (or
// the sleeping text), the member statistics and the place, the invitation.
// The widths of the members and place icons follow their constraints; the
// statistics row is at most as wide as its constraint says.
class NearbyHeaderView : public ui::View {
  public:
    static constexpr double kHeight = 172;
    // A view can take subviews only once it is owned: made here, then filled.
    static std::shared_ptr<NearbyHeaderView> make(double width);
    explicit NearbyHeaderView(double width);

    std::shared_ptr<ui::ImageView> imageLogo;
    std::shared_ptr<ui::Label> labelNum;
    std::shared_ptr<ui::Label> labelSleeping;
    std::shared_ptr<ui::ImageView> imageUsers;
    std::shared_ptr<ui::Label> labelNumMembers;
    std::shared_ptr<ui::Label> labelNumNewMembers;
    std::shared_ptr<ui::ImageView> imageLocation;
    std::shared_ptr<ui::Label> labelLocationName;
    std::shared_ptr<ui::ActivityIndicatorView> viewActivityIndicator;
    std::shared_ptr<ui::Button> buttonInvite;
    std::shared_ptr<ui::LayoutConstraint> constraintsImageUsersWidth;
    std::shared_ptr<ui::LayoutConstraint> constraintsImageLocationWidth;
    std::shared_ptr<ui::LayoutConstraint> constraintsButtonInvite;
    std::shared_ptr<ui::LayoutConstraint> constraintsMaxWidthStatsContainer;

    void layoutSubviews() override;
};

// A table footer with one centred, wrapping message.
class NearbyMessageFooterView : public ui::View {
  public:
    static constexpr double kHeight = 120;
    static std::shared_ptr<NearbyMessageFooterView> make(double width);
    explicit NearbyMessageFooterView(double width);

    std::shared_ptr<ui::Label> label;

    void layoutSubviews() override;
};

// What the list's view file holds: the header and the three footers.
struct NearbyOffscreenViews {
    std::shared_ptr<NearbyHeaderView> header;
    std::shared_ptr<NearbyMessageFooterView> footerErrorMessage;
    std::shared_ptr<NearbyMessageFooterView> footerEmptyList;
    std::shared_ptr<ui::View> footerPaddingBottom;

    // Made for a table `width` points wide; `background` is the table's colour.
    static NearbyOffscreenViews load(double width, const ui::Color& background);
};

}  // namespace ridenear::app
