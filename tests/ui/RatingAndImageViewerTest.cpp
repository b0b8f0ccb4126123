/*
 * Checks RatingView taps and the open and close path of ImageViewerController, using a test driver
 * whose run loop comes from fake services. Ratings change through taps sent with driver.tapView
 * and through setters, and ValueChanged actions are counted. The viewer is shown from an image
 * view, settled, then closed by a tap or the Escape key.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/fake/TestServices.h"
#include "ui/ImageViewer.h"
#include "ui/KeyInput.h"
#include "ui/RatingView.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

class RatingAndImageViewerTest : public ::testing::Test {
  protected:
    // Declared before driver, which is built from its loop.
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
};

TEST_F(RatingAndImageViewerTest, TapsChooseWholeStarsOnlyWhenEditable) {
    auto stars = RatingView::make({0, 0, 230, 40});
    stars->setHorizontalMargin(15);
    stars->setMaxRating(5);
    int changes = 0;
    stars->addAction(ControlEvent::ValueChanged, [&](Object*) { ++changes; });
    driver.window()->addSubview(stars);

    // Not editable: taps change nothing.
    EXPECT_TRUE(driver.tapView(*stars, {stars->starFrame(3).midX(), 20}));
    EXPECT_EQ(stars->rating(), 0);
    stars->setEditable(true);
    struct Case {
        double x;
        int rating;
    };
    // Each star is 40 wide after the 15 margin; a touch anywhere on a star counts it whole.
    for (const Case& c : {Case{16, 1}, Case{54, 1}, Case{56, 2}, Case{214, 5}, Case{229, 5}, Case{5, 0}}) {
        SCOPED_TRACE(c.x);
        EXPECT_TRUE(driver.tapView(*stars, {c.x, 20}));
        EXPECT_EQ(stars->rating(), c.rating);
    }
    EXPECT_EQ(changes, 4) << "1, 2, 5 and 0: a tap on the star already chosen changes nothing";
    // Set in code: clamped, no action.
    stars->setRating(9);
    EXPECT_EQ(stars->rating(), 5);
    stars->setMaxRating(3);
    // Lowering the maximum pulls the rating down with it, again with no action.
    EXPECT_EQ(stars->rating(), 3);
    EXPECT_EQ(changes, 4);
}

TEST_F(RatingAndImageViewerTest, TheViewerGrowsFromTheTappedViewAndClosesOnTapOrEscape) {
    auto screen = std::make_shared<ViewController>();
    driver.showRoot(screen);
    driver.settle();
    auto origin = std::make_shared<ImageView>(Rect{20, 100, 80, 60});
    screen->view()->addSubview(origin);

    for (const bool escape : {false, true}) {
        auto viewer = ImageViewerController::show(*screen, Image(), *origin, 1.0);
        driver.runUntilIdle();
        EXPECT_EQ(screen->presentedViewController(), viewer);
        // Before settling, the image sits on origin's frame and the dimming view is fully opaque;
        // after the settle it fills the viewer's view.
        EXPECT_EQ(viewer->originFrame(), (Rect{20, 100, 80, 60}));
        EXPECT_EQ(viewer->imageView()->layer().presentationFrame(), (Rect{20, 100, 80, 60}))
            << "it starts where the picture was";
        EXPECT_EQ(viewer->dimmingView()->alpha(), 1.0);
        driver.settle();
        EXPECT_EQ(viewer->imageView()->frame(), viewer->view()->bounds());
        if (escape) {
            KeyInput keys(driver.window());
            EXPECT_TRUE(keys.pressKey(Key::Escape));
        } else {
            EXPECT_TRUE(driver.tapView(*viewer->view()));
            // A tap starts closing at once; settle finishes it and removes the presentation.
            EXPECT_TRUE(viewer->isClosing());
        }
        driver.settle();
        EXPECT_FALSE(screen->presentedViewController());
    }
}

}  // namespace
}  // namespace ridenear::ui
