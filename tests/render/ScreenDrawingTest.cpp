/*
 * Tests how ScreenRenderer draws the whole window and what `ui::screenTextTree` reads from it. The
 * cases cover alerts, text fields, table cells, swipe buttons, the navigation bar, a banner and a
 * progress overlay. Each test arranges views through the fixture's driver, then checks the text
 * tree and, mostly, pixels sampled from a 320 × 568 point canvas drawn at scale 2. `SetUp` gives
 * the shared application a delegate holding the driver's window, and paints that window white.
 * This way any point no overlay covers reads with a brightness above 0.99.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "ui/Alerts.h"
#include "ui/Containers.h"
#include "ui/TableViewController.h"
#include "ui/TextInput.h"

namespace ridenear::render::testing {
namespace {

using ui::Color;
using ui::Rect;

// Counts non-overlapping matches: each search resumes just past the previous match, so `"aa"`
// occurs once in `"aaa"`.
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

class ScreenDrawingTest : public RenderTest {
  protected:
    // Runs before every test. The window must be installed as the application delegate's window
    // before alerts are shown.
    void SetUp() override {
        auto delegate = std::make_shared<ui::ApplicationDelegate>();
        delegate->setWindow(driver.window());
        ui::Application::shared().setDelegate(delegate);
        appDelegate = delegate;
        // A white window makes brightness a direct measure of any dimming drawn over it.
        driver.window()->setBackgroundColor(Color::whiteColor());
    }
    std::string texts() { return ui::screenTextTree(*driver.window()); }

    std::shared_ptr<ui::ApplicationDelegate> appDelegate;
};

// (5, 5) lies outside any alert box, while (160, 284) is the centre of the 320 × 568 screen, where
// the box sits.
TEST_F(ScreenDrawingTest, AnAlertDimsTheScreenOnce) {
    Canvas before({320, 568}, 2);
    drawScreen(before);
    const ui::Point outside{5, 5};
    const ui::Point inside{160, 284};
    ASSERT_GT(before.at(outside).brightness(), 0.99);

    auto first = ui::AlertView::make("Cancel the ride?", "You may be charged.", {}, "No", {"Yes"});
    first->show();
    Canvas one({320, 568}, 2);
    drawScreen(one);
    const double dimmed = one.at(outside).brightness();
    EXPECT_LT(dimmed, 0.8);
    // The box itself is light.
    EXPECT_GT(one.at(inside).brightness(), 0.9);

    // A second alert waits behind the first unseen: still one dimming.
    auto second = ui::AlertView::make("Another", std::nullopt, {}, "OK");
    second->show();
    Canvas two({320, 568}, 2);
    drawScreen(two);
    // Showing a second alert must not add a second dimming layer: the corner stays within 0.01 of
    // the single-alert brightness.
    EXPECT_NEAR(two.at(outside).brightness(), dimmed, 0.01);
    const std::string read = texts();
    // The text tree lists exactly one alert line, and that line is the second alert.
    EXPECT_EQ(occurrences(read, "alert: "), 1);
    EXPECT_NE(read.find("alert: Another"), std::string::npos);

    // Both are dismissed without animation, newest first, so the final drawing has no alert left
    // over.
    second->dismissWithClickedButtonIndex(0, false);
    first->dismissWithClickedButtonIndex(0, false);
    Canvas after({320, 568}, 2);
    drawScreen(after);
    // Once both are gone, the corner returns to the undimmed white.
    EXPECT_GT(after.at(outside).brightness(), 0.99);
}

// The message repeats a 34-character sentence 80 times, 2,720 characters in all, far more than the
// box can hold.
TEST_F(ScreenDrawingTest, AVeryLongAlertMessageStopsAboveTheButtons) {
    std::string message;
    for (int i = 0; i < 80; ++i) {
        message += "The service could not be reached. ";
    }
    auto alert = ui::AlertView::make("Error", message, {}, "OK");
    alert->show();
    Canvas canvas({320, 568}, 2);
    drawScreen(canvas);
    // Uses the same layout function the renderer uses, so the rectangles below match what was
    // drawn.
    const ui::OverlayLayout layout = ui::layoutAlert(*alert, driver.window()->bounds());
    ASSERT_EQ(layout.buttons.size(), 1u);
    const Rect button = layout.buttons[0];
    // Between the button's top line and its title: nothing of the message.
    const Rect gap{button.minX() + 2, button.minY() + 1, button.width() - 4, 8};
    // A brightness threshold of 0.6 catches text ink but not pale separators or the dim behind the
    // box.
    EXPECT_TRUE(canvas.inkBounds([](const Pixel& p) { return p.brightness() < 0.6; }, gap).isEmpty());
    // The message is there, cut short above it.
    const Rect text{layout.box.minX(), layout.box.minY() + 40, layout.box.width(), button.minY() - layout.box.minY() - 40};
    EXPECT_FALSE(canvas.inkBounds([](const Pixel& p) { return p.brightness() < 0.6; }, text).isEmpty());
    alert->dismissWithClickedButtonIndex(0, false);
}

TEST_F(ScreenDrawingTest, FieldsReadTheirTextOrPlaceholderAndHideSecrets) {
    struct Case {
        const char* name;
        bool secure;
        std::string text;
        std::string placeholder;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"plain", false, "Oslo S", "Where to?", "field: Oslo S\n"},
        {"empty shows the placeholder", false, "", "Where to?", "field: [Where to?]\n"},
        {"empty without a placeholder", false, "", "", "field:\n"},
        {"secret", true, "hunter2", "Password", "field: \u2022\u2022\u2022\u2022\u2022\u2022\u2022\n"},
        {"empty secret", true, "", "Password", "field: [Password]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = std::make_shared<ui::TextField>(Rect{10, 100, 200, 36});
        field->setSecureTextEntry(c.secure);
        field->setText(c.text);
        field->setPlaceholder(c.placeholder);
        // Each case adds its own field and removes it at the end, so the text tree holds only that
        // field.
        driver.window()->addSubview(field);
        const std::string read = texts();
        EXPECT_EQ(read, c.line);
        if (c.secure && !c.text.empty()) {
            // The secret text must not appear anywhere in the tree, not only on this line.
            EXPECT_EQ(read.find(c.text), std::string::npos);
        }
        field->removeFromSuperview();
    }
}

// A table of people in subtitle cells, one with a button of its own.
class PeopleScreen : public ui::TableViewController {
  public:
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 2; }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, int) override {
        return std::string("Nearby");
    }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                      const ui::IndexPath& ip) override {
        // Builds a fresh subtitle cell for each request. Only row 1 gets a button, placed in
        // content-view coordinates.
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "Person");
        cell->textLabel().setText(ip.row == 0 ? "Kari" : "Ola");
        cell->detailTextLabel()->setText(ip.row == 0 ? "2 km" : "5 km");
        if (ip.row == 1) {
            auto call = std::make_shared<ui::Button>(Rect{200, 5, 60, 34});
            call->setTitle("Call", ui::ControlState::Normal);
            cell->contentView().addSubview(call);
        }
        return cell;
    }
};

TEST_F(ScreenDrawingTest, CellsReadTheirLabelsOnceUnderTheirCellLine) {
    auto screen = std::make_shared<PeopleScreen>();
    driver.showRoot(screen);
    driver.settle();
    // The header comes first. Each cell then lists its labels indented under its own line, with
    // the button after the labels.
    EXPECT_EQ(texts(),
              "header: Nearby\n"
              "cell:\n"
              "  label: Kari\n"
              "  label: 2 km\n"
              "cell:\n"
              "  label: Ola\n"
              "  label: 5 km\n"
              "  button: Call\n");
    // The labels are drawn where they are read: inside their cell's row.
    Canvas canvas({320, 568}, 2);
    drawScreen(canvas);
    const Rect row = screen->tableView()->rectForRowAtIndexPath({0, 0});
    // The row is trimmed by one point at the top and bottom so lines on its edges are not taken
    // for label ink.
    const Rect ink = canvas.inkBounds(notWhite, row.insetBy(0, 1));
    EXPECT_FALSE(ink.isEmpty());
}

TEST_F(ScreenDrawingTest, CellLabelsFollowTheirTexts) {
    auto screen = std::make_shared<PeopleScreen>();
    driver.showRoot(screen);
    driver.settle();
    auto cell = screen->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    const Rect withDetail = cell->textLabel().frame();
    // Without a detail the text takes the whole height; with a longer one
    // the detail gets room for it.
    cell->detailTextLabel()->setText("");
    // Layout runs on the driver's loop, so frames are only read after it goes idle.
    driver.runUntilIdle();
    // With an empty detail, the text label takes the content view's full height.
    EXPECT_EQ(cell->textLabel().frame().height(), cell->contentView().bounds().height());
    cell->detailTextLabel()->setText("2 km, 4 seats, arriving soon");
    driver.runUntilIdle();
    // A longer detail does not move the text label back from where it sat with "2 km".
    EXPECT_EQ(cell->textLabel().frame(), withDetail);
    EXPECT_GT(cell->detailTextLabel()->frame().minY(), cell->textLabel().frame().minY());
    // A picture pushes the labels to the right.
    cell->imageView().setImage(ui::Image::withSize({30, 30}));
    driver.runUntilIdle();
    EXPECT_GT(cell->textLabel().frame().minX(), cell->imageView().frame().maxX());
}

// Builds the cell directly in the window, without a table controller, so its frame and contents
// are fully set by this test.
TEST_F(ScreenDrawingTest, SwipeButtonsShowOnlyWhileTheCellIsOpen) {
    auto window = driver.window();
    auto table = std::make_shared<ui::TableView>(Rect{0, 0, 320, 568});
    auto cell = std::make_shared<ui::SwipeableTableViewCell>(ui::TableViewCellStyle::Default, "Row");
    auto remove = std::make_shared<ui::Button>();
    remove->setTitle("Delete", ui::ControlState::Normal);
    remove->setTitleColor(Color::whiteColor(), ui::ControlState::Normal);
    remove->setBackgroundColor(Color{1, 0, 0, 1});
    // One button 80 points wide, so opening the cell should uncover x 240–320 and slide the
    // content by −80.
    cell->setRightUtilityButtons({remove}, 80);
    cell->textLabel().setText("Kari");
    cell->setFrame({0, 100, 320, 44});
    window->addSubview(cell);
    driver.runUntilIdle();
    EXPECT_EQ(texts().find("Delete"), std::string::npos);
    Canvas closed({320, 568}, 2);
    drawScreen(closed);
    // (300, 122) is near the right end at mid-height of the 44-point row starting at y 100, where
    // the button would be. Closed, it shows white.
    EXPECT_TRUE(closed.at({300, 122}).near(Color::whiteColor()));

    // `swipeLeftByUser` must report that the cell opened.
    ASSERT_TRUE(cell->swipeLeftByUser());
    EXPECT_NE(texts().find("  button: Delete\n"), std::string::npos);
    Canvas open({320, 568}, 2);
    drawScreen(open);
    // (245, 105) is inside the uncovered 240–320 span, so it shows the button's red.
    EXPECT_TRUE(open.at({245, 105}).near(Color{1, 0, 0, 1}));
    // The content slid aside by the buttons' width, clipped by the cell.
    EXPECT_EQ(cell->contentView().frame().minX(), -80);
    // The loose tolerance lets label ink that is partly slid out of view still count as white.
    EXPECT_TRUE(open.at({5, 122}).near(Color::whiteColor(), 0.3));

    // Without animation, closing takes effect at once: the button leaves the tree and the content
    // returns to x 0.
    cell->hideUtilityButtonsAnimated(false);
    EXPECT_EQ(texts().find("Delete"), std::string::npos);
    EXPECT_EQ(cell->contentView().frame().minX(), 0);
}

TEST_F(ScreenDrawingTest, NavigationBarReadsItsBackButtonTitleAndItems) {
    auto first = std::make_shared<ui::ViewController>();
    first->setTitle("Nearby");
    auto nav = ui::NavigationController::withRoot(first);
    driver.showRoot(nav);
    driver.settle();
    auto second = std::make_shared<ui::ViewController>();
    second->setTitle("Details");
    second->navigationItem().setRightBarButtonItems(
        {ui::BarButtonItem::withTitle("Done"), ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Edit.png"))});
    nav->pushViewController(second, false);
    driver.settle();
    EXPECT_EQ(texts(),
              "button: Nearby\n"
              "title: Details\n"
              "button: image BarIcon_Edit.png\n"
              "button: Done\n");
    // Changing the screen's item redraws the bar and reads anew.
    driver.window()->takeDirtyRect();
    second->navigationItem().setTitle("Ride");
    EXPECT_TRUE(driver.window()->dirtyRect().intersects(nav->navigationBar().frame()));
    EXPECT_NE(texts().find("title: Ride\n"), std::string::npos);

    // The title sits in the middle of the bar, clear of the items.
    Canvas canvas({320, 568}, 2);
    drawScreen(canvas);
    const auto layout = nav->navigationBar().itemLayout();
    ASSERT_EQ(layout.left.size(), 1u);  // the back button
    // The title is centred on the 320-point bar even though the items on its two sides differ in
    // width.
    EXPECT_NEAR(layout.title.midX(), 160, 1);
    EXPECT_GE(layout.title.minX(), layout.left[0].frame.maxX());
    for (const auto& place : layout.right) {
        EXPECT_LE(layout.title.maxX(), place.frame.minX());
    }
    const Rect bar = nav->navigationBar().frame();
    // The item layout is relative to the bar, so it is moved by the bar's origin before looking
    // for ink in window points.
    const Rect titleInk = canvas.inkBounds(notWhite, layout.title.offsetBy(bar.minX(), bar.minY()));
    EXPECT_FALSE(titleInk.isEmpty());
}

TEST_F(ScreenDrawingTest, BannerAndProgressOverlayReadAndDrawTheirTexts) {
    auto banner = ui::DropdownBanner::make("New message", "Kari: I am outside");
    banner->showAnimated(false, 5);
    auto overlay = ui::ProgressOverlay::showInView(driver.window(), false);
    overlay->setText("Finding drivers");
    // The banner's line joins its title and message with an em dash. The overlay's line carries
    // the text set after it was shown.
    EXPECT_EQ(texts(),
              "banner: New message \u2014 Kari: I am outside\n"
              "progress: Finding drivers\n");
    Canvas canvas({320, 568}, 2);
    drawScreen(canvas);
    // The banner is dark, the overlay dims the rest and shows a darker box.
    EXPECT_LT(canvas.at({300, 30}).brightness(), 0.2);
    const double dimmed = canvas.at({10, 500}).brightness();
    EXPECT_LT(dimmed, 0.8);
    // A point 45 points left of the centre, at mid-height, is inside the overlay's box. It must be
    // at least 0.2 darker than the dimmed screen around it.
    EXPECT_LT(canvas.at({160 - 45, 284}).brightness(), dimmed - 0.2);
    overlay->hide(false);
    banner->hide();
    // With both hidden, the tree reads nothing at all.
    EXPECT_EQ(texts(), "");
}

}  // namespace
}  // namespace ridenear::render::testing
