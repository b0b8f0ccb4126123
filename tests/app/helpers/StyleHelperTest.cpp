/*
 * Tests StyleHelper and the button title helpers against the UI kit's shared appearance.
 * applyDefaultStyling writes app-wide defaults: window tint, bar colours, fonts, and a flat bar
 * with a thin shadow. Bars, items and controls made afterwards pick these up. The image picker
 * instead keeps whatever platform look was set before that call. Other tests cover the blue bar
 * switch, styled text that keeps a view's font and colour, and one title and image for every
 * button state. LaunchStylingTest checks the same look after a launch through the shell fixture.
 */
#include "app/helpers/StyleHelper.h"

#include <gtest/gtest.h>

#include "app/helpers/ButtonTitles.h"
#include "app/shell/ShellFixture.h"
#include "platform/fake/TestServices.h"
#include "ui/Kit.h"

namespace ridenear::app {
namespace {

using ui::Color;
namespace ControlState = ui::ControlState;

// The grey every bar reverts to: white at 250/255.
const Color kBarGrey = Color::white(250.0 / 255);

class StyleHelperTest : public ::testing::Test {
  protected:
    platform::fake::TestServices services;
    // A reference to the shared appearance, so the writes below are what applyDefaultStyling then
    // finds.
    ui::Appearance& look = ui::Appearance::shared();
};

TEST_F(StyleHelperTest, DefaultStylingGivesNewBarsAndControlsTheAppsLook) {
    // Scale 3 and a 375-point width set the size of the shadow bitmap checked below.
    ui::Screen::mainScreen().configure({375, 667}, 3);
    auto delegate = std::make_shared<ui::ApplicationDelegate>();
    delegate->setWindow(ui::Window::make());
    // The delegate's window is the one applyDefaultStyling tints.
    ui::Application::shared().setDelegate(delegate);

    StyleHelper::applyDefaultStyling();

    // The key window is tinted blue, and what is in it inherits that.
    auto child = std::make_shared<ui::View>();
    // The subview is added after styling and still inherits the window's tint.
    delegate->window()->addSubview(child);
    EXPECT_EQ(child->tintColor(), StyleHelper::colorVomo());
    EXPECT_EQ(std::make_shared<ui::Switch>()->onTintColor(), StyleHelper::colorVomo());

    auto navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    navigation->view();
    ui::NavigationBar& bar = navigation->navigationBar();
    EXPECT_EQ(bar.barTintColor(), kBarGrey);
    EXPECT_EQ(bar.tintColor(), Color::black());
    EXPECT_EQ(bar.titleTextAttributes(),
              (ui::TextAttributes{StyleHelper::fontNavigationTitle(), Color::black()}));
    // Flat: an empty picture as background, a thin dark line across the screen as shadow.
    ASSERT_FALSE(bar.backgroundImage().isNull());
    // The background is a real image of zero size, not a null one.
    EXPECT_EQ(bar.backgroundImage().size(), (ui::Size{0, 0}));
    const ui::Image& shadow = bar.shadowImage();
    ASSERT_FALSE(shadow.isNull());
    EXPECT_EQ(shadow.size(), (ui::Size{375, 1}));
    EXPECT_EQ(shadow.scale(), 3);
    ASSERT_TRUE(shadow.bitmap());
    // 375 x 1 points at scale 3 are 1125 x 3 pixels, each with red 0 and alpha 64. Only those two
    // bytes are checked.
    EXPECT_EQ(shadow.bitmap()->width, 1125);
    EXPECT_EQ(shadow.bitmap()->height, 3);
    ASSERT_EQ(shadow.bitmap()->rgba.size(), 1125u * 3 * 4);
    for (std::size_t i = 0; i < shadow.bitmap()->rgba.size(); i += 4) {
        ASSERT_EQ(shadow.bitmap()->rgba[i], 0);
        ASSERT_EQ(shadow.bitmap()->rgba[i + 3], 64) << "pixel " << i / 4;
    }

    auto item = ui::BarButtonItem::withTitle("Save");
    const ui::TextAttributes plain{StyleHelper::fontBarButton(), Color::black()};
    EXPECT_EQ(item->titleTextAttributes(ControlState::Normal), plain);
    EXPECT_EQ(item->titleTextAttributes(ControlState::Highlighted), plain);
    // Normal and highlighted titles share plain black, while disabled uses black at half alpha.
    EXPECT_EQ(item->titleTextAttributes(ControlState::Disabled),
              (ui::TextAttributes{StyleHelper::fontBarButton(), Color::black().withAlpha(0.5)}));
}

TEST_F(StyleHelperTest, TheImagePickerKeepsThePlatformsOwnLook) {
    // The platform's look before the app changes it.
    const Color platformBar = Color::rgb255(247, 247, 247);
    const ui::TextAttributes platformTitle{ui::Font::boldSystemFont(17), Color::black()};
    const ui::TextAttributes platformButton{ui::Font::systemFont(17), Color::defaultTint()};
    // Seed the appearance with platform values before styling, so the picker can be shown to keep
    // them.
    look.navigationBar.barTintColor = platformBar;
    look.navigationBar.titleTextAttributes = platformTitle;
    look.barButtonTint = Color::defaultTint();
    look.barButtonTitleAttributes[ControlState::Normal] = platformButton;

    StyleHelper::applyDefaultStyling();

    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->view();
    EXPECT_EQ(picker->navigationBar().barTintColor(), platformBar);
    EXPECT_EQ(picker->navigationBar().titleTextAttributes(), platformTitle);
    EXPECT_EQ(picker->navigationBar().tintColor(), Color::defaultTint());
    // The picker's own bar button entries copy the platform values instead of the app's.
    EXPECT_EQ(look.barButtonTintInImagePicker, Color::defaultTint());
    EXPECT_EQ(look.barButtonTitleAttributesInImagePicker[ControlState::Normal], platformButton);
    EXPECT_EQ(look.barButtonTitleAttributesInImagePicker[ControlState::Highlighted], platformButton);
    // Everywhere else the app's look.
    EXPECT_EQ(look.navigationBar.barTintColor, kBarGrey);
}

TEST_F(StyleHelperTest, ABlueNavigationBarTurnsBackToTheAppWideLook) {
    // Styling comes first, because turning the blue bar off must restore these defaults.
    StyleHelper::applyDefaultStyling();
    auto navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    navigation->view();
    ui::NavigationBar& bar = navigation->navigationBar();

    StyleHelper::setBlueNavigationBar(bar, true);
    EXPECT_EQ(bar.barTintColor(), StyleHelper::colorVomo());
    EXPECT_EQ(bar.tintColor(), Color::whiteColor());
    EXPECT_EQ(bar.titleTextAttributes().color, Color::whiteColor());
    EXPECT_EQ(bar.barStyle(), ui::BarStyle::Black);

    StyleHelper::setBlueNavigationBar(bar, false);
    EXPECT_EQ(bar.barTintColor(), kBarGrey);
    EXPECT_EQ(bar.tintColor(), Color::black());
    EXPECT_EQ(bar.titleTextAttributes(),
              (ui::TextAttributes{StyleHelper::fontNavigationTitle(), Color::black()}));
    EXPECT_EQ(bar.barStyle(), ui::BarStyle::Default);
}

TEST_F(StyleHelperTest, StyledTextKeepsTheViewsFontAndColour) {
    ui::Label label;
    label.setFont({"HaasGrotDisp-55Roman", 13});
    label.setTextColor(StyleHelper::colorRed());
    // The attributed text takes the font and colour already on the label, adding the given line
    // spacing and alignment.
    StyleHelper::setText(std::string("Hei"), 4.0, label, ui::TextAlignment::Center);
    ASSERT_TRUE(label.attributedText());
    EXPECT_EQ(*label.attributedText(),
              (ui::AttributedText{"Hei", ui::Font{"HaasGrotDisp-55Roman", 13}, StyleHelper::colorRed(), 4.0,
                                  ui::TextAlignment::Center}));

    ui::TextView textView;
    // Missing text still yields attributed text: an empty string, left alignment and the view's
    // own font.
    StyleHelper::setText(std::nullopt, 6.0, textView);
    ASSERT_TRUE(textView.attributedText());
    EXPECT_EQ(textView.text(), "");
    EXPECT_EQ(textView.lineSpacing(), 6.0);
    EXPECT_EQ(textView.attributedText()->alignment, ui::TextAlignment::Left);
    EXPECT_EQ(textView.attributedText()->font, textView.font());
}

TEST_F(StyleHelperTest, ButtonsGetOneTitleAndImageForEveryState) {
    ui::Button button;
    for (unsigned state :
         {ControlState::Normal, ControlState::Selected, ControlState::Highlighted, ControlState::Disabled}) {
        // Every state gets a different title first, so each one must be overwritten.
        button.setTitle("old " + std::to_string(state), state);
    }
    setTitlesForAllStates(button, "POST");
    for (unsigned state :
         {ControlState::Normal, ControlState::Selected, ControlState::Highlighted, ControlState::Disabled}) {
        EXPECT_EQ(button.titleForState(state), "POST") << state;
    }
    // Disabled, the current title comes from the disabled state, which now says POST too.
    button.setEnabled(false);
    EXPECT_EQ(button.currentTitle(), "POST");

    const ui::Image pressed = ui::Image::withSize({10, 10});
    const ui::Image icon = ui::Image::withSize({20, 20});
    // A different disabled image first, so replacing it with icon is visible.
    button.setImage(pressed, ControlState::Disabled);
    setImageForAllStates(button, icon);
    setBackgroundImageForAllStates(button, icon);
    EXPECT_EQ(button.imageForState(ControlState::Disabled), icon);
    EXPECT_EQ(button.backgroundImageForState(ControlState::Disabled), icon);
    button.setEnabled(true);
    EXPECT_EQ(button.currentImage(), icon);
}

}  // namespace
}  // namespace ridenear::app

namespace ridenear::app {
namespace {

class LaunchStylingTest : public testing::ShellFixture {};

TEST_F(LaunchStylingTest, LaunchingTheAppGivesItsWindowAndBarsTheAppsLook) {
    // launch runs the app's start-up, after which the window and the bar appearance carry the
    // default styling.
    launch();
    EXPECT_EQ(app->window()->tintColor(), StyleHelper::colorVomo());
    EXPECT_EQ(ui::NavigationBar::appearance().barTintColor, kBarGrey);
}

}  // namespace
}  // namespace ridenear::app
