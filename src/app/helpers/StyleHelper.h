#pragma once

#include <optional>
#include <string>

#include "ui/Bars.h"
#include "ui/Graphics.h"
#include "ui/Text.h"

namespace ridenear::ui {
class Label;
class NavigationBar;
class TableViewCell;
class TextField;
class TextView;
class View;
}  // namespace ridenear::ui

namespace ridenear::app {

// The app's palette and fonts, its app-wide default look and small styling
// steps that screens share. Class-level operations only.
class StyleHelper {
  public:
    StyleHelper() = delete;

    // Palette: each call gives a new colour.
    static ui::Color colorTint();
    static ui::Color colorTintTransparent();
    static ui::Color colorDarkGray();
    static ui::Color colorDimmedGray();
    static ui::Color colorGray();
    static ui::Color colorRed();
    // The brand colour.
    static ui::Color colorVomo();
    static ui::Color colorGreen();
    static ui::Color colorDark();
    static ui::Color colorBlack();

    // Fonts.
    static ui::Font fontNavigationTitle();
    static ui::Font fontBarButton();
    static ui::Font fontBarButtonBold();
    // Made once and kept for the process.
    static const ui::Font& fontTableCellLabel();
    static ui::Font fontDuur();

    // The app-wide look, set once at start: tints of the window and the
    // controls, bar colours and title attributes, a flat navigation bar with
    // a thin shadow line, and the platform's own look kept inside the image
    // picker.
    static void applyDefaultStyling();

    // Blue: the brand colour with white tint and title and a light status
    // bar. Otherwise the app-wide navigation bar look again.
    static void setBlueNavigationBar(ui::NavigationBar& navigationBar, bool blue);
    static void styleTableViewCellFonts(ui::TableViewCell& cell);
    // A cell with a text field: its text label and the field.
    static void styleTextFieldCellFonts(ui::TableViewCell& cell, ui::TextField& textField);
    static void styleDoneButton(ui::BarButtonItem& button);
    static void setBarButtonColor(ui::BarButtonItem& button, const ui::Color& color);
    static void addShadow(ui::View& view);

    // Styled text in the view's current font and text colour with the line
    // spacing and alignment (left unless given); an absent text is empty.
    static void setText(const std::optional<std::string>& text, double lineSpacing, ui::TextView& textView,
                        ui::TextAlignment alignment = ui::TextAlignment::Left);
    static void setText(const std::optional<std::string>& text, double lineSpacing, ui::Label& label,
                        ui::TextAlignment alignment = ui::TextAlignment::Left);
};

}  // namespace ridenear::app
