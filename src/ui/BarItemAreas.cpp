/*
 * Computes where a finger presses a navigation bar's back button and its top item's bar button
 * items, from the bar's bounds, back title and measured text. The back button and left items are
 * placed left to right from a running x, and right items right to left from the right edge, so the
 * first right item is rightmost. Custom views keep their width, and their height is capped at the
 * bar's and centred.
 */
#include "ui/BarItemAreas.h"

#include <algorithm>
#include <cmath>

#include "ui/Bars.h"
#include "ui/Text.h"

namespace ridenear::ui {

namespace {

// The bar's spacing: from its ends to the first item's touch area, and
// around an item's content inside its touch area.
constexpr double kEdgeMargin = 6;
constexpr double kItemPadding = 6;
constexpr double kMaxImageHeight = 30;
constexpr Size kChevron{12.5, 21};
constexpr double kChevronToTitle = 6;

// Shrinks an image to at most 30 points high, keeping its aspect ratio: a 60×45 image gives 40×30,
// and a smaller image keeps its size.
Size imageSizeInBar(const Image& image) {
    Size size = image.size();
    if (size.height > kMaxImageHeight && size.height > 0) {
        size = {size.width * kMaxImageHeight / size.height, kMaxImageHeight};
    }
    return size;
}

// Without a font in the item's or default attributes for state 0, Done items get bold 17-point
// system text and others regular.
Font itemFont(const BarButtonItem& item) {
    if (auto attributes = item.titleTextAttributes(0); attributes && attributes->font) {
        return *attributes->font;
    }
    return item.style() == BarButtonItemStyle::Done ? Font::boldSystemFont(17) : Font::systemFont(17);
}

}  // namespace

std::vector<BarItemArea> navigationBarItemAreas(const NavigationBar& bar) {
    std::vector<BarItemArea> areas;
    const Rect b = bar.bounds();
    const TextMeasurer& measure = TextMeasurer::current();
    auto contentWidth = [&](const BarButtonItem& item) {
        if (item.customView()) {
            return item.customView()->frame().width();
        }
        if (!item.image().isNull()) {
            return imageSizeInBar(item.image()).width + 2 * kItemPadding;
        }
        return std::ceil(measure.widthOf(item.title().value_or(""), itemFont(item))) + 2 * kItemPadding;
    };
    auto itemHeight = [&](const BarButtonItem& item) {
        return item.customView() ? std::min(item.customView()->frame().height(), b.height()) : b.height();
    };
    double x = b.minX() + kEdgeMargin;
    if (bar.showsBackButton()) {
        const Size indicator = bar.backIndicatorImage().isNull() ? kChevron : imageSizeInBar(bar.backIndicatorImage());
        const std::string title = bar.backButtonTitle();
        // With the chevron and a title measuring 35.2: 6 + 12.5 + 6 = 24.5, then the trailing
        // padding gives way to the 6-point gap, adding 0 + 36 + 6, which makes 66.5.
        double width = kItemPadding + indicator.width + kItemPadding;
        if (!title.empty()) {
            width += kChevronToTitle - kItemPadding + std::ceil(measure.widthOf(title, Font::systemFont(17))) +
                     kItemPadding;
        }
        // The back area starts at the bar's edge, so it also takes in the 6-point edge margin.
        areas.push_back({nullptr, {b.minX(), b.minY(), x - b.minX() + width, b.height()}});
        x += width;
    }
    if (const NavigationItem* top = bar.topItem()) {
        for (const auto& item : top->leftBarButtonItems()) {
            const double w = contentWidth(*item);
            const double h = itemHeight(*item);
            areas.push_back({item, {x, b.midY() - h / 2, w, h}});
            x += w;
        }
        double right = b.maxX() - kEdgeMargin;
        for (const auto& item : top->rightBarButtonItems()) {
            const double w = contentWidth(*item);
            const double h = itemHeight(*item);
            right -= w;
            areas.push_back({item, {right, b.midY() - h / 2, w, h}});
        }
    }
    return areas;
}

}  // namespace ridenear::ui
