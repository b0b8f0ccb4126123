#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/RunLoop.h"
#include "ui/Animation.h"
#include "ui/Geometry.h"
#include "ui/Graphics.h"
#include "ui/Object.h"

namespace ridenear::ui {

class View;
class Window;
class GestureRecognizer;
class GraphicsContext;

// The drawing properties of a view and its animations. Position, bounds,
// opacity and transform are the view's own centre, bounds, alpha and
// transform; the layer adds its animations and the presentation values
// (what is on screen while animations run).
class Layer {
  public:
    explicit Layer(View& owner) : owner_(owner) {}
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    ~Layer();

    View& view() { return owner_; }

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; changed(); }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; changed(); }
    const Color& borderColor() const { return borderColor_; }
    void setBorderColor(const Color& c) { borderColor_ = c; changed(); }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m) { masksToBounds_ = m; changed(); }
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool r) { shouldRasterize_ = r; }
    double rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(double s) { rasterizationScale_ = s; }
    const Color& shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& c) { shadowColor_ = c; changed(); }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { shadowOpacity_ = o; changed(); }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) { shadowRadius_ = r; changed(); }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; changed(); }
    // The layer's transform is the view's transform.
    AffineTransform transform() const;
    void setTransform(const AffineTransform& t);

    // Adds an animation under `key`, replacing (and stopping, not finished)
    // one already under that key. An empty key gets a unique one.
    void addAnimation(std::shared_ptr<LayerAnimation> animation, const std::string& key);
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<const LayerAnimation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }

    // The model value of a key path (see LayerAnimation).
    std::optional<AnimationValue> modelValue(const std::string& keyPath) const;
    // What is on screen now: the model values with the running animations
    // applied at the main loop's current time.
    std::optional<AnimationValue> presentationValue(const std::string& keyPath) const;
    Point presentationPosition() const;
    Rect presentationBounds() const;
    double presentationOpacity() const;
    AffineTransform presentationTransform() const;
    Rect presentationFrame() const;

  private:
    // A drawing property changed: the view is drawn again.
    void changed();

    struct Entry {
        std::string key;
        std::shared_ptr<LayerAnimation> animation;
        base::MonoTime begin;
        base::ScopedTimer endTimer;
        bool stopped = false;
    };
    void stop(Entry& entry, bool finished);
    void finish(const std::shared_ptr<LayerAnimation>& animation);
    AnimationValue apply(const std::string& keyPath, AnimationValue model) const;

    View& owner_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    bool masksToBounds_ = false;
    bool shouldRasterize_ = false;
    double rasterizationScale_ = 1;
    Color shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    double shadowRadius_ = 3;
    Size shadowOffset_{0, -3};
    std::vector<Entry> animations_;
    unsigned nextKey_ = 0;
};

// How a view follows its superview's size changes.
namespace Autoresizing {
constexpr unsigned None = 0;
constexpr unsigned FlexibleLeftMargin = 1u << 0;
constexpr unsigned FlexibleWidth = 1u << 1;
constexpr unsigned FlexibleRightMargin = 1u << 2;
constexpr unsigned FlexibleTopMargin = 1u << 3;
constexpr unsigned FlexibleHeight = 1u << 4;
constexpr unsigned FlexibleBottomMargin = 1u << 5;
}  // namespace Autoresizing

// A rectangle of the screen and the views inside it. Views hold their
// subviews; a subview knows its superview weakly. Changes of centre,
// bounds, frame, alpha, transform and background colour made inside an
// animation block are animated (see View::animate).
class View : public Object {
  public:
    explicit View(Rect frame = {});
    ~View() override;

    // Geometry. The frame is derived from centre, bounds size and transform.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point center);
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { updateDisplayed(hidden_, hidden); }
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    // The tint: this view's own, else its superview's, else the default.
    Color tintColor() const;
    void setTintColor(std::optional<Color> color) { updateDisplayed(tintColor_, color); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool clipsToBounds() const { return layer_.masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_.setMasksToBounds(clips); }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool value) { autoresizesSubviews_ = value; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { updateDisplayed(contentMode_, mode); }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }

    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    // Drawing. The kit draws a view's background colour, then calls draw
    // in the view's bounds coordinates, then draws its subviews, then its
    // border. Views that show more than a background override draw.
    virtual void draw(GraphicsContext& gc) const;
    // Marks the view (or a rectangle of its bounds) to be drawn again: the
    // window collects what is marked and the front end redraws just that.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const Rect& rect);
    // The texts the view shows itself (not its subviews'), for screen
    // readers and the headless reader: a kind ("label", "button", ...) and
    // the text. Views that show no text of their own give nothing.
    struct AccessibleText {
        std::string kind;
        std::string text;
    };
    virtual std::vector<AccessibleText> accessibleTexts() const { return {}; }

    // The tree.
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adding a view that has a superview moves it. Adding a view to itself
    // or to one of its own subviews is refused.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    bool isDescendantOfView(const View& view) const;
    // This view or the first of its descendants (depth first) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);
    // The window this view is in, or none.
    Window* window() const;
    // Hidden, fully transparent, or inside such a view.
    bool isEffectivelyHidden() const;

    // Converts between this view's coordinates and another view's (both in
    // the same tree; a null view means the window or top-level view).
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;

    // Layout: layoutSubviews runs at the next layout pass after
    // setNeedsLayout, or at once with layoutIfNeeded.
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    void layoutIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    virtual Size intrinsicContentSize() const { return {-1, -1}; }
    // Constraints are the layout's; the kit records that an update was asked.
    void setNeedsUpdateConstraints() { needsUpdateConstraints_ = true; }
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    void updateConstraintsIfNeeded() { needsUpdateConstraints_ = false; }

    // Gestures.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // Editing: makes the first responder inside this view give up focus.
    bool endEditing(bool force);

    // Responder: views that take text input override these.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return false; }
    virtual bool resignFirstResponder() { return true; }
    bool isFirstResponder() const;

    // Animation: applies `changes` at once and animates the changed
    // properties over `duration` after `delay`. `completion` runs on the
    // main loop when the animations end (finished = true), or when they are
    // removed first (finished = false); when nothing changed it runs on the
    // next turn with finished = true.
    static void animate(double duration, double delay, AnimationOptions options,
                        std::function<void()> changes,
                        std::function<void(bool finished)> completion = nullptr);
    static void animate(double duration, std::function<void()> changes,
                        std::function<void(bool finished)> completion = nullptr);
    // A keyframe animation: inside `changes`, addKeyframe sets values that
    // are reached at relative times; changes made outside addKeyframe span
    // the whole duration.
    static void animateKeyframes(double duration, double delay, AnimationOptions options,
                                 std::function<void()> changes,
                                 std::function<void(bool finished)> completion = nullptr);
    static void addKeyframe(double relativeStart, double relativeDuration,
                            const std::function<void()>& changes);
    // Runs `changes` with animation switched off, also inside an animation block.
    static void performWithoutAnimation(const std::function<void()>& changes);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);

    // Recorded by the kit for a property change inside an animation block.
    void recordPropertyChange(const std::string& keyPath, const AnimationValue& from,
                              const AnimationValue& to);

  protected:
    // Sets a field that changes what the view shows and marks the view to
    // be drawn again when the value really changed. Setters use it.
    template <typename T, typename U>
    bool updateDisplayed(T& field, U&& value) {
        if (field == value) {
            return false;
        }
        field = std::forward<U>(value);
        setNeedsDisplay();
        return true;
    }
    // Marks the area the view covers in its superview (before and after it moves).
    void setNeedsDisplayOfFrame();

    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void willRemoveSubview(View&) {}
    virtual void didAddSubview(View&) {}
    // Called when this view's bounds size changed.
    virtual void boundsSizeDidChange(Size oldSize);

  private:
    friend class Window;
    void attach(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewNextTo(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling,
                             bool above);
    void detachFromSuperview();
    void notifyWindowChange();
    void resizeSubviews(Size oldSize);
    // Transform from this view's coordinates to its top-level ancestor's.
    AffineTransform toRoot() const;

    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool opaque_ = true;
    unsigned autoresizingMask_ = Autoresizing::None;
    bool autoresizesSubviews_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::string accessibilityIdentifier_;
    bool needsLayout_ = false;
    bool needsUpdateConstraints_ = false;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    Layer layer_;
};

// A layout constraint of a screen's layout: screens change its constant;
// front ends apply it. The kit keeps the value and whether it is active.
class LayoutConstraint : public Object {
  public:
    explicit LayoutConstraint(double constant = 0) : constant_(constant) {}
    double constant() const { return constant_; }
    void setConstant(double c) { constant_ = c; }
    bool isActive() const { return active_; }
    void setActive(bool a) { active_ = a; }
    double priority() const { return priority_; }
    void setPriority(double p) { priority_ = p; }
    // The view the constraint sizes or places (for front ends), may be empty.
    std::weak_ptr<View> firstItem;
    std::string attribute;  // "width", "height", "leading", "bottom", ...

  private:
    double constant_;
    bool active_ = true;
    double priority_ = 1000;
};

}  // namespace ridenear::ui
