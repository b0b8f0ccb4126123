/*
 * Holds the app's fixed palette and three weights of one typeface, installs them as the app-wide
 * appearance, and restyles single bars, cells, buttons and views when asked. applyDefaultStyling
 * first reads the platform's current bar button and navigation bar look, then overwrites the
 * shared appearance, then copies the saved values into the image picker's own slots. Called a
 * second time, it would save its own navigation bar and bar button title look as the platform's.
 * setBlueNavigationBar undoes its blue look by reading back ui::NavigationBar::appearance().
 */
#include "app/helpers/StyleHelper.h"

#include <cmath>
#include <memory>

#include "ui/Appearance.h"
#include "ui/Application.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/TextInput.h"
#include "ui/Window.h"

namespace ridenear::app {

namespace {

// Face names given to ui::Font as they stand; every font below uses one of these three.
const char* const kFontRoman = "HaasGrotDisp-55Roman";
const char* const kFontMedium = "HaasGrotDisp-65Medium";
const char* const kFontBlack = "HaasGrotDisp-95Black";

// The colour of toolbars, tab bars and navigation bars.
ui::Color barColor() {
    // White level 250 of 255, written as the fraction the call takes.
    return ui::Color::white(250.0 / 255);
}

// A line one point high across the screen in black at a quarter opacity,
// drawn at the screen's scale: the navigation bar's shadow.
ui::Image shadowLine() {
    const ui::Screen& screen = ui::Screen::mainScreen();
    const double scale = screen.scale();
    const double width = screen.bounds().width();
    auto bitmap = std::make_shared<ui::Bitmap>();
    // Both sides round up to whole pixels; for example, a 375-point screen at scale 3 gives 1125
    // by 3 pixels.
    bitmap->width = static_cast<int>(std::ceil(width * scale));
    bitmap->height = static_cast<int>(std::ceil(scale));
    // 0.25 × 255 = 63.75, which rounds to an alpha of 64.
    const auto alpha = static_cast<std::uint8_t>(std::lround(0.25 * 255));
    // Four bytes per pixel in RGBA order; reserving the full length first spares the appends below
    // from growing the buffer.
    bitmap->rgba.reserve(static_cast<std::size_t>(bitmap->width) * static_cast<std::size_t>(bitmap->height) *
                         4);
    // Each pixel appends opaque-free black with the quarter alpha, so the buffer ends at width ×
    // height × 4 bytes.
    for (int i = 0; i < bitmap->width * bitmap->height; ++i) {
        bitmap->rgba.insert(bitmap->rgba.end(), {0, 0, 0, alpha});
    }
    // The image is the screen width by one point; the pixel buffer carries the screen's scale.
    return ui::Image::withSize({width, 1}, scale, std::move(bitmap));
}

}  // namespace

// Pure black; colorTintTransparent is the same black at half alpha, used for disabled bar button
// titles.
ui::Color StyleHelper::colorTint() {
    return ui::Color::black();
}
ui::Color StyleHelper::colorTintTransparent() {
    return ui::Color::black().withAlpha(0.5);
}
// White level 217 of 255.
ui::Color StyleHelper::colorDarkGray() {
    return ui::Color::white(217.0 / 255);
}
ui::Color StyleHelper::colorDimmedGray() {
    return ui::Color::rgb255(203, 203, 216);
}
ui::Color StyleHelper::colorGray() {
    return ui::Color::rgb255(229, 229, 234);
}
ui::Color StyleHelper::colorRed() {
    return ui::Color::rgb255(246, 39, 49);
}
ui::Color StyleHelper::colorVomo() {
    return ui::Color::rgb255(0, 0, 255);
}
ui::Color StyleHelper::colorGreen() {
    return ui::Color::rgb255(0, 234, 2);
}
// Near-black greys at levels 22 and 3 of 255, both apart from the pure black of colorTint.
ui::Color StyleHelper::colorDark() {
    return ui::Color::white(22.0 / 255);
}
ui::Color StyleHelper::colorBlack() {
    return ui::Color::white(3.0 / 255);
}

ui::Font StyleHelper::fontNavigationTitle() {
    return {kFontRoman, 16};
}
ui::Font StyleHelper::fontBarButton() {
    return {kFontRoman, 14};
}
ui::Font StyleHelper::fontBarButtonBold() {
    return {kFontMedium, 15};
}
const ui::Font& StyleHelper::fontTableCellLabel() {
    static const ui::Font font{kFontRoman, 16};
    return font;
}
ui::Font StyleHelper::fontDuur() {
    return {kFontBlack, 76};
}

void StyleHelper::applyDefaultStyling() {
    ui::Appearance& look = ui::Appearance::shared();
    const ui::Color blue = colorVomo();
    const ui::Color black = colorTint();
    const ui::Color white = ui::Color::whiteColor();

    // The platform's own look, for the image picker below.
    const std::optional<ui::Color> platformBarButtonTint = look.barButtonTint;
    // Read before any slot is overwritten, so these hold the platform's values, which the image
    // picker gets back at the end.
    const std::optional<ui::Color> platformNavigationBarColor = look.navigationBar.barTintColor;
    const ui::TextAttributes platformNavigationTitle = look.navigationBar.titleTextAttributes;
    std::optional<ui::TextAttributes> platformBarButtonTitle;
    // Only the normal state's title attributes are saved; when the platform has none, the picker's
    // map stays empty below.
    if (auto it = look.barButtonTitleAttributes.find(ui::ControlState::Normal);
        it != look.barButtonTitleAttributes.end()) {
        platformBarButtonTitle = it->second;
    }

    look.windowTint = blue;
    // The key window's tint is set as well, when there is one; without a key window only the
    // appearance slot changes.
    if (auto window = ui::Application::shared().keyWindow()) {
        window->setTintColor(blue);
    }
    // Plain buttons get white, while buttons in steppers, table cells and navigation bars get
    // their own tints.
    look.buttonTint = white;
    look.buttonTintInStepper = blue;
    look.buttonTintInTableCell = blue;
    look.buttonTintInNavigationBar = black;
    look.switchOnTint = blue;
    look.stepperTint = blue;
    look.textViewTint = blue;
    look.progressTint = blue;

    look.toolbarTint = black;
    look.toolbarBarTint = barColor();
    look.tabBarTint = black;
    look.tabBarBarTint = barColor();
    look.navigationBar.barTintColor = barColor();
    look.navigationBar.tintColor = black;
    look.navigationBar.titleTextAttributes = {fontNavigationTitle(), black};

    // A flat bar: an empty picture as background, a thin line as shadow.
    look.navigationBar.backgroundImage = ui::Image::withSize({0, 0});
    look.navigationBar.shadowImage = shadowLine();

    // Highlighted matches normal, so a pressed bar button keeps its look; disabled titles use the
    // half-transparent black.
    look.barButtonTitleAttributes[ui::ControlState::Normal] = {fontBarButton(), black};
    look.barButtonTitleAttributes[ui::ControlState::Highlighted] = {fontBarButton(), black};
    look.barButtonTitleAttributes[ui::ControlState::Disabled] = {fontBarButton(), colorTintTransparent()};

    // A fresh picker appearance with only the saved tint, bar colour and title; its other fields
    // keep the struct's defaults.
    ui::NavigationBarAppearance picker;
    picker.tintColor = platformBarButtonTint;
    picker.barTintColor = platformNavigationBarColor;
    picker.titleTextAttributes = platformNavigationTitle;
    look.navigationBarInImagePicker = picker;
    look.barButtonTintInImagePicker = platformBarButtonTint;
    // Cleared first so states set by an earlier call do not linger; highlighted reuses the saved
    // normal attributes.
    look.barButtonTitleAttributesInImagePicker.clear();
    if (platformBarButtonTitle) {
        look.barButtonTitleAttributesInImagePicker[ui::ControlState::Normal] = *platformBarButtonTitle;
        look.barButtonTitleAttributesInImagePicker[ui::ControlState::Highlighted] = *platformBarButtonTitle;
    }
}

// The blue branch sets the bar colour, the button tint, the title attributes and the bar style,
// the same four properties the other branch resets.
void StyleHelper::setBlueNavigationBar(ui::NavigationBar& navigationBar, bool blue) {
    if (blue) {
        navigationBar.setBarTintColor(colorVomo());
        navigationBar.setTintColor(ui::Color::whiteColor());
        navigationBar.setTitleTextAttributes({fontNavigationTitle(), ui::Color::whiteColor()});
        navigationBar.setBarStyle(ui::BarStyle::Black);
        return;
    }
    // Each of those four properties is reset from the navigation bar appearance, so switching back
    // leaves no blue behind.
    const ui::NavigationBarAppearance& defaults = ui::NavigationBar::appearance();
    navigationBar.setBarStyle(defaults.barStyle);
    navigationBar.setTintColor(defaults.tintColor);
    navigationBar.setBarTintColor(defaults.barTintColor);
    navigationBar.setTitleTextAttributes(defaults.titleTextAttributes);
}

void StyleHelper::styleTableViewCellFonts(ui::TableViewCell& cell) {
    cell.textLabel().setFont(fontTableCellLabel());
    // A cell may have no detail label; then only the text label changes.
    if (ui::Label* detail = cell.detailTextLabel()) {
        detail->setFont(fontTableCellLabel());
    }
}

void StyleHelper::styleTextFieldCellFonts(ui::TableViewCell& cell, ui::TextField& textField) {
    cell.textLabel().setFont(fontTableCellLabel());
    textField.setFont(fontTableCellLabel());
}

// The medium face at 15 points in both states, with the disabled title dimmed to half alpha; the
// highlighted state keeps the app-wide setting.
void StyleHelper::styleDoneButton(ui::BarButtonItem& button) {
    button.setTitleTextAttributes({fontBarButtonBold(), colorTint()}, ui::ControlState::Normal);
    button.setTitleTextAttributes({fontBarButtonBold(), colorTintTransparent()}, ui::ControlState::Disabled);
}

// Only the normal state changes; highlighted and disabled keep the app-wide attributes.
void StyleHelper::setBarButtonColor(ui::BarButtonItem& button, const ui::Color& color) {
    button.setTitleTextAttributes({fontBarButton(), color}, ui::ControlState::Normal);
}

// A soft shadow on every side: zero offset, radius 1.5, opacity 0.4. Clipping is turned off so the
// shadow, drawn outside the bounds, stays visible.
void StyleHelper::addShadow(ui::View& view) {
    ui::Layer& layer = view.layer();
    layer.setShadowColor(ui::Color::black());
    layer.setShadowRadius(1.5);
    layer.setShadowOpacity(0.4);
    layer.setShadowOffset({0, 0});
    view.setClipsToBounds(false);
}

void StyleHelper::setText(const std::optional<std::string>& text, double lineSpacing, ui::TextView& textView,
                          ui::TextAlignment alignment) {
    // The font and colour are read from the view at this moment, so they must be set before
    // calling.
    textView.setAttributedText(
        {text.value_or(""), textView.font(), textView.textColor(), lineSpacing, alignment});
}

void StyleHelper::setText(const std::optional<std::string>& text, double lineSpacing, ui::Label& label,
                          ui::TextAlignment alignment) {
    label.setAttributedText({text.value_or(""), label.font(), label.textColor(), lineSpacing, alignment});
}

}  // namespace ridenear::app
