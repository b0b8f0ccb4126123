/*
 * Tests the table view against ListScreen, a controller that serves rows from a vector of string
 * sections. It counts how many distinct cells pass through its cell method and logs its selection,
 * deselection and utility-button callbacks. The fixture shows a ListScreen as root with one
 * section of 100 rows named r0 to r99, and shownTexts reads the label of each visible cell in
 * order. Tests first change the sections vector, then call reloadData or an update method, and
 * then check cells, geometry, recorded updates and the event log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/fake/TestServices.h"
#include "ui/TableViewController.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

// A table of rows named by strings, in sections; cells "Row" made by a counting maker.
class ListScreen : public TableViewController, public SwipeableTableViewCellDelegate {
  public:
    // Starts with one empty section, so the table has a section but no rows until a test fills it.
    std::vector<std::vector<std::string>> sections{{}};
    std::vector<std::string> events;
    // When set, willSelect answers with this row instead of the tapped one; resetting it allows
    // plain selection again.
    std::optional<IndexPath> redirect;

    void viewDidLoad() override {
        tableView()->registerCell("Row", [] {
            return std::make_shared<SwipeableTableViewCell>(TableViewCellStyle::Default, "Row");
        });
    }
    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
    int tableViewNumberOfRowsInSection(TableView&, int s) override {
        // Counts come straight from sections, so a test must change sections before telling the
        // table about the change.
        return static_cast<int>(sections[static_cast<std::size_t>(s)].size());
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  const IndexPath& ip) override {
        // The "Row" maker builds a SwipeableTableViewCell, so this cast succeeds for cells from
        // it.
        auto cell = std::dynamic_pointer_cast<SwipeableTableViewCell>(
            table.dequeueReusableCellWithIdentifierForIndexPath("Row", ip));
        cell->textLabel().setText(
            sections[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)]);
        // The tag survives reuse, so only a cell's first pass through here bumps firstUses. That
        // makes firstUses a count of distinct cells rather than of calls.
        if (cell->tag() != 51678) {
            cell->setTag(51678);  // first use
            ++firstUses;
        }
        // Set on every dequeue, so a reused cell reports to this screen.
        cell->setDelegate(std::dynamic_pointer_cast<SwipeableTableViewCellDelegate>(sharedAs<ListScreen>()));
        // One right utility button, index 0, which the swipe test presses.
        cell->setRightUtilityButtons({std::make_shared<Button>()});
        return cell;
    }
    std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        events.push_back("willSelect " + toString(ip));
        // With redirect set, the tapped row is replaced; the selection test uses this to move a
        // tap on [0, 3] to [0, 4].
        return redirect ? redirect : std::optional<IndexPath>(ip);
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        events.push_back("didSelect " + toString(ip));
    }
    void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        events.push_back("didDeselect " + toString(ip));
    }
    void swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(SwipeableTableViewCell& cell,
                                                                     int index) override {
        events.push_back("button " + std::to_string(index) + " of " + cell.textLabel().text());
    }
    // Answers yes for every cell; the swipe test expects the first cell's buttons hidden once the
    // second is swiped.
    bool swipeableTableViewCellShouldHideUtilityButtonsOnSwipe(SwipeableTableViewCell&) override {
        return true;
    }

    int firstUses = 0;
};

// For example, rows(3) yields r0, r1 and r2.
std::vector<std::string> rows(int n, const std::string& prefix = "r") {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(prefix + std::to_string(i));
    }
    return v;
}

class TableViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen = std::make_shared<ListScreen>();
        screen->sections = {rows(100)};
        driver.showRoot(screen);
        table = screen->tableView();
    }
    std::vector<std::string> shownTexts() {
        std::vector<std::string> texts;
        // Only visible rows are read, so the list reflects scrolling.
        for (const auto& ip : table->indexPathsForVisibleRows()) {
            texts.push_back(table->cellForRowAtIndexPath(ip)->textLabel().text());
        }
        return texts;
    }

    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    std::shared_ptr<ListScreen> screen;
    std::shared_ptr<TableView> table;
};

TEST_F(TableViewTest, OnlyRowsInSightHaveCellsAndCellsAreReused) {
    // 568 points of 44-point rows: 13 rows in sight.
    EXPECT_EQ(table->visibleCells().size(), 13u);
    EXPECT_EQ(table->cellsMade("Row"), 13u);
    // 100 rows at 44 points each.
    EXPECT_EQ(table->contentSize().height, 4400);
    for (int page = 1; page <= 5; ++page) {
        // Each page moves 13 rows of 44 points, 572 points, so page 2 begins with r26.
        table->setContentOffset({0, 44.0 * 13 * page});
        driver.runUntilIdle();
        EXPECT_EQ(shownTexts().front(), "r" + std::to_string(13 * page));
    }
    // Scrolling a page at a time hands the same cells out again.
    EXPECT_LE(table->cellsMade("Row"), 14u);
    // Each made cell passed through the cell method at least once and was tagged there, so the two
    // counts match.
    EXPECT_EQ(screen->firstUses, static_cast<int>(table->cellsMade("Row")));
}

TEST_F(TableViewTest, ReloadAsksTheDataSourceAgain) {
    screen->sections = {{"a", "b"}, {"c"}};
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a", "b", "c"}));
    // Section 1 row 0 sits below section 0's two 44-point rows: 2 × 44 = 88.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).y(), 88);
}

TEST_F(TableViewTest, DeletingARowKeepsTheOtherCells) {
    screen->sections = {{"a", "b", "c"}};
    table->reloadData();
    auto cellC = table->cellForRowAtIndexPath({0, 2});
    // The data source is updated before the table is told, so the counts match after the delete.
    screen->sections[0].erase(screen->sections[0].begin() + 1);
    table->deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::Left);
    // The cell for "c" is moved up to row 1, not remade.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), cellC);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a", "c"}));
    ASSERT_FALSE(table->updates().empty());
    // The table records each update with its kind and animation.
    EXPECT_EQ(table->updates().back().kind, TableView::Update::Kind::DeleteRows);
    EXPECT_EQ(table->updates().back().animation, TableViewRowAnimation::Left);
}

TEST_F(TableViewTest, SectionsInsertedAndDeletedInOneUpdate) {
    screen->sections = {{"a"}};
    table->reloadData();
    // A section of two rows is inserted ahead of "a"; the update block applies it in one pass.
    screen->sections = {{"x", "y"}, {"a"}};
    table->beginUpdates();
    table->insertSections({0}, TableViewRowAnimation::Top);
    table->endUpdates();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"x", "y", "a"}));
    screen->sections = {{"a"}};
    table->beginUpdates();
    table->deleteSections({0}, TableViewRowAnimation::Top);
    table->endUpdates();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a"}));
}

TEST_F(TableViewTest, AnUpdateThatDoesNotAddUpReloadsInsteadOfFailing) {
    base::ScopedLogCapture capture;
    screen->sections = {{"a", "b"}};
    table->reloadData();
    screen->sections = {{"a", "b", "c"}};
    // The table expects 2 − 1 = 1 row, but the data source reports 3, so the table logs the
    // mismatch and reloads everything.
    table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);  // says one less, has one more
    EXPECT_TRUE(capture.contains("does not match"));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(TableViewTest, SelectingAsksTheDelegateAndMovesTheSelection) {
    // Selection goes through willSelect and didSelect and marks the cell selected.
    EXPECT_TRUE(driver.selectRow(*table, {0, 2}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    screen->redirect = IndexPath{0, 4};
    // With redirect set, the tap on [0, 3] ends on [0, 4]. The old row [0, 2] is deselected first,
    // and no didSelect for [0, 3] is sent.
    EXPECT_TRUE(driver.selectRow(*table, {0, 3}));
    EXPECT_EQ(screen->events,
              (std::vector<std::string>{"willSelect [0, 2]", "didSelect [0, 2]", "willSelect [0, 3]",
                                        "didDeselect [0, 2]", "didSelect [0, 4]"}));
    // A far row is scrolled into sight first.
    screen->redirect.reset();
    // Row 90 lies far below the 13 rows in sight.
    EXPECT_TRUE(driver.selectRow(*table, {0, 90}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 90}));
    // The screen deselects when it is about to appear again.
    screen->beginAppearanceTransition(false, false);
    screen->endAppearanceTransition();
    // Deselection happens at the start of reappearing, before any end call.
    screen->beginAppearanceTransition(true, false);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    // Section 5 does not exist, so selecting fails.
    EXPECT_FALSE(driver.selectRow(*table, {5, 0}));  // no such row
}

TEST_F(TableViewTest, SwipingOneCellClosesTheOthers) {
    auto first = std::dynamic_pointer_cast<SwipeableTableViewCell>(table->cellForRowAtIndexPath({0, 0}));
    auto second = std::dynamic_pointer_cast<SwipeableTableViewCell>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(driver.pressCellButton(*first, 0));  // closed: nothing to press
    // Opens the first cell's buttons.
    EXPECT_TRUE(driver.swipeCell(*first));
    EXPECT_TRUE(driver.swipeCell(*second));
    EXPECT_TRUE(first->isUtilityButtonsHidden());
    EXPECT_TRUE(driver.pressCellButton(*second, 0));
    // The label shows the second cell's text, r1, so the button press came from that cell.
    EXPECT_EQ(screen->events.back(), "button 0 of r1");
}

TEST_F(TableViewTest, FooterAndRowScrollIntoSight) {
    auto footer = std::make_shared<View>(Rect{0, 0, 320, 30});
    table->setTableFooterView(footer);
    table->layoutIfNeeded();
    // The footer begins right after the rows, at 100 × 44 = 4400.
    EXPECT_EQ(footer->frame().y(), 4400);
    table->scrollRectToVisible(footer->frame(), false);
    // Showing the footer's bottom edge at 4430 in a view 568 points tall needs offset 4430 − 568 =
    // 3862.
    EXPECT_EQ(table->contentOffset().y, 4430 - 568);
    table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset().y, 0);
    // Y 50 falls within row 1, which spans 44 to 88.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 50}), (IndexPath{0, 1}));
}

TEST_F(TableViewTest, ADataSourceWithoutACellGetsAnEmptyOne) {
    // Gives a row count but no cell method.
    class Broken : public TableViewController {
        int tableViewNumberOfRowsInSection(TableView&, int) override { return 2; }
    };
    base::ScopedLogCapture capture;
    auto broken = std::make_shared<Broken>();
    driver.showRoot(broken);
    // The table still shows one cell per row, substituting empty ones and logging.
    EXPECT_EQ(broken->tableView()->visibleCells().size(), 2u);
    EXPECT_TRUE(capture.contains("gave no cell"));
}

}  // namespace
}  // namespace ridenear::ui
