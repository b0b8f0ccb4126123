/*
 * Exercises storyboard segues through two view controllers that write into one shared log. Source
 * logs each shouldPerform question and each prepare, and Page logs its viewDidLoad. The fixture
 * registers both with a storyboard and gives Source four segues: a push, a push that Source
 * refuses, a modal whose destination is a navigation controller around a Page, and an embed. The
 * tests read the log to check the order of asking, preparing and loading for segues performed in
 * code, wired to controls, embedded, unknown and custom. The second part checks that a table cell
 * wired to a segue is prepared before the delegate hears of the selection.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/fake/TestServices.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"
#include "ui/TableViewController.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

using Log = std::vector<std::string>;

// Destination of every segue the fixture registers. Its value is written only by
// Source::prepareForSegue, so tests can tell that the prepare reached this controller.
class Page : public ViewController {
  public:
    explicit Page(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void viewDidLoad() override { log_->push_back("page.didLoad"); }
    std::string value;

  private:
    std::shared_ptr<Log> log_;
};

class Source : public ViewController {
  public:
    explicit Source(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void viewDidLoad() override { log_->push_back("source.didLoad"); }
    // Logs every question so tests can see whether a path asked at all; only the identifier
    // "refused" is declined.
    bool shouldPerformSegueWithIdentifier(const std::string& identifier, Object*) override {
        log_->push_back("should " + identifier);
        return identifier != "refused";
    }
    void prepareForSegue(StoryboardSegue& segue, Object* sender) override {
        auto dest = segue.destinationViewController();
        // The modal template wraps the Page in a navigation controller, so the page to prepare is
        // that controller's top.
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(dest)) {
            dest = nav->topViewController();
        }
        if (auto page = std::dynamic_pointer_cast<Page>(dest)) {
            page->value = "prepared for " + segue.identifier();
            // Records whether the destination's view was already loaded at prepare time and
            // whether the source passed itself as sender. The embed test expects "by self"; segues
            // performed in code pass nullptr and get no suffix.
            log_->push_back("prepare " + segue.identifier() +
                            (page->isViewLoaded() ? " loaded" : " not loaded") +
                            (sender == this ? " by self" : ""));
        }
    }

  private:
    std::shared_ptr<Log> log_;
};

class SegueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each factory captures its own copy of the log pointer, so controllers made later still
        // write to the log the fixture reads.
        auto l = log;
        board = Storyboard::named("SegueTest");
        board->registerViewController("Source", [l] { return std::make_shared<Source>(l); });
        board->registerViewController("Page", [l] { return std::make_shared<Page>(l); });
        // One factory shared by several templates; each call yields a fresh Page.
        auto page = [l]() -> std::shared_ptr<ViewController> { return std::make_shared<Page>(l); };
        board->registerSegue("Source", SegueTemplate::push("showPage", page));
        board->registerSegue("Source", SegueTemplate::push("refused", page));
        board->registerSegue("Source", SegueTemplate::modal("showModal", [page] {
                                 return NavigationController::withRoot(page());
                             }));
        // Embed segues run while the source's view loads, as the first test checks, so showing a
        // Source also embeds a Page. Later tests clear the log after showing it, which drops those
        // entries.
        board->registerSegue("Source", SegueTemplate::embed("embedPage", page));
    }

    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<Storyboard> board;
};

TEST_F(SegueTest, EmbedSeguesArePreparedBeforeTheSourcesViewDidLoad) {
    auto source = board->instantiateViewControllerWithIdentifier("Source");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->storyboard(), board);
    source->view();
    // The child is prepared before its view loads, and both happen before the source's own
    // viewDidLoad.
    EXPECT_EQ(*log, (Log{"prepare embedPage not loaded by self", "page.didLoad", "source.didLoad"}));
    ASSERT_EQ(source->childViewControllers().size(), 1u);
    auto child = std::dynamic_pointer_cast<Page>(source->childViewControllers()[0]);
    ASSERT_TRUE(child);
    // The embedded page's view is placed directly inside the source's view.
    EXPECT_EQ(child->view()->superview(), source->view());
}

TEST_F(SegueTest, PerformingPreparesTheDestinationBeforeItLoads) {
    auto source = board->instantiateViewControllerWithIdentifier("Source");
    auto nav = NavigationController::withRoot(source);
    driver.showRoot(nav);
    // Drops the load entries written while showing, so only the segue's entries remain.
    log->clear();
    source->performSegueWithIdentifier("showPage", nullptr);
    // Performed in code: not asked first.
    EXPECT_EQ(*log, (Log{"prepare showPage not loaded", "page.didLoad"}));
    // Settling lets the push finish before the navigation stack is read.
    driver.settle();
    auto page = std::dynamic_pointer_cast<Page>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->value, "prepared for showPage");
}

TEST_F(SegueTest, ControlsWiredToSeguesAskFirst) {
    auto source = board->instantiateViewControllerWithIdentifier("Source");
    auto nav = NavigationController::withRoot(source);
    driver.showRoot(nav);
    auto go = std::make_shared<Button>();
    auto no = std::make_shared<Button>();
    source->view()->addSubview(go);
    source->view()->addSubview(no);
    // Taps on a wired control go through shouldPerformSegueWithIdentifier first, unlike
    // performSegueWithIdentifier in the previous test.
    source->connectSegue(*go, "showModal");
    source->connectSegue(*no, "refused");
    log->clear();
    EXPECT_TRUE(driver.tap(*no));
    // A refused segue logs only the question: there is no prepare and no new page, and the stack
    // keeps its single controller.
    EXPECT_EQ(*log, (Log{"should refused"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    log->clear();
    EXPECT_TRUE(driver.tap(*go));
    driver.settle();
    EXPECT_EQ(*log, (Log{"should showModal", "prepare showModal not loaded", "page.didLoad"}));
    auto top = std::dynamic_pointer_cast<Page>(driver.topViewController());
    ASSERT_TRUE(top);
    // The presenting controller is the navigation container that holds Source, not Source itself.
    EXPECT_EQ(top->presentingViewController(), nav);
    EXPECT_EQ(top->value, "prepared for showModal");
}

TEST_F(SegueTest, UnknownIdentifiersAreLoggedAndIgnored) {
    base::ScopedLogCapture capture;
    auto source = board->instantiateViewControllerWithIdentifier("Source");
    driver.showRoot(source);
    // An unknown identifier is reported with the identifier in the log message.
    source->performSegueWithIdentifier("nowhere", nullptr);
    EXPECT_TRUE(capture.contains("nowhere"));
    // A push segue outside a navigation container is logged, not fatal.
    source->performSegueWithIdentifier("showPage", nullptr);
    EXPECT_TRUE(capture.contains("navigation container"));
    // An unknown storyboard identifier yields nullptr rather than a controller.
    EXPECT_EQ(board->instantiateViewControllerWithIdentifier("Missing"), nullptr);
}

TEST_F(SegueTest, CustomSeguesDoTheirOwnTransition) {
    class Replace : public StoryboardSegue {
      public:
        using StoryboardSegue::StoryboardSegue;
        // Replaces the whole navigation stack with the destination, without animation, so the
        // source is gone afterwards.
        void perform() override {
            sourceViewController()->navigationController()->setViewControllers({destinationViewController()},
                                                                               false);
        }
    };
    auto source = board->instantiateViewControllerWithIdentifier("Source");
    auto l = log;
    // A segue added to this one instance. The last function builds the segue object, so the
    // Replace transition is used instead of a push.
    source->addSegue(SegueTemplate::custom(
        "replace", [l] { return std::make_shared<Page>(l); },
        [](const std::string& id, auto s, auto d) { return std::make_shared<Replace>(id, s, d); }));
    auto nav = NavigationController::withRoot(source);
    driver.showRoot(nav);
    source->performSegueWithIdentifier("replace", nullptr);
    driver.runUntilIdle();
    // One controller is left: the page took the source's place instead of being stacked on top.
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<Page>(nav->topViewController()));
}

}  // namespace
}  // namespace ridenear::ui

namespace ridenear::ui {
namespace {

// A list whose cells lead to a page through the layout's selection segue.
class Rows : public TableViewController {
  public:
    std::vector<std::string> events;
    // Registers the cell maker and the selection segue when the view loads, before any row asks
    // for a cell.
    void viewDidLoad() override {
        tableView()->registerCell(
            "Cell", [] { return std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell"); });
        addSegue(SegueTemplate::push("showRow", [] { return std::make_shared<ViewController>(); }));
    }
    int tableViewNumberOfRowsInSection(TableView&, int) override { return 3; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  const IndexPath& ip) override {
        auto cell = table.dequeueReusableCellWithIdentifierForIndexPath("Cell", ip);
        // Every cell handed out, new or reused, is wired to the segue, so tapping any row performs
        // it with that cell as sender.
        connectSegue(*cell, "showRow");
        return cell;
    }
    void prepareForSegue(StoryboardSegue& segue, Object* sender) override {
        // The table's selection is already set at prepare time, so the prepare can read which row
        // led here.
        auto selected = tableView()->indexPathForSelectedRow();
        events.push_back("prepare " + segue.identifier() + " for " +
                         (selected ? toString(*selected) : "none") +
                         (dynamic_cast<TableViewCell*>(sender) ? " from a cell" : ""));
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        events.push_back("didSelect " + toString(ip));
    }
};

TEST(CellSegueTest, TheSelectionSegueIsPreparedBeforeTheDelegateHearsOfTheSelection) {
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    auto rows = std::make_shared<Rows>();
    auto nav = NavigationController::withRoot(rows);
    driver.showRoot(nav);
    // Selects section 0, row 1 as a user tap would, which performs the segue wired to that cell.
    EXPECT_TRUE(driver.selectRow(*rows->tableView(), {0, 1}));
    EXPECT_EQ(rows->events,
              (std::vector<std::string>{"prepare showRow for [0, 1] from a cell", "didSelect [0, 1]"}));
    driver.settle();
    // The root plus the pushed page.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // Coming back deselects the row.
    driver.tapBack();
    // Settling finishes the pop; the selection is cleared once the list reappears.
    driver.settle();
    EXPECT_FALSE(rows->tableView()->indexPathForSelectedRow());
}

}  // namespace
}  // namespace ridenear::ui
