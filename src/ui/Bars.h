#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/Graphics.h"
#include "ui/GraphicsContext.h"
#include "ui/Object.h"
#include "ui/View.h"

namespace ridenear::ui {

// Title text attributes of bars and bar items.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> color;
    bool operator==(const TextAttributes&) const = default;
};

enum class BarButtonItemStyle { Plain, Bordered, Done };
enum class BarStyle { Default, Black };

// A button in a navigation bar or tool bar: a title or an image (tinted
// with the bar's tint unless the image is drawn in its own colours), or a
// custom view.
class BarButtonItem : public Object {
  public:
    BarButtonItem() = default;
    static std::shared_ptr<BarButtonItem> withTitle(const std::string& title,
                                                    BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                                    Action action = nullptr);
    static std::shared_ptr<BarButtonItem> withImage(const Image& image,
                                                    BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                                    Action action = nullptr);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> t);
    const Image& image() const { return image_; }
    void setImage(const Image& i);
    // Drawn in its own colours (not tinted).
    bool drawsImageInOwnColours() const {
        return image_.renderingMode() == ImageRenderingMode::AlwaysOriginal;
    }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle s);
    const std::optional<Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> c);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v);
    void setTitleTextAttributes(const TextAttributes& a, unsigned state);
    std::optional<TextAttributes> titleTextAttributes(unsigned state) const;

    void setAction(Action action) { action_ = std::move(action); }
    template <typename T, typename S>
    void setTarget(const std::shared_ptr<T>& target, void (T::*method)(S*)) {
        action_ = targetAction(target, method);
    }
    bool hasAction() const { return static_cast<bool>(action_); }
    // Calls the action with this item as sender (nothing when disabled).
    bool press();

  private:
    friend class NavigationBar;
    // What the item shows changed: the bar showing it draws and lays out again.
    void changed();

    std::optional<std::string> title_;
    Image image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::optional<Color> tint_;
    bool enabled_ = true;
    int tag_ = 0;
    std::shared_ptr<View> customView_;
    std::map<unsigned, TextAttributes> attributes_;
    Action action_;
    std::weak_ptr<View> shownIn_;
};

// What a screen shows in the navigation bar while it is on top.
class NavigationItem {
  public:
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v);

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    // The back button that the next screen's bar shows for this screen.
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h, bool animated = false);

  private:
    friend class NavigationBar;
    // What the item shows changed: the bar showing it draws and lays out again.
    void changed();

    std::weak_ptr<View> shownIn_;
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<BarButtonItem>> left_;
    std::vector<std::shared_ptr<BarButtonItem>> right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBack_ = false;
};

// The defaults that new navigation bars take (the app's default styling).
struct NavigationBarAppearance {
    std::optional<Color> barTintColor;
    std::optional<Color> tintColor;
    TextAttributes titleTextAttributes;
    Image backgroundImage;
    Image shadowImage;
    Image backIndicatorImage;
    Image backIndicatorTransitionMaskImage;
    BarStyle barStyle = BarStyle::Default;
};

// The bar at the top of a navigation container.
class NavigationBar : public View {
  public:
    static constexpr double kHeight = 44;
    explicit NavigationBar(Rect frame = {});
    // The defaults for bars made from now on.
    static NavigationBarAppearance& appearance();
    // Takes the look of `appearance` (what is set in it).
    void applyAppearance(const NavigationBarAppearance& appearance);

    const std::optional<Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> c) { updateDisplayed(barTint_, c); }
    const TextAttributes& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(const TextAttributes& a);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s) { updateDisplayed(barStyle_, s); }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { updateDisplayed(translucent_, t); }
    const Image& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(const Image& i) { updateDisplayed(backgroundImage_, i); }
    const Image& shadowImage() const { return shadowImage_; }
    void setShadowImage(const Image& i) { updateDisplayed(shadowImage_, i); }
    const Image& backIndicatorImage() const { return backIndicator_; }
    void setBackIndicatorImage(const Image& i);
    const Image& backIndicatorTransitionMaskImage() const { return backIndicatorMask_; }
    void setBackIndicatorTransitionMaskImage(const Image& i) { backIndicatorMask_ = i; }

    // The items of the screens in the stack, bottom first.
    const std::vector<NavigationItem*>& items() const { return items_; }
    void setItems(std::vector<NavigationItem*> items);
    NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back(); }
    NavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }
    // Whether a back button shows, and its title.
    bool showsBackButton() const;
    std::string backButtonTitle() const;

    // Where the bar shows its parts, in its bounds: the back button and the
    // top item's left items from the left edge, its right items from the
    // right edge, the title (or title view) in the middle of what is left.
    struct ItemPlace {
        BarButtonItem* item = nullptr;  // none for the back button
        Rect frame;
    };
    struct ItemLayout {
        std::vector<ItemPlace> left;
        std::vector<ItemPlace> right;
        Rect title;
    };
    ItemLayout itemLayout() const;

    // The bar's colour (or background picture) from the top of the screen
    // down, the shadow line under it, and the items and title as
    // itemLayout() places them. Custom item views and the title view are
    // subviews.
    void draw(GraphicsContext& gc) const override;
    // The back button and left items ("button"), the title ("title") and
    // the right items ("button"), in that order.
    std::vector<AccessibleText> accessibleTexts() const override;
    void layoutSubviews() override;

  private:
    // The look of an item's title, and its colour.
    TextStyle itemStyle(const BarButtonItem& item) const;
    TextStyle titleStyle() const;
    TextStyle backButtonStyle() const;
    // The views that show for the top item: its title view and its items'
    // custom views.
    std::vector<std::shared_ptr<View>> shownViews() const;

    std::vector<std::weak_ptr<View>> installedViews_;
    std::optional<Color> barTint_;
    TextAttributes titleAttributes_;
    BarStyle barStyle_ = BarStyle::Default;
    bool translucent_ = true;
    Image backgroundImage_;
    Image shadowImage_;
    Image backIndicator_;
    Image backIndicatorMask_;
    std::vector<NavigationItem*> items_;
};

}  // namespace ridenear::ui
