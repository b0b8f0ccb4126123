#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/Controls.h"
#include "ui/GestureRecognizer.h"
#include "ui/MapView.h"
#include "ui/TableView.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// A row of a comment thread; a view holder that the thread fills. Two
// layouts: "CellTop" for the thread's subject (with the corner marking a
// driver or a shoutout, the favourite count and a map of the place) and
// "CellAnswers" for the comments.
class CommentCell : public ui::SwipeableTableViewCell {
  public:
    static constexpr const char* kReuseIdentifierTop = "CellTop";
    static constexpr const char* kReuseIdentifierAnswers = "CellAnswers";
    // The height of the map in the first row.
    static constexpr double kMapHeight = 150;

    explicit CommentCell(bool isTop);
    bool isTop() const { return isTop_; }

    std::shared_ptr<ui::Label> labelName;
    // Finds web addresses and phone numbers.
    std::shared_ptr<ui::TextView> textViewComment;
    std::shared_ptr<ui::ImageView> imageViewProfile;
    std::shared_ptr<ui::ImageView> imageViewNumFavourited;
    std::shared_ptr<ui::Label> labelNumFavourited;
    // Not used by the thread.
    std::shared_ptr<ui::Label> labelIsDrivingOrIsShoutout;
    std::shared_ptr<ui::ImageView> imageViewTriangle;
    // Only in the first row.
    std::shared_ptr<ui::MapView> mapView;
    // A tap on the map (only in the first row); the thread wires it.
    std::shared_ptr<ui::TapGestureRecognizer> tapMap;
    std::shared_ptr<ui::Label> labelTime;

    void layoutSubviews() override;

  private:
    bool isTop_;
};

}  // namespace ridenear::app
