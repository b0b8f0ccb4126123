// The comment threads of shoutouts and drivers, opened from the nearby list
// against the seeded reference service: reading, writing and deleting one's
// own comments, the counts in the list, the map, and a shoutout that is
// deleted meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ShoutoutFixture.h"
#include "base/Localization.h"
#include "ui/MapView.h"

namespace ridenear::app {
namespace {

using namespace testing;

// Adds three helpers to the shoutout fixture: finding a comment cell's map pin, counting comment
// loads, and reading the comment count shown in a list row.
class CommentsTest : public ShoutoutFixture {
  protected:
    // Returns the first annotation of type MapAnnotation and skips annotations of other types. It
    // returns null when the map has no such pin.
    std::shared_ptr<MapAnnotation> placeOnMap(CommentCell& cell) {
        for (const auto& a : cell.mapView->annotations()) {
            if (auto pin = std::dynamic_pointer_cast<MapAnnotation>(a)) {
                return pin;
            }
        }
        return nullptr;
    }
    // Started exchanges counted under "other". The tests read this before and after an action to
    // show that it started no comment load.
    int commentsRequests() const { return http->counts("other").started; }
    // The list's row of a shoutout or driver shows this comment count.
    std::string shownCount(const std::string& pid) {
        auto row = rowOf(pid);
        // A pid with no row gives "?", so any comparison with a real count fails and the failure
        // message is readable.
        if (!row) {
            return "?";
        }
        // The row is scrolled into view and laid out first so it has a cell to read.
        table().scrollToRowAtIndexPath(*row, ui::TableViewScrollPosition::Top, false);
        table().layoutIfNeeded();
        auto cell = table().cellForRowAtIndexPath(*row);
        // Shoutout rows and driver rows are different cell types, each with its own count label.
        // Any other cell gives "?".
        if (auto shoutout = std::dynamic_pointer_cast<ShoutoutCell>(cell)) {
            return shoutout->labelNumComments->text();
        }
        if (auto person = std::dynamic_pointer_cast<PersonCell>(cell)) {
            return person->labelNumComments->text();
        }
        return "?";
    }
};

TEST_F(CommentsTest, AShoutoutThreadIsReadWrittenAndTheOwnCommentDeletedWhileTheListKeepsCount) {
    const std::string kari = signUp("kari");
    const std::string ola = signUp("ola");
    // The small latitude offset keeps the shoutout near the centre and gives its pin a known place
    // to check.
    const std::string pid = shout(kari, "Anyone driving to Drammen?", kLat + 0.001, kLon);
    comment(kari, pid, "Leaving at five");
    comment(ola, pid, "I might");
    // The phone number in this comment is what the link check further down taps.
    comment(kari, pid, "Great, call me on 912 34 567");
    signInAs(ola);
    launchAndLoad();
    ASSERT_TRUE(itemWithPid(pid));
    EXPECT_EQ(itemWithPid(pid)->numComments(), 3);

    auto screen = openThread(pid);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), base::localized("comments_title"));
    EXPECT_EQ(screen->threadPid(), pid);
    // The subject first, then the comments oldest first.
    EXPECT_EQ(screen->getComment(0).message(), "Anyone driving to Drammen?");
    // The subject row is left out, so these are rows 1 to 3 in the order they were written.
    EXPECT_EQ(shownComments(*screen),
              (std::vector<std::string>{"Leaving at five", "I might", "Great, call me on 912 34 567"}));
    // The newest comment is in sight at the bottom.
    screen->tableView->layoutIfNeeded();
    const auto visible = screen->tableView->indexPathsForVisibleRows();
    // Row 3 is the last of four rows (the subject plus three comments), so the newest comment must
    // be visible.
    EXPECT_NE(std::find(visible.begin(), visible.end(), ui::IndexPath{0, 3}), visible.end());
    // Kari wrote it: a chat with her is offered.
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), screen->barButtonChat);

    auto top = cellAt(*screen, 0);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->labelName->text(), "kari");
    EXPECT_EQ(top->imageViewTriangle->image().name(), "Corner_shoutout.png");
    // The subject row has no swipe buttons at all.
    EXPECT_TRUE(top->rightUtilityButtons().empty());
    auto pin = placeOnMap(*top);
    ASSERT_TRUE(pin);
    EXPECT_NEAR(pin->coordinate().latitude, kLat + 0.001, 1e-6);
    auto pinView = std::dynamic_pointer_cast<ui::PinAnnotationView>(top->mapView->viewForAnnotation(pin));
    ASSERT_TRUE(pinView);
    EXPECT_EQ(pinView->reuseIdentifier(), "MapPinShout");
    EXPECT_EQ(pinView->pinColor(), ui::PinColor::Red);
    // Only the own comment can be deleted.
    for (int row = 1; row <= 3; ++row) {
        auto cell = cellAt(*screen, row);
        ASSERT_TRUE(cell);
        // Of rows 1 to 3, only row 2 was written by the signed-in account, so only it gets one
        // delete button.
        EXPECT_EQ(cell->rightUtilityButtons().size(), row == 2 ? 1u : 0u) << row;
    }
    // A number in a comment can be called.
    auto last = cellAt(*screen, 3);
    const auto links = last->textViewComment->links();
    ASSERT_EQ(links.size(), 1u);
    ASSERT_TRUE(driver.tapLink(*last->textViewComment, links[0].url));
    EXPECT_EQ(lastEvent(), "Communication|Call from link|Comment");

    // Blanks cannot be sent; a comment can.
    ASSERT_TRUE(driver.typeText(*screen->textFieldMessage, "  \t"));
    EXPECT_FALSE(screen->buttonSend->isEnabled());
    ASSERT_TRUE(driver.clearText(*screen->textFieldMessage));
    ASSERT_TRUE(driver.typeText(*screen->textFieldMessage, "See you there"));
    ASSERT_TRUE(screen->buttonSend->isEnabled());
    ASSERT_TRUE(driver.tap(*screen->buttonSend));
    EXPECT_EQ(lastEvent(), "Communication|Comment|Shoutout");
    EXPECT_TRUE(screen->isPostingComment());
    // Send stays disabled while the comment posts, which prevents a second post.
    EXPECT_FALSE(screen->buttonSend->isEnabled());
    runUntil([&] { return !screen->isPostingComment(); });
    // The field is cleared only after the post finishes.
    EXPECT_EQ(screen->textFieldMessage->text(), "");
    EXPECT_EQ(shownComments(*screen).back(), "See you there");
    EXPECT_EQ(screen->getComment(4).user()->username(), "ola");
    // The service lists a thread's comments newest first, the reverse of the screen's order.
    EXPECT_EQ(threadMessages(pid).front(), "See you there");
    EXPECT_EQ(itemWithPid(pid)->numComments(), 4);

    // Swiping the own new comment deletes it.
    auto own = cellAt(*screen, 4);
    ASSERT_TRUE(own);
    ASSERT_EQ(own->rightUtilityButtons().size(), 1u);
    EXPECT_EQ(own->rightUtilityButtons()[0]->imageForState(ui::ControlState::Normal).name(),
              "Shoutout_ButtonDelete.png");
    // Earlier table updates are cleared so that the last recorded update is the delete's.
    screen->tableView->clearUpdates();
    ASSERT_TRUE(driver.swipeCell(*own));
    ASSERT_TRUE(driver.pressCellButton(*own, 0));
    EXPECT_EQ(lastEvent(), "Other|Delete comment|-");
    // The row leaves the table at once. The list's count follows only after the service answers,
    // hence the wait below.
    EXPECT_EQ(shownComments(*screen).size(), 3u);
    ASSERT_FALSE(screen->tableView->updates().empty());
    EXPECT_EQ(screen->tableView->updates().back().kind, ui::TableView::Update::Kind::DeleteRows);
    EXPECT_EQ(screen->tableView->updates().back().animation, ui::TableViewRowAnimation::Left);
    runUntil([&] { return itemWithPid(pid)->numComments() == 3; });
    // The service no longer has the deleted comment; the other three remain, newest first.
    EXPECT_EQ(threadMessages(pid),
              (std::vector<std::string>{"Great, call me on 912 34 567", "I might", "Leaving at five"}));

    // The map offers directions to the shoutout's place.
    ASSERT_TRUE(driver.tapView(*top->mapView));
    // Each alert reads as its title, a bar, then its message, which is empty here.
    ASSERT_EQ(alertTitles(),
              (std::vector<std::string>{base::localized("comments_alert_show_map_directions") + "|"}));
    const std::size_t launches = ui::mapsLaunches().size();
    // Button 1 is the one that launches maps; exactly one new launch must follow.
    ASSERT_TRUE(driver.pressAlertButton(1));
    EXPECT_EQ(lastEvent(), "Other|Show map|Shoutout");
    ASSERT_EQ(ui::mapsLaunches().size(), launches + 1);
    const ui::MapsLaunch& maps = ui::mapsLaunches().back();
    ASSERT_EQ(maps.items.size(), 1u);
    EXPECT_EQ(maps.items[0].name, "kari");
    EXPECT_NEAR(maps.items[0].coordinate.latitude, kLat + 0.001, 1e-6);
    // A shoutout gets driving directions; a driver's thread, in the next test, does not.
    EXPECT_TRUE(maps.options.drivingDirections);

    // Back in the list the row shows the count.
    ASSERT_TRUE(driver.tapBack());
    driver.settle();
    EXPECT_EQ(shownCount(pid), "3");
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(CommentsTest, ACommentForAShoutoutDeletedMeanwhileKeepsItsTextAndTheGoneThreadTakesNoInput) {
    const std::string kari = signUp("kari");
    const std::string ola = signUp("ola");
    const std::string pid = shout(kari, "Ride to Hamar tonight?", kLat + 0.001, kLon);
    signInAs(ola);
    launchAndLoad();
    auto screen = openThread(pid);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->getNumComments(), 1);
    // The subject alone fills the table.
    EXPECT_GE(screen->tableView->rectForRowAtIndexPath({0, 0}).height(),
              screen->tableView->bounds().height() - 15);

    ASSERT_TRUE(driver.typeText(*screen->textFieldMessage, "Count me in"));
    // The owner deletes the shoutout through the service after the text is typed and before Send,
    // so the post fails.
    ASSERT_EQ(v2("DELETE", "shoutouts/" + pid, kari).status, 204);
    ASSERT_TRUE(driver.tap(*screen->buttonSend));
    runUntil([&] { return !screen->isPostingComment(); });
    // The service's own words, and the typed text waits in the field.
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"This shoutout has been deleted.|"}));
    EXPECT_EQ(screen->textFieldMessage->text(), "Count me in");
    EXPECT_TRUE(screen->buttonSend->isEnabled());
    // The failed post adds nothing to the list's count.
    EXPECT_EQ(itemWithPid(pid)->numComments(), 0);
    ASSERT_TRUE(driver.pressAlertButton(0));

    // Opened again, the thread is gone: one alert, no input, no more loads.
    ASSERT_TRUE(driver.tapBack());
    driver.settle();
    // Reopening the thread finds it gone on the service.
    screen = openThread(pid);
    ASSERT_TRUE(screen);
    // The code waits for the gone alert and then for every exchange to end, so no late answer
    // changes the checks below.
    runUntil([&] { return screen->hasAlertedAboutThreadGone(); });
    runUntil([&] { return http->inFlight() == 0; });
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"This shoutout has been deleted.|"}));
    // The input area is hidden, so nothing more can be typed.
    EXPECT_TRUE(screen->viewTextFieldContainer->isHidden());
    EXPECT_EQ(screen->getNumComments(), 0);
    ASSERT_TRUE(driver.pressAlertButton(0));
    const int requests = commentsRequests();
    // Calling the appearance methods directly acts as the screen reappearing. A gone thread must
    // not load again, so the request count stays the same.
    screen->viewWillAppear(false);
    screen->viewDidAppear(false);
    services.loop().runUntilIdle();
    EXPECT_EQ(commentsRequests(), requests);
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(CommentsTest, ADriversThreadShowsHisStatusAndPlaceAndASignedOutUserIsAskedToSignIn) {
    // This test never signs in, so the app runs signed out.
    launchAndLoad();
    // The nearest driver with a status message.
    std::optional<std::string> driverPid;
    // The loop stops at the first person, in list order, whose status message is not empty.
    for (std::size_t i = 0; i < nearby()->getItemCount() && !driverPid; ++i) {
        const auto* person = dynamic_cast<const Person*>(&nearby()->getItem({0, static_cast<int>(i)}));
        if (person != nullptr && person->availabilityStatusMessage() &&
            !person->availabilityStatusMessage()->empty()) {
            driverPid = person->pid();
        }
    }
    ASSERT_TRUE(driverPid);
    const std::string kari = signUp("kari");
    // The comment is written through the service as another account while the app stays signed
    // out.
    comment(kari, *driverPid, "Thanks for the ride!");

    auto screen = openThread(*driverPid);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->personAtTop());
    const Person& person = *screen->personAtTop();
    // For a driver, the subject row shows his status message.
    EXPECT_EQ(screen->getComment(0).message(), person.availabilityStatusMessage());
    EXPECT_EQ(shownComments(*screen), (std::vector<std::string>{"Thanks for the ride!"}));
    // Signed out: no chat, and nothing to delete.
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), nullptr);
    auto top = cellAt(*screen, 0);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->imageViewTriangle->image().name(), "Corner_driving.png");
    EXPECT_EQ(top->labelName->text(), person.realNameOrUsername().value_or(""));
    // The time label is checked only when the person has an availability end time.
    if (person.timeAvailableTo()) {
        EXPECT_EQ(top->labelTime->text().rfind("Available until ", 0), 0u) << top->labelTime->text();
    }
    const std::optional<ui::Coordinate> place = screen->getCoordinate();
    ASSERT_TRUE(place);
    auto pin = placeOnMap(*top);
    ASSERT_TRUE(pin);
    // The pin sits exactly at the coordinate the screen reports for the thread.
    EXPECT_EQ(pin->coordinate(), *place);
    auto marker = top->mapView->viewForAnnotation(pin);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->reuseIdentifier(), "MapPinDriver");
    EXPECT_EQ(marker->image().name(), "Marker_Driver.png");
    // The user's own position shows on the map with the place.
    EXPECT_TRUE(top->mapView->userLocation()->isKnown());

    ASSERT_TRUE(driver.tapView(*top->mapView));
    // A driver gets the plain show-map alert, not the directions alert that a shoutout gets.
    ASSERT_EQ(alertTitles(), (std::vector<std::string>{base::localized("comments_alert_show_map") + "|"}));
    ASSERT_TRUE(driver.pressAlertButton(1));
    EXPECT_EQ(lastEvent(), "Other|Show map|Driver");
    const ui::MapsLaunch& maps = ui::mapsLaunches().back();
    EXPECT_EQ(maps.items.at(0).name, person.realNameOrUsername().value_or(""));
    EXPECT_FALSE(maps.options.drivingDirections);
    ASSERT_TRUE(maps.options.span);
    // The map is opened on a 5000 by 5000 metre region around the driver's place.
    EXPECT_EQ(*maps.options.span, ui::regionMakeWithDistance(*place, 5000, 5000).span);

    // Writing needs a session.
    ASSERT_TRUE(driver.typeText(*screen->textFieldMessage, "Hello"));
    ASSERT_TRUE(driver.tap(*screen->buttonSend));
    // The attempt is logged even though it leads only to the sign-in alert.
    EXPECT_EQ(lastEvent(), "Communication|Try comment|User");
    EXPECT_EQ(alertTitles(),
              (std::vector<std::string>{base::localized("comments_alert_needs_to_log_in_title") + "|"}));
    EXPECT_EQ(screen->textFieldMessage->text(), "Hello");
    ASSERT_TRUE(driver.pressAlertButton(0));
    // Nothing was posted: the service still has only the one comment.
    EXPECT_EQ(threadMessages(*driverPid), (std::vector<std::string>{"Thanks for the ride!"}));
}

TEST_F(
    CommentsTest,
    PushesAboutCommentsReloadTheThreadInFrontOrSwitchToTheThreadClickedAndAFailedDeleteBringsTheCommentBack) {
    const std::string kari = signUp("kari");
    const std::string ola = signUp("ola");
    const std::string first = shout(kari, "To Lillehammer on Friday?", kLat + 0.001, kLon);
    const std::string second = shout(kari, "Back from Gardermoen Sunday", kLat + 0.002, kLon);
    comment(kari, second, "Flight lands at nine");
    signInAs(ola);
    launchAndLoad();
    auto screen = openThread(first);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(shownComments(*screen).empty());

    // A comment arrives for the thread in front: it is loaded and counted.
    comment(kari, first, "Two seats left");
    // The push belongs to the thread in front, so the screen accepts it (returns true) and
    // reloads.
    ASSERT_TRUE(screen->didReceiveCommentsPush("shoutout/" + first, false, false));
    runUntil([&] { return !screen->isRetrievingComments(); });
    EXPECT_EQ(shownComments(*screen), (std::vector<std::string>{"Two seats left"}));
    EXPECT_EQ(itemWithPid(first)->numComments(), 1);

    // One for another thread, not clicked: not this screen's to show.
    const int requests = commentsRequests();
    // A push for another thread that was not clicked is refused and starts no load.
    EXPECT_FALSE(screen->didReceiveCommentsPush("shoutout/" + second, false, false));
    services.loop().runUntilIdle();
    EXPECT_EQ(commentsRequests(), requests);
    EXPECT_EQ(screen->threadPid(), first);

    // Clicked: the screen turns to that thread.
    ASSERT_TRUE(screen->didReceiveCommentsPush("shoutout/" + second, true, false));
    EXPECT_EQ(screen->threadPid(), second);
    EXPECT_EQ(screen->getNumComments(), 0);
    // Two comments means the subject plus the one existing comment.
    runUntil([&] { return screen->getNumComments() == 2; });
    EXPECT_EQ(screen->getComment(0).message(), "Back from Gardermoen Sunday");
    EXPECT_EQ(shownComments(*screen), (std::vector<std::string>{"Flight lands at nine"}));

    // A delete the service refuses (the comment went from another device
    // meanwhile, and Kari wrote again): the thread is loaded again as the
    // service has it.
    ASSERT_TRUE(driver.typeText(*screen->textFieldMessage, "I need a lift too"));
    ASSERT_TRUE(driver.tap(*screen->buttonSend));
    runUntil([&] { return !screen->isPostingComment(); });
    ASSERT_EQ(shownComments(*screen).back(), "I need a lift too");
    // Row 2 is the own comment, after the subject and the first comment.
    const std::optional<std::string> ownPid = screen->getComment(2).pid();
    ASSERT_TRUE(ownPid);
    // The own comment is deleted on the service first, so the app's delete is refused afterwards.
    ASSERT_EQ(v2("DELETE", "comments/" + *ownPid, ola).status, 204);
    comment(kari, second, "See you at arrivals");
    auto own = cellAt(*screen, 2);
    ASSERT_TRUE(own);
    ASSERT_TRUE(driver.swipeCell(*own));
    ASSERT_TRUE(driver.pressCellButton(*own, 0));
    // The row is removed at once, before the service answers.
    EXPECT_EQ(shownComments(*screen), (std::vector<std::string>{"Flight lands at nine"}));
    // After the refusal, the thread is loaded again as the service has it: the other account's new
    // comment appears, and the deleted one stays gone.
    runUntil([&] { return shownComments(*screen).size() == 2; });
    EXPECT_EQ(shownComments(*screen),
              (std::vector<std::string>{"Flight lands at nine", "See you at arrivals"}));
    // The service's error text is shown as the alert title.
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"This comment does not exist.|"}));
}

TEST_F(CommentsTest, OpenedOnItsOwnAsAPushOpensItTheThreadCanBeClosed) {
    const std::string kari = signUp("kari");
    const std::string pid = shout(kari, "Ski trip to Hafjell?");
    launchAndLoad();
    // The modal navigation comes from the storyboard, the way a push opens it, with the comments
    // screen as its first screen.
    auto modal = std::dynamic_pointer_cast<ui::NavigationController>(
        ui::Storyboard::named(kMainStoryboard)
            ->instantiateViewControllerWithIdentifier(kModalCommentsScreen));
    ASSERT_TRUE(modal);
    auto screen = std::dynamic_pointer_cast<CommentsViewController>(modal->viewControllers().front());
    ASSERT_TRUE(screen);
    // This reference has a leading slash; the last test uses one without.
    screen->setThreadReference("/shoutout/" + pid);
    root()->presentViewController(modal, false);
    driver.settle();
    // Opened as a modal, the screen has a close button on the left.
    EXPECT_EQ(screen->navigationItem().leftBarButtonItem(), screen->barButtonClose);
    // One comment means the subject alone.
    runUntil([&] { return screen->getNumComments() == 1; });
    EXPECT_EQ(screen->getComment(0).message(), "Ski trip to Hafjell?");
    ASSERT_TRUE(driver.tap(*screen->barButtonClose));
    driver.settle();
    EXPECT_TRUE(driver.presentedStack().empty());
}

TEST_F(CommentsTest, TheOwnThreadOffersNoChatAndAHomePlaceWithoutARealTimePositionStillShowsOnTheMap) {
    const std::string kari = signUp("kari");
    // A home place is stored on the account through the service; error code 0 means it was
    // accepted.
    ASSERT_EQ(service::test::errorCode(service.call("updateuserprofile", {{"authkey", kari},
                                                                          {"locationname", "Grünerløkka"},
                                                                          {"locationlat", "59.9230"},
                                                                          {"locationlon", "10.7590"}})),
              0);
    signInAs(kari);
    launchAndLoad();
    auto modal = std::dynamic_pointer_cast<ui::NavigationController>(
        ui::Storyboard::named(kMainStoryboard)
            ->instantiateViewControllerWithIdentifier(kModalCommentsScreen));
    ASSERT_TRUE(modal);
    auto screen = std::dynamic_pointer_cast<CommentsViewController>(modal->viewControllers().front());
    ASSERT_TRUE(screen);
    // The thread is the signed-in account's own user thread.
    screen->setThreadReference("user/" + pidOf(kari));
    root()->presentViewController(modal, false);
    driver.settle();
    runUntil([&] { return screen->getNumComments() == 1; });
    ASSERT_TRUE(screen->personAtTop());
    // A NaN latitude means there is no real-time position.
    EXPECT_TRUE(std::isnan(screen->personAtTop()->realtimeLocationLat()));
    // In one's own thread no chat is offered.
    EXPECT_FALSE(screen->shouldShowChatButton());
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), nullptr);
    const std::optional<ui::Coordinate> place = screen->getCoordinate();
    ASSERT_TRUE(place);
    // Without a real-time position, the coordinate falls back to the stored home place.
    EXPECT_NEAR(place->latitude, 59.9230, 1e-4);
    auto top = cellAt(*screen, 0);
    ASSERT_TRUE(top);
    auto pin = placeOnMap(*top);
    ASSERT_TRUE(pin);
    EXPECT_NEAR(pin->coordinate().longitude, 10.7590, 1e-4);
}

TEST_F(CommentsTest, ACommentSentJustBeforeLeavingTheThreadStillCountsInTheList) {
    const std::string kari = signUp("kari");
    const std::string ola = signUp("ola");
    const std::string pid = shout(kari, "Going to Sandvika at noon", kLat + 0.001, kLon);
    signInAs(ola);
    launchAndLoad();
    auto screen = openThread(pid);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver.typeText(*screen->textFieldMessage, "Room for a bike?"));
    ASSERT_TRUE(driver.tap(*screen->buttonSend));
    // The user leaves right after tapping Send, without waiting for the post to finish.
    ASSERT_TRUE(driver.tapBack());
    driver.settle();
    // The test drops its own reference to the screen. The count must still arrive after the screen
    // is gone.
    screen.reset();
    runUntil([&] { return itemWithPid(pid)->numComments() == 1; });
    EXPECT_EQ(shownCount(pid), "1");
    EXPECT_EQ(threadMessages(pid), (std::vector<std::string>{"Room for a bike?"}));
}

}  // namespace
}  // namespace ridenear::app
