/*
 * Builds the rating screen in code: a white root view holding one rating view placed under the
 * bars. On load, that view is set up as an editable five-star control tinted in the app colour. It
 * starts at zero and uses fixed star images and side margins.
 */
#include "app/screens/profiles/GiveRatingViewController.h"

#include "app/helpers/StyleHelper.h"
#include "base/Localization.h"
#include "ui/Application.h"
#include "ui/Bars.h"

namespace ridenear::app {

void GiveRatingViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(ui::Color::whiteColor());
    // 20 points for the status bar, then the navigation bar height, then a 40-point gap above the
    // stars.
    const double top = 20 + ui::NavigationBar::kHeight + 40;
    viewRating = ui::RatingView::make({0, top, screen.width(), 60});
    root->addSubview(viewRating);
    setView(root);
}

void GiveRatingViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle(base::localized("_Give rating"));
    viewRating->setNotSelectedImage(ui::Image::named("RatingStarNotSelected.png"));
    viewRating->setFullSelectedImage(ui::Image::named("RatingStarSelected.png"));
    viewRating->setTintColor(StyleHelper::colorVomo());
    viewRating->setMaxRating(5);
    viewRating->setHorizontalMargin(kHorizontalMargin);
    viewRating->setEditable(true);
    // Opens with no star chosen, so the user has to pick a rating actively.
    viewRating->setRating(0);
}

}  // namespace ridenear::app
