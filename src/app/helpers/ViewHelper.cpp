/*
 * Builds small layout and decoration pieces from plain coloured subviews: border strips, padded
 * cell backgrounds, areas that colour the space beyond a table's ends, and text heights for sizing
 * containers. Every decoration is a new view made by coloredView and added to its target. Nothing
 * is tracked afterwards, so a second call to a border or bounce-area helper stacks a second set of
 * views. addCellPadding differs: it removes earlier inset views by tag before adding a new one.
 */
#include "app/helpers/ViewHelper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/Application.h"
#include "ui/Bars.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/Text.h"
#include "ui/TextInput.h"
#include "ui/View.h"
#include "ui/ViewController.h"

namespace ridenear::app {

namespace {

// The common maker for every decoration: a frame, a background colour and an autoresizing mask,
// nothing else.
std::shared_ptr<ui::View> coloredView(const ui::Rect& frame, const ui::Color& color, unsigned autoresizing) {
    auto view = std::make_shared<ui::View>(frame);
    view->setBackgroundColor(color);
    view->setAutoresizingMask(autoresizing);
    return view;
}

// A view the size of `frame` in `color` with borders of `paddingColor`.
std::shared_ptr<ui::View> paddedBackground(const ui::Rect& frame, const ui::Color& color,
                                           const ui::Color& paddingColor, double left, double top,
                                           double right, double bottom) {
    // The background stretches with its cell, and its borders are added inside it.
    auto view = coloredView(frame, color, ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    ViewHelper::addBorders(*view, left, top, right, bottom, paddingColor);
    return view;
}

// The caller chooses the origin; the size is the whole screen's.
ui::Rect screenSizedArea(double x, double y) {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    return {x, y, screen.width(), screen.height()};
}

}  // namespace

// The container's height outside the text view plus the text's fitted height at the view's width,
// plus one point. For example, container 100, text view 40 and fitted 57.3 give 60 + 1 + 58 = 119.
float ViewHelper::calculateHeightOf(const ui::View& container, const ui::TextView& textView) {
    // In single precision, each part rounded up on its own.
    const float fixed =
        static_cast<float>(container.bounds().height()) - static_cast<float>(textView.bounds().height());
    // An unbounded height, so the fit gives the full text height at the current width.
    const auto needed = static_cast<float>(
        textView.sizeThatFits({textView.bounds().width(), std::numeric_limits<double>::max()}).height);
    return std::ceil(fixed) + 1.0f + std::ceil(needed);
}

// The same sum for a label, without the extra point, using the label's measured text rectangle.
float ViewHelper::calculateHeightOf(const ui::View& container, const ui::Label& label) {
    const float fixed =
        static_cast<float>(container.bounds().height()) - static_cast<float>(label.bounds().height());
    const auto needed = static_cast<float>(calculateRectToFitTextFor(label).height());
    return std::ceil(fixed) + std::ceil(needed);
}

ui::Rect ViewHelper::calculateRectToFitTextFor(const ui::Label& label) {
    const ui::TextMeasurer& measurer = ui::TextMeasurer::current();
    const double width = label.bounds().width();
    const auto& styled = label.attributedText();
    // When there is an attributed text its string is used, so an empty attributed string gives an
    // empty rectangle even when label.text() has content.
    const std::string& text = styled ? styled->text : label.text();
    if (text.empty()) {
        return {0, 0, 0, 0};
    }
    // An attributed text without a font falls back to the label's font; a plain label also uses no
    // line spacing.
    const ui::Font font = styled && styled->font ? *styled->font : label.font();
    const double spacing = styled ? styled->lineSpacing : 0;
    const double height = measurer.heightOf(text, font, width, spacing);
    // The width is capped at the label's width: a short line reports its own width, a long one the
    // full width, wrapped into the measured height.
    return {0, 0, std::min(width, measurer.widthOf(text, font)), height};
}

// Square spacer views of `size` on both sides, always shown, in the field's current background
// colour.
void ViewHelper::addPadding(double size, ui::TextField& textField) {
    const ui::Rect square{0, 0, size, size};
    auto left = std::make_shared<ui::View>(square);
    auto right = std::make_shared<ui::View>(square);
    left->setBackgroundColor(textField.backgroundColor());
    right->setBackgroundColor(textField.backgroundColor());
    textField.setLeftView(left);
    textField.setLeftViewMode(ui::TextFieldViewMode::Always);
    textField.setRightView(right);
    textField.setRightViewMode(ui::TextFieldViewMode::Always);
}

void ViewHelper::addCellPadding(ui::TableViewCell& cell, const ui::Color& backgroundColor,
                                const ui::Color& selectedBackgroundColor, const ui::Color& paddingColor,
                                double size) {
    // The four-sided form with no bottom padding.
    addCellPadding(cell, backgroundColor, selectedBackgroundColor, paddingColor, size, size, size, 0);
}

void ViewHelper::addCellPadding(ui::TableViewCell& cell, const ui::Color& backgroundColor,
                                const ui::Color& selectedBackgroundColor, const ui::Color& paddingColor,
                                double left, double top, double right, double bottom) {
    // Both backgrounds are made at the cell's current bounds and stretch with it afterwards.
    const ui::Rect cellFrame = cell.bounds();
    cell.setBackgroundView(
        paddedBackground(cellFrame, backgroundColor, paddingColor, left, top, right, bottom));
    cell.setSelectedBackgroundView(
        paddedBackground(cellFrame, selectedBackgroundColor, paddingColor, left, top, right, bottom));

    ui::View& content = cell.contentView();
    // Removes every earlier inset so repeated calls keep one. The loop stops when the tag lookup
    // returns the content view itself, which is never removed.
    for (auto old = content.viewWithTag(kInsetViewTag); old && old.get() != &content;
         old = content.viewWithTag(kInsetViewTag)) {
        old->removeFromSuperview();
    }
    const ui::Rect bounds = content.bounds();
    // The content bounds less the padding; for example, 320×44 with left, top and right 8 and
    // bottom 0 gives a frame at (8, 8) of 304×36.
    auto inset =
        coloredView({left, top, bounds.width() - left - right, bounds.height() - top - bottom},
                    backgroundColor, ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    inset->setTag(kInsetViewTag);
    // At index 0, below the cell's labels and other content.
    content.insertSubviewAtIndex(inset, 0);
}

void ViewHelper::addBorders(ui::View& view, double left, double top, double right, const ui::Color& color) {
    // The three-sided form: no bottom strip.
    addBorders(view, left, top, right, 0, color);
}

void ViewHelper::addBorders(ui::View& view, double left, double top, double right, double bottom,
                            const ui::Color& color) {
    namespace A = ui::Autoresizing;
    const double w = view.bounds().width();
    const double h = view.bounds().height();
    // Each strip is pinned to its edge by margins, the top and bottom ones stretching in width,
    // the sides in height. The top, left and right strips are added even at zero thickness; the
    // bottom one only when positive.
    view.addSubview(coloredView({0, 0, w, top}, color, A::FlexibleWidth | A::FlexibleBottomMargin));
    view.addSubview(coloredView({0, 0, left, h}, color, A::FlexibleHeight | A::FlexibleRightMargin));
    view.addSubview(coloredView({w - right, 0, right, h}, color, A::FlexibleHeight | A::FlexibleLeftMargin));
    if (bottom > 0) {
        view.addSubview(
            coloredView({0, h - bottom, w, bottom}, color, A::FlexibleWidth | A::FlexibleTopMargin));
    }
}

void ViewHelper::addTopBounceAreaColor(const ui::Color& color, ui::TableView& table,
                                       const std::shared_ptr<ui::View>& belowSubview) {
    // Starts one screen height above the origin and is one screen tall, so it ends at the table's
    // top edge.
    const double screenHeight = ui::Screen::mainScreen().bounds().height();
    auto area =
        coloredView(screenSizedArea(table.bounds().x(), -screenHeight), color, ui::Autoresizing::None);
    // Goes below the given subview only when that view is the table's direct child; otherwise it
    // is added above the table's subviews.
    if (belowSubview && belowSubview->superview().get() == &table) {
        table.insertSubviewBelowSubview(area, belowSubview);
    } else {
        table.addSubview(area);
    }
}

// The same area added to a header view; it ends at the header's top edge.
void ViewHelper::addTopBounceAreaColor(const ui::Color& color, ui::View& headerView,
                                       const ui::TableView& table) {
    const double screenHeight = ui::Screen::mainScreen().bounds().height();
    headerView.addSubview(
        coloredView(screenSizedArea(table.bounds().x(), -screenHeight), color, ui::Autoresizing::None));
}

void ViewHelper::addBottomBounceAreaColor(const ui::Color& color, ui::View& footerView,
                                          const ui::TableView& table) {
    // Starts at the footer's bottom edge and reaches one screen height below it.
    footerView.addSubview(coloredView(screenSizedArea(table.bounds().x(), footerView.bounds().height()),
                                      color, ui::Autoresizing::None));
}

// An empty back title leaves only the indicator; the back image is set only when the screen is
// inside a navigation controller.
void ViewHelper::setCustomBackButton(ui::ViewController& screen) {
    screen.navigationItem().setBackBarButtonItem(ui::BarButtonItem::withTitle(""));
    if (auto navigation = screen.navigationController()) {
        const ui::Image back = ui::Image::named("BarIcon_Back.png");
        navigation->navigationBar().setBackIndicatorImage(back);
        navigation->navigationBar().setBackIndicatorTransitionMaskImage(back);
    }
}

// Radius 2 with clipping on, so the contents and subviews follow the rounded corners.
void ViewHelper::setRoundCorners(ui::View& view) {
    view.layer().setCornerRadius(2);
    view.setClipsToBounds(true);
}

}  // namespace ridenear::app
