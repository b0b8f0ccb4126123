#pragma once

#include <memory>

#include "ui/RatingView.h"
#include "ui/ViewController.h"

namespace ridenear::app {

// A small screen to choose a rating of one to five whole stars. The chosen
// rating is kept here only: nothing is sent.
class GiveRatingViewController : public ui::ViewController {
  public:
    static constexpr double kHorizontalMargin = 15.0;

    std::shared_ptr<ui::RatingView> viewRating;

    void loadView() override;
    void viewDidLoad() override;
};

}  // namespace ridenear::app
