/*
 * Tests focus, keyboard notifications, typing and text view behaviour. Before each test the
 * fixture subscribes to the five keyboard notifications, recording each name and the parsed
 * KeyboardInfo in order. It also places two text fields and a text view under a 320 × 568 root
 * view. Tests drive input through TestDriver, whose calls return false when an action is not
 * taken, and check notification order, keyboard frames, delegate calls and the resulting text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/TestServices.h"
#include "ui/TestDriver.h"
#include "ui/TextInput.h"

namespace ridenear::ui {
namespace {

class TextInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Observers are registered before any view takes focus, so every notification in a test is
        // caught; the tokens stay in the fixture for its lifetime.
        for (const char* name : {kKeyboardWillShowNotification, kKeyboardWillHideNotification,
                                 kKeyboardWillChangeFrameNotification, kKeyboardDidShowNotification,
                                 kKeyboardDidHideNotification}) {
            tokens.push_back(services.services().notifications->addObserver(
                name, [this](const base::NotificationCenter::Notification& n) {
                    names.push_back(n.name);
                    // Names and infos grow in step, so infos.back() belongs to names.back().
                    infos.push_back(KeyboardInfo::from(n));
                }));
        }
        root = std::make_shared<View>(Rect{0, 0, 320, 568});
        root->addSubview(field);
        root->addSubview(other);
        root->addSubview(textView);
    }

    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    std::vector<base::NotificationCenter::Token> tokens;
    std::vector<std::string> names;
    std::vector<KeyboardInfo> infos;
    std::shared_ptr<View> root;
    // The three inputs are stacked without overlap at y 0, 40 and 80.
    std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{0, 0, 100, 30});
    std::shared_ptr<TextField> other = std::make_shared<TextField>(Rect{0, 40, 100, 30});
    std::shared_ptr<TextView> textView = std::make_shared<TextView>(Rect{0, 80, 300, 100});
};

TEST_F(TextInputTest, FocusShowsTheKeyboardAndHandingItOnDoesNotHideIt) {
    // Focus announces the frame change and then the show; the did-show notice comes only once the
    // loop settles.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(names, (std::vector<std::string>{kKeyboardWillChangeFrameNotification,
                                               kKeyboardWillShowNotification}));
    // A 216-point keyboard at the bottom of a 568-point screen sits at y 352.
    EXPECT_EQ(infos.back().frameEnd, (Rect{0, 568 - 216, 320, 216}));
    // The keyboard slides up from just below the screen.
    EXPECT_EQ(infos.back().frameBegin.y(), 568);
    EXPECT_DOUBLE_EQ(infos.back().animationDuration, 0.25);
    driver.settle();
    EXPECT_EQ(names.back(), kKeyboardDidShowNotification);
    names.clear();

    // An accessory rides on the keyboard.
    other->setInputAccessoryView(std::make_shared<View>(Rect{0, 0, 320, 44}));
    // Focus moves straight from field to other; the keyboard stays up, so no hide notice appears
    // in between.
    ASSERT_TRUE(other->becomeFirstResponder());
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(names, (std::vector<std::string>{kKeyboardWillChangeFrameNotification,
                                               kKeyboardWillShowNotification}));
    // The 44-point accessory raises the stack to 216 + 44 = 260, ending at y 308.
    EXPECT_EQ(infos.back().frameEnd, (Rect{0, 568 - 260, 320, 260}));
    names.clear();

    ASSERT_TRUE(other->resignFirstResponder());
    EXPECT_EQ(names, (std::vector<std::string>{kKeyboardWillChangeFrameNotification,
                                               kKeyboardWillHideNotification}));
    // Hiding ends below the screen.
    EXPECT_EQ(infos.back().frameEnd.y(), 568);
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST_F(TextInputTest, TypingGoesThroughTheDelegateOneKeystrokeAtATime) {
    struct Digits : TextFieldDelegate {
        std::vector<TextRange> ranges;
        int returns = 0;
        bool textFieldShouldChangeCharactersInRange(TextField&, TextRange range,
                                                    const std::string& s) override {
            ranges.push_back(range);
            // Accepts deletions, which replace with an empty string, and single digits.
            return s.empty() || (s.size() == 1 && s[0] >= '0' && s[0] <= '9');
        }
        bool textFieldShouldReturn(TextField&) override {
            ++returns;
            // Refusing keeps the field focused, so pressReturn reports false.
            return false;
        }
    };
    auto delegate = std::make_shared<Digits>();
    field->setDelegate(delegate);
    int changes = 0;
    field->addAction(ControlEvent::EditingChanged, [&](Object*) { ++changes; });
    // Worked through: "1" goes in at {0,0}, "a" is asked at {1,0} and refused, and "2" goes in at
    // {1,0} again. The two accepted keystrokes give two EditingChanged events.
    EXPECT_TRUE(driver.typeText(*field, "1a2"));
    EXPECT_EQ(field->text(), "12");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(delegate->ranges, (std::vector<TextRange>{{0, 0}, {1, 0}, {1, 0}}));
    EXPECT_TRUE(driver.deleteBackward(*field));
    EXPECT_EQ(field->text(), "1");
    // Backspace replaces the one character at location 1.
    EXPECT_EQ(delegate->ranges.back(), (TextRange{1, 1}));
    EXPECT_FALSE(driver.pressReturn(*field));
    EXPECT_EQ(delegate->returns, 1);
    EXPECT_TRUE(driver.clearText(*field));
    EXPECT_EQ(field->text(), "");
}

TEST_F(TextInputTest, ADisabledFieldTakesNoTyping) {
    field->setEnabled(false);
    EXPECT_FALSE(driver.typeText(*field, "x"));
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST_F(TextInputTest, TextViewDelegateSeesReplacementsAndChanges) {
    struct NoLineBreaks : TextViewDelegate {
        int changes = 0;
        bool textViewShouldChangeTextInRange(TextView& view, TextRange, const std::string& s) override {
            if (s == "\n") {
                // A newline ends editing and is refused, so the text keeps no line break.
                view.resignFirstResponder();
                return false;
            }
            return true;
        }
        void textViewDidChange(TextView&) override { ++changes; }
    };
    auto delegate = std::make_shared<NoLineBreaks>();
    textView->setDelegate(delegate);
    EXPECT_TRUE(driver.typeText(*textView, "hi\xF0\x9F\x98\xB8"));
    // Length is counted in UTF-16 units, while the change count is per accepted insertion, so the
    // two differ.
    EXPECT_EQ(utf16Length(textView->text()), 4u);
    EXPECT_EQ(delegate->changes, 3);
    // Inserting text directly also goes through the delegate.
    textView->insertText("\n");
    EXPECT_EQ(textView->text(), "hi\xF0\x9F\x98\xB8");
    EXPECT_FALSE(textView->isFirstResponder());
}

TEST_F(TextInputTest, TextViewMeasuresWithInsetsAndLineSpacing) {
    textView->setAttributedText(
        {"aaaa bbbb cccc", Font::systemFont(10), std::nullopt, 6, TextAlignment::Left});
    // Insets are 15 top and bottom and 10 on each side. At 8 characters per line, "aaaa bbbb cccc"
    // wraps at its spaces into three lines. Three 12-point lines, two 6-point gaps and both insets
    // give 15 + 36 + 12 + 15 = 78.
    textView->setTextContainerInset({15, 10, 15, 10});
    // 70 points wide: 70 - 20 inset - 10 padding = 40 points = 8 characters per line.
    EXPECT_EQ(textView->sizeThatFits({70, 0}).height, 15 + 3 * 12 + 2 * 6 + 15);
}

TEST_F(TextInputTest, LinksAreDetectedAndTheDelegateDecides) {
    struct Links : TextViewDelegate {
        std::vector<std::string> asked;
        bool textViewShouldInteractWithURL(TextView&, const std::string& url, TextRange) override {
            asked.push_back(url);
            // Allows only URLs starting with "tel:".
            return url.rfind("tel:", 0) == 0;
        }
    };
    auto delegate = std::make_shared<Links>();
    textView->setDelegate(delegate);
    textView->setDataDetectorTypes(DataDetectorType::All);
    textView->setText("Ring 22 33 44 55 or see www.example.com. Year 2014.");
    const auto links = textView->links();
    // Only the phone number and the web address become links; the year stays plain text.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].url, "tel:22334455");
    // The range starts after the five characters "Ring " and covers the eleven characters of the
    // number with its spaces, which the tel URL drops.
    EXPECT_EQ(links[0].range, (TextRange{5, 11}));
    EXPECT_EQ(links[1].url, "http://www.example.com");
    EXPECT_TRUE(driver.tapLink(*textView, "tel:22334455"));
    EXPECT_TRUE(driver.tapLink(*textView, "http://www.example.com"));
    // Both taps asked the delegate, but Application opened only the one the delegate allowed.
    EXPECT_EQ(delegate->asked.size(), 2u);
    EXPECT_EQ(Application::shared().openedURLs(), (std::vector<std::string>{"tel:22334455"}));
}

}  // namespace
}  // namespace ridenear::ui
