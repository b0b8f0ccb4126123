// How open alerts and action sheets look and where their buttons are.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/Alerts.h"
#include "ui/Application.h"
#include "ui/GraphicsContext.h"
#include "ui/Text.h"
#include "ui/Window.h"

namespace ridenear::ui {

namespace {

// Box width before it is narrowed for small screens; layoutAlert takes the smaller of this and the
// screen width less one padding on each side.
constexpr double kAlertWidth = 270;
constexpr double kAlertPadding = 16;
constexpr double kButtonHeight = 44;
constexpr double kSheetMargin = 8;
constexpr double kSheetGap = 8;
constexpr double kCornerRadius = 12;

const Font kTitleFont = Font::boldSystemFont(17);
const Font kMessageFont = Font::systemFont(13);
const Font kButtonFont = Font::systemFont(17);
const Font kBoldButtonFont = Font::boldSystemFont(17);
const Color kDim = Color::black().withAlpha(0.4);
const Color kBox = Color::white(0.97);
const Color kHairline = Color::white(0.8);
const Color kTitleColor = Color::black();
const Color kMessageColor = Color::white(0.2);
const Color kDestructive = Color::rgb255(255, 59, 48);

// Returns 0 for an absent or empty string, so callers can add the result without checking;
// otherwise it measures the wrapped text at the given width.
double textHeight(const std::optional<std::string>& text, const Font& font, double width) {
    if (!text || text->empty()) {
        return 0;
    }
    return TextMeasurer::current().heightOf(*text, font, width, 0);
}

// A one-line style truncates in the middle so both ends of a button title stay visible; any other
// line count, including the default 0, wraps by word.
TextStyle centered(const Font& font, const Color& color, int lines = 0) {
    TextStyle style;
    style.font = font;
    style.color = color;
    style.alignment = TextAlignment::Center;
    style.numberOfLines = lines;
    style.lineBreakMode = lines == 1 ? LineBreakMode::TruncateMiddle : LineBreakMode::WordWrap;
    return style;
}

// Buttons take the app's tint, as the window has it.
Color buttonTint() {
    // Falls back to the default tint when the application has no key window.
    if (auto window = Application::shared().keyWindow()) {
        return window->tintColor();
    }
    return Color::defaultTint();
}

// Side by side when there are exactly two buttons, stacked otherwise.
bool sideBySide(const AlertView& alert) {
    return alert.numberOfButtons() == 2;
}

}  // namespace

// Computes the dimmed area, a box centred on the screen and one rect per button index, sized from
// the measured title and message. Example: on a 320-wide screen the width is min(270, 288) = 270
// and text wraps at 238. A title 20 high with no message gives a text block of 16 + 20 + 16 = 52.
OverlayLayout layoutAlert(const AlertView& alert, const Rect& screen) {
    OverlayLayout layout;
    layout.dimmed = screen;
    // A screen narrower than 302 shrinks the box so that one padding is left on each side.
    const double width = std::min(kAlertWidth, screen.width() - 2 * kAlertPadding);
    const double textWidth = width - 2 * kAlertPadding;
    double textBlock = kAlertPadding + textHeight(alert.title(), kTitleFont, textWidth);
    const double message = textHeight(alert.message(), kMessageFont, textWidth);
    if (message > 0) {
        // The 4-unit gap between title and message is added only when there is a message.
        textBlock += 4 + message;
    }
    textBlock += kAlertPadding;
    const int buttons = alert.numberOfButtons();
    // Two buttons share one row; any other count stacks one 44-high row per button, so three
    // buttons take 132.
    const double buttonsHeight = sideBySide(alert) ? kButtonHeight : kButtonHeight * buttons;
    // A very long message is cut to what fits on the screen.
    const double maxHeight = screen.height() - 2 * kAlertPadding;
    const double height = std::min(maxHeight, textBlock + buttonsHeight);
    layout.box = {screen.midX() - width / 2, screen.midY() - height / 2, width, height};
    // Buttons are anchored to the bottom of the box, so when the height is capped the text block
    // loses the space and the buttons keep theirs.
    const double top = layout.box.maxY() - buttonsHeight;
    if (sideBySide(alert)) {
        // The cancel button sits on the left.
        layout.buttons.push_back({layout.box.minX(), top, width / 2, kButtonHeight});
        layout.buttons.push_back({layout.box.midX(), top, width / 2, kButtonHeight});
    } else {
        // Stacked: the other buttons in order, the cancel button last.
        std::vector<int> order;
        // Collects indices in display order. An out-of-range cancel index matches no i, so every
        // button is collected here and nothing is appended after the loop.
        for (int i = 0; i < buttons; ++i) {
            if (i != alert.cancelButtonIndex()) {
                order.push_back(i);
            }
        }
        if (alert.cancelButtonIndex() >= 0 && alert.cancelButtonIndex() < buttons) {
            order.push_back(alert.cancelButtonIndex());
        }
        // Rects are stored by button index, not by row, so layout.buttons[i] always belongs to
        // button i.
        layout.buttons.resize(static_cast<std::size_t>(buttons));
        for (std::size_t row = 0; row < order.size(); ++row) {
            layout.buttons[static_cast<std::size_t>(order[row])] = {
                layout.box.minX(), top + static_cast<double>(row) * kButtonHeight, width, kButtonHeight};
        }
    }
    return layout;
}

// Puts the sheet at the bottom of the screen: a group holding the optional title and each
// non-cancel button in index order, then a gap and the cancel button alone. Example: 3 buttons
// with cancel at index 2, no title, on a 568-high screen give grouped = 2, groupHeight = 88, total
// = 88 + 8 + 44 = 140, and a box from y 420 to 560.
OverlayLayout layoutActionSheet(const ActionSheet& sheet, const Rect& screen) {
    OverlayLayout layout;
    layout.dimmed = screen;
    const double width = screen.width() - 2 * kSheetMargin;
    const int buttons = sheet.numberOfButtons();
    // A cancel index outside 0..buttons-1, such as -1, means there is no separate cancel row.
    const bool hasCancel = sheet.cancelButtonIndex() >= 0 && sheet.cancelButtonIndex() < buttons;
    const int grouped = buttons - (hasCancel ? 1 : 0);
    // The title uses the message font with one padding above and one below; with no title the
    // first button starts at the top of the group.
    const double titleHeight =
        sheet.title() && !sheet.title()->empty()
            ? textHeight(sheet.title(), kMessageFont, width - 2 * kAlertPadding) + 2 * kAlertPadding
            : 0;
    const double groupHeight = titleHeight + grouped * kButtonHeight;
    const double total = groupHeight + (hasCancel ? kSheetGap + kButtonHeight : 0);
    const double bottom = screen.maxY() - kSheetMargin;
    layout.box = {screen.minX() + kSheetMargin, bottom - total, width, total};
    layout.buttons.resize(static_cast<std::size_t>(buttons));
    // y walks down the group and skips the cancel index, so the remaining buttons stay contiguous.
    double y = layout.box.minY() + titleHeight;
    for (int i = 0; i < buttons; ++i) {
        if (hasCancel && i == sheet.cancelButtonIndex()) {
            continue;
        }
        layout.buttons[static_cast<std::size_t>(i)] = {layout.box.minX(), y, width, kButtonHeight};
        y += kButtonHeight;
    }
    if (hasCancel) {
        // The cancel rect sits at the very bottom, below the gap and outside the group.
        layout.buttons[static_cast<std::size_t>(sheet.cancelButtonIndex())] = {
            layout.box.minX(), bottom - kButtonHeight, width, kButtonHeight};
    }
    return layout;
}

namespace {

void drawAlert(GraphicsContext& gc, const AlertView& alert, const Rect& screen) {
    const OverlayLayout layout = layoutAlert(alert, screen);
    gc.fillRect(layout.dimmed, kDim);
    {
        GraphicsStateScope scope(gc);
        gc.setShadow(Shadow{Color::black().withAlpha(0.25), {0, 4}, 12});
        gc.fill(Path::roundedRect(layout.box, kCornerRadius), kBox);
    }
    GraphicsStateScope scope(gc);
    // Clipping to the rounded box keeps hairlines and button text inside the rounded corners.
    gc.clip(Path::roundedRect(layout.box, kCornerRadius));
    const double textWidth = layout.box.width() - 2 * kAlertPadding;
    double y = layout.box.minY() + kAlertPadding;
    if (alert.title() && !alert.title()->empty()) {
        const double h = textHeight(alert.title(), kTitleFont, textWidth);
        gc.drawText(*alert.title(), {layout.box.minX() + kAlertPadding, y, textWidth, h},
                    centered(kTitleFont, kTitleColor));
        y += h + 4;
    }
    if (alert.message() && !alert.message()->empty()) {
        // The message may only reach half a padding above layout.buttons.front(). The height is
        // floored at 0 so a cramped box draws nothing rather than a negative rect.
        const double buttonsTop = layout.buttons.empty() ? layout.box.maxY() : layout.buttons.front().minY();
        const double h = std::max(0.0, std::min(textHeight(alert.message(), kMessageFont, textWidth),
                                                buttonsTop - y - kAlertPadding / 2));
        TextStyle style = centered(kMessageFont, kMessageColor);
        style.centerVertically = false;
        // A message longer than the screen holds ends in an ellipsis above
        // the buttons rather than running under them.
        style.lineBreakMode = LineBreakMode::TruncateTail;
        gc.drawText(*alert.message(), {layout.box.minX() + kAlertPadding, y, textWidth, h}, style);
    }
    const Color tint = buttonTint();
    for (int i = 0; i < alert.numberOfButtons(); ++i) {
        const Rect r = layout.buttons[static_cast<std::size_t>(i)];
        // Each button gets a half-unit hairline along its top edge; a button away from the box's
        // left edge (the right half of a two-button row) also gets a vertical one on its left.
        gc.fillRect({r.minX(), r.minY(), r.width(), 0.5}, kHairline);
        if (r.minX() > layout.box.minX() + 0.5) {
            gc.fillRect({r.minX(), r.minY(), 0.5, r.height()}, kHairline);
        }
        // The cancel button is set in bold; all buttons use the window tint.
        const bool isCancel = i == alert.cancelButtonIndex();
        gc.drawText(alert.buttonTitles()[static_cast<std::size_t>(i)], r.insetBy(8, 0),
                    centered(isCancel ? kBoldButtonFont : kButtonFont, tint, 1));
    }
}

void drawActionSheet(GraphicsContext& gc, const ActionSheet& sheet, const Rect& screen) {
    const OverlayLayout layout = layoutActionSheet(sheet, screen);
    gc.fillRect(layout.dimmed, kDim);
    const int buttons = sheet.numberOfButtons();
    const bool hasCancel = sheet.cancelButtonIndex() >= 0 && sheet.cancelButtonIndex() < buttons;
    Rect group = layout.box;
    if (hasCancel) {
        // The group excludes the gap and the cancel row, so its rounded background covers only the
        // title and the grouped buttons; the cancel button gets its own rounded fill below.
        group.size.height -= kSheetGap + kButtonHeight;
    }
    gc.fill(Path::roundedRect(group, kCornerRadius), kBox);
    if (sheet.title() && !sheet.title()->empty()) {
        const double width = group.width() - 2 * kAlertPadding;
        gc.drawText(*sheet.title(),
                    {group.minX() + kAlertPadding, group.minY() + kAlertPadding, width,
                     textHeight(sheet.title(), kMessageFont, width)},
                    centered(kMessageFont, Color::gray()));
    }
    const Color tint = buttonTint();
    for (int i = 0; i < buttons; ++i) {
        const Rect r = layout.buttons[static_cast<std::size_t>(i)];
        const bool isCancel = hasCancel && i == sheet.cancelButtonIndex();
        if (isCancel) {
            gc.fill(Path::roundedRect(r, kCornerRadius), kBox);
        } else if (r.minY() > group.minY() + 0.5) {
            gc.fillRect({r.minX(), r.minY(), r.width(), 0.5}, kHairline);
        }
        // The destructive index draws in red even when it is also the cancel index.
        const Color color = i == sheet.destructiveButtonIndex() ? kDestructive : tint;
        gc.drawText(sheet.buttonTitles()[static_cast<std::size_t>(i)], r.insetBy(8, 0),
                    centered(isCancel ? kBoldButtonFont : kButtonFont, color, 1));
    }
}

}  // namespace

// One alert shows at a time, the newest (the one the user answers); the
// others wait behind it unseen. The same goes for action sheets.
void drawPresentedOverlays(GraphicsContext& gc, const Rect& screen) {
    // Sheets are drawn before alerts, so an open alert lays its dim layer and box over any sheet.
    const auto sheets = openActionSheets();
    if (!sheets.empty()) {
        drawActionSheet(gc, *sheets.back(), screen);
    }
    const auto alerts = openAlerts();
    if (!alerts.empty()) {
        drawAlert(gc, *alerts.back(), screen);
    }
}

// Lists text for the same overlays that are drawn: only the last sheet and the last alert, each
// followed by its button titles in index order.
std::vector<View::AccessibleText> presentedOverlayTexts() {
    std::vector<View::AccessibleText> lines;
    auto sheets = openActionSheets();
    if (sheets.size() > 1) {
        // Keeps only the last entry, matching what drawPresentedOverlays shows.
        sheets.erase(sheets.begin(), sheets.end() - 1);
    }
    for (const auto& sheet : sheets) {
        lines.push_back({"sheet", sheet->title().value_or("")});
        for (const auto& title : sheet->buttonTitles()) {
            lines.push_back({"  button", title});
        }
    }
    auto alerts = openAlerts();
    if (alerts.size() > 1) {
        alerts.erase(alerts.begin(), alerts.end() - 1);
    }
    for (const auto& alert : alerts) {
        std::string text = alert->title().value_or("");
        if (alert->message() && !alert->message()->empty()) {
            // The dash joins title and message only when both are present; with an empty title the
            // text is just the message.
            text += text.empty() ? *alert->message() : " — " + *alert->message();
        }
        lines.push_back({"alert", text});
        for (const auto& title : alert->buttonTitles()) {
            lines.push_back({"  button", title});
        }
    }
    return lines;
}

// Drop-down banner -----------------------------------------------------------------------

namespace {
constexpr double kBannerTop = 20;  // under the status bar
constexpr double kBannerMargin = 10;
constexpr double kBannerImage = 32;
}  // namespace

void DropdownBanner::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    const Size bgSize = background_.size();
    // A missing background image, or one with zero width or height, falls back to a flat fill.
    if (background_ && bgSize.width > 0 && bgSize.height > 0) {
        gc.drawImage(background_, b);
    } else {
        gc.fillRect(b, Color::white(0.1, 0.96));
    }
    // Content starts below a top inset of kBannerTop or a third of the height, whichever is
    // smaller: a 60-high banner gets 20, a 45-high one 15.
    const Rect content{b.minX(), b.minY() + std::min(kBannerTop, b.height() / 3), b.width(),
                       b.height() - std::min(kBannerTop, b.height() / 3)};
    double x = content.minX() + kBannerMargin;
    if (image_) {
        const Size s = image_.size();
        // Scale factor that fits the image into the 32 square while keeping its aspect: a 64x32
        // image gets k = 0.5 and draws 32x16, centred in the slot. A zero-sized image gets k = 0
        // and draws nothing visible.
        const double k = s.width > 0 && s.height > 0 ? std::min(kBannerImage / s.width, kBannerImage / s.height) : 0;
        const Size fit{s.width * k, s.height * k};
        gc.drawImage(image_, {x + (kBannerImage - fit.width) / 2, content.midY() - fit.height / 2, fit.width, fit.height},
                     ContentMode::ScaleAspectFit);
        // Text starts after the full image slot even when the scaled image is narrower than the
        // slot.
        x += kBannerImage + kBannerMargin;
    }
    // Clamped to 0 so a very narrow banner never produces a negative text width.
    const double width = std::max(0.0, content.maxX() - kBannerMargin - x);
    TextStyle titleStyle;
    titleStyle.font = Font::boldSystemFont(15);
    titleStyle.color = titleColor_;
    titleStyle.alignment = TextAlignment::Left;
    TextStyle detailStyle = titleStyle;
    detailStyle.font = Font::systemFont(13);
    detailStyle.color = detailColor_;
    // With no detail, the title is given the whole content height.
    if (detail_.empty()) {
        gc.drawText(title_, {x, content.minY(), width, content.height()}, titleStyle);
        return;
    }
    // A sample string gives each style's line height, so the title and detail stack as one line
    // each and are centred as a pair.
    const double titleHeight = gc.measureText("Ag", titleStyle, 0).height;
    const double detailHeight = gc.measureText("Ag", detailStyle, 0).height;
    const double top = content.midY() - (titleHeight + detailHeight) / 2;
    gc.drawText(title_, {x, top, width, titleHeight}, titleStyle);
    gc.drawText(detail_, {x, top + titleHeight, width, detailHeight}, detailStyle);
}

std::vector<View::AccessibleText> DropdownBanner::accessibleTexts() const {
    return {{"banner", detail_.empty() ? title_ : title_ + " \u2014 " + detail_}};
}

// Progress overlay ------------------------------------------------------------------------

namespace {
constexpr double kRingRadius = 18;
constexpr double kOverlayPadding = 20;
constexpr double kOverlayMinSide = 100;

TextStyle overlayTextStyle() {
    TextStyle style;
    style.font = Font::systemFont(15);
    style.color = Color::whiteColor();
    style.alignment = TextAlignment::Center;
    style.numberOfLines = 3;
    style.lineBreakMode = LineBreakMode::TruncateTail;
    style.centerVertically = false;
    return style;
}
}  // namespace

// The box is at least 100 square. With text, the width grows to the measured text plus padding and
// the height holds the ring, a 12 gap and the text. Text width is capped at min(240, bounds width
// - 80) less padding: 200-wide bounds give 120 - 40 = 80.
Rect ProgressOverlay::boxRect(const GraphicsContext& gc) const {
    const Rect b = bounds();
    double width = kOverlayMinSide;
    double height = kOverlayMinSide;
    if (!text_.empty()) {
        const double maxText = std::max(0.0, std::min(240.0, b.width() - 80) - 2 * kOverlayPadding);
        const Size text = gc.measureText(text_, overlayTextStyle(), maxText);
        width = std::max(width, std::min(text.width, maxText) + 2 * kOverlayPadding);
        height = kOverlayPadding + 2 * kRingRadius + 12 + text.height + kOverlayPadding;
    }
    return {b.midX() - width / 2, b.midY() - height / 2, width, height};
}

void ProgressOverlay::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    if (dims_) {
        gc.fillRect(b, Color::black().withAlpha(0.35));
    }
    const Rect box = boxRect(gc);
    gc.fill(Path::roundedRect(box, 12), Color::white(0.1, 0.85));
    // Without text the ring is centred in the box; with text it sits one padding below the top.
    const Point center{box.midX(), text_.empty() ? box.midY() : box.minY() + kOverlayPadding + kRingRadius};
    // Thickness is kept within 0.5..18, and the radius is pulled in by half of it so the outer
    // edge of the stroke stays at kRingRadius.
    const double thickness = std::clamp(ringThickness_, 0.5, kRingRadius);
    const double radius = kRingRadius - thickness / 2;
    Path track;
    track.arc(center, radius, 0, 2 * std::numbers::pi);
    gc.stroke(track, Color::white(1, 0.2), thickness);
    // A quarter and a bit of the ring, going round once a second.
    const double turn = std::fmod(look::clockSeconds(), 1.0) * 2 * std::numbers::pi;
    Path arc;
    // The arc runs from a quarter turn behind turn to a twelfth of a turn past it, 120 degrees in
    // all.
    arc.arc(center, radius, turn - std::numbers::pi / 2, turn + std::numbers::pi / 6);
    gc.stroke(arc, Color::whiteColor(), thickness);
    if (!text_.empty()) {
        // Text starts 12 below the ring's nominal bottom, matching the height reserved in boxRect.
        const double top = center.y + kRingRadius + 12;
        gc.drawText(text_, {box.minX() + kOverlayPadding, top, box.width() - 2 * kOverlayPadding, box.maxY() - top},
                    overlayTextStyle());
    }
}

std::vector<View::AccessibleText> ProgressOverlay::accessibleTexts() const {
    return {{"progress", text_}};
}

}  // namespace ridenear::ui
