// How the navigation bar places, draws and reads out its items.

#include <algorithm>
#include <cmath>

#include "ui/Appearance.h"
#include "ui/Bars.h"
#include "ui/KitLook.h"
#include "ui/Text.h"

namespace ridenear::ui {

namespace {

constexpr double kEdgeMargin = 6;    // from the bar's ends to the first item's touch area
constexpr double kItemPadding = 6;   // around an item's content, inside its touch area
constexpr double kTitleGap = 6;      // between the title and the items beside it
constexpr double kMaxImageHeight = 30;
constexpr Size kChevron{12.5, 21};
constexpr double kChevronToTitle = 6;
constexpr double kStatusBarHeight = 20;

// Unnamed images are read out as "picture".
std::string imageText(const Image& image) {
    return image.name().empty() ? "picture" : image.name();
}

Size imageSizeInBar(const Image& image) {
    const Size s = image.size();
    // Images with no area take no room.
    if (s.width <= 0 || s.height <= 0) {
        return {0, 0};
    }
    // Only shrinks: a 60×45 image gets k = 30/45 and becomes 40×30, while a 20×20 image keeps k =
    // 1.
    const double k = std::min(1.0, kMaxImageHeight / s.height);
    return {s.width * k, s.height * k};
}

// An empty back title, such as from a back item with no title, is read out as "Back".
std::string backText(const std::string& title) {
    return title.empty() ? "Back" : title;
}

}  // namespace

TextStyle NavigationBar::itemStyle(const BarButtonItem& item) const {
    TextStyle style;
    style.numberOfLines = 1;
    style.alignment = TextAlignment::Center;
    style.lineBreakMode = LineBreakMode::TruncateTail;
    const bool enabled = item.isEnabled();
    // Disabled items look up their disabled-state attributes first.
    std::optional<TextAttributes> attributes = item.titleTextAttributes(enabled ? ControlState::Normal
                                                                                : ControlState::Disabled);
    // A disabled item whose disabled attributes give a colour keeps that colour undimmed.
    const bool ownDisabledLook = !enabled && attributes && attributes->color;
    // With no attributes for the state, the normal ones are used. Attributes that are present but
    // have no font do not fall back.
    if (!attributes) {
        attributes = item.titleTextAttributes(ControlState::Normal);
    }
    style.font = attributes && attributes->font
                     ? *attributes->font
                     : (item.style() == BarButtonItemStyle::Done ? Font::boldSystemFont(17) : Font::systemFont(17));
    // The colour comes from the attributes, else the item's tint, else the shared bar button tint,
    // else the bar's tint.
    Color color = attributes && attributes->color
                      ? *attributes->color
                      : item.tintColor().value_or(Appearance::shared().barButtonTint.value_or(tintColor()));
    if (!enabled && !ownDisabledLook) {
        // Disabled items are dimmed to 35% of their alpha, so an opaque colour drops to 0.35.
        color = color.withAlpha(color.alpha * 0.35);
    }
    style.color = color;
    return style;
}

TextStyle NavigationBar::backButtonStyle() const {
    const NavigationItem* back = backItem();
    TextStyle style;
    // Takes the look of the back item of the screen below. Without one, it takes a default item's
    // look, which still picks up the shared appearance's attributes.
    if (back && back->backBarButtonItem()) {
        style = itemStyle(*back->backBarButtonItem());
    } else {
        const BarButtonItem plain;
        style = itemStyle(plain);
    }
    style.alignment = TextAlignment::Left;
    return style;
}

TextStyle NavigationBar::titleStyle() const {
    TextStyle style;
    style.numberOfLines = 1;
    style.alignment = TextAlignment::Center;
    style.lineBreakMode = LineBreakMode::TruncateTail;
    style.font = titleAttributes_.font.value_or(Font::boldSystemFont(17));
    // Black bars default to white title text, and other bars to black.
    style.color = titleAttributes_.color.value_or(barStyle_ == BarStyle::Black ? Color::whiteColor() : Color::black());
    return style;
}

NavigationBar::ItemLayout NavigationBar::itemLayout() const {
    ItemLayout layout;
    const Rect b = bounds();
    const TextMeasurer& measure = TextMeasurer::current();
    // Custom views keep their frame width, while images and titles get 6 points of padding on each
    // side.
    auto contentWidth = [&](const BarButtonItem& item) {
        if (item.customView()) {
            return item.customView()->frame().width();
        }
        if (item.image()) {
            return imageSizeInBar(item.image()).width + 2 * kItemPadding;
        }
        const std::string title = item.title().value_or("");
        return std::ceil(measure.widthOf(title, itemStyle(item).font)) + 2 * kItemPadding;
    };
    auto itemHeight = [&](const BarButtonItem& item) {
        if (item.customView()) {
            return std::min(item.customView()->frame().height(), b.height());
        }
        return b.height();
    };
    const NavigationItem* top = topItem();
    double x = b.minX() + kEdgeMargin;
    if (showsBackButton()) {
        // With no indicator image, the back button uses the fixed chevron size.
        const Size indicator = backIndicator_ ? imageSizeInBar(backIndicator_) : kChevron;
        const std::string title = backButtonTitle();
        double width = kItemPadding + indicator.width + kItemPadding;
        if (!title.empty()) {
            width += kChevronToTitle - kItemPadding +
                     std::ceil(measure.widthOf(title, backButtonStyle().font)) + kItemPadding;
        }
        // The back area reaches from the bar's edge, so touches in the edge margin count. This
        // matches navigationBarItemAreas.
        layout.left.push_back({nullptr, {b.minX(), b.minY(), x - b.minX() + width, b.height()}});
        x += width;
    }
    if (top) {
        for (const auto& item : top->leftBarButtonItems()) {
            const double w = contentWidth(*item);
            const double h = itemHeight(*item);
            layout.left.push_back({item.get(), {x, b.midY() - h / 2, w, h}});
            x += w;
        }
        double right = b.maxX() - kEdgeMargin;
        // Right items go from the right edge inward, so the first in the list is the rightmost.
        for (const auto& item : top->rightBarButtonItems()) {
            const double w = contentWidth(*item);
            const double h = itemHeight(*item);
            right -= w;
            layout.right.push_back({item.get(), {right, b.midY() - h / 2, w, h}});
        }
        // The title in the middle of the bar when it fits there, else in the
        // middle of the room between the items.
        const double leftEnd = (layout.left.empty() ? b.minX() : x) + kTitleGap;
        // The gap is kept from the outermost item on each side, or from the bar's end when that
        // side is empty.
        const double rightEnd = (layout.right.empty() ? b.maxX() : right) - kTitleGap;
        // Room never goes negative when items overlap in a narrow bar.
        const double room = std::max(0.0, rightEnd - leftEnd);
        Size wanted;
        if (top->titleView()) {
            // A title view keeps its own size. A text title is measured in the title font and
            // takes the bar's height. With neither, the title rectangle is empty.
            wanted = top->titleView()->frame().size;
        } else if (!top->title().empty()) {
            wanted = {std::ceil(measure.widthOf(top->title(), titleStyle().font)), b.height()};
        }
        const double w = std::min(wanted.width, room);
        const double h = std::min(wanted.height, b.height());
        double tx = b.midX() - w / 2;
        // Centring wins when it fits, else the title is pushed into the room. In a 320-wide bar
        // with leftEnd 86 and rightEnd 254, a 100-wide title stays at 110, while a 200-wide one is
        // cut to 168 and moved from 76 to 86. Raising the upper bound to leftEnd keeps the clamp
        // range from being inverted.
        tx = std::clamp(tx, leftEnd, std::max(leftEnd, rightEnd - w));
        layout.title = {tx, b.midY() - h / 2, w, h};
    }
    return layout;
}

std::vector<std::shared_ptr<View>> NavigationBar::shownViews() const {
    std::vector<std::shared_ptr<View>> views;
    const NavigationItem* top = topItem();
    // With no top item, no views show.
    if (!top) {
        return views;
    }
    if (top->titleView()) {
        views.push_back(top->titleView());
    }
    for (const auto* side : {&top->leftBarButtonItems(), &top->rightBarButtonItems()}) {
        for (const auto& item : *side) {
            if (item->customView()) {
                views.push_back(item->customView());
            }
        }
    }
    return views;
}

void NavigationBar::layoutSubviews() {
    auto self = sharedAs<View>();
    if (!self) {
        return;
    }
    const auto shown = shownViews();
    // Views shown before but not now are removed only while this bar is still their superview, so
    // a view moved elsewhere stays there.
    for (const auto& weak : installedViews_) {
        auto v = weak.lock();
        if (v && v->superview() == self && std::find(shown.begin(), shown.end(), v) == shown.end()) {
            v->removeFromSuperview();
        }
    }
    // Held weakly, so the bar does not keep these views alive.
    installedViews_.assign(shown.begin(), shown.end());
    const ItemLayout layout = itemLayout();
    for (const auto* side : {&layout.left, &layout.right}) {
        for (const ItemPlace& place : *side) {
            if (place.item == nullptr) {
                continue;
            }
            // Links each shown item to this bar so that its setters trigger layout and drawing
            // here.
            place.item->shownIn_ = self;
            if (const auto& custom = place.item->customView()) {
                // A custom view takes its item's frame and is added only when it is not already a
                // subview.
                custom->setFrame(place.frame);
                if (custom->superview() != self) {
                    addSubview(custom);
                }
            }
        }
    }
    if (const NavigationItem* top = topItem(); top && top->titleView()) {
        top->titleView()->setFrame(layout.title);
        if (top->titleView()->superview() != self) {
            addSubview(top->titleView());
        }
    }
    if (const NavigationItem* back = backItem(); back && back->backBarButtonItem()) {
        // The back item's title shows in this bar, so changes to it must reach this bar too.
        back->backBarButtonItem()->shownIn_ = self;
    }
}

void NavigationBar::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    // A bar just under the status bar reaches up behind it.
    const double topInScreen = convertRectToView(b, nullptr).minY();
    // Only a bar whose top sits between 0 and 20.5 points down the screen reaches up. A bar at y =
    // 20 draws from 20 points above its bounds, 64 points tall.
    const double above = topInScreen > 0 && topInScreen <= kStatusBarHeight + 0.5 ? topInScreen : 0;
    const Rect area{b.minX(), b.minY() - above, b.width(), b.height() + above};
    const Size backgroundSize = backgroundImage_.size();
    // A background image with no area falls back to the colour fill.
    if (backgroundImage_ && backgroundSize.width > 0 && backgroundSize.height > 0) {
        gc.drawImage(backgroundImage_, area);
    } else {
        Color color = barTint_.value_or(barStyle_ == BarStyle::Black ? look::darkBarBackground()
                                                                     : look::barBackground());
        if (!translucent_) {
            // A bar that is not translucent fills at full alpha, whatever the tint's alpha.
            color = color.withAlpha(1);
        }
        gc.fill(Path::rect(area), color);
    }
    if (shadowImage_ && shadowImage_.size().height > 0) {
        gc.drawImage(shadowImage_, {b.minX(), b.maxY(), b.width(), shadowImage_.size().height});
    } else {
        // The default shadow is a half-point line just below the bounds, in black at 30% alpha.
        gc.fillRect({b.minX(), b.maxY(), b.width(), 0.5}, Color::black().withAlpha(0.3));
    }

    const ItemLayout layout = itemLayout();
    const Color tint = tintColor();
    auto drawItem = [&](const ItemPlace& place) {
        if (place.item == nullptr) {
            // The back button: the indicator, then the title.
            const Size indicator = backIndicator_ ? imageSizeInBar(backIndicator_) : kChevron;
            // Matches itemLayout: the back area starts at the bar's edge, and the edge margin and
            // padding come before the indicator.
            const Rect mark{place.frame.minX() + kEdgeMargin + kItemPadding, b.midY() - indicator.height / 2,
                            indicator.width, indicator.height};
            if (backIndicator_) {
                gc.drawImage(backIndicator_, mark, ContentMode::ScaleToFill, tint);
            } else {
                look::drawChevron(gc, mark.insetBy(1.5, 0.5), look::Direction::Left, tint, 3);
            }
            const std::string title = backButtonTitle();
            if (!title.empty()) {
                const TextStyle style = backButtonStyle();
                const double x = mark.maxX() + kChevronToTitle;
                // The title fills from 6 points after the indicator to the end of the back area,
                // at a width that is never negative.
                gc.drawText(title, {x, b.minY(), std::max(0.0, place.frame.maxX() - x), b.height()}, style);
            }
            return;
        }
        const BarButtonItem& item = *place.item;
        if (item.customView()) {
            return;  // a subview
        }
        const TextStyle style = itemStyle(item);
        if (item.image()) {
            const Size size = imageSizeInBar(item.image());
            const Rect r{place.frame.midX() - size.width / 2, place.frame.midY() - size.height / 2, size.width,
                         size.height};
            std::optional<Color> imageTint;
            if (!item.drawsImageInOwnColours()) {
                // Tinted images follow the same colour order as item titles and are dimmed the
                // same way when disabled. Images drawn in their own colours get no tint.
                imageTint = item.tintColor().value_or(Appearance::shared().barButtonTint.value_or(tint));
                if (!item.isEnabled()) {
                    imageTint = imageTint->withAlpha(imageTint->alpha * 0.35);
                }
            }
            gc.drawImage(item.image(), r, ContentMode::ScaleToFill, imageTint);
            return;
        }
        gc.drawText(item.title().value_or(""), place.frame, style);
    };
    for (const ItemPlace& place : layout.left) {
        drawItem(place);
    }
    for (const ItemPlace& place : layout.right) {
        drawItem(place);
    }
    // Text titles are drawn only when there is no title view, because a title view is a subview.
    if (const NavigationItem* top = topItem(); top && !top->titleView() && !top->title().empty()) {
        gc.drawText(top->title(), layout.title, titleStyle());
    }
}

std::vector<View::AccessibleText> NavigationBar::accessibleTexts() const {
    std::vector<AccessibleText> texts;
    // Items with custom views are left out. A titled item reads its title, and an untitled image
    // item reads "image" followed by the image's name.
    auto itemText = [&](const BarButtonItem& item) {
        if (item.customView()) {
            return;  // read as a subview
        }
        if (item.title() && !item.title()->empty()) {
            texts.push_back({"button", *item.title()});
        } else if (item.image()) {
            texts.push_back({"button", "image " + imageText(item.image())});
        }
    };
    if (showsBackButton()) {
        // The back button is read even when its title is empty, as "Back".
        texts.push_back({"button", backText(backButtonTitle())});
    }
    const NavigationItem* top = topItem();
    if (!top) {
        return texts;
    }
    for (const auto& item : top->leftBarButtonItems()) {
        itemText(*item);
    }
    if (!top->titleView() && !top->title().empty()) {
        texts.push_back({"title", top->title()});
    }
    // Right items are placed from the right edge inwards; read left to right.
    const auto& right = top->rightBarButtonItems();
    for (auto it = right.rbegin(); it != right.rend(); ++it) {
        itemText(**it);
    }
    return texts;
}

}  // namespace ridenear::ui
