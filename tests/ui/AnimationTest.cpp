/*
 * Checks view and layer animations against the fake loop's clock. loop.advance moves time by an
 * exact amount, so tests sample presentation values at chosen moments and see when completions
 * run. A completion reports true when its animation ran out, and false when the animation was
 * removed or replaced.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <optional>

#include "platform/fake/TestServices.h"
#include "ui/TestDriver.h"
#include "ui/View.h"

namespace ridenear::ui {
namespace {

// This is a reference to the same loop the driver uses. It is declared after services, so it binds
// to a live object.
class AnimationTest : public ::testing::Test {
  protected:
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    base::ManualRunLoop& loop = services.loop();
};

// The first argument is the 0.33 s duration and the second the 0.66 s delay. The frame therefore
// moves only from 0.66 s to 0.99 s, which is why completion comes between 0.98 s and 1.0 s.
TEST_F(AnimationTest, CompletionRunsWhenDelayAndDurationHavePassed) {
    auto v = std::make_shared<View>(Rect{0, 100, 50, 50});
    std::optional<bool> finished;
    View::animate(
        0.33, 0.66, AnimationOption::CurveEaseOut,
        [&] {
            v->setFrame({0, 0, 50, 50});
        },
        [&](bool f) { finished = f; });
    // The model value changes at once; what is on screen waits for the delay.
    EXPECT_EQ(v->frame().y(), 0);
    EXPECT_EQ(v->layer().presentationFrame().y(), 100);
    loop.advance(0.5);
    EXPECT_EQ(v->layer().presentationFrame().y(), 100);
    EXPECT_FALSE(finished);
    loop.advance(0.3);  // 0.8 s: part of the way
    const double y = v->layer().presentationFrame().y();
    EXPECT_GT(y, 0);
    EXPECT_LT(y, 100);
    loop.advance(0.18);  // 0.98 s: not yet
    EXPECT_FALSE(finished);
    loop.advance(0.02);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(*finished);
    EXPECT_EQ(v->layer().presentationFrame().y(), 0);
    EXPECT_FALSE(v->layer().hasAnimations());
}

// The false flag comes on a loop turn after the removal. Advancing past the original one-second
// end brings no further call.
TEST_F(AnimationTest, RemovingTheAnimationsEndsThemUnfinished) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    std::optional<bool> finished;
    View::animate(
        1.0, 0, AnimationOption::None, [&] { v->setAlpha(0); }, [&](bool f) { finished = f; });
    loop.advance(0.5);
    v->layer().removeAllAnimations();
    EXPECT_FALSE(finished);  // reported on the loop, not inside the removal
    loop.runUntilIdle();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*finished);
    loop.advance(1.0);  // no second call
    EXPECT_FALSE(*finished);
}

// Even with nothing to animate, the completion is deferred to the loop and reports true.
TEST_F(AnimationTest, ABlockThatChangesNothingCompletesOnTheNextTurn) {
    std::optional<bool> finished;
    View::animate(
        2.0, [] {}, [&](bool f) { finished = f; });
    EXPECT_FALSE(finished);
    loop.runUntilIdle();
    EXPECT_EQ(finished, std::optional<bool>(true));
}

// The second block sets alpha again 0.2 s in. The first completion therefore gets false, and the
// second gets true once its own second has passed.
TEST_F(AnimationTest, ANewAnimationOfTheSamePropertyInterruptsTheOld) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    std::vector<bool> results;
    View::animate(
        1.0, [&] { v->setAlpha(0); }, [&](bool f) { results.push_back(f); });
    loop.advance(0.2);
    View::animate(
        1.0, [&] { v->setAlpha(1); }, [&](bool f) { results.push_back(f); });
    loop.advance(2.0);
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
}

// A full turn of 2π every 30 s, linear, gives π/2 after 7.5 s. With kRepeatForever it is still
// running an hour later. Removal reports false, and the view's own transform was never changed.
TEST_F(AnimationTest, RepeatingLayerAnimationsAreRecordedUntilRemoved) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto spin = BasicAnimation::make("transform.rotation.z");
    spin->fromValue = 0.0;
    spin->toValue = 2 * std::numbers::pi;
    spin->duration = 30;
    spin->cumulative = true;
    spin->repeatCount = kRepeatForever;
    spin->timing = TimingFunction::Linear;
    std::optional<bool> stopped;
    spin->onStop = [&](bool f) { stopped = f; };
    v->layer().addAnimation(spin, "rotationAnimation");
    loop.advance(7.5);  // a quarter turn
    EXPECT_NEAR(v->layer().presentationTransform().rotationAngle(), std::numbers::pi / 2, 1e-6);
    loop.advance(3600);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(v->layer().animationKeys(), std::vector<std::string>{"rotationAnimation"});
    v->layer().removeAnimationForKey("rotationAnimation");
    loop.runUntilIdle();
    EXPECT_EQ(stopped, std::optional<bool>(false));
    EXPECT_TRUE(v->transform().isIdentity());
}

// Each half lasts 3.0 s. The model alpha is 0.5 at once, while opacity reaches it only at 3 s.
// Repeat keeps this going until removal, which reports false.
TEST_F(AnimationTest, RepeatingKeyframesAutoreverseAndNeverFinish) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    std::optional<bool> finished;
    View::animateKeyframes(
        3.0, 0, AnimationOption::Repeat | AnimationOption::Autoreverse, [&] { v->setAlpha(0.5); },
        [&](bool f) { finished = f; });
    EXPECT_EQ(v->alpha(), 0.5);
    loop.advance(3.0);  // end of the first half: half opacity
    EXPECT_NEAR(v->layer().presentationOpacity(), 0.5, 1e-6);
    loop.advance(3.0);  // back to full
    EXPECT_NEAR(v->layer().presentationOpacity(), 1.0, 1e-6);
    loop.advance(60);
    EXPECT_FALSE(finished);
    v->layer().removeAllAnimations();
    loop.runUntilIdle();
    EXPECT_EQ(finished, std::optional<bool>(false));
}

// Keyframe times are fractions of the 1.0 s. The first moves to (100, 0) over 0 to 0.5 s, and the
// second to (100, 100) over 0.5 to 1.0 s. At 0.75 s, y is therefore halfway at 50, while the model
// center is already final.
TEST_F(AnimationTest, KeyframesReachTheirValuesAtTheirTimes) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    View::animateKeyframes(1.0, 0, AnimationOption::None, [&] {
        View::addKeyframe(0, 0.5, [&] { v->setCenter({100, 0}); });
        View::addKeyframe(0.5, 0.5, [&] { v->setCenter({100, 100}); });
    });
    loop.advance(0.5);
    EXPECT_NEAR(v->layer().presentationPosition().x, 100, 1e-6);
    EXPECT_NEAR(v->layer().presentationPosition().y, 0, 1e-6);
    loop.advance(0.25);
    EXPECT_NEAR(v->layer().presentationPosition().x, 100, 1e-6);
    EXPECT_NEAR(v->layer().presentationPosition().y, 50, 1e-6);
    EXPECT_EQ(v->center(), (Point{100, 100}));
}

// The center x starts at 50 in a 100-wide frame. The forward leg from 45 to 55 takes one duration
// and the reverse leg another. After that the animation stops finished, and presentation shows the
// model's 50, not 45.
TEST_F(AnimationTest, ShakeAnimationAutoreversesAndEndsWhereItStarted) {
    auto v = std::make_shared<View>(Rect{0, 0, 100, 20});
    auto shake = BasicAnimation::make("position");
    shake->fromValue = Point{45, 10};
    shake->toValue = Point{55, 10};
    shake->duration = 0.09625;
    shake->repeatCount = 1;
    shake->autoreverses = true;
    shake->timing = TimingFunction::EaseInEaseOut;
    std::optional<bool> stopped;
    shake->onStop = [&](bool f) { stopped = f; };
    v->layer().addAnimation(shake, "position");
    loop.advance(0.09625);
    EXPECT_NEAR(v->layer().presentationPosition().x, 55, 1e-6);
    loop.advance(0.09625);
    EXPECT_EQ(stopped, std::optional<bool>(true));
    EXPECT_EQ(v->layer().presentationPosition().x, 50);
}

// 30 ticks in 0.5 s of loop time is one tick every 1/60 s. After invalidate the count no longer
// grows.
TEST_F(AnimationTest, DisplayLinkTicksEveryFrameUntilInvalidated) {
    int ticks = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++ticks; });
    link->addToRunLoop();
    loop.advance(0.5);
    EXPECT_EQ(ticks, 30);
    link->invalidate();
    loop.advance(0.5);
    EXPECT_EQ(ticks, 30);
}

// The alpha set inside performWithoutAnimation is applied directly, even inside an animation
// block.
TEST_F(AnimationTest, ChangesWithoutAnimationAreNotAnimated) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    View::animate(1.0, [&] { View::performWithoutAnimation([&] { v->setAlpha(0.2); }); });
    EXPECT_FALSE(v->layer().hasAnimations());
    EXPECT_EQ(v->layer().presentationOpacity(), 0.2);
}

}  // namespace
}  // namespace ridenear::ui
