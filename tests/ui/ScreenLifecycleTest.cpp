/*
 * Checks the order in which screens get their load, appear and disappear calls when they are
 * shown, pushed, popped, presented and dismissed, with and without animation. Each Screen writes
 * its calls to one shared log. take() returns the log and empties it, so each expectation covers
 * only what happened since the last take. driver.advance, runUntilIdle and settle move the fake
 * loop on, and that is when the did calls arrive. A last test checks which label texts the driver
 * reads from the screen in front.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/TestServices.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/Storyboard.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

using Log = std::vector<std::string>;

// Writes every lifecycle call to a shared log, with the flags that screens read.
class Screen : public ViewController {
  public:
    Screen(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}
    void viewDidLoad() override { log_->push_back(name_ + ".didLoad"); }
    void viewWillAppear(bool animated) override { add("willAppear", animated); }
    void viewDidAppear(bool animated) override { add("didAppear", animated); }
    void viewWillDisappear(bool animated) override { add("willDisappear", animated); }
    // Appends " dismissed" or " popped" as isBeingDismissed and isMovingFromParentViewController
    // report them at disappearance, so the log shows why the screen went.
    void viewDidDisappear(bool animated) override {
        std::string flags;
        if (isBeingDismissed()) {
            flags += " dismissed";
        }
        if (isMovingFromParentViewController()) {
            flags += " popped";
        }
        add("didDisappear" + flags, animated);
    }
    void prepareForSegue(StoryboardSegue& segue, Object*) override {
        log_->push_back(name_ + ".prepare " + segue.identifier() +
                        (segue.destinationViewController()->isViewLoaded() ? " (loaded)" : ""));
    }
    bool shouldPerformSegueWithIdentifier(const std::string& identifier, Object*) override {
        // Every segue may go ahead except the one named "refused".
        return identifier != "refused";
    }

  private:
    void add(const std::string& what, bool animated) {
        // Entries read like "B.willAppear animated", with the suffix only when animated is true.
        log_->push_back(name_ + "." + what + (animated ? " animated" : ""));
    }
    std::string name_;
    std::shared_ptr<Log> log_;
};

class ScreenLifecycleTest : public ::testing::Test {
  protected:
    // Every screen gets the fixture's log, so one log holds the calls of all screens in the order
    // they happened.
    std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name, log); }
    // Returns the entries so far and clears the log.
    Log take() {
        Log copy = *log;
        log->clear();
        return copy;
    }

    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(ScreenLifecycleTest, WindowShowsItsRootOnce) {
    auto a = screen("A");
    driver.showRoot(a);
    EXPECT_EQ(take(), (Log{"A.didLoad", "A.willAppear", "A.didAppear"}));
    a->view();
    EXPECT_TRUE(take().empty());  // the view loads once
}

TEST_F(ScreenLifecycleTest, PushAndPopFollowThePlatformsOrder) {
    auto a = screen("A");
    auto nav = NavigationController::withRoot(a);
    driver.showRoot(nav);
    take();
    auto b = screen("B");
    nav->pushViewController(b, true);
    // The will calls come with the push itself, after the new screen has loaded.
    EXPECT_EQ(take(), (Log{"B.didLoad", "A.willDisappear animated", "B.willAppear animated"}));
    EXPECT_EQ(b->parentViewController(), nav);
    // The animated push has not ended at 0.34 s but has by 0.35 s, when both did calls arrive.
    driver.advance(0.34);
    EXPECT_TRUE(take().empty());  // the slide is not over yet
    driver.advance(0.01);
    EXPECT_EQ(take(), (Log{"A.didDisappear animated", "B.didAppear animated"}));

    // tapBack pops B, which is logged as popped because it leaves its navigation controller.
    EXPECT_TRUE(driver.tapBack());
    EXPECT_EQ(take(), (Log{"B.willDisappear animated", "A.willAppear animated"}));
    driver.settle();
    EXPECT_EQ(take(), (Log{"B.didDisappear popped animated", "A.didAppear animated"}));
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ScreenLifecycleTest, WithoutAnimationTheDidCallsComeOnTheNextTurn) {
    auto a = screen("A");
    auto nav = NavigationController::withRoot(a);
    driver.showRoot(nav);
    take();
    nav->pushViewController(screen("B"), false);
    EXPECT_EQ(take(), (Log{"B.didLoad", "A.willDisappear", "B.willAppear"}));
    driver.runUntilIdle();
    EXPECT_EQ(take(), (Log{"A.didDisappear", "B.didAppear"}));
}

TEST_F(ScreenLifecycleTest, PresentAndDismissFollowThePlatformsOrder) {
    auto a = screen("A");
    driver.showRoot(a);
    take();
    auto b = screen("B");
    auto nav = NavigationController::withRoot(b);
    bool presented = false;
    // The completion runs when the present animation ends, between 0.39 and 0.40 s.
    a->presentViewController(nav, true, [&] { presented = true; });
    EXPECT_EQ(take(), (Log{"B.didLoad", "A.willDisappear animated", "B.willAppear animated"}));
    EXPECT_EQ(b->presentingViewController(), a);
    EXPECT_EQ(a->presentedViewController(), nav);
    driver.advance(0.39);
    EXPECT_FALSE(presented);
    driver.advance(0.01);
    // Unlike a push, the presented screen's didAppear comes before the presenter's didDisappear.
    EXPECT_EQ(take(), (Log{"B.didAppear animated", "A.didDisappear animated"}));
    EXPECT_TRUE(presented);
    EXPECT_EQ(driver.topViewController(), b);

    bool dismissed = false;
    b->dismissViewControllerAnimated(true, [&] { dismissed = true; });  // a presented screen dismisses itself
    EXPECT_EQ(take(), (Log{"B.willDisappear animated", "A.willAppear animated"}));
    driver.settle();
    EXPECT_EQ(take(), (Log{"B.didDisappear dismissed animated", "A.didAppear animated"}));
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(driver.topViewController(), a);
}

TEST_F(ScreenLifecycleTest, DismissingFromBelowClosesTheWholeStack) {
    auto a = screen("A");
    driver.showRoot(a);
    auto b = screen("B");
    auto c = screen("C");
    a->presentViewController(b, false);
    driver.runUntilIdle();
    b->presentViewController(c, false);
    driver.runUntilIdle();
    EXPECT_EQ(driver.presentedStack(), (std::vector<std::shared_ptr<ViewController>>{b, c}));
    take();
    // Dismissing from A takes down both B and C.
    a->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
    // Only the screen in front disappears; the one below it never reappears.
    EXPECT_EQ(take(), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear dismissed", "A.didAppear"}));
    EXPECT_TRUE(driver.presentedStack().empty());
    EXPECT_EQ(b->presentingViewController(), nullptr);
}

// A screen that presents the next one as soon as it has appeared, as a
// first screen does after a welcome that asked for the sign-in.
class PresentsOnAppearing : public Screen {
  public:
    using Screen::Screen;
    void viewDidAppear(bool animated) override {
        Screen::viewDidAppear(animated);
        // Records what is presented above this screen when it appears, before it presents next.
        presentedWhenAppearing = presentedViewController();
        if (next) {
            // std::exchange clears next, so a later appearance presents nothing more.
            presentViewController(std::exchange(next, nullptr), false);
        }
    }
    std::shared_ptr<ViewController> next;
    std::shared_ptr<ViewController> presentedWhenAppearing;
};

TEST_F(ScreenLifecycleTest, AfterADismissalThePresenterHasAppearedWithNothingAboveAndMayPresent) {
    auto a = std::make_shared<PresentsOnAppearing>("A", log);
    driver.showRoot(a);
    auto welcome = screen("W");
    a->presentViewController(welcome, false);
    driver.runUntilIdle();
    auto login = screen("L");
    a->next = login;
    // Dismissing the welcome makes A appear again, and A then presents the login from
    // viewDidAppear.
    welcome->dismissViewControllerAnimated(true);
    driver.settle();
    EXPECT_EQ(a->presentedWhenAppearing, nullptr);
    // A second settle lets the login that was presented from viewDidAppear finish showing.
    driver.settle();
    EXPECT_EQ(driver.presentedStack(), (std::vector<std::shared_ptr<ViewController>>{login}));
    EXPECT_EQ(login->presentingViewController(), a);
}

TEST_F(ScreenLifecycleTest, PresentingTwiceIsRefused) {
    auto a = screen("A");
    driver.showRoot(a);
    a->presentViewController(screen("B"), false);
    // A already presents B, so C is not presented.
    a->presentViewController(screen("C"), false);
    driver.runUntilIdle();
    ASSERT_EQ(driver.presentedStack().size(), 1u);
    take();
    a->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
    // Dismissing when nothing is presented does nothing and never calls back.
    bool called = false;
    a->dismissViewControllerAnimated(false, [&] { called = true; });
    driver.runUntilIdle();
    EXPECT_FALSE(called);
}

TEST_F(ScreenLifecycleTest, PresentingBeforeTheScreenIsShownWaitsForIt) {
    auto a = screen("A");
    auto b = screen("B");
    a->view();
    a->presentViewController(b, false);
    take();
    // Showing A runs A's appearance first and then the pending presentation of B, all without
    // animation.
    driver.showRoot(a);
    EXPECT_EQ(take(), (Log{"A.willAppear", "A.didAppear", "A.willDisappear", "B.willAppear", "B.didAppear",
                           "A.didDisappear"}));
    EXPECT_EQ(driver.topViewController(), b);
}

TEST_F(ScreenLifecycleTest, StartingATransitionCompletesTheRunningOne) {
    auto a = screen("A");
    auto nav = NavigationController::withRoot(a);
    driver.showRoot(nav);
    take();
    auto b = screen("B");
    auto c = screen("C");
    nav->pushViewController(b, true);
    // The second push starts while the first slide is still running; the log shows the first
    // finishing before C loads.
    nav->pushViewController(c, true);
    driver.settle();
    EXPECT_EQ(take(),
              (Log{"B.didLoad", "A.willDisappear animated", "B.willAppear animated",
                   "A.didDisappear animated", "B.didAppear animated", "C.didLoad", "B.willDisappear animated",
                   "C.willAppear animated", "B.didDisappear animated", "C.didAppear animated"}));
}

TEST_F(ScreenLifecycleTest, PoppingToTheRootMovesEveryPoppedScreen) {
    auto a = screen("A");
    auto nav = NavigationController::withRoot(a);
    driver.showRoot(nav);
    auto b = screen("B");
    auto c = screen("C");
    nav->pushViewController(b, false);
    driver.runUntilIdle();
    nav->pushViewController(c, false);
    driver.runUntilIdle();
    take();
    auto popped = nav->popToRootViewControllerAnimated(false);
    EXPECT_EQ(popped.size(), 2u);
    // b is flagged while the pop is under way and no longer once the loop has run.
    EXPECT_TRUE(b->isMovingFromParentViewController());
    driver.runUntilIdle();
    // Only the screen in front and the root get calls; B, popped from the middle, gets none.
    EXPECT_EQ(take(), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear popped", "A.didAppear"}));
    EXPECT_FALSE(b->isMovingFromParentViewController());
    EXPECT_EQ(b->parentViewController(), nullptr);
}

TEST_F(ScreenLifecycleTest, ContainersForwardAppearanceToTheVisibleChildOnly) {
    auto a = screen("A");
    auto b = screen("B");
    auto nav = std::make_shared<NavigationController>();
    nav->setViewControllers({a, b}, false);
    driver.showRoot(nav);
    // Only the top controller's view loads and appears; A stays unloaded.
    EXPECT_EQ(take(), (Log{"B.didLoad", "B.willAppear", "B.didAppear"}));
    EXPECT_FALSE(a->isViewLoaded());
    // With no title on A the back button reads "Back", and setting A's title changes it right
    // away.
    EXPECT_EQ(nav->navigationBar().backButtonTitle(), "Back");
    a->setTitle("First");
    EXPECT_EQ(nav->navigationBar().backButtonTitle(), "First");
}

TEST_F(ScreenLifecycleTest, ThePlatformsLifecycleCanBeReplayedOnAScreen) {
    auto a = screen("A");
    driver.showRoot(a);
    take();
    a->beginAppearanceTransition(true, false);  // already on screen: ignored
    // The call to appear is ignored on a shown screen, and the second begin to disappear adds
    // nothing. That leaves one willDisappear and one didDisappear.
    a->beginAppearanceTransition(false, false);
    a->beginAppearanceTransition(false, false);
    a->endAppearanceTransition();
    EXPECT_EQ(take(), (Log{"A.willDisappear", "A.didDisappear"}));
}

}  // namespace
}  // namespace ridenear::ui

namespace ridenear::ui {
namespace {

TEST(DriverReadingTest, LabelTextsAreThoseOfTheScreenInFront) {
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    auto a = std::make_shared<ViewController>();
    auto shown = std::make_shared<Label>();
    shown->setText("A visible");
    auto hidden = std::make_shared<Label>();
    hidden->setText("A hidden");
    hidden->setHidden(true);
    a->view()->addSubview(shown);
    a->view()->addSubview(hidden);
    driver.showRoot(a);
    // The hidden label is left out of labelTexts.
    EXPECT_EQ(driver.labelTexts(), (std::vector<std::string>{"A visible"}));
    auto b = std::make_shared<ViewController>();
    auto label = std::make_shared<Label>();
    label->setText("B");
    b->view()->addSubview(label);
    a->presentViewController(b, true);
    driver.settle();
    // The covered screen's view has left the window.
    EXPECT_EQ(driver.labelTexts(), (std::vector<std::string>{"B"}));
    EXPECT_FALSE(driver.isShown(*shown));
    EXPECT_TRUE(driver.isShown(*label));
    // After the dismissal, A's labels are read again.
    b->dismissViewControllerAnimated(true);
    driver.settle();
    EXPECT_EQ(driver.labelTexts(), (std::vector<std::string>{"A visible"}));
}

}  // namespace
}  // namespace ridenear::ui
