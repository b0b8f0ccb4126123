/*
 * Builds a small test screen of fixed-position views: a heading, two text fields, a "Greet" button
 * and three text lines, all made in viewDidLoad. Typing in the first field copies its text into
 * one line, and typing in the second field writes "Second: " plus its text into another. The
 * button and the return key in the first field both call greet, which writes the greeting into the
 * answer line. The action closures reach the views through members that viewDidLoad fills, so they
 * work only once it has run.
 */
#include "frontend/WindowTestScreen.h"

#include "ui/Controls.h"
#include "ui/GraphicsContext.h"
#include "ui/TextInput.h"
#include "ui/ViewController.h"

namespace ridenear::frontend {

namespace {

// A line of text that draws and reads itself whatever the kit's own labels do.
class Line : public ui::Label {
  public:
    using ui::Label::Label;
    // Draws the text with the label's own font and colour across its whole bounds, so the text
    // shows whatever the base label's drawing does.
    void draw(ui::GraphicsContext& gc) const override {
        ui::TextStyle style;
        style.font = font();
        style.color = textColor();
        gc.drawText(text(), bounds(), style);
    }
    // Reports the current text as one accessible entry tagged "label", which is how the line's
    // text can be found when the screen is read.
    std::vector<AccessibleText> accessibleTexts() const override { return {{"label", text()}}; }
};

class WindowTestScreen : public ui::ViewController, public ui::TextFieldDelegate {
  public:
    void viewDidLoad() override {
        auto root = view();
        root->setBackgroundColor(ui::Color::whiteColor());
        auto heading = std::make_shared<Line>(ui::Rect{20, 40, 280, 30});
        heading->setText("Window test");
        root->addSubview(heading);

        name_ = std::make_shared<ui::TextField>(ui::Rect{20, 90, 280, 36});
        name_->setPlaceholder("Your name");
        name_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        name_->setBackgroundColor(ui::Color::white(0.94));
        // This screen is the delegate of the first field only, so only Return in that field
        // reaches textFieldShouldReturn and greets.
        name_->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(sharedAs<ui::ViewController>()));
        // echo_ is created further down in viewDidLoad; this closure runs only on an edit, and by
        // then echo_ exists.
        name_->addAction(ui::ControlEvent::EditingChanged, [this](ui::Object*) {
            echo_->setText(name_->text());
            echo_->setNeedsDisplay();
        });
        root->addSubview(name_);

        other_ = std::make_shared<ui::TextField>(ui::Rect{20, 136, 280, 36});
        other_->setPlaceholder("Second field");
        other_->setBackgroundColor(ui::Color::white(0.94));
        other_->addAction(ui::ControlEvent::EditingChanged,
                          [this](ui::Object*) {
            // With "ab" typed into the second field, the line reads "Second: ab".
            secondEcho_->setText("Second: " + other_->text());
            secondEcho_->setNeedsDisplay();
        });
        root->addSubview(other_);

        greet_ = std::make_shared<ui::Button>(ui::Rect{20, 190, 280, 44});
        greet_->setTitle("Greet", ui::ControlState::Normal);
        greet_->setBackgroundColor(ui::Color::defaultTint());
        greet_->addAction(ui::ControlEvent::TouchUpInside, [this](ui::Object*) { greet(); });
        root->addSubview(greet_);

        answer_ = std::make_shared<Line>(ui::Rect{20, 250, 280, 30});
        answer_->setText("Nobody greeted yet");
        root->addSubview(answer_);
        echo_ = std::make_shared<Line>(ui::Rect{20, 290, 280, 30});
        root->addSubview(echo_);
        secondEcho_ = std::make_shared<Line>(ui::Rect{20, 330, 280, 30});
        root->addSubview(secondEcho_);
    }

    // Return in the name field greets just as tapping the button does.
    bool textFieldShouldReturn(ui::TextField&) override {
        greet();
        return true;
    }

  private:
    void greet() {
        // An empty field gives "Hello, stranger!"; with "Sam" typed, it gives "Hello, Sam!".
        answer_->setText("Hello, " + (name_->text().empty() ? std::string("stranger") : name_->text()) + "!");
        answer_->setNeedsDisplay();
    }

    std::shared_ptr<ui::TextField> name_;
    std::shared_ptr<ui::TextField> other_;
    std::shared_ptr<ui::Button> greet_;
    std::shared_ptr<Line> answer_;
    std::shared_ptr<Line> echo_;
    std::shared_ptr<Line> secondEcho_;
};

}  // namespace

// The screen is returned as a plain view controller, so its class stays private to this file.
std::shared_ptr<ui::ViewController> makeWindowTestScreen() {
    return std::make_shared<WindowTestScreen>();
}

}  // namespace ridenear::frontend
