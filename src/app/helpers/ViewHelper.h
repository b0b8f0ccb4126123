#pragma once

#include <memory>

#include "ui/Geometry.h"
#include "ui/Graphics.h"

namespace ridenear::ui {
class Label;
class TableView;
class TableViewCell;
class TextField;
class TextView;
class View;
class ViewController;
}  // namespace ridenear::ui

namespace ridenear::app {

// Small view-building steps that screens share: heights of text cells,
// padding, borders, bounce areas, the back button and round corners.
// Class-level operations only.
class ViewHelper {
  public:
    ViewHelper() = delete;

    // The tag of the card view that cell padding puts behind a cell's content.
    static constexpr int kInsetViewTag = 54917;

    // The container's height with the text view grown or shrunk to the
    // height its text needs at its current width (whole points, plus one).
    static float calculateHeightOf(const ui::View& container, const ui::TextView& textView);
    // The same with a label, measured by calculateRectToFitTextFor.
    static float calculateHeightOf(const ui::View& container, const ui::Label& label);
    // The room the label's text (styled, else plain in its font) takes at the
    // label's width and unlimited height.
    static ui::Rect calculateRectToFitTextFor(const ui::Label& label);

    // Empty square views of `size` in the field's background colour at both
    // ends of the field, always shown.
    static void addPadding(double size, ui::TextField& textField);

    // The cell becomes a card inset into a frame of `paddingColor`: padding
    // of `size` on the left, top and right, none at the bottom.
    static void addCellPadding(ui::TableViewCell& cell, const ui::Color& backgroundColor,
                               const ui::Color& selectedBackgroundColor, const ui::Color& paddingColor,
                               double size);
    static void addCellPadding(ui::TableViewCell& cell, const ui::Color& backgroundColor,
                               const ui::Color& selectedBackgroundColor, const ui::Color& paddingColor,
                               double left, double top, double right, double bottom = 0);

    // Strips of `color` along the view's edges (the bottom one only when
    // `bottom` > 0), each staying on its edge when the view is resized.
    static void addBorders(ui::View& view, double left, double top, double right, const ui::Color& color);
    static void addBorders(ui::View& view, double left, double top, double right, double bottom,
                           const ui::Color& color);

    // A screen-sized area of `color` just above the table's content, so that
    // pulling the table down shows that colour; below `belowSubview` when
    // given, else on top.
    static void addTopBounceAreaColor(const ui::Color& color, ui::TableView& table,
                                      const std::shared_ptr<ui::View>& belowSubview = nullptr);
    static void addTopBounceAreaColor(const ui::Color& color, ui::View& headerView,
                                      const ui::TableView& table);
    // A screen-sized area of `color` just below the footer view.
    static void addBottomBounceAreaColor(const ui::Color& color, ui::View& footerView,
                                         const ui::TableView& table);

    // The back button leading back from the screen shows no text; its
    // navigation bar shows "BarIcon_Back.png" as back indicator.
    static void setCustomBackButton(ui::ViewController& screen);
    static void setRoundCorners(ui::View& view);
};

}  // namespace ridenear::app
