/*
 * Drives a PointerInput bound to the test driver's window with presses, moves, releases, wheel
 * scrolls and zooms, and checks how controls, tables, gesture recognisers, alerts, bars and maps
 * respond. Every point handed to the input is in window coordinates. tapAt and dragFrom turn a
 * gesture into press, move and release calls, always in that order. Hit testing is also checked on
 * its own through hitTest on the window. Where a result waits on an animation, the test calls
 * driver.settle before it looks.
 */
#include "ui/PointerInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/TestServices.h"
#include "ui/BarItemAreas.h"
#include "ui/MapView.h"
#include "ui/TableViewController.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

// Rows named r0, r1, ... whose cells have one swipe button; records what the table tells.
class Rows : public TableViewController, public SwipeableTableViewCellDelegate {
  public:
    // 40 rows of 44 points make 1760 points of content, far taller than the window, so drags and
    // wheel scrolls have room to move.
    int count = 40;
    std::vector<std::string> events;

    void viewDidLoad() override {
        tableView()->registerCell(
            "Row", [] { return std::make_shared<SwipeableTableViewCell>(TableViewCellStyle::Default, "Row"); });
    }
    int tableViewNumberOfRowsInSection(TableView&, int) override { return count; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        // The cell comes from the factory registered under "Row" in viewDidLoad, so the downcast
        // to SwipeableTableViewCell is expected to hold.
        auto cell = std::dynamic_pointer_cast<SwipeableTableViewCell>(
            table.dequeueReusableCellWithIdentifierForIndexPath("Row", ip));
        cell->textLabel().setText("r" + std::to_string(ip.row));
        // Each cell reports its button taps back to this controller, which writes them to events.
        cell->setDelegate(std::dynamic_pointer_cast<SwipeableTableViewCellDelegate>(sharedAs<Rows>()));
        // Two right-hand buttons share 160 points; the swipe test taps at x = 310 to reach the
        // second one, index 1.
        cell->setRightUtilityButtons({std::make_shared<Button>(), std::make_shared<Button>()}, 160);
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        events.push_back("select " + std::to_string(ip.row));
    }
    void swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(SwipeableTableViewCell& cell,
                                                                     int index) override {
        events.push_back("button " + std::to_string(index) + " of " + cell.textLabel().text());
    }
};

class PointerInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = driver.window();
        // The input is built on the window after it is fetched, so every point it receives is read
        // in that window's coordinates.
        input = std::make_unique<PointerInput>(window);
    }
    void tapAt(Point p) {
        input->press(p);
        input->release(p);
    }
    // Presses at `from`, moves there in small steps, lets go.
    void dragFrom(Point from, Point to, int steps = 10) {
        input->press(from);
        // Step i moves to the fraction i/steps of the way. From (100, 400) to (100, 200) in 10
        // steps, the first move lands at y = 380 and the last at y = 200, so the release comes
        // where the last move ended.
        for (int i = 1; i <= steps; ++i) {
            const double f = static_cast<double>(i) / steps;
            input->move({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        input->release(to);
    }
    std::shared_ptr<Rows> showRows() {
        auto rows = std::make_shared<Rows>();
        driver.showRoot(rows);
        // Lays the table out before returning, because the tests tap rows or look up a row's cell
        // right away.
        rows->tableView()->layoutIfNeeded();
        return rows;
    }

    // Declared before driver: members are built in declaration order, and driver is built from
    // services.loop().
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    std::shared_ptr<Window> window;
    std::unique_ptr<PointerInput> input;
};

TEST_F(PointerInputTest, HitTestingPassesOverWhatCannotBeTouchedAndHonoursClipsAndTransforms) {
    auto back = std::make_shared<View>(Rect{0, 0, 320, 568});
    window->addSubview(back);
    struct Case {
        const char* name;
        std::function<void(View&)> change;  // applied to the front view
        bool frontGetsIt;
    };
    // Every change except "shown" must make both front and its subview untouchable: hidden, fully
    // transparent, refusing touches, or shifted 200 points right so that (15, 15) misses it.
    const Case cases[] = {
        {"shown", [](View&) {}, true},
        {"hidden", [](View& v) { v.setHidden(true); }, false},
        {"transparent", [](View& v) { v.setAlpha(0); }, false},
        {"not taking touches", [](View& v) { v.setUserInteractionEnabled(false); }, false},
        {"moved away by a transform", [](View& v) { v.setTransform(AffineTransform::translation(200, 0)); },
         false},
    };
    for (const auto& c : cases) {
        // inner sits at (10, 10) inside front, which also sits at (10, 10), so inner spans window
        // points 20 to 40. (25, 25) therefore hits inner, and (15, 15) hits front alone.
        auto front = std::make_shared<View>(Rect{10, 10, 100, 100});
        auto inner = std::make_shared<View>(Rect{10, 10, 20, 20});
        front->addSubview(inner);
        window->addSubview(front);
        c.change(*front);
        EXPECT_EQ(hitTest(*window, {15, 15}) == front, c.frontGetsIt) << c.name;
        EXPECT_EQ(hitTest(*window, {25, 25}) == inner, c.frontGetsIt) << c.name;
        if (!c.frontGetsIt) {
            // When front is passed over, the point falls through to back, which spans the whole
            // window area.
            EXPECT_EQ(hitTest(*window, {15, 15}), back) << c.name;
        }
        // Removed so that the next case starts with only back under the point.
        front->removeFromSuperview();
    }
    // A subview sticking out of its superview is touched there unless the superview clips.
    auto box = std::make_shared<View>(Rect{0, 200, 50, 50});
    // out covers window x 60 to 100 and y 200 to 240, which is past box's 50-point width. So (70,
    // 210) lies in out but not in box.
    auto out = std::make_shared<View>(Rect{60, 0, 40, 40});
    box->addSubview(out);
    window->addSubview(box);
    EXPECT_EQ(hitTest(*window, {70, 210}), out);
    box->setClipsToBounds(true);
    EXPECT_EQ(hitTest(*window, {70, 210}), back);
    // A progress overlay blocks what lies under it unless told not to.
    auto button = std::make_shared<Button>(Rect{100, 400, 100, 40});
    back->addSubview(button);
    auto overlay = ProgressOverlay::showInView(back, false);
    EXPECT_EQ(hitTest(*window, {150, 420}), overlay);
    overlay->setBlocksInput(false);
    EXPECT_EQ(hitTest(*window, {150, 420}), button);
}

TEST_F(PointerInputTest, AButtonIsPressedWhenLetGoInsideAndHighlightedMeanwhile) {
    auto button = std::make_shared<Button>(Rect{100, 100, 100, 40});
    window->addSubview(button);
    std::vector<std::string> events;
    button->addAction(ControlEvent::TouchDown, [&](Object*) { events.push_back("down"); });
    button->addAction(ControlEvent::TouchUpInside, [&](Object*) { events.push_back("up inside"); });

    input->press({150, 120});
    EXPECT_TRUE(button->isHighlighted());
    // Let go two points from the press but still inside the 100 by 40 frame, so it counts as up
    // inside.
    input->release({152, 121});
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up inside"}));

    // Dragged far away: not highlighted any more and not pressed; coming
    // back near it presses it after all.
    events.clear();
    input->press({150, 120});
    // y = 300 is 160 points below the button's bottom edge at 140, far enough to drop the
    // highlight.
    input->move({150, 300});
    EXPECT_FALSE(button->isHighlighted());
    input->release({150, 300});
    EXPECT_EQ(events, (std::vector<std::string>{"down"}));
    events.clear();
    input->press({150, 120});
    input->move({150, 300});
    input->move({150, 150});
    EXPECT_TRUE(button->isHighlighted());
    input->release({150, 150});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up inside"}));

    // Disabled: nothing.
    events.clear();
    button->setEnabled(false);
    tapAt({150, 120});
    EXPECT_TRUE(events.empty());
}

TEST_F(PointerInputTest, ATapOnATextFieldFocusesItWithTheCaretNearestThePointer) {
    auto field = std::make_shared<TextField>(Rect{0, 100, 300, 30});
    field->setText("abcdef");
    window->addSubview(field);
    // The fixed-advance measurer: 17 pt text advances 8.5 points a character.
    tapAt({8.5 * 2 + 3, 110});
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->selectedRange(), (TextRange{2, 0}));
    // x = 290 is past the end of the six characters at 51 points, so the caret goes to the end, 6.
    tapAt({290, 110});
    EXPECT_EQ(field->selectedRange(), (TextRange{6, 0}));
    // A secret text places the caret by its bullets.
    field->setSecureTextEntry(true);
    tapAt({1, 110});
    EXPECT_EQ(field->selectedRange(), (TextRange{0, 0}));
}

TEST_F(PointerInputTest, SwitchesFlipAndSteppersStepByTheHalfPressed) {
    auto flip = std::make_shared<Switch>(Rect{10, 10, 51, 31});
    auto stepper = std::make_shared<Stepper>(Rect{10, 60, 94, 29});
    window->addSubview(flip);
    window->addSubview(stepper);
    int changes = 0;
    flip->addAction(ControlEvent::ValueChanged, [&](Object*) { ++changes; });
    // One tap turns the switch on and sends exactly one ValueChanged.
    tapAt({30, 20});
    EXPECT_TRUE(flip->isOn());
    EXPECT_EQ(changes, 1);
    stepper->setValue(5);
    // The stepper spans x 10 to 104, so its halves meet at 57. x = 90 lands on the increasing half
    // and x = 20 on the decreasing one, giving 5 + 1 - 2 = 4.
    tapAt({90, 70});
    EXPECT_EQ(stepper->value(), 6);
    tapAt({20, 70});
    tapAt({20, 70});
    EXPECT_EQ(stepper->value(), 4);
}

TEST_F(PointerInputTest, ATapSelectsARowAndADragScrollsTheTableInstead) {
    auto rows = showRows();
    auto table = rows->tableView();
    // With 44-point rows starting at the top, y = 108 falls in row 2's span of 88 to 132.
    tapAt({100, 44 * 2 + 20});
    EXPECT_EQ(rows->events, (std::vector<std::string>{"select 2"}));

    rows->events.clear();
    // A 200-point upward drag moves the content by the same 200 points and, since it is a drag,
    // selects nothing.
    dragFrom({100, 400}, {100, 200});
    EXPECT_TRUE(rows->events.empty());
    EXPECT_NEAR(table->contentOffset().y, 200, 1e-9);
    // Wheel scrolling moves inside the content only.
    EXPECT_TRUE(input->scroll({100, 300}, 0, 40));
    EXPECT_NEAR(table->contentOffset().y, 240, 1e-9);
    // A huge upward scroll stops at minimumContentOffset. A further -40 then has nothing to move
    // and returns false.
    EXPECT_TRUE(input->scroll({100, 300}, 0, -10000));
    EXPECT_NEAR(table->contentOffset().y, table->minimumContentOffset().y, 1e-9);
    EXPECT_FALSE(input->scroll({100, 300}, 0, -40));
}

TEST_F(PointerInputTest, PullingATableDownPastItsTopRefreshesAndItSettlesBack) {
    auto rows = showRows();
    auto table = rows->tableView();
    auto refresh = std::make_shared<RefreshControl>();
    table->setRefreshControl(refresh);
    int pulls = 0;
    refresh->addAction(ControlEvent::ValueChanged, [&](Object*) { ++pulls; });
    // Past the top the content follows at half the rate: a short pull is not enough.
    dragFrom({100, 100}, {100, 200});
    EXPECT_EQ(pulls, 0);
    // Without a refresh, the content returns to the top once animations settle.
    driver.settle();
    EXPECT_NEAR(table->contentOffset().y, table->minimumContentOffset().y, 1e-9);
    dragFrom({100, 100}, {100, 260});
    EXPECT_EQ(pulls, 1);
    EXPECT_TRUE(refresh->isRefreshing());
    // Even while refreshing, the offset settles back to minimumContentOffset.
    driver.settle();
    EXPECT_NEAR(table->contentOffset().y, table->minimumContentOffset().y, 1e-9);
}

TEST_F(PointerInputTest, SwipingARowLeftRevealsItsButtonsWhichATapPresses) {
    auto rows = showRows();
    auto cell = std::dynamic_pointer_cast<SwipeableTableViewCell>(
        rows->tableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    ASSERT_TRUE(cell);
    // A 100-point leftward drag on row 1 (y 44 to 88) opens its right buttons and selects nothing.
    dragFrom({300, 44 + 20}, {200, 44 + 22});
    EXPECT_EQ(cell->cellState(), SwipeableTableViewCell::CellState::Right);
    EXPECT_TRUE(rows->events.empty());
    // Two buttons over the last 160 points: the second is at the right end.
    tapAt({310, 44 + 20});
    EXPECT_EQ(rows->events, (std::vector<std::string>{"button 1 of r1"}));
    // A tap elsewhere on the open row closes it without selecting it.
    rows->events.clear();
    tapAt({20, 44 + 20});
    EXPECT_TRUE(cell->isUtilityButtonsHidden());
    EXPECT_TRUE(rows->events.empty());
}

TEST_F(PointerInputTest, GestureRecognisersTakeTapsAndDragsInnermostFirst) {
    auto rows = showRows();
    auto cell = rows->tableView()->cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_TRUE(cell);
    // A tap recogniser on a picture in the row: the row is not selected...
    auto picture = std::make_shared<View>(Rect{0, 0, 44, 44});
    // The picture covers the first 44 points of row 0, so (10, 12) lands on it.
    cell->contentView().addSubview(picture);
    std::vector<Point> taps;
    auto tap = std::make_shared<TapGestureRecognizer>(
        [&](Object* sender) { taps.push_back(static_cast<TapGestureRecognizer*>(sender)->locationInView(nullptr)); });
    picture->addGestureRecognizer(tap);
    tapAt({10, 12});
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_TRUE(rows->events.empty());
    // ...unless the recogniser lets the touches through.
    tap->setCancelsTouchesInView(false);
    tapAt({10, 12});
    // This time both the recogniser and the row see the tap.
    EXPECT_EQ(taps.size(), 2u);
    EXPECT_EQ(rows->events, (std::vector<std::string>{"select 0"}));

    // A pan recogniser in the row takes the drag from the table.
    auto knob = std::make_shared<View>(Rect{100, 0, 44, 44});
    cell->contentView().addSubview(knob);
    std::vector<std::pair<GestureState, Point>> pans;
    auto pan = std::make_shared<PanGestureRecognizer>([&](Object* sender) {
        auto* p = static_cast<PanGestureRecognizer*>(sender);
        pans.emplace_back(p->state(), p->translationInView(nullptr));
    });
    knob->addGestureRecognizer(pan);
    // Four steps of 25 by 1.25 points from (120, 20) to (220, 25); the drag starts on the knob,
    // which spans x 100 to 144.
    dragFrom({120, 20}, {220, 25}, 4);
    ASSERT_GE(pans.size(), 3u);
    EXPECT_EQ(pans.front().first, GestureState::Began);
    EXPECT_EQ(pans.back().first, GestureState::Ended);
    // Translation is measured from the press: 220 - 120 = 100 across and 25 - 20 = 5 down.
    EXPECT_NEAR(pans.back().second.x, 100, 1e-9);
    EXPECT_NEAR(pans.back().second.y, 5, 1e-9);
    // The table's offset stays at its minimum, so the table did not scroll while the pan
    // recogniser had the drag.
    EXPECT_NEAR(rows->tableView()->contentOffset().y, rows->tableView()->minimumContentOffset().y, 1e-9);
}

TEST_F(PointerInputTest, AnOpenAlertTakesEveryTouchAndPressesTheButtonLetGoOn) {
    // A button over the whole window shows whether a tap got past the alert.
    auto button = std::make_shared<Button>(Rect{0, 0, 320, 568});
    window->addSubview(button);
    int pressed = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](Object*) { ++pressed; });
    struct Recorder : AlertViewDelegate {
        std::vector<int> clicked;
        void alertViewClickedButtonAtIndex(AlertView&, int index) override { clicked.push_back(index); }
    };
    auto recorder = std::make_shared<Recorder>();
    auto alert = AlertView::make("Title", "Message", recorder, "Cancel", {"OK"});
    alert->show();
    // Lays the alert out in the window's bounds to find where its buttons are drawn, so taps can
    // aim at their centres.
    const OverlayLayout layout = layoutAlert(*alert, window->bounds());
    ASSERT_EQ(layout.buttons.size(), 2u);
    tapAt({5, 5});  // outside the alert: nothing
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(alert->isVisible());
    // Pressed on one button and let go on the other: nothing.
    input->press(layout.buttons[0].center());
    input->release(layout.buttons[1].center());
    EXPECT_TRUE(recorder->clicked.empty());
    tapAt(layout.buttons[1].center());
    // Index 1 is the button whose rectangle is layout.buttons[1].
    EXPECT_EQ(recorder->clicked, (std::vector<int>{1}));
    // Once the closing animation settles, the alert is gone and taps reach the button below again.
    driver.settle();
    EXPECT_FALSE(alert->isVisible());
    tapAt({5, 5});
    EXPECT_EQ(pressed, 1);
}

TEST_F(PointerInputTest, BarButtonItemsAndTheBackButtonArePressedWhereTheBarShowsThem) {
    auto first = std::make_shared<ViewController>();
    first->setTitle("First");
    auto nav = NavigationController::withRoot(first);
    driver.showRoot(nav);
    auto second = std::make_shared<ViewController>();
    int presses = 0;
    second->navigationItem().setRightBarButtonItem(
        BarButtonItem::withTitle("Done", BarButtonItemStyle::Done, [&](Object*) { ++presses; }));
    nav->pushViewController(second, false);
    driver.settle();
    auto& bar = nav->navigationBar();
    // The areas are where the bar shows each item. Their order is not assumed, so back and Done
    // are told apart by isBackButton.
    const auto areas = navigationBarItemAreas(bar);
    ASSERT_EQ(areas.size(), 2u);
    // Converts a bar-local frame into the window point at its centre, as tapAt expects.
    const auto toWindow = [&](const Rect& r) { return bar.convertRectToView(r, nullptr).center(); };
    const auto& done = areas[0].isBackButton() ? areas[1] : areas[0];
    const auto& back = areas[0].isBackButton() ? areas[0] : areas[1];
    EXPECT_GT(done.frame.minX(), back.frame.maxX());
    tapAt(toWindow(done.frame));
    EXPECT_EQ(presses, 1);
    tapAt(toWindow(back.frame));
    // Popping animates, so the top controller is checked only after settling.
    driver.settle();
    EXPECT_EQ(nav->topViewController(), first);
}

TEST_F(PointerInputTest, MapsPanWithADragAndZoomAboutThePointer) {
    auto map = std::make_shared<MapView>(Rect{0, 0, 320, 320});
    window->addSubview(map);
    map->setRegion({{59.9, 10.7}, {0.2, 0.2}}, false);
    // Dragging 160 points left, half the 320-point width, moves the view east. The test requires
    // more than a quarter span (0.05 degrees) of movement with latitude unchanged.
    dragFrom({160, 160}, {0, 160});
    // Half the width to the left: the map shows half a span further east.
    EXPECT_GT(map->region().center.longitude, 10.7 + 0.05);
    EXPECT_NEAR(map->region().center.latitude, 59.9, 1e-6);
    const CoordinateRegion before = map->region();
    const double units = map->mapUnitsPerPoint();
    // Returns true when the zoom lands on the map; a factor of 2 halves mapUnitsPerPoint.
    EXPECT_TRUE(input->zoom({160, 160}, 2));
    // Twice as large; in degrees of latitude about half the span (Mercator is not linear in latitude).
    EXPECT_NEAR(map->mapUnitsPerPoint(), units / 2, units * 1e-9);
    EXPECT_NEAR(map->region().span.latitudeDelta, before.span.latitudeDelta / 2, before.span.latitudeDelta * 1e-3);
    // Zooming about the centre point (160, 160) keeps the centre longitude.
    EXPECT_NEAR(map->region().center.longitude, before.center.longitude, 1e-9);
    // Off centre, the place under the pointer stays under it.
    const Coordinate under = map->convertPointToCoordinate({60, 250});
    // The coordinate under (60, 250) is read before the zoom and mapped back to a point after it.
    EXPECT_TRUE(input->zoom({60, 250}, 1.5));
    const Point still = map->convertCoordinateToPoint(under);
    EXPECT_NEAR(still.x, 60, 1e-6);
    EXPECT_NEAR(still.y, 250, 1e-6);
    EXPECT_FALSE(input->zoom({160, 400}, 2));  // not over the map
    // The wheel moves the ground: what was 40 points below comes up to the pointer.
    const Coordinate below = map->convertPointToCoordinate({160, 200});
    EXPECT_TRUE(input->scroll({160, 160}, 0, 40));
    EXPECT_NEAR(map->convertCoordinateToPoint(below).y, 160, 1e-6);
    // A map that is not to be moved or zoomed stays put.
    map->setScrollEnabled(false);
    map->setZoomEnabled(false);
    const CoordinateRegion fixed = map->region();
    // The drag, the wheel and the zoom must all leave the region exactly as it was.
    dragFrom({160, 160}, {0, 160});
    EXPECT_FALSE(input->scroll({160, 160}, 0, 40));
    EXPECT_FALSE(input->zoom({160, 160}, 2));
    EXPECT_EQ(map->region(), fixed);
}

}  // namespace
}  // namespace ridenear::ui
