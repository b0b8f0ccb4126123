/*
 * Tests how BaseViewController screens take and give up the active-screen role on the application
 * delegate as they appear, are covered, leave or are dismissed, and which screen views they report
 * to the fake analytics. SetUp installs a fresh Host as the shared application's delegate for each
 * test. The TestDriver runs appearance transitions on the fake services' loop, and the tests read
 * the role back through the host. Further tests cover the back button, table screens, running
 * without a delegate, and the dismiss, dummy and no-animation push segues.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/screens/base/BaseViewController.h"
#include "app/screens/base/Segues.h"
#include "platform/fake/TestServices.h"
#include "ui/TestDriver.h"

namespace ridenear::app {
namespace {

// An application delegate that only holds the active screen, as the app's own does.
class Host : public ui::ApplicationDelegate, public ScreenHost {
  public:
    // lock() yields null once the screen is destroyed, so reading the role never keeps a screen
    // alive.
    std::shared_ptr<ui::ViewController> activeViewController() const override { return active_.lock(); }
    void setActiveViewController(const std::shared_ptr<ui::ViewController>& c) override { active_ = c; }
    // Both services are null, so these tests drive no network path through the host.
    std::shared_ptr<ApiService> api() const override { return nullptr; }
    std::shared_ptr<ApiV2Service> apiV2() const override { return nullptr; }

  private:
    // Weak, so the host never owns the active screen; the tests' shared_ptr locals keep each
    // screen alive.
    std::weak_ptr<ui::ViewController> active_;
};

// A bare base screen with only a screen name, which is what the analytics log and the tracker's
// screen-name field receive; a nullopt name clears that field.
class Named : public BaseViewController {
  public:
    explicit Named(std::optional<std::string> name) { setScreenName(std::move(name)); }
};

class ScreenBaseTest : public ::testing::Test {
  protected:
    // A new host on every test, so no role left by an earlier test can satisfy a check.
    void SetUp() override {
        host = std::make_shared<Host>();
        ui::Application::shared().setDelegate(host);
    }
    std::shared_ptr<ui::ViewController> active() const { return host->activeViewController(); }

    platform::fake::TestServices services;
    // Built from services.loop(), so it relies on services being declared, and therefore
    // constructed, before it.
    ui::TestDriver driver{services.loop()};
    std::shared_ptr<Host> host;
};

// The role moves on appearing, not on starting to appear: 0.2 s into the animated push B has not
// yet appeared, so A still holds it.
TEST_F(ScreenBaseTest, ACoveredScreenStaysActiveUntilTheCoveringOneAppears) {
    auto a = std::make_shared<Named>("A");
    auto nav = ui::NavigationController::withRoot(a);
    driver.showRoot(nav);
    EXPECT_EQ(active(), a);
    auto b = std::make_shared<Named>("B");
    nav->pushViewController(b, true);
    driver.advance(0.2);
    EXPECT_EQ(active(), a);
    driver.settle();
    EXPECT_EQ(active(), b);
    // Popped: it gives the role up, then the screen below takes it.
    nav->popViewControllerAnimated(true);
    driver.settle();
    EXPECT_EQ(active(), a);
    // Each appearance logs one screen view, so coming back to A logs A a second time.
    EXPECT_EQ(services.analytics().screenViews(), (std::vector<std::string>{"A", "B", "A"}));
}

// B is dismissed together with the navigation controller around it; B keeps the role while the
// dismiss animation runs, and A takes it back only once A has appeared again.
TEST_F(ScreenBaseTest, APresentedScreenGivesUpTheRoleWhenDismissed) {
    auto a = std::make_shared<Named>("A");
    driver.showRoot(a);
    auto b = std::make_shared<Named>("B");
    auto nav = ui::NavigationController::withRoot(b);
    a->presentViewController(nav, true);
    driver.settle();
    EXPECT_EQ(active(), b);
    b->dismissViewControllerAnimated(true);
    driver.advance(0.2);
    EXPECT_EQ(active(), b);  // still leaving
    driver.settle();
    EXPECT_EQ(active(), a);
}

// A leaving screen clears the role only if the host still points at it, so another screen's claim
// survives the dismissal.
TEST_F(ScreenBaseTest, ALeavingScreenClearsTheRoleOnlyWhileItHoldsIt) {
    auto root = std::make_shared<ui::ViewController>();  // a plain screen: takes no role
    driver.showRoot(root);
    auto b = std::make_shared<Named>("B");
    root->presentViewController(b, false);
    driver.runUntilIdle();
    EXPECT_EQ(active(), b);
    auto other = std::make_shared<Named>("Other");
    host->setActiveViewController(other);  // another screen took the role meanwhile
    b->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
    EXPECT_EQ(active(), other);

    // Second case: C still holds the role when it is dismissed, and the plain root below it claims
    // nothing, so the host ends with no active screen.
    auto c = std::make_shared<Named>("C");
    root->presentViewController(c, false);
    driver.runUntilIdle();
    EXPECT_EQ(active(), c);
    c->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
    EXPECT_EQ(active(), nullptr);
}

// A plain presented screen moves A to Disappeared, yet A keeps the role because it is not leaving
// and the covering screen claims nothing.
TEST_F(ScreenBaseTest, BeingCoveredIsNotLeaving) {
    auto a = std::make_shared<Named>("A");
    driver.showRoot(a);
    auto plain = std::make_shared<ui::ViewController>();
    a->presentViewController(plain, false);
    driver.runUntilIdle();
    EXPECT_EQ(a->appearState(), ui::AppearState::Disappeared);
    EXPECT_EQ(active(), a);
}

// The unnamed screen takes the role and clears the tracker's screen-name field, but it logs no
// screen view, so only A is in the list.
TEST_F(ScreenBaseTest, AScreenWithoutANameClearsTheTrackersScreenName) {
    auto a = std::make_shared<Named>("A");
    driver.showRoot(a);
    EXPECT_EQ(services.analytics().field(platform::Analytics::kScreenNameField), "A");
    auto unnamed = std::make_shared<Named>(std::nullopt);
    a->presentViewController(unnamed, false);
    driver.runUntilIdle();
    EXPECT_EQ(services.analytics().field(platform::Analytics::kScreenNameField), std::nullopt);
    EXPECT_EQ(services.analytics().screenViews(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(active(), unnamed);
}

// The four lifecycle calls made in a row stand for a round trip to the background and back: the
// role stays and a second view of A is logged.
TEST_F(ScreenBaseTest, ReturningFromTheBackgroundReportsTheScreenAgain) {
    auto a = std::make_shared<Named>("A");
    driver.showRoot(a);
    // What the application delegate does on its lifecycle events.
    a->viewWillDisappear(false);
    a->viewDidDisappear(false);
    EXPECT_EQ(active(), a);  // not leaving for good
    a->viewWillAppear(false);
    a->viewDidAppear(false);
    EXPECT_EQ(services.analytics().screenViews(), (std::vector<std::string>{"A", "A"}));
}

// After a push, the back button has an empty title even though the screen below has a title, and
// the same back image serves as both indicator and mask.
TEST_F(ScreenBaseTest, TheBackButtonShowsNoText) {
    auto a = std::make_shared<Named>("A");
    a->setTitle("Title");
    auto nav = ui::NavigationController::withRoot(a);
    driver.showRoot(nav);
    nav->pushViewController(std::make_shared<Named>("B"), false);
    driver.runUntilIdle();
    EXPECT_EQ(nav->navigationBar().backButtonTitle(), "");
    EXPECT_EQ(nav->navigationBar().backIndicatorImage().name(), "BarIcon_Back.png");
    EXPECT_EQ(nav->navigationBar().backIndicatorTransitionMaskImage().name(), "BarIcon_Back.png");
}

// An empty subclass shows that the base table screen supplies no sections or cells of its own, yet
// still claims the role and logs its name.
TEST_F(ScreenBaseTest, TableScreensShowNothingOfTheirOwnAndTakeTheRoleToo) {
    class Table : public BaseTableViewController {};
    auto table = std::make_shared<Table>();
    table->setScreenName("Login");
    driver.showRoot(table);
    EXPECT_EQ(table->tableView()->numberOfSections(), 0);
    EXPECT_TRUE(table->tableView()->visibleCells().empty());
    EXPECT_EQ(active(), table);
    EXPECT_EQ(services.analytics().screenViews(), (std::vector<std::string>{"Login"}));
}

// With the delegate removed, getApp and getApi return null, and showing a screen still logs its
// view.
TEST_F(ScreenBaseTest, WithoutAHostTheScreensStillWork) {
    ui::Application::shared().setDelegate(nullptr);
    auto a = std::make_shared<Named>("A");
    driver.showRoot(a);
    EXPECT_EQ(BaseViewController::getApp(), nullptr);
    EXPECT_EQ(BaseViewController::getApi(), nullptr);
    EXPECT_EQ(services.analytics().screenViews(), (std::vector<std::string>{"A"}));
}

// Records the identifier of every segue that reaches prepareForSegue, so the tests can check that
// a segue prepares its source before it acts.
class SegueScreen : public BaseViewController {
  public:
    std::vector<std::string> prepared;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) override {
        prepared.push_back(segue.identifier());
    }
};

// The dismiss segue prepares its source at once; after the animation the whole presented
// navigation stack is gone and A is on top.
TEST_F(ScreenBaseTest, DismissSegueClosesThePresentedStack) {
    auto a = std::make_shared<Named>("A");
    driver.showRoot(a);
    auto source = std::make_shared<SegueScreen>();
    source->addSegue(DismissSegue::segue("dismiss"));
    a->presentViewController(ui::NavigationController::withRoot(source), false);
    driver.runUntilIdle();
    source->performSegueWithIdentifier("dismiss", nullptr);
    EXPECT_EQ(source->prepared, (std::vector<std::string>{"dismiss"}));
    driver.settle();
    EXPECT_TRUE(driver.presentedStack().empty());
    EXPECT_EQ(driver.topViewController(), a);
}

// The dummy segue calls prepareForSegue but neither pushes nor presents, so the stack still holds
// only the source.
TEST_F(ScreenBaseTest, DummySegueOnlyPrepares) {
    auto source = std::make_shared<SegueScreen>();
    source->addSegue(DummySegue::segue("dummy", [] { return std::make_shared<Named>("B"); }));
    auto nav = ui::NavigationController::withRoot(source);
    driver.showRoot(nav);
    source->performSegueWithIdentifier("dummy", nullptr);
    driver.settle();
    EXPECT_EQ(source->prepared, (std::vector<std::string>{"dummy"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(driver.presentedStack().empty());
}

// The push happens synchronously, so B is on top right after performSegue; its appearance then
// completes in an idle run of the loop, without advancing time.
TEST_F(ScreenBaseTest, PushNoAnimationSegueCompletesOnTheNextTurn) {
    auto source = std::make_shared<SegueScreen>();
    auto b = std::make_shared<Named>("B");
    source->addSegue(PushNoAnimationSegue::segue("push", [b] { return b; }));
    auto nav = ui::NavigationController::withRoot(source);
    driver.showRoot(nav);
    source->performSegueWithIdentifier("push", nullptr);
    EXPECT_EQ(nav->topViewController(), b);
    driver.runUntilIdle();  // no animation time needed
    EXPECT_EQ(b->appearState(), ui::AppearState::Appeared);
    EXPECT_EQ(active(), b);
}

}  // namespace
}  // namespace ridenear::app
