/*
 * Checks view geometry and basic controls. It covers how frame, centre, bounds and transform
 * derive from one another, autoresizing on a parent resize, and tree edits. It also covers point
 * conversion through a scrolled bounds origin, deferred layout on the event loop, button title
 * fallback and stepper clamping. Each test builds its own views; the fixture only supplies the
 * loop.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/fake/TestServices.h"
#include "ui/Controls.h"
#include "ui/TestDriver.h"
#include "ui/View.h"

namespace ridenear::ui {
namespace {

class ViewTest : public ::testing::Test {
  protected:
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
};

TEST_F(ViewTest, FrameFollowsCentreBoundsAndTransform) {
    auto v = std::make_shared<View>(Rect{10, 20, 100, 50});
    // The centre is the origin plus half the size: 10 + 50 and 20 + 25.
    EXPECT_EQ(v->center(), (Point{60, 45}));
    EXPECT_EQ(v->bounds(), (Rect{0, 0, 100, 50}));
    v->setTransform(AffineTransform::scale(2, 2));
    // Scaling by 2 about the centre gives 200 × 100 centred on (60, 45): x is 60 − 100 and y is 45
    // − 50.
    EXPECT_TRUE(nearlyEqual(v->frame(), Rect{-40, -5, 200, 100}));
    v->setTransform({});
    v->setCenter({0, 0});
    // Moving the centre to the origin puts the frame's corner at minus half the size.
    EXPECT_EQ(v->frame(), (Rect{-50, -25, 100, 50}));
}

TEST_F(ViewTest, AutoresizingFollowsTheSuperviewsSize) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto right = std::make_shared<View>(Rect{90, 0, 10, 100});
    right->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleHeight);
    auto wide = std::make_shared<View>(Rect{0, 0, 100, 5});
    wide->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto fixed = std::make_shared<View>(Rect{5, 5, 10, 10});
    parent->addSubview(right);
    parent->addSubview(wide);
    parent->addSubview(fixed);
    // The parent grows from 100 × 100 to 200 × 150.
    parent->setFrame({0, 0, 200, 150});
    // The flexible left margin keeps the view against the right edge at x 200 − 10, and the
    // flexible height grows from 100 to 150.
    EXPECT_EQ(right->frame(), (Rect{190, 0, 10, 150}));
    EXPECT_EQ(wide->frame(), (Rect{0, 0, 200, 5}));
    // With no mask, the frame is unchanged.
    EXPECT_EQ(fixed->frame(), (Rect{5, 5, 10, 10}));
}

TEST_F(ViewTest, TreeRefusesCyclesAndMovesViews) {
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto c = std::make_shared<View>();
    a->addSubview(b);
    b->addSubview(c);
    c->addSubview(a);  // would make a cycle
    EXPECT_EQ(a->superview(), nullptr);
    // A view cannot be its own subview, so a still holds only b.
    a->addSubview(a);
    EXPECT_EQ(a->subviews().size(), 1u);
    a->addSubview(c);  // moves c from b to a
    EXPECT_TRUE(b->subviews().empty());
    EXPECT_EQ(c->superview(), a);
    c->setTag(7);
    EXPECT_EQ(a->viewWithTag(7), c);
    EXPECT_EQ(a->viewWithTag(8), nullptr);
}

TEST_F(ViewTest, ConvertsPointsThroughScrolledAndMovedViews) {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 568});
    auto scroller = std::make_shared<View>(Rect{0, 100, 320, 400});
    auto cell = std::make_shared<View>(Rect{0, 300, 320, 44});
    auto button = std::make_shared<View>(Rect{10, 5, 30, 30});
    root->addSubview(scroller);
    scroller->addSubview(cell);
    cell->addSubview(button);
    Rect b = scroller->bounds();
    b.origin.y = 250;  // scrolled down
    // Moving the bounds origin scrolls the content up 250 points.
    scroller->setBounds(b);
    // In the scroller's own coordinates the point is the cell's y 300 plus the button's y 5; the
    // bounds origin is not subtracted here.
    EXPECT_EQ(button->convertPointToView({0, 0}, scroller.get()), (Point{10, 305}));
    // Into root: 305 − 250 of scroll + 100 for the scroller's y = 155.
    EXPECT_EQ(button->convertPointToView({0, 0}, root.get()), (Point{10, 155}));
    // Converting back reverses the same path.
    EXPECT_EQ(root->convertPointToView({10, 155}, button.get()), (Point{0, 0}));
}

TEST_F(ViewTest, LayoutRunsAtTheNextTurnOfTheLoop) {
    struct Counting : View {
        int layouts = 0;
        void layoutSubviews() override { ++layouts; }
    };
    auto v = std::make_shared<Counting>();
    v->setNeedsLayout();
    v->setNeedsLayout();
    // The two requests coalesce into one layout run at the next turn of the loop.
    EXPECT_EQ(v->layouts, 0);
    services.loop().runUntilIdle();
    EXPECT_EQ(v->layouts, 1);
    v->setNeedsLayout();
    // Runs the pending layout now, so the later loop run has none left.
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    services.loop().runUntilIdle();
    EXPECT_EQ(v->layouts, 2);
}

TEST_F(ViewTest, ButtonStatesFallBackToNormal) {
    auto button = std::make_shared<Button>();
    button->setTitle("Go", ControlState::Normal);
    button->setTitle("Busy", ControlState::Disabled);
    EXPECT_EQ(button->currentTitle(), "Go");
    button->setSelected(true);
    // There is no title for the selected state, so it falls back to normal.
    EXPECT_EQ(button->currentTitle(), "Go");
    button->setEnabled(false);
    EXPECT_EQ(button->currentTitle(), "Busy");
    // Highlighted also falls back, so a title is returned.
    EXPECT_FALSE(button->titleForState(ControlState::Highlighted) == std::nullopt);
}

TEST_F(ViewTest, StepperClampsAndSteps) {
    auto stepper = std::make_shared<Stepper>();
    stepper->setMinimumValue(1);
    stepper->setMaximumValue(36);
    stepper->setValue(40);
    // 40 is clamped to the maximum.
    EXPECT_EQ(stepper->value(), 36);
    int changes = 0;
    stepper->addAction(ControlEvent::ValueChanged, [&](Object*) { ++changes; });
    stepper->incrementByUser();  // at the maximum: no change, no event
    EXPECT_EQ(changes, 0);
    // With the default step of 1, the value goes from 36 to 35 and one event fires.
    stepper->decrementByUser();
    EXPECT_EQ(stepper->value(), 35);
    EXPECT_EQ(changes, 1);
    stepper->setStepValue(0);  // refused
    // The default step is kept.
    EXPECT_EQ(stepper->stepValue(), 1);
    stepper->setValue(std::nan(""));  // refused
    // NaN is refused too, so the value stays at 35.
    EXPECT_EQ(stepper->value(), 35);
}

}  // namespace
}  // namespace ridenear::ui
