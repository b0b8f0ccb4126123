/*
 * Checks how a button's tint is chosen. A colour set on the button itself wins; otherwise the
 * shared Appearance gives a colour picked by the kind of view the button sits in. The second test
 * expects the window's tint for a button placed straight in a window. Each case builds a fresh
 * button, puts it under the window through a case-specific container, reads tintColor, and removes
 * the container again, so cases share only the window and the shared Appearance.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/TestServices.h"
#include "ui/Appearance.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

// Each test gets fresh fake services and a driver bound to their loop; services is declared first
// because members are built in declaration order and driver uses its loop.
class ButtonAppearanceTest : public ::testing::Test {
  protected:
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
};

TEST_F(ButtonAppearanceTest, ButtonsTakeTheTintTheAppsLookGivesTheirPlace) {
    // Four distinct colours make a wrong source visible at once: white for anywhere, blue for
    // table cells, black for navigation bars, green for the window.
    const Color white = Color::whiteColor();
    const Color blue{0, 0, 1, 1};
    const Color black = Color::black();
    const Color green{0, 1, 0, 1};
    Appearance& look = Appearance::shared();
    look.buttonTint = white;
    look.buttonTintInTableCell = blue;
    look.buttonTintInNavigationBar = black;
    driver.window()->setTintColor(green);

    struct Case {
        const char* name;
        // place wraps the button in its container and returns the top view to add to the window;
        // returning the button itself means no container.
        std::function<std::shared_ptr<View>(const std::shared_ptr<Button>&)> place;
        // A tint set on the button before it is placed; when present it must beat the table cell
        // colour.
        std::optional<Color> own;
        Color expected;
    };
    const std::vector<Case> cases = {
        {"on a screen", [](const std::shared_ptr<Button>& b) { return b; }, std::nullopt, white},
        {"in a table cell",
         [](const std::shared_ptr<Button>& b) {
             auto cell = std::make_shared<TableViewCell>();
             cell->addSubview(b);
             return cell;
         },
         std::nullopt, blue},
        {"in a navigation bar",
         [](const std::shared_ptr<Button>& b) {
             auto bar = std::make_shared<NavigationBar>(Rect{0, 20, 320, 44});
             bar->addSubview(b);
             return bar;
         },
         std::nullopt, black},
        {"with a tint of its own in a cell",
         [](const std::shared_ptr<Button>& b) {
             auto cell = std::make_shared<TableViewCell>();
             cell->addSubview(b);
             return cell;
         },
         Color{1, 0, 0, 1}, Color{1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = std::make_shared<Button>(Rect{0, 0, 80, 30});
        if (c.own) {
            button->setTintColor(c.own);
        }
        // The tint is read only after the top view joins the window, because where the button sits
        // decides which look colour applies.
        auto top = c.place(button);
        driver.window()->addSubview(top);
        EXPECT_EQ(button->tintColor(), c.expected);
        // Removing the container empties the window again for the next case.
        top->removeFromSuperview();
    }
}

TEST_F(ButtonAppearanceTest, WithoutALookButtonsFollowTheWindowsTint) {
    const Color green{0, 1, 0, 1};
    driver.window()->setTintColor(green);
    auto button = std::make_shared<Button>(Rect{0, 0, 80, 30});
    driver.window()->addSubview(button);
    EXPECT_EQ(button->tintColor(), green);
}

}  // namespace
}  // namespace ridenear::ui
