/*
 * Checks that views mark their area for drawing exactly when what they show changes. The window
 * gathers marked areas into a dirty rect, which takeDirtyRect returns and clears. show adds a
 * view, runs pending work and throws away what that marked. marks runs one change between two
 * takes and tests whether the gathered rect touches the view's area in window coordinates. Cases
 * cover setters, text editing, a spinner's timer, a settled screen, scroll indicators and
 * navigation bar items.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/TestServices.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/TextInput.h"

namespace ridenear::ui {
namespace {

class DisplayInvalidationTest : public ::testing::Test {
  protected:
    // Puts `view` in the window and forgets what was marked so far.
    void show(const std::shared_ptr<View>& view) {
        driver.window()->addSubview(view);
        // Running the loop first lets deferred work from adding the view mark the window before
        // the take clears it; otherwise the first change would seem to mark even when it does not.
        driver.runUntilIdle();
        driver.window()->takeDirtyRect();
    }
    // Whether `change` marked something of the view's area for drawing.
    bool marks(View& view, const std::function<void()>& change) {
        // Clears anything left over so only this change is counted.
        driver.window()->takeDirtyRect();
        change();
        const Rect dirty = driver.window()->takeDirtyRect();
        // The view's bounds are converted into window coordinates to compare with the dirty rect;
        // for example, a label at 10,10 sized 100 by 20 covers 10,10 to 110,30. An empty dirty
        // rect means nothing was marked.
        return !dirty.isEmpty() && dirty.intersects(view.convertRectToView(view.bounds(), driver.window().get()));
    }

    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
};

TEST_F(DisplayInvalidationTest, SettersThatChangeWhatAViewShowsMarkIt) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<View>()> make;
        std::function<void(View&)> change;
        // Whether the change is expected to mark the view.
        bool marks;
    };
    // Factories rather than shared views give each case a fresh view with a known start; the label
    // always starts as Oslo, so setting Oslo again is a real no-op case.
    auto label = [] {
        auto l = std::make_shared<Label>(Rect{10, 10, 100, 20});
        l->setText("Oslo");
        return l;
    };
    auto button = [] {
        auto b = std::make_shared<Button>(Rect{10, 10, 100, 40});
        b->setTitle("Go", ControlState::Normal);
        return b;
    };
    auto field = [] { return std::make_shared<TextField>(Rect{10, 10, 200, 30}); };
    // Only the two cases that set the current value again, Oslo on the label and off on a fresh
    // switch, must mark nothing; every other case changes what is shown.
    const std::vector<Case> cases = {
        {"label text", label, [](View& v) { dynamic_cast<Label&>(v).setText("Bergen"); }, true},
        {"label, the same text", label, [](View& v) { dynamic_cast<Label&>(v).setText("Oslo"); }, false},
        {"label colour", label, [](View& v) { dynamic_cast<Label&>(v).setTextColor(Color::redColor()); }, true},
        {"label font", label, [](View& v) { dynamic_cast<Label&>(v).setFont(Font::systemFont(9)); }, true},
        {"label lines", label, [](View& v) { dynamic_cast<Label&>(v).setNumberOfLines(0); }, true},
        {"styled label", label,
         [](View& v) { dynamic_cast<Label&>(v).setAttributedText({"Oslo", std::nullopt, Color::gray()}); }, true},
        {"button title", button, [](View& v) { dynamic_cast<Button&>(v).setTitle("Stop", ControlState::Normal); },
         true},
        {"button disabled", button, [](View& v) { dynamic_cast<Button&>(v).setEnabled(false); }, true},
        {"button pressed", button, [](View& v) { dynamic_cast<Button&>(v).setHighlighted(true); }, true},
        {"button image", button,
         [](View& v) { dynamic_cast<Button&>(v).setImage(Image::withSize({10, 10}), ControlState::Normal); }, true},
        {"image view picture", [] { return std::make_shared<ImageView>(Rect{10, 10, 40, 40}); },
         [](View& v) { dynamic_cast<ImageView&>(v).setImage(Image::withSize({40, 40})); }, true},
        {"switch on", [] { return std::make_shared<Switch>(Rect{10, 10, 51, 31}); },
         [](View& v) { dynamic_cast<Switch&>(v).setOn(true); }, true},
        {"switch, the same value", [] { return std::make_shared<Switch>(Rect{10, 10, 51, 31}); },
         [](View& v) { dynamic_cast<Switch&>(v).setOn(false); }, false},
        {"stepper value", [] { return std::make_shared<Stepper>(Rect{10, 10, 94, 29}); },
         [](View& v) { dynamic_cast<Stepper&>(v).setValue(3); }, true},
        {"progress", [] { return std::make_shared<ProgressView>(Rect{10, 10, 100, 4}); },
         [](View& v) { dynamic_cast<ProgressView&>(v).setProgress(0.5); }, true},
        {"field text", field, [](View& v) { dynamic_cast<TextField&>(v).setText("Oslo"); }, true},
        {"field placeholder", field, [](View& v) { dynamic_cast<TextField&>(v).setPlaceholder("Where?"); }, true},
        {"field secret", field, [](View& v) { dynamic_cast<TextField&>(v).setSecureTextEntry(true); }, true},
        {"field focus", field, [](View& v) { dynamic_cast<TextField&>(v).becomeFirstResponder(); }, true},
        {"text view text", [] { return std::make_shared<TextView>(Rect{10, 10, 200, 100}); },
         [](View& v) { dynamic_cast<TextView&>(v).setText("Hello"); }, true},
        {"cell selected", [] { return std::make_shared<TableViewCell>(); },
         [](View& v) { dynamic_cast<TableViewCell&>(v).setSelected(true); }, true},
        {"cell accessory", [] { return std::make_shared<TableViewCell>(); },
         [](View& v) { dynamic_cast<TableViewCell&>(v).setAccessoryType(TableViewCellAccessoryType::Checkmark); },
         true},
        {"layer corner", label, [](View& v) { v.layer().setCornerRadius(4); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = c.make();
        show(view);
        // show clears earlier marks, so each case is judged only by its own change.
        EXPECT_EQ(marks(*view, [&] { c.change(*view); }), c.marks);
        // endEditing resigns any focus a case gave, so the next case starts with no first
        // responder.
        view->endEditing(true);
        view->removeFromSuperview();
    }
}

TEST_F(DisplayInvalidationTest, TypingAndMovingTheCaretMarkTheField) {
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    show(field);
    // An assertion, because every later step needs the field focused.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(marks(*field, [&] { driver.typeText(*field, "Oslo"); }));
    EXPECT_TRUE(marks(*field, [&] { field->setSelectedRange({0, 2}); }));
    EXPECT_TRUE(marks(*field, [&] { driver.deleteBackward(*field); }));
    EXPECT_TRUE(marks(*field, [&] { field->resignFirstResponder(); }));
    // Refused edits change nothing on screen.
    EXPECT_FALSE(marks(*field, [&] { field->insertText("x"); }));
}

TEST_F(DisplayInvalidationTest, ASpinnerIsDrawnAgainOnlyWhileItTurnsOnScreen) {
    auto spinner = std::make_shared<ActivityIndicatorView>(Rect{10, 10, 20, 20});
    show(spinner);
    spinner->startAnimating();
    // While animating in the window, half a second of time makes the spinner draw again; after
    // stopAnimating, a full second marks nothing.
    EXPECT_TRUE(marks(*spinner, [&] { driver.advance(0.5); }));
    spinner->stopAnimating();
    EXPECT_FALSE(marks(*spinner, [&] { driver.advance(1.0); }));

    // Out of the window it does not tick.
    spinner->removeFromSuperview();
    // Clears here so any mark seen below could come only from the detached spinner ticking.
    driver.window()->takeDirtyRect();
    spinner->startAnimating();
    driver.advance(1.0);
    EXPECT_TRUE(driver.window()->takeDirtyRect().isEmpty());
    // Back in the window it turns again.
    driver.window()->addSubview(spinner);
    // Adding it back while still animating restarts its drawing.
    EXPECT_TRUE(marks(*spinner, [&] { driver.advance(0.5); }));
    spinner->stopAnimating();
}

TEST_F(DisplayInvalidationTest, NothingIsDrawnAgainOnceTheScreenHasSettled) {
    auto label = std::make_shared<Label>(Rect{10, 10, 100, 20});
    label->setText("Oslo");
    auto field = std::make_shared<TextField>(Rect{10, 40, 200, 30});
    auto table = std::make_shared<TableView>(Rect{0, 80, 320, 300});
    show(label);
    show(field);
    show(table);
    // settle finishes pending work; once cleared, five quiet seconds must leave the window with
    // nothing to draw, so none of these views redraw on a timer while idle.
    driver.settle();
    driver.window()->takeDirtyRect();
    driver.advance(5.0);
    EXPECT_FALSE(driver.window()->needsDisplay());
}

TEST_F(DisplayInvalidationTest, AScrollBarShowsWhileDraggingAndGoesAfter) {
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 320, 400});
    // Content of 1600 in a view 400 high, so the scrollable range is 1200.
    scroll->setContentSize({320, 1600});
    show(scroll);
    EXPECT_FALSE(scroll->isShowingScrollIndicator());
    scroll->dragByUser({0, -200});
    ASSERT_TRUE(scroll->isShowingScrollIndicator());
    // A quarter of the content is in sight: the bar is about a quarter as
    // long as the view, and a third of its travel down.
    const Rect bar = scroll->subviews().back()->frame();
    // Traced: the track is 400 less 6, 3 at each end, so 394, and the bar is 394 times 400/1600,
    // 98.5 high.
    EXPECT_NEAR(bar.height(), (400 - 6) * 400.0 / 1600, 1);
    // An offset of 200 out of 1200 puts the bar's top 3 + (394 - 98.5) * 200/1200, about 52.25,
    // below the visible top.
    EXPECT_NEAR(bar.minY() - scroll->contentOffset().y, 3 + (394 - bar.height()) * 200 / 1200, 1);
    // Past 310 keeps the bar at the right edge of the 320-wide view.
    EXPECT_GT(bar.minX(), 310);
    // Content added meanwhile goes under the bar.
    scroll->addSubview(std::make_shared<View>(Rect{0, 0, 320, 44}));
    EXPECT_TRUE(scroll->isShowingScrollIndicator());
    // The bar's frame is unchanged by the content added.
    EXPECT_EQ(scroll->subviews().back()->frame(), bar);
    // The bar hides once the fade delay passes with no more dragging; the extra 0.1 avoids landing
    // exactly on the limit.
    driver.advance(ScrollView::kIndicatorFadeDelay + 0.1);
    EXPECT_FALSE(scroll->isShowingScrollIndicator());

    // Content that fits shows no bar.
    scroll->setContentSize({320, 300});
    // 300 fits inside 400, so even a drag shows no bar.
    scroll->dragByUser({0, -20});
    EXPECT_FALSE(scroll->isShowingScrollIndicator());
}

TEST_F(DisplayInvalidationTest, BarItemChangesRedrawTheBarShowingThem) {
    auto bar = std::make_shared<NavigationBar>(Rect{0, 20, 320, 44});
    NavigationItem item;
    auto done = BarButtonItem::withTitle("Done");
    item.setRightBarButtonItem(done);
    bar->setItems({&item});
    show(bar);
    // Changes to the item and to its button must reach the bar that shows them.
    EXPECT_TRUE(marks(*bar, [&] { done->setEnabled(false); }));
    EXPECT_TRUE(marks(*bar, [&] { item.setTitle("Profile"); }));
    // A custom view of an item is a subview of the bar while it shows.
    auto custom = std::make_shared<View>(Rect{0, 0, 30, 30});
    item.setLeftBarButtonItem(BarButtonItem::withCustomView(custom));
    // Running idle lets the bar lay out again after the item changes, before the custom view is
    // checked.
    driver.runUntilIdle();
    EXPECT_EQ(custom->superview(), bar);
    // Centred vertically in the 44-high bar: its mid y is 22 in bar coordinates.
    EXPECT_NEAR(custom->frame().midY(), 22, 0.01);
    item.setLeftBarButtonItem(nullptr);
    driver.runUntilIdle();
    // Clearing the item takes the custom view off the bar.
    EXPECT_EQ(custom->superview(), nullptr);
}

}  // namespace
}  // namespace ridenear::ui
