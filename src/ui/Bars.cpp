/*
 * Keeps the state of bar button items and navigation items, and has the bar that shows them lay
 * out and draw again when that state changes. Each setter stores its value and calls changed(),
 * which reaches the bar through a weak pointer that NavigationBar fills in. A setter called before
 * the item is shown, or after its bar is gone, only stores the value. NavigationBar takes its look
 * from the shared appearance when it is made. It works out from its stack of items whether a back
 * button shows, and with what title.
 */
#include "ui/Bars.h"

#include "ui/Appearance.h"

namespace ridenear::ui {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const std::string& title, BarButtonItemStyle style,
                                                        Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = title;
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(const Image& image, BarButtonItemStyle style,
                                                        Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = image;
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

void BarButtonItem::changed() {
    if (auto bar = shownIn_.lock()) {
        bar->setNeedsLayout();
        bar->setNeedsDisplay();
    }
}

void BarButtonItem::setTitle(std::optional<std::string> t) {
    title_ = std::move(t);
    changed();
}

void BarButtonItem::setImage(const Image& i) {
    image_ = i;
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle s) {
    style_ = s;
    changed();
}

void BarButtonItem::setTintColor(std::optional<Color> c) {
    tint_ = c;
    changed();
}

void BarButtonItem::setEnabled(bool e) {
    enabled_ = e;
    changed();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> v) {
    customView_ = std::move(v);
    changed();
}

void BarButtonItem::setTitleTextAttributes(const TextAttributes& a, unsigned state) {
    // Attributes are kept per control state, and setting a state again replaces its entry.
    attributes_[state] = a;
    changed();
}

// Looks up this state on the item first, then in the shared appearance defaults. It never falls
// back to another state; callers such as itemStyle do that.
std::optional<TextAttributes> BarButtonItem::titleTextAttributes(unsigned state) const {
    auto it = attributes_.find(state);
    if (it != attributes_.end()) {
        return it->second;
    }
    const auto& defaults = Appearance::shared().barButtonTitleAttributes;
    auto d = defaults.find(state);
    if (d != defaults.end()) {
        return d->second;
    }
    return std::nullopt;
}

bool BarButtonItem::press() {
    if (!enabled_ || !action_) {
        return false;
    }
    // keep holds the item while the action runs, so an action that drops the other references to
    // it does not end the item under the call. The action is copied so that an action calling
    // setAction still runs to its end.
    auto keep = sharedAs<BarButtonItem>();
    auto action = action_;
    action(this);
    return true;
}

void NavigationItem::changed() {
    if (auto bar = shownIn_.lock()) {
        bar->setNeedsLayout();
        bar->setNeedsDisplay();
    }
}

void NavigationItem::setTitle(const std::string& t) {
    title_ = t;
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> v) {
    titleView_ = std::move(v);
    changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    back_ = std::move(item);
    changed();
}

std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const {
    // Gives the first item on the side, or null when the side is empty.
    return left_.empty() ? nullptr : left_.front();
}

namespace {
// The items of one side of the bar; empty places are left out.
void replaceItems(std::vector<std::shared_ptr<BarButtonItem>>& side,
                  std::vector<std::shared_ptr<BarButtonItem>> items) {
    // Null entries are dropped, so setting a single null item clears the side.
    side.clear();
    for (auto& i : items) {
        if (i) {
            side.push_back(std::move(i));
        }
    }
}
}  // namespace

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    replaceItems(left_, {std::move(item)});
    changed();
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    replaceItems(left_, std::move(items));
    changed();
}

std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
    return right_.empty() ? nullptr : right_.front();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    replaceItems(right_, {std::move(item)});
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    replaceItems(right_, std::move(items));
    changed();
}

void NavigationItem::setHidesBackButton(bool h, bool) {
    hidesBack_ = h;
    changed();
}

NavigationBarAppearance& NavigationBar::appearance() {
    return Appearance::shared().navigationBar;
}

NavigationBar::NavigationBar(Rect frame) : View(frame) {
    applyAppearance(appearance());
}

void NavigationBar::applyAppearance(const NavigationBarAppearance& a) {
    // Every field is overwritten, even with an empty value, except the tint, which is set only
    // when the appearance has one.
    barTint_ = a.barTintColor;
    if (a.tintColor) {
        setTintColor(a.tintColor);
    }
    titleAttributes_ = a.titleTextAttributes;
    backgroundImage_ = a.backgroundImage;
    shadowImage_ = a.shadowImage;
    backIndicator_ = a.backIndicatorImage;
    backIndicatorMask_ = a.backIndicatorTransitionMaskImage;
    barStyle_ = a.barStyle;
    if (sharedAs<View>()) {
        // (A bar being made is laid out when it first shows.)
        setNeedsLayout();
    }
    setNeedsDisplay();
}

void NavigationBar::setTitleTextAttributes(const TextAttributes& a) {
    // A new font can change the title's measured width, so layout is redone when updateDisplayed
    // returns true.
    if (updateDisplayed(titleAttributes_, a)) {
        setNeedsLayout();
    }
}

void NavigationBar::setBackIndicatorImage(const Image& i) {
    // The indicator's width sets the back button's width, so a new image needs layout.
    if (updateDisplayed(backIndicator_, i)) {
        setNeedsLayout();
    }
}

// The bar holds raw pointers to items it does not own; they must outlive their time in the bar.
void NavigationBar::setItems(std::vector<NavigationItem*> items) {
    items_ = std::move(items);
    auto self = sharedAs<View>();
    for (NavigationItem* item : items_) {
        // Links each item to this bar so that its setters reach it. Null entries are skipped, and
        // no item is linked when sharedAs gives no pointer.
        if (item != nullptr && self) {
            item->shownIn_ = self;
        }
    }
    setNeedsLayout();
    setNeedsDisplay();
}

bool NavigationBar::showsBackButton() const {
    const NavigationItem* top = topItem();
    // A back button needs an item below the top one, and it is hidden on request or when the top
    // item has any left items. With items [A, B] and B having no left items, the button shows A's
    // back title.
    return backItem() != nullptr && top != nullptr && !top->hidesBackButton() &&
           top->leftBarButtonItems().empty();
}

std::string NavigationBar::backButtonTitle() const {
    const NavigationItem* back = backItem();
    if (!back) {
        return {};
    }
    // A back item set on the screen below wins, even one with no title, which gives an empty
    // title. Otherwise the title is that screen's title, or "Back" when it has none.
    if (back->backBarButtonItem()) {
        return back->backBarButtonItem()->title().value_or("");
    }
    return back->title().empty() ? "Back" : back->title();
}

}  // namespace ridenear::ui
