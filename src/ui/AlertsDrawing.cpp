// How open alerts and action sheets look and where their buttons are.

#include <algorithm>

#include "ui/Alerts.h"
#include "ui/GraphicsContext.h"
#include "ui/Text.h"

namespace ridenear::ui {

namespace {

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

double textHeight(const std::optional<std::string>& text, const Font& font, double width) {
    if (!text || text->empty()) {
        return 0;
    }
    return TextMeasurer::current().heightOf(*text, font, width, 0);
}

TextStyle centered(const Font& font, const Color& color, int lines = 0) {
    TextStyle style;
    style.font = font;
    style.color = color;
    style.alignment = TextAlignment::Center;
    style.numberOfLines = lines;
    style.lineBreakMode = lines == 1 ? LineBreakMode::TruncateMiddle : LineBreakMode::WordWrap;
    return style;
}

// Side by side when there are exactly two buttons, stacked otherwise.
bool sideBySide(const AlertView& alert) {
    return alert.numberOfButtons() == 2;
}

}  // namespace

OverlayLayout layoutAlert(const AlertView& alert, const Rect& screen) {
    OverlayLayout layout;
    layout.dimmed = screen;
    const double width = std::min(kAlertWidth, screen.width() - 2 * kAlertPadding);
    const double textWidth = width - 2 * kAlertPadding;
    double textBlock = kAlertPadding + textHeight(alert.title(), kTitleFont, textWidth);
    const double message = textHeight(alert.message(), kMessageFont, textWidth);
    if (message > 0) {
        textBlock += 4 + message;
    }
    textBlock += kAlertPadding;
    const int buttons = alert.numberOfButtons();
    const double buttonsHeight = sideBySide(alert) ? kButtonHeight : kButtonHeight * buttons;
    // A very long message is cut to what fits on the screen.
    const double maxHeight = screen.height() - 2 * kAlertPadding;
    const double height = std::min(maxHeight, textBlock + buttonsHeight);
    layout.box = {screen.midX() - width / 2, screen.midY() - height / 2, width, height};
    const double top = layout.box.maxY() - buttonsHeight;
    if (sideBySide(alert)) {
        // The cancel button sits on the left.
        layout.buttons.push_back({layout.box.minX(), top, width / 2, kButtonHeight});
        layout.buttons.push_back({layout.box.midX(), top, width / 2, kButtonHeight});
    } else {
        // Stacked: the other buttons in order, the cancel button last.
        std::vector<int> order;
        for (int i = 0; i < buttons; ++i) {
            if (i != alert.cancelButtonIndex()) {
                order.push_back(i);
            }
        }
        if (alert.cancelButtonIndex() >= 0 && alert.cancelButtonIndex() < buttons) {
            order.push_back(alert.cancelButtonIndex());
        }
        layout.buttons.resize(static_cast<std::size_t>(buttons));
        for (std::size_t row = 0; row < order.size(); ++row) {
            layout.buttons[static_cast<std::size_t>(order[row])] = {
                layout.box.minX(), top + static_cast<double>(row) * kButtonHeight, width, kButtonHeight};
        }
    }
    return layout;
}

OverlayLayout layoutActionSheet(const ActionSheet& sheet, const Rect& screen) {
    OverlayLayout layout;
    layout.dimmed = screen;
    const double width = screen.width() - 2 * kSheetMargin;
    const int buttons = sheet.numberOfButtons();
    const bool hasCancel = sheet.cancelButtonIndex() >= 0 && sheet.cancelButtonIndex() < buttons;
    const int grouped = buttons - (hasCancel ? 1 : 0);
    const double titleHeight =
        sheet.title() && !sheet.title()->empty()
            ? textHeight(sheet.title(), kMessageFont, width - 2 * kAlertPadding) + 2 * kAlertPadding
            : 0;
    const double groupHeight = titleHeight + grouped * kButtonHeight;
    const double total = groupHeight + (hasCancel ? kSheetGap + kButtonHeight : 0);
    const double bottom = screen.maxY() - kSheetMargin;
    layout.box = {screen.minX() + kSheetMargin, bottom - total, width, total};
    layout.buttons.resize(static_cast<std::size_t>(buttons));
    double y = layout.box.minY() + titleHeight;
    for (int i = 0; i < buttons; ++i) {
        if (hasCancel && i == sheet.cancelButtonIndex()) {
            continue;
        }
        layout.buttons[static_cast<std::size_t>(i)] = {layout.box.minX(), y, width, kButtonHeight};
        y += kButtonHeight;
    }
    if (hasCancel) {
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
        const double buttonsTop = layout.buttons.empty() ? layout.box.maxY() : layout.buttons.front().minY();
        const double h = std::max(0.0, std::min(textHeight(alert.message(), kMessageFont, textWidth),
                                                buttonsTop - y - kAlertPadding / 2));
        TextStyle style = centered(kMessageFont, kMessageColor);
        style.centerVertically = false;
        gc.drawText(*alert.message(), {layout.box.minX() + kAlertPadding, y, textWidth, h}, style);
    }
    const Color tint = Color::defaultTint();
    for (int i = 0; i < alert.numberOfButtons(); ++i) {
        const Rect r = layout.buttons[static_cast<std::size_t>(i)];
        gc.fillRect({r.minX(), r.minY(), r.width(), 0.5}, kHairline);
        if (r.minX() > layout.box.minX() + 0.5) {
            gc.fillRect({r.minX(), r.minY(), 0.5, r.height()}, kHairline);
        }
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
    const Color tint = Color::defaultTint();
    for (int i = 0; i < buttons; ++i) {
        const Rect r = layout.buttons[static_cast<std::size_t>(i)];
        const bool isCancel = hasCancel && i == sheet.cancelButtonIndex();
        if (isCancel) {
            gc.fill(Path::roundedRect(r, kCornerRadius), kBox);
        } else if (r.minY() > group.minY() + 0.5) {
            gc.fillRect({r.minX(), r.minY(), r.width(), 0.5}, kHairline);
        }
        const Color color = i == sheet.destructiveButtonIndex() ? kDestructive : tint;
        gc.drawText(sheet.buttonTitles()[static_cast<std::size_t>(i)], r.insetBy(8, 0),
                    centered(isCancel ? kBoldButtonFont : kButtonFont, color, 1));
    }
}

}  // namespace

void drawPresentedOverlays(GraphicsContext& gc, const Rect& screen) {
    for (const auto& sheet : openActionSheets()) {
        drawActionSheet(gc, *sheet, screen);
    }
    for (const auto& alert : openAlerts()) {
        drawAlert(gc, *alert, screen);
    }
}

std::vector<View::AccessibleText> presentedOverlayTexts() {
    std::vector<View::AccessibleText> lines;
    for (const auto& sheet : openActionSheets()) {
        lines.push_back({"sheet", sheet->title().value_or("")});
        for (const auto& title : sheet->buttonTitles()) {
            lines.push_back({"  button", title});
        }
    }
    for (const auto& alert : openAlerts()) {
        std::string text = alert->title().value_or("");
        if (alert->message() && !alert->message()->empty()) {
            text += text.empty() ? *alert->message() : " — " + *alert->message();
        }
        lines.push_back({"alert", text});
        for (const auto& title : alert->buttonTitles()) {
            lines.push_back({"  button", title});
        }
    }
    return lines;
}

}  // namespace ridenear::ui
