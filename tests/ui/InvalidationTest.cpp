/*
 * Checks which area of the window is marked for redrawing as a view changes. The fixture adds one
 * view, settles the driver and takes the dirty rect, so each test starts with nothing pending.
 * Tests change the view, then read needsDisplay and takeDirtyRect; takeDirtyRect returns the
 * marked area in window coordinates and clears it. A display-request handler counts how often the
 * host is told. The animation test steps the fake loop's clock frame by frame to show that redraws
 * stop once the motion ends.
 */
#include <gtest/gtest.h>

#include "platform/fake/TestServices.h"
#include "ui/Controls.h"
#include "ui/TestDriver.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ridenear::ui {
namespace {

// What the window must draw again as views change, and that a settled
// screen asks for nothing.
class InvalidationTest : public ::testing::Test {
  protected:
    // The table test calls this again before each case, so each case gets a new box in the same
    // window with nothing pending. Boxes from earlier cases stay in the window, but nothing
    // changes them.
    void SetUp() override {
        window = driver.window();
        box = std::make_shared<View>(Rect{10, 20, 50, 40});
        window->addSubview(box);
        driver.settle();
        // Drops the area marked by adding the box, so needsDisplay starts false.
        window->takeDirtyRect();
    }

    // Declared before driver because members are built in declaration order and the driver is
    // built from services.loop().
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    std::shared_ptr<Window> window;
    std::shared_ptr<View> box;
};

TEST_F(InvalidationTest, ChangesMarkTheAreaTheyTouchInWindowCoordinates) {
    struct Case {
        const char* what;
        std::function<void(View&)> change;
        Rect expected;
    };
    // Every case but the last two marks the box's own frame. A move marks the union of old and
    // new: x from 10 to 150 gives width 140. The part rect is in view coordinates and is shifted
    // by the box's origin: {5,5} + {10,20} gives {15,25}.
    const Case cases[] = {
        {"background", [](View& v) { v.setBackgroundColor(Color::redColor()); }, {10, 20, 50, 40}},
        {"alpha", [](View& v) { v.setAlpha(0.5); }, {10, 20, 50, 40}},
        {"hidden", [](View& v) { v.setHidden(true); }, {10, 20, 50, 40}},
        {"corner radius", [](View& v) { v.layer().setCornerRadius(4); }, {10, 20, 50, 40}},
        // A move marks where the view was and where it is now.
        {"move", [](View& v) { v.setFrame({100, 20, 50, 40}); }, {10, 20, 140, 40}},
        {"part", [](View& v) { v.setNeedsDisplayInRect({5, 5, 10, 10}); }, {15, 25, 10, 10}},
    };
    for (const auto& c : cases) {
        SetUp();
        c.change(*box);
        EXPECT_TRUE(window->needsDisplay()) << c.what;
        // takeDirtyRect clears the area, so the next check expects nothing pending.
        EXPECT_EQ(window->takeDirtyRect(), c.expected) << c.what;
        EXPECT_FALSE(window->needsDisplay()) << c.what;
    }
}

TEST_F(InvalidationTest, SettingTheSameValueOrChangingAViewOutsideTheWindowMarksNothing) {
    // Each call repeats the box's current value (no background, full alpha, its own frame), so
    // none of them counts as a change.
    box->setBackgroundColor(std::nullopt);
    box->setAlpha(1);
    box->setFrame(box->frame());
    // This label is never added to a window, so its changes reach no window at all.
    auto label = std::make_shared<Label>(Rect{0, 0, 100, 20});
    label->setText("not in a window");
    label->setBackgroundColor(Color::redColor());
    EXPECT_FALSE(window->needsDisplay());
    // An empty Rect stands for "nothing marked".
    EXPECT_EQ(window->takeDirtyRect(), Rect{});
}

TEST_F(InvalidationTest, TheHostHearsOnceUntilItTakesTheArea) {
    int requests = 0;
    window->setDisplayRequestHandler([&] { ++requests; });
    box->setBackgroundColor(Color::redColor());
    // A second change before the area is taken widens the pending area but does not call the
    // handler again.
    box->setAlpha(0.3);
    EXPECT_EQ(requests, 1);
    window->takeDirtyRect();
    // Once the area has been taken, the next change starts a new pending area and calls the
    // handler again.
    box->setAlpha(0.6);
    EXPECT_EQ(requests, 2);
}

TEST_F(InvalidationTest, AnimationsRedrawEachFrameAndASettledScreenRedrawsNothing) {
    int requests = 0;
    window->setDisplayRequestHandler([&] { ++requests; });
    // 0.5 s at 1/60 s a step is 30 frames. The test expects at least 25 redraws, which allows for
    // frames at either end of the animation that draw nothing new.
    View::animate(0.5, [&] { box->setCenter({200, 200}); });
    int frames = 0;
    for (int i = 0; i < 30; ++i) {
        driver.advance(1.0 / 60);
        if (window->needsDisplay()) {
            ++frames;
            window->takeDirtyRect();
        }
    }
    // Half a second of a running animation: a redraw on (nearly) every frame.
    EXPECT_GE(frames, 25);
    // A further second lets the animation finish; the last dirty area is then taken and the count
    // reset, so only idle time is measured.
    driver.advance(1.0);
    window->takeDirtyRect();
    requests = 0;
    // Five seconds of nothing: no redraw at all.
    driver.advance(5.0);
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(window->needsDisplay());
}

}  // namespace
}  // namespace ridenear::ui
