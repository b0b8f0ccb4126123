// Screenshots: the analytics event and the thumbs-up peek.

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "ui/Controls.h"

namespace ridenear::app {
namespace {

using testing::ShellFixture;

// Prints a rect as "x,y WxH", so a failing frame comparison shows readable coordinates.
std::string describe(const ui::Rect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

class AppDelegatePeekTest : public ShellFixture {
  protected:
    void SetUp() override { launch(); }

    // Only direct subviews of the window are searched, and the peek is recognised by its image
    // name.
    std::vector<std::shared_ptr<ui::ImageView>> peeks() const {
        std::vector<std::shared_ptr<ui::ImageView>> found;
        for (const auto& view : app->window()->subviews()) {
            auto image = std::dynamic_pointer_cast<ui::ImageView>(view);
            if (image && image->image().name() == "Pellor_ThumbsUp.png") {
                found.push_back(image);
            }
        }
        return found;
    }
    // Every analytics event is checked as the screenshot event and counted. Any other event
    // reaching analytics fails the test; non-event hits are skipped.
    std::size_t screenshotEvents() {
        std::size_t n = 0;
        for (const auto& hit : services.analytics().hits()) {
            if (hit.kind == platform::fake::RecordingAnalytics::Hit::Kind::Event) {
                EXPECT_EQ(hit.category, "Other");
                EXPECT_EQ(hit.action, "Take screenshot");
                EXPECT_EQ(hit.label, std::nullopt);
                ++n;
            }
        }
        return n;
    }
    // Returns the first animation on the position key path, or nullptr.
    std::shared_ptr<const ui::LayerAnimation> positionAnimation(ui::View& view) const {
        for (const auto& key : view.layer().animationKeys()) {
            if (auto a = view.layer().animationForKey(key); a && a->keyPath == "position") {
                return a;
            }
        }
        return nullptr;
    }

    // The window is 320 x 568 and the picture 60 x 50: 40 points from the
    // right edge, just below the bottom, then risen until its bottom edge
    // meets the window's.
    const ui::Rect below{220, 568, 60, 50};
    // x = 320 − 40 − 60 = 220; the raised y is 568 − 50 = 518.
    const ui::Rect shown{220, 518, 60, 50};
};

TEST_F(AppDelegatePeekTest, TwoScreenshotsInTwoSecondsSendTwoEventsAndPeekOnce) {
    driver.takeScreenshot();
    driver.advance(1.5);
    // At 1.5 s the first peek is still running: 0.66 + 0.33 + 1.0 + 0.33 = 2.32 s. The second
    // screenshot therefore adds its event but no second picture.
    driver.takeScreenshot();
    EXPECT_EQ(screenshotEvents(), 2u);
    EXPECT_EQ(peeks().size(), 1u);

    // Once the peek is over, the next screenshot peeks again.
    driver.advance(1.0);
    EXPECT_TRUE(peeks().empty());
    EXPECT_FALSE(app->isShowingPeekAnimation());
    driver.takeScreenshot();
    EXPECT_EQ(peeks().size(), 1u);
    EXPECT_EQ(screenshotEvents(), 3u);
}

TEST_F(AppDelegatePeekTest, ThePeekRisesStaysAndSinks) {
    ASSERT_EQ(app->window()->bounds(), (ui::Rect{0, 0, 320, 568}));
    driver.takeScreenshot();
    auto found = peeks();
    ASSERT_EQ(found.size(), 1u);
    auto peek = found[0];
    EXPECT_TRUE(app->isShowingPeekAnimation());

    // Rising: after 0.66 s of waiting, 0.33 s easing out.
    EXPECT_EQ(peek->frame(), shown) << describe(peek->frame());
    auto rise = positionAnimation(*peek);
    ASSERT_TRUE(rise);
    EXPECT_DOUBLE_EQ(rise->duration, 0.33);
    EXPECT_DOUBLE_EQ(rise->beginOffset, 0.66);
    EXPECT_EQ(rise->timing, ui::TimingFunction::EaseOut);
    // 0.66 + 0.165 is halfway through the rise, so y lies strictly between 518 and 568.
    driver.advance(0.66 + 0.165);
    const double midway = peek->layer().presentationFrame().y();
    EXPECT_GT(midway, 518);
    EXPECT_LT(midway, 568);

    // Up: it sinks after one second, easing in over 0.33 s.
    driver.advance(0.2);
    // At 1.025 s the rise, which ends at 0.99 s, is over. The frame is set back below, and the
    // sink waits one second: it runs from 1.99 s to 2.32 s.
    EXPECT_EQ(peek->frame(), below) << describe(peek->frame());
    EXPECT_EQ(peeks().size(), 1u);
    auto sink = positionAnimation(*peek);
    ASSERT_TRUE(sink);
    EXPECT_DOUBLE_EQ(sink->beginOffset, 1.0);
    EXPECT_DOUBLE_EQ(sink->duration, 0.33);
    EXPECT_EQ(sink->timing, ui::TimingFunction::EaseIn);

    // 2.225 s is before the sink ends, so the view is still present; 2.425 s is after, so it is
    // removed.
    driver.advance(1.2);
    EXPECT_EQ(peeks().size(), 1u);
    driver.advance(0.2);
    EXPECT_TRUE(peeks().empty());
    EXPECT_FALSE(app->isShowingPeekAnimation());
}

TEST_F(AppDelegatePeekTest, AnInterruptedRiseEndsThePeekAtOnce) {
    driver.takeScreenshot();
    auto peek = peeks().at(0);
    // At 0.3 s the rise is still in its 0.66 s wait.
    driver.advance(0.3);
    // Removing the animation ends the rise unfinished. The peek then ends at once instead of going
    // on to the sink.
    peek->layer().removeAllAnimations();
    // Lets the animation's completion be delivered before checking.
    driver.runUntilIdle();
    EXPECT_TRUE(peeks().empty());
    EXPECT_FALSE(app->isShowingPeekAnimation());
}

TEST_F(AppDelegatePeekTest, WithoutAWindowOnlyTheEventIsSent) {
    // Without a window the screenshot is still counted, but no peek starts.
    app->setWindow(nullptr);
    driver.takeScreenshot();
    EXPECT_EQ(screenshotEvents(), 1u);
    EXPECT_FALSE(app->isShowingPeekAnimation());
}

}  // namespace
}  // namespace ridenear::app
