// What the user does on the nearby list: open a thread, a profile or an
// advert, delete his own shoutout, call a number, share; and where a push
// about comments leads.

#include <gtest/gtest.h>

#include "NearbyFixture.h"
#include "base/Localization.h"

namespace ridenear::app {
namespace {

using namespace testing;
using ridenear::test::ScriptedReply;

// Runs the real nearby screens against a scripted HTTP server instead of the service. Each request
// kind gets the answer set for it in `answers`, and `gate` can hold an answer back.
class NearbyActionsTest : public NearbyFixture {
  protected:
    // Points the app at the scripted server before any test launches it.
    NearbyActionsTest() { useService(server.url("")); }

    // Brings up the app, reports a position and waits for the first list fetch to finish. Tests
    // therefore start from a loaded list.
    void launchAndLoad() {
        launch();
        moveTo(kLat, kLon);
        waitForRefresh(1);
    }
    // Stores the person and an auth key as a sign-in would. The key "key-of-<pid>" is checked
    // later in the delete request's Authorization header. "userself" is scripted with the same
    // pid, so a self lookup does not contradict the stored session.
    void signIn(const std::string& pid) {
        Person self;
        self.setPid(pid);
        self.setUsername(pid);
        SessionStorage::setPerson(self);
        SessionStorage::setAuthKey(std::string("key-of-" + pid));
        answers.set("userself", ScriptedReply::json(R"({"errorCode":0,"result":{"Pid":")" + pid +
                                                    R"(","Username":")" + pid + R"(","NumComments":0}})"));
    }
    std::shared_ptr<ui::ViewController> top() { return navigation()->topViewController(); }
    // Reads the screen's items in section 0 in display order, with "" for an item that has no pid.
    // Comparing this list shows both which rows remain and their order.
    std::vector<std::string> shownPids() {
        std::vector<std::string> pids;
        for (std::size_t i = 0; i < nearby()->getItemCount(); ++i) {
            pids.push_back(nearby()->getItem({0, static_cast<int>(i)}).pid().value_or(""));
        }
        return pids;
    }

    // Declaration order matters: `answers` is built from `server` and `gate`, so both must be
    // declared, and thus constructed, before it.
    ridenear::test::ScriptedHttpServer server;
    AnswerGate gate;
    RoutedAnswers answers{server, gate};
};

// Two of the three shoutouts are by the signed-in "me". Only those rows may offer the delete
// button.
TEST_F(NearbyActionsTest, OnlyTheOwnShoutoutsCanBeDeletedBySwiping) {
    signIn("me");
    answers.set("shoutouts", ScriptedReply::json(jsonArray({shoutoutJson("mine1", "me", "Mine", 0.5),
                                                            shoutoutJson("theirs", "u2", "Theirs", 1.0),
                                                            shoutoutJson("mine2", "me", "Mine too", 1.5)})));
    launchAndLoad();
    auto cells = visibleCells();
    // All three rows must be on screen, so that the first and second cells are the own and the
    // other person's shoutout.
    ASSERT_EQ(cells.size(), 3u);
    auto mine = std::dynamic_pointer_cast<ShoutoutCell>(cells[0]);
    auto theirs = std::dynamic_pointer_cast<ShoutoutCell>(cells[1]);
    ASSERT_TRUE(mine && theirs);
    ASSERT_EQ(mine->rightUtilityButtons().size(), 1u);
    EXPECT_EQ(mine->rightUtilityButtons()[0]->imageForState(ui::ControlState::Normal).name(),
              "Shoutout_ButtonDelete.png");
    // A row by someone else gets no utility buttons, so it cannot be swiped open.
    EXPECT_TRUE(theirs->rightUtilityButtons().empty());
    EXPECT_FALSE(driver.swipeCell(*theirs));

    ASSERT_TRUE(driver.swipeCell(*mine));
    // Clears the recorded table updates, so that back() below is the update caused by the delete.
    table().clearUpdates();
    // The row goes from the model before the service has answered. The DELETE is only checked
    // after runUntil.
    ASSERT_TRUE(driver.pressCellButton(*mine, 0));
    // Gone at once, with the row sliding out to the left.
    EXPECT_EQ(shownPids(), (std::vector<std::string>{"theirs", "mine2"}));
    ASSERT_FALSE(table().updates().empty());
    EXPECT_EQ(table().updates().back().kind, ui::TableView::Update::Kind::DeleteRows);
    EXPECT_EQ(table().updates().back().animation, ui::TableViewRowAnimation::Left);
    EXPECT_EQ(lastEvent(), "Other|Delete shoutout|-");
    // The request is sent asynchronously, so the test waits until the scripted server has counted
    // it.
    runUntil([&] { return answers.count("delete") == 1; });
    // The path ends in the shoutout's id and is sent with the token stored by signIn.
    EXPECT_EQ(answers.requests("delete")[0].path, "/v2/shoutouts/mine1");
    EXPECT_EQ(answers.requests("delete")[0].header("Authorization"), "Token token=\"key-of-me\"");
    EXPECT_TRUE(alertTitles().empty());
}

// The delete is answered with 500 but held at the gate. This lets the test see the optimistic
// removal first and the failure afterwards.
TEST_F(NearbyActionsTest, DeletingTheLastRowShowsTheEmptyListAfterItSlidOutAndAFailedDeleteBringsItBack) {
    signIn("me");
    answers.set("shoutouts", ScriptedReply::json(jsonArray({shoutoutJson("mine", "me", "Mine", 0.5)})));
    answers.set("delete", ScriptedReply::json("", 500));
    gate.close("delete#1");
    launchAndLoad();
    auto cell = std::dynamic_pointer_cast<ShoutoutCell>(visibleCells().at(0));
    ASSERT_TRUE(driver.swipeCell(*cell));
    ASSERT_TRUE(driver.pressCellButton(*cell, 0));
    // The only row is gone at once, while the DELETE is still held.
    EXPECT_EQ(table().numberOfRowsInSection(0), 0);
    EXPECT_EQ(table().tableFooterView(), nearby()->viewTableFooterPaddingBottom);
    // At 0.32 s the padding footer is still shown. By 0.34 s in total it has switched to the
    // empty-list footer, so the switch waits for the row to slide out.
    driver.advance(0.32);
    EXPECT_EQ(table().tableFooterView(), nearby()->viewTableFooterPaddingBottom);
    driver.advance(0.02);
    EXPECT_EQ(table().tableFooterView(), nearby()->viewTableFooterEmptyList);

    // The service could not delete it: the list is fetched and it returns.
    const int fetched = answers.count("drivers");
    // Releasing the held 500 makes the screen fetch the list again, which brings the row back.
    gate.open("delete#1");
    // Waits for exactly one more "drivers" fetch and for the screen to stop retrieving, so the
    // refreshed list is read.
    runUntil([&] { return answers.count("drivers") == fetched + 1 && !nearby()->isRetrievingItems(); });
    EXPECT_EQ(shownPids(), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(alertTitles().size(), 1u);  // the version 2 client reported the failure
}

// The driver is at 0.5 and the shoutout at 1.0, so row 0 is Kari and row 1 the shoutout. The
// ScopedScreen objects put the two stubs in place of the comments and person screens for this
// test.
TEST_F(NearbyActionsTest, ARowOpensItsThreadAndAProfilePictureTheProfile) {
    ScopedScreen<CommentsStub> comments(kCommentsScreen);
    ScopedScreen<PersonStub> people(kPersonScreen);
    answers.set("drivers", ScriptedReply::json(driversAnswer({personJson("d1", "Kari", 0.5)})));
    answers.set("shoutouts", ScriptedReply::json(jsonArray({shoutoutJson("s1", "u7", "Airport?", 1.0)})));
    launchAndLoad();

    struct Case {
        int row;
        const char* reference;
    };
    // A driver's row opens the thread "user/<pid>" and a shoutout's row opens "shoutout/<id>".
    for (const Case c : {Case{0, "user/d1"}, Case{1, "shoutout/s1"}}) {
        ASSERT_TRUE(driver.selectRow(table(), {0, c.row}));
        driver.settle();
        auto thread = std::dynamic_pointer_cast<CommentsStub>(top());
        ASSERT_TRUE(thread) << c.reference;
        EXPECT_EQ(thread->threadReference, c.reference);
        // The thread reports back to the nearby screen, and any person it opens goes through the
        // root screen.
        EXPECT_EQ(thread->delegate.lock(), nearby());
        EXPECT_EQ(thread->personDelegate.lock(), root());
        ASSERT_TRUE(driver.tapBack());
        driver.settle();
        // Back on the list, the row is no longer selected.
        EXPECT_EQ(top(), root());
        // Returning must clear the row's selection, not just pop the thread.
        EXPECT_FALSE(table().indexPathForSelectedRow());
    }

    // The profile picture of a row opens the person's profile.
    auto shoutoutRow = std::dynamic_pointer_cast<ShoutoutCell>(visibleCells().at(1));
    // Tapping the picture on the shoutout row opens its author u7, not the shoutout's thread.
    ASSERT_TRUE(driver.tap(*shoutoutRow->buttonProfile));
    driver.settle();
    auto profile = std::dynamic_pointer_cast<PersonStub>(top());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->pid, "u7");
    EXPECT_EQ(profile->title(), "u7");
    EXPECT_EQ(profile->delegate.lock(), root());
}

// The push is only acted on when the notification was tapped or when the in-app alert asked for
// it. In both cases didReceiveCommentsPush returns true.
TEST_F(NearbyActionsTest, ACommentPushOpensTheThreadOnlyWhenTappedOrAsked) {
    ScopedScreen<CommentsStub> comments(kCommentsScreen);
    launchAndLoad();
    struct Case {
        const char* name;
        bool clicked;
        bool fromAlert;
        bool handled;
        bool animated;
    };
    // A tapped notification opens the thread without animation, and one opened from the alert is
    // animated.
    const Case cases[] = {
        {"neither", false, false, false, false},
        {"notification tapped", true, false, true, false},
        {"from the alert", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nearby()->didReceiveCommentsPush("shoutout/p9", c.clicked, c.fromAlert), c.handled);
        // runUntilIdle does not finish transitions. An animated push therefore leaves the thread
        // not yet appeared, which is what the appearState check below relies on.
        driver.runUntilIdle();
        if (!c.handled) {
            EXPECT_EQ(top(), root());
            continue;
        }
        // Without animation the thread is on top at once; with, after the transition.
        EXPECT_EQ(navigation()->viewControllers().size(), 2u);
        EXPECT_EQ(std::dynamic_pointer_cast<CommentsStub>(top())->threadReference, "shoutout/p9");
        EXPECT_EQ(top()->appearState() == ui::AppearState::Appeared, !c.animated);
        driver.settle();
        // Pops without animation and settles, so each case starts again with only the root on the
        // stack.
        navigation()->popViewControllerAnimated(false);
        driver.settle();
    }
}

// Kari's status holds a phone number written with spaces and a web address. Both are made into
// tappable links.
TEST_F(NearbyActionsTest, NumbersInATextCanBeCalledAndTheInvitationShared) {
    answers.set("drivers",
                ScriptedReply::json(driversAnswer({personJson("d1", "Kari", 0.5, "Call 22 33 44 55 or see https://example.com")})));
    launchAndLoad();
    auto kari = std::dynamic_pointer_cast<PersonCell>(visibleCells().at(0));
    ASSERT_TRUE(kari);
    // The phone link is the number with its spaces removed, behind "tel:".
    ASSERT_TRUE(driver.tapLink(*kari->textViewStatusMessage, "tel:22334455"));
    EXPECT_EQ(lastEvent(), "Communication|Call from link|-");
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), "tel:22334455");
    // Opening the web link is checked to add no event at all. The phone link, by contrast, was
    // logged as a call.
    const auto before = events().size();
    ASSERT_TRUE(driver.tapLink(*kari->textViewStatusMessage, "https://example.com"));
    EXPECT_EQ(events().size(), before);
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), "https://example.com");

    EXPECT_EQ(nearby()->buttonInvite->titleForState(ui::ControlState::Normal), "INVITE FRIENDS");
    ASSERT_TRUE(driver.tap(*nearby()->buttonInvite));
    driver.settle();
    // The invitation is shared through an activity sheet that is presented on top. That sheet is
    // the last presented controller.
    auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(driver.presentedStack().back());
    ASSERT_TRUE(sheet);
    // The only item shared is the localized invitation text.
    EXPECT_EQ(sheet->activityItems(), (std::vector<std::string>{base::localized("nearby_drivers_text_share")}));
    EXPECT_EQ(lastEvent(), "Social|Share|Invitation");
}

// The pager holds the nearby screen as its single page.
TEST_F(NearbyActionsTest, APageOfOneAndNothingBeforeOrAfterIt) {
    launch();
    auto pager = root()->pageViewController;
    ASSERT_TRUE(pager);
    EXPECT_EQ(pager->viewControllers(), (std::vector<std::shared_ptr<ui::ViewController>>{nearby()}));
    EXPECT_EQ(root()->viewControllerAtIndex(0), nearby());
    // No controller exists past index 0, and a controller that is not a page has no index.
    EXPECT_EQ(root()->viewControllerAtIndex(1), nullptr);
    EXPECT_EQ(root()->indexforViewController(*nearby()), 0u);
    EXPECT_EQ(root()->indexforViewController(*root()), std::nullopt);
    // Swipes fail in both directions because no page lies before or after.
    EXPECT_FALSE(driver.swipePage(*pager, ui::PageDirection::Forward));
    EXPECT_FALSE(driver.swipePage(*pager, ui::PageDirection::Reverse));
    EXPECT_EQ(nearby()->pagerRootViewController(), root());
    // Every scroll view inside the pager must have bouncing off, so a swipe cannot drag the single
    // page.
    for (const auto& view : pager->view()->subviews()) {
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(view.get())) {
            EXPECT_FALSE(scroll->bounces());
        }
    }
}

}  // namespace
}  // namespace ridenear::app
