/*
 * Sends committed text and key presses to a window's inputs through KeyInput, which finds the
 * focused input and acts on it. The fixture adds two text fields and a text view out of reading
 * order and gives the first field a Guard delegate; KeyInput is built over the window after that.
 * Tests cover delegate vetoes, caret movement and deletion over a character two UTF-16 units wide,
 * Tab and BackTab order by position rather than by insertion, and what Escape and Return do for
 * navigation, presented controllers and alerts.
 */
#include "ui/KeyInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/TestServices.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

// Refuses digits, records returns.
class Guard : public TextFieldDelegate {
  public:
    int returns = 0;
    // Refuses any replacement that contains an ASCII digit. An empty replacement, as a deletion
    // passes, contains no digit and is allowed.
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange, const std::string& replacement) override {
        return replacement.find_first_of("0123456789") == std::string::npos;
    }
    // Counts each Return sent to the field; returning true lets it go ahead.
    bool textFieldShouldReturn(TextField&) override {
        ++returns;
        return true;
    }
};

class KeyInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = driver.window();
        // Laid out out of reading order on purpose.
        window->addSubview(second);
        // Added after second although it sits above it: the y origins 40, 80 and 120 give the
        // reading order first, second, notes.
        window->addSubview(first);
        window->addSubview(notes);
        first->setDelegate(guard);
        keys = std::make_unique<KeyInput>(window);
    }

    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> first = std::make_shared<TextField>(Rect{0, 40, 300, 30});
    std::shared_ptr<TextField> second = std::make_shared<TextField>(Rect{0, 80, 300, 30});
    std::shared_ptr<TextView> notes = std::make_shared<TextView>(Rect{0, 120, 300, 100});
    std::shared_ptr<Guard> guard = std::make_shared<Guard>();
    std::unique_ptr<KeyInput> keys;
};

TEST_F(KeyInputTest, CommittedTextGoesIntoTheFocusedInputThroughItsDelegate) {
    // Returns false because no input is focused, so the text goes nowhere.
    EXPECT_FALSE(keys->commitText("a"));  // nothing has focus
    ASSERT_TRUE(first->becomeFirstResponder());
    // Non-ASCII text is appended as-is; together with "se" this gives "Åse", while the refused
    // digit leaves the text unchanged.
    EXPECT_TRUE(keys->commitText("Å"));
    EXPECT_TRUE(keys->commitText("se"));
    EXPECT_FALSE(keys->commitText("7"));  // the delegate refuses digits
    EXPECT_EQ(first->text(), "Åse");
    EXPECT_EQ(keys->focusedInput(), first);
}

TEST_F(KeyInputTest, EditingKeysMoveTheCaretAndDeleteWholeCharacters) {
    ASSERT_TRUE(second->becomeFirstResponder());
    // Offsets are in UTF-16 units: a is 1, the middle character is 2 and b is 1, so the caret
    // starts at 4.
    keys->commitText("a\xF0\x9F\x9A\x97" "b");  // a, a car (two UTF-16 units), b
    struct Step {
        Key key;
        std::string text;
        TextRange selection;
    };
    // Traced: Left from 4 gives 3, then Left jumps the two-unit character to 1. Delete removes
    // both of its units, giving "ab". Home goes to 0, where Backspace does nothing. End goes to 2,
    // and Backspace removes b. Right and Delete at the end of "a" change nothing.
    const Step steps[] = {
        {Key::Left, "a\xF0\x9F\x9A\x97" "b", {3, 0}},
        {Key::Left, "a\xF0\x9F\x9A\x97" "b", {1, 0}},  // over the whole car
        {Key::Delete, "ab", {1, 0}},
        {Key::Home, "ab", {0, 0}},
        {Key::Backspace, "ab", {0, 0}},  // nothing before the caret
        {Key::End, "ab", {2, 0}},
        {Key::Backspace, "a", {1, 0}},
        {Key::Right, "a", {1, 0}},
        {Key::Delete, "a", {1, 0}},  // nothing after it
    };
    for (const auto& step : steps) {
        keys->pressKey(step.key);
        EXPECT_EQ(second->text(), step.text);
        EXPECT_EQ(second->selectedRange(), step.selection);
    }
}

TEST_F(KeyInputTest, TabWalksTheInputsInReadingOrderAndReturnIsTheReturnKey) {
    // The list follows position on screen (y 40, 80, 120), not the order in which the inputs were
    // added.
    ASSERT_EQ(keys->focusableInputs(), (std::vector<std::shared_ptr<View>>{first, second, notes}));
    // With nothing focused, Tab focuses the first input. After the last input it wraps back to the
    // first, and BackTab from the first wraps to the last.
    EXPECT_TRUE(keys->pressKey(Key::Tab));
    EXPECT_TRUE(first->isFirstResponder());
    keys->pressKey(Key::Tab);
    EXPECT_TRUE(second->isFirstResponder());
    keys->pressKey(Key::Tab);
    EXPECT_TRUE(notes->isFirstResponder());
    keys->pressKey(Key::Tab);
    EXPECT_TRUE(first->isFirstResponder());
    keys->pressKey(Key::BackTab);
    EXPECT_TRUE(notes->isFirstResponder());
    // A hidden input is passed over.
    second->setHidden(true);
    // BackTab from notes would reach second, but a hidden input is skipped, so focus lands on
    // first.
    keys->pressKey(Key::BackTab);
    EXPECT_TRUE(first->isFirstResponder());

    // In a text field, Return goes to the delegate's textFieldShouldReturn, which counts it.
    EXPECT_TRUE(keys->pressKey(Key::Return));
    EXPECT_EQ(guard->returns, 1);
    keys->pressKey(Key::Tab);
    ASSERT_TRUE(notes->isFirstResponder());
    keys->commitText("one");
    // In a text view, Return inserts a line break between the two commits.
    keys->pressKey(Key::Return);
    keys->commitText("two");
    EXPECT_EQ(notes->text(), "one\ntwo");
}

TEST_F(KeyInputTest, EscapeGoesBackClosesWhatIsPresentedAndCancelsAlerts) {
    auto home = std::make_shared<ViewController>();
    auto nav = NavigationController::withRoot(home);
    driver.showRoot(nav);
    // Pushed without animation; settle lets the push finish before Escape is pressed.
    nav->pushViewController(std::make_shared<ViewController>(), false);
    driver.settle();
    EXPECT_TRUE(keys->pressKey(Key::Escape));
    driver.settle();
    EXPECT_EQ(nav->topViewController(), home);
    // With only the root left there is nothing to pop, so the key is not handled.
    EXPECT_FALSE(keys->pressKey(Key::Escape));  // nowhere further back

    auto modal = std::make_shared<ViewController>();
    nav->presentViewController(modal, false);
    driver.settle();
    EXPECT_TRUE(keys->pressKey(Key::Escape));
    driver.settle();
    EXPECT_EQ(nav->presentedViewController(), nullptr);

    struct Recorder : AlertViewDelegate {
        std::vector<int> clicked;
        void alertViewClickedButtonAtIndex(AlertView&, int index) override { clicked.push_back(index); }
    };
    auto recorder = std::make_shared<Recorder>();
    // The cancel button has index 0 and "OK" has index 1, so Return, then Escape, record 1 and
    // then 0.
    auto alert = AlertView::make("Title", std::nullopt, recorder, "Cancel", {"OK"});
    alert->show();
    EXPECT_TRUE(keys->pressKey(Key::Return));
    alert->show();
    EXPECT_TRUE(keys->pressKey(Key::Escape));
    EXPECT_EQ(recorder->clicked, (std::vector<int>{1, 0}));
}

}  // namespace
}  // namespace ridenear::ui
