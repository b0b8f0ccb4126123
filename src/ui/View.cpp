/*
 * Implements the view tree and the layer that animates it. A view keeps its centre, bounds,
 * transform, alpha and colours. When one of these changes, it marks the area it covers dirty on
 * its window and records the change for animation. The layer keeps keyed animation entries, each
 * with a begin time and an end timer on the runtime's run loop; presentation values fold every
 * matching animation over the model value. Subviews are held strongly in drawing order with a weak
 * link back to the superview, and attach and detach keep redraw marks and window-change
 * notifications in step. Point and rect conversion goes through each view's transform to its
 * top-level ancestor.
 */
#include "ui/View.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "ui/Application.h"
#include "ui/GestureRecognizer.h"
#include "ui/GraphicsContext.h"
#include "ui/Runtime.h"
#include "ui/Window.h"

namespace ridenear::ui {

// ---------------------------------------------------------------------------
// Layer

Layer::~Layer() {
    // Each remaining animation is stopped as not finished; its onStop is only posted to the loop,
    // so it runs after the layer is gone and receives false.
    for (Entry& e : animations_) {
        stop(e, false);
    }
}

AffineTransform Layer::transform() const {
    return owner_.transform();
}

void Layer::setTransform(const AffineTransform& t) {
    owner_.setTransform(t);
}

void Layer::addAnimation(std::shared_ptr<LayerAnimation> animation, const std::string& key) {
    if (!animation) {
        return;
    }
    // An empty key becomes "animation-N", with N counted per layer from 1. Any entry already under
    // the key is then stopped with finished = false before the new one is added.
    const std::string k = key.empty() ? "animation-" + std::to_string(++nextKey_) : key;
    removeAnimationForKey(k);
    base::RunLoop& loop = Runtime::get().loop();
    Entry entry;
    entry.key = k;
    entry.animation = animation;
    // The begin time includes beginOffset, so a negative elapsed time in apply means the animation
    // has not started yet.
    entry.begin = loop.monotonicNow() +
                  std::chrono::duration_cast<base::MonoTime::duration>(base::Seconds(animation->beginOffset));
    // Only finite animations get an end timer, firing after beginOffset + activeDuration, e.g. 0.2
    // + 0.5 = 0.7 s. The timer lives in the entry and stop cancels it; the animation is captured
    // weakly.
    if (!animation->repeatsForever()) {
        std::weak_ptr<LayerAnimation> weak = animation;
        Layer* self = this;
        entry.endTimer = loop.postDelayed(base::Seconds(animation->beginOffset + animation->activeDuration()),
                                          [self, weak] {
                                              if (auto a = weak.lock()) {
                                                  self->finish(a);
                                              }
                                          });
    }
    animations_.push_back(std::move(entry));
    // The runtime is told the view is animating only when sharedAs yields a pointer to it.
    if (auto view = owner_.sharedAs<View>()) {
        Runtime::get().noteAnimating(view);
    }
}

// Entries are found by animation identity. A finished entry that is not removedOnCompletion stays
// in the list marked stopped, and apply, which ignores the flag, keeps applying it.
void Layer::finish(const std::shared_ptr<LayerAnimation>& animation) {
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](const Entry& e) { return e.animation == animation; });
    if (it == animations_.end()) {
        return;
    }
    stop(*it, true);
    if (animation->removedOnCompletion) {
        animations_.erase(it);
    }
}

void Layer::stop(Entry& entry, bool finished) {
    // The stopped flag makes repeated stops do nothing, so onStop is posted at most once per
    // entry.
    if (entry.stopped) {
        return;
    }
    entry.stopped = true;
    entry.endTimer.cancel();
    if (entry.animation && entry.animation->onStop) {
        auto fn = entry.animation->onStop;
        if (Runtime::hasLoop()) {
            // onStop is posted rather than called, and it is dropped when there is no run loop.
            Runtime::get().loop().post([fn, finished] { fn(finished); });
        }
    }
}

void Layer::removeAnimationForKey(const std::string& key) {
    auto it =
        std::find_if(animations_.begin(), animations_.end(), [&](const Entry& e) { return e.key == key; });
    if (it == animations_.end()) {
        return;
    }
    // The entry is moved out and erased before it is stopped, so the list no longer holds it when
    // its timer is cancelled.
    Entry entry = std::move(*it);
    animations_.erase(it);
    stop(entry, false);
}

void Layer::removeAllAnimations() {
    std::vector<Entry> entries = std::move(animations_);
    // clear puts the moved-from vector into a known empty state.
    animations_.clear();
    for (Entry& e : entries) {
        stop(e, false);
    }
}

std::shared_ptr<const LayerAnimation> Layer::animationForKey(const std::string& key) const {
    for (const Entry& e : animations_) {
        if (e.key == key) {
            return e.animation;
        }
    }
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const Entry& e : animations_) {
        keys.push_back(e.key);
    }
    return keys;
}

// Maps each key path to the view's own property; cornerRadius and borderWidth come from the layer.
// A missing background colour reads as clear, and an unknown key path gives nullopt.
std::optional<AnimationValue> Layer::modelValue(const std::string& keyPath) const {
    if (keyPath == "position") {
        return owner_.center();
    }
    if (keyPath == "position.x") {
        return owner_.center().x;
    }
    if (keyPath == "position.y") {
        return owner_.center().y;
    }
    if (keyPath == "bounds") {
        return owner_.bounds();
    }
    if (keyPath == "bounds.size") {
        return owner_.bounds().size;
    }
    if (keyPath == "opacity") {
        return owner_.alpha();
    }
    if (keyPath == "transform") {
        return owner_.transform();
    }
    if (keyPath == "transform.rotation.z" || keyPath == "transform.rotation") {
        return owner_.transform().rotationAngle();
    }
    if (keyPath == "backgroundColor") {
        return owner_.backgroundColor().value_or(Color::clear());
    }
    if (keyPath == "cornerRadius") {
        return cornerRadius_;
    }
    if (keyPath == "borderWidth") {
        return borderWidth_;
    }
    return std::nullopt;
}

// Folds the entries for the key path in insertion order. A non-additive value replaces the running
// value and an additive one is added to it. Each valueAt sees the original model value, not the
// running one. Example: model 10, then a non-additive 20, then an additive 5 gives 25.
AnimationValue Layer::apply(const std::string& keyPath, AnimationValue value) const {
    if (animations_.empty() || !Runtime::hasLoop()) {
        return value;
    }
    const base::MonoTime now = Runtime::get().loop().monotonicNow();
    const AnimationValue model = value;
    for (const Entry& e : animations_) {
        const LayerAnimation& a = *e.animation;
        if (a.keyPath != keyPath) {
            continue;
        }
        const double elapsed = std::chrono::duration<double>(now - e.begin).count();
        // Entries whose begin lies in the future are skipped unless they fill backwards.
        if (elapsed < 0 && !a.fillsBackwards) {
            continue;
        }
        const AnimationValue v = a.valueAt(elapsed, model);
        value = a.additive ? addValues(value, v) : v;
    }
    return value;
}

std::optional<AnimationValue> Layer::presentationValue(const std::string& keyPath) const {
    auto model = modelValue(keyPath);
    if (!model) {
        return std::nullopt;
    }
    return apply(keyPath, *model);
}

Point Layer::presentationPosition() const {
    // Whole-point animations apply first; the per-axis animations then act on the already animated
    // point.
    Point p = std::get<Point>(apply("position", owner_.center()));
    p.x = std::get<double>(apply("position.x", p.x));
    p.y = std::get<double>(apply("position.y", p.y));
    return p;
}

Rect Layer::presentationBounds() const {
    Rect b = std::get<Rect>(apply("bounds", owner_.bounds()));
    b.size = std::get<Size>(apply("bounds.size", b.size));
    return b;
}

double Layer::presentationOpacity() const {
    return std::get<double>(apply("opacity", owner_.alpha()));
}

AffineTransform Layer::presentationTransform() const {
    AffineTransform t = std::get<AffineTransform>(apply("transform", owner_.transform()));
    // Rotation animations are applied as a delta: the difference between the animated and the
    // current angle is prepended as a rotation. Each of the two spellings is checked against the
    // angle left by the one before.
    for (const char* key : {"transform.rotation.z", "transform.rotation"}) {
        const double current = t.rotationAngle();
        const double angle = std::get<double>(apply(key, current));
        if (angle != current) {
            t = AffineTransform::rotation(angle - current).concat(t);
        }
    }
    return t;
}

Rect Layer::presentationFrame() const {
    const Point c = presentationPosition();
    const Rect b = presentationBounds();
    // Bounds centred on the origin, transformed, then moved to the centre. With no animations,
    // bounds 100x50 and centre (60,40), the frame is (10,15,100,50).
    const Rect local{-b.width() / 2, -b.height() / 2, b.width(), b.height()};
    return presentationTransform().apply(local).offsetBy(c.x, c.y);
}

// ---------------------------------------------------------------------------
// View

View::View(Rect frame) : layer_(*this) {
    // The frame's origin survives only through the centre; the bounds origin starts at zero.
    bounds_ = Rect{0, 0, frame.width(), frame.height()};
    center_ = frame.center();
}

View::~View() = default;

Rect View::frame() const {
    const Rect local{-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height()};
    if (transform_.isIdentity()) {
        return local.offsetBy(center_.x, center_.y);
    }
    return transform_.apply(local).offsetBy(center_.x, center_.y);
}

// The bounds origin is kept and only its size replaced. With a scaling transform, frame() read
// back differs from the frame passed, because the size is applied before the transform.
void View::setFrame(const Rect& frame) {
    Rect b = bounds_;
    b.size = frame.size;
    setBounds(b);
    setCenter(frame.center());
}

void View::setBounds(const Rect& bounds) {
    const Rect old = bounds_;
    if (old == bounds) {
        return;
    }
    // The old and the new covered area are both marked, so the area the view leaves is drawn again
    // too.
    setNeedsDisplayOfFrame();
    bounds_ = bounds;
    setNeedsDisplayOfFrame();
    recordPropertyChange("bounds", old, bounds);
    if (old.size != bounds.size) {
        boundsSizeDidChange(old.size);
    }
}

void View::boundsSizeDidChange(Size oldSize) {
    // Subviews are autoresized before layout is requested, so layoutSubviews sees their new
    // frames.
    if (autoresizesSubviews_) {
        resizeSubviews(oldSize);
    }
    setNeedsLayout();
}

void View::setCenter(Point center) {
    const Point old = center_;
    const bool moved = old != center;
    if (moved) {
        setNeedsDisplayOfFrame();
    }
    center_ = center;
    if (moved) {
        setNeedsDisplayOfFrame();
    }
    // Unlike setBounds, the change is recorded even when the centre did not move.
    recordPropertyChange("position", old, center);
}

void View::setTransform(const AffineTransform& transform) {
    const AffineTransform old = transform_;
    const bool moved = old != transform;
    if (moved) {
        setNeedsDisplayOfFrame();
    }
    transform_ = transform;
    if (moved) {
        setNeedsDisplayOfFrame();
    }
    recordPropertyChange("transform", old, transform);
}

void View::setAlpha(double alpha) {
    const double old = alpha_;
    // NaN keeps the old value; anything else is clamped, e.g. 1.5 becomes 1 and -0.2 becomes 0.
    alpha_ = std::isnan(alpha) ? old : std::clamp(alpha, 0.0, 1.0);
    if (alpha_ != old) {
        setNeedsDisplay();
    }
    recordPropertyChange("opacity", old, alpha_);
}

void View::setBackgroundColor(std::optional<Color> color) {
    const Color old = backgroundColor_.value_or(Color::clear());
    if (backgroundColor_ != color) {
        backgroundColor_ = color;
        setNeedsDisplay();
    }
    // No colour is recorded as clear on both sides of the change.
    recordPropertyChange("backgroundColor", old, color.value_or(Color::clear()));
}

Color View::tintColor() const {
    if (tintColor_) {
        return *tintColor_;
    }
    // With no own tint, each ancestor is asked in turn up to the top-level view.
    if (auto s = superview()) {
        return s->tintColor();
    }
    return Color::defaultTint();
}

namespace {

// Splits the parent's change in length among the flexible parts in proportion to their current
// sizes, or evenly when those sizes sum to zero or less. A flexible far margin takes its share by
// not moving. Example: pos 10, len 80, parent 100→150, flexible length and far margin: total 90,
// length grows by 50·80/90 ≈ 44.4, pos stays 10. The length never drops below zero.
std::pair<double, double> resizeAxis(double pos, double len, double oldParent, double newParent, bool flexMin,
                                     bool flexLen, bool flexMax) {
    const int count = (flexMin ? 1 : 0) + (flexLen ? 1 : 0) + (flexMax ? 1 : 0);
    if (count == 0) {
        return {pos, len};
    }
    const double delta = newParent - oldParent;
    const double minMargin = pos;
    const double maxMargin = oldParent - pos - len;
    const double total = (flexMin ? minMargin : 0) + (flexLen ? len : 0) + (flexMax ? maxMargin : 0);
    double shareMin = 0;
    double shareLen = 0;
    if (total > 0) {
        shareMin = flexMin ? delta * minMargin / total : 0;
        shareLen = flexLen ? delta * len / total : 0;
    } else {
        shareMin = flexMin ? delta / count : 0;
        shareLen = flexLen ? delta / count : 0;
    }
    return {pos + shareMin, std::max(0.0, len + shareLen)};
}

}  // namespace

void View::resizeSubviews(Size oldSize) {
    for (const auto& v : subviews_) {
        const unsigned m = v->autoresizingMask_;
        if (m == Autoresizing::None) {
            continue;
        }
        const Rect f = v->frame();
        auto [x, w] = resizeAxis(
            f.x(), f.width(), oldSize.width, bounds_.width(), (m & Autoresizing::FlexibleLeftMargin) != 0,
            (m & Autoresizing::FlexibleWidth) != 0, (m & Autoresizing::FlexibleRightMargin) != 0);
        auto [y, h] = resizeAxis(
            f.y(), f.height(), oldSize.height, bounds_.height(), (m & Autoresizing::FlexibleTopMargin) != 0,
            (m & Autoresizing::FlexibleHeight) != 0, (m & Autoresizing::FlexibleBottomMargin) != 0);
        v->setFrame({x, y, w, h});
    }
}

void View::attach(const std::shared_ptr<View>& view, std::size_t index) {
    // The window is read before detaching, so a move within the same window sends no window
    // notification.
    Window* oldWindow = view->window();
    view->detachFromSuperview();
    // An index past the end appends.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = sharedAs<View>();
    view->setNeedsDisplayOfFrame();
    view->didMoveToSuperview();
    didAddSubview(*view);
    if (view->window() != oldWindow) {
        view->notifyWindowChange();
    }
}

void View::detachFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) {
        return;
    }
    parent->willRemoveSubview(*this);
    setNeedsDisplayOfFrame();
    auto& list = parent->subviews_;
    auto keep = sharedAs<View>();  // keeps this view alive while it is unlinked
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }),
               list.end());
    superview_.reset();
}

// Leaving a window resigns first responder before didMoveToWindow. Recursion runs over a copy of
// the subviews, so hooks that change the list cannot break the loop.
void View::notifyWindowChange() {
    if (!window()) {
        // Leaving the window ends editing inside this view.
        if (isFirstResponder()) {
            resignFirstResponder();
        }
    }
    didMoveToWindow();
    for (const auto& v : std::vector<std::shared_ptr<View>>(subviews_)) {
        v->notifyWindowChange();
    }
}

void View::addSubview(const std::shared_ptr<View>& view) {
    insertSubviewAtIndex(view, subviews_.size());
}

void View::insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index) {
    // Null is refused silently. The view itself and any ancestor of this view are refused with a
    // log line, since either would make a cycle.
    if (!view || view.get() == this || isDescendantOfView(*view)) {
        if (view) {
            base::log("ui: refused to add a view to itself or to one of its own subviews");
        }
        return;
    }
    // A view that is already a subview is only reordered, with no hooks or redraw marks. The index
    // is lowered when removal shifted it: [a,b,c] moving a to 3 becomes index 2, giving [b,c,a].
    if (view->superview_.lock().get() == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const auto current = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        if (index > current) {
            --index;
        }
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
        return;
    }
    attach(view, index);
}

void View::insertSubviewBelowSubview(const std::shared_ptr<View>& view,
                                     const std::shared_ptr<View>& sibling) {
    insertSubviewNextTo(view, sibling, false);
}

void View::insertSubviewAboveSubview(const std::shared_ptr<View>& view,
                                     const std::shared_ptr<View>& sibling) {
    insertSubviewNextTo(view, sibling, true);
}

// Puts `view` just below or above `sibling`; on top when `sibling` is not a subview.
void View::insertSubviewNextTo(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling,
                               bool above) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) {
        addSubview(view);
        return;
    }
    // Above puts the view at the sibling's index plus one.
    insertSubviewAtIndex(view, static_cast<std::size_t>(it - subviews_.begin()) + (above ? 1 : 0));
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    // Reordering here marks nothing for redraw.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end()) {
        subviews_.erase(it);
        subviews_.push_back(view);
    }
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end()) {
        subviews_.erase(it);
        subviews_.insert(subviews_.begin(), view);
    }
}

void View::removeFromSuperview() {
    // keep holds this view alive, since the superview's list may own its last reference.
    // didMoveToSuperview runs even when there was no superview.
    auto keep = sharedAs<View>();
    Window* oldWindow = window();
    detachFromSuperview();
    didMoveToSuperview();
    if (oldWindow) {
        notifyWindowChange();
    }
}

bool View::isDescendantOfView(const View& view) const {
    // The walk starts at this view, so a view counts as its own descendant.
    for (const View* v = this; v != nullptr;) {
        if (v == &view) {
            return true;
        }
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    return false;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Self is checked first, then subviews depth first; every untagged view has tag 0.
    if (tag_ == tag) {
        return sharedAs<View>();
    }
    for (const auto& v : subviews_) {
        if (auto found = v->viewWithTag(tag)) {
            return found;
        }
    }
    return nullptr;
}

void View::draw(GraphicsContext&) const {}

void View::setNeedsDisplay() {
    setNeedsDisplayInRect(bounds_);
}

// The rect is in this view's bounds coordinates and is converted to window coordinates. A view
// outside any window marks nothing.
void View::setNeedsDisplayInRect(const Rect& rect) {
    Window* w = window();
    if (w == nullptr) {
        return;
    }
    if (w == this) {
        w->invalidate(rect);
        return;
    }
    w->invalidate(convertRectToView(rect, w));
}

void View::setNeedsDisplayOfFrame() {
    auto parent = superview_.lock();
    if (parent) {
        // The frame is in superview coordinates, so the superview marks it; a superview-less
        // Window marks its whole bounds.
        parent->setNeedsDisplayInRect(frame());
    } else if (Window* w = dynamic_cast<Window*>(this)) {
        w->invalidate(w->bounds());
    }
}

void Layer::changed() {
    owner_.setNeedsDisplay();
}

Window* View::window() const {
    const View* v = this;
    while (auto parent = v->superview_.lock()) {
        v = parent.get();
    }
    // The top-level ancestor counts as a window only when it is a Window.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

bool View::isEffectivelyHidden() const {
    for (const View* v = this; v != nullptr;) {
        // Alpha at or below 0.01 counts as transparent, for this view and for any ancestor.
        if (v->hidden_ || v->alpha_ <= 0.01) {
            return true;
        }
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    return false;
}

// Each step maps a point to its superview: centre-relative within the bounds, then transformed,
// then placed at the centre. Example: bounds (0,0,100,50), centre (200,100), identity maps (0,0)
// to (150,75). The top-level view's step is skipped.
AffineTransform View::toRoot() const {
    AffineTransform t;
    for (const View* v = this; v != nullptr;) {
        // Local point -> superview: subtract own bounds origin, centre-relative
        // transform, then place at the centre.
        const Rect b = v->bounds_;
        const AffineTransform step =
            AffineTransform::translation(-b.x() - b.width() / 2, -b.y() - b.height() / 2)
                .concat(v->transform_)
                .concat(AffineTransform::translation(v->center_.x, v->center_.y));
        auto parent = v->superview_.lock();
        if (!parent) {
            // The top-level view: its own coordinates are the root's.
            break;
        }
        t = t.concat(step);
        v = parent.get();
    }
    return t;
}

Point View::convertPointToView(Point point, const View* view) const {
    const Point root = toRoot().apply(point);
    // Through the root: to root with this view's transform, then back with the inverse of the
    // target's. A null view means the root itself.
    return view ? view->toRoot().inverted().apply(root) : root;
}

Point View::convertPointFromView(Point point, const View* view) const {
    const Point root = view ? view->toRoot().apply(point) : point;
    return toRoot().inverted().apply(root);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
    const Rect root = toRoot().apply(rect);
    return view ? view->toRoot().inverted().apply(root) : root;
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    const Rect root = view ? view->toRoot().apply(rect) : rect;
    return toRoot().inverted().apply(root);
}

void View::setNeedsLayout() {
    // Calls are coalesced: only the first schedules a pass until layoutIfNeeded clears the flag. A
    // view not held by a shared_ptr is flagged but not scheduled.
    if (needsLayout_) {
        return;
    }
    needsLayout_ = true;
    if (auto self = sharedAs<View>()) {
        Runtime::get().scheduleLayout(self);
    }
}

void View::layoutIfNeeded() {
    // The flag is cleared before layoutSubviews, so a setNeedsLayout from inside it schedules
    // another pass. Subviews follow, over a copy.
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
    }
    for (const auto& v : std::vector<std::shared_ptr<View>>(subviews_)) {
        v->layoutIfNeeded();
    }
}

Size View::sizeThatFits(Size) const {
    return bounds_.size;
}

void View::sizeToFit() {
    const Size s = sizeThatFits(bounds_.size);
    // The frame's origin is kept and the centre moves. The base sizeThatFits returns the current
    // size, so for a plain view this changes nothing.
    Rect f = frame();
    f.size = s;
    setFrame(f);
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) {
        return;
    }
    // A recognizer moves here from any view that had it.
    if (auto old = recognizer->view()) {
        old->removeGestureRecognizer(recognizer);
    }
    gestures_.push_back(recognizer);
    recognizer->setView(sharedAs<View>());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto it = std::find(gestures_.begin(), gestures_.end(), recognizer);
    if (it != gestures_.end()) {
        (*it)->setView(nullptr);
        gestures_.erase(it);
    }
}

bool View::isFirstResponder() const {
    // True only when this very view is the keyboard's first responder.
    return Runtime::get().keyboard().firstResponder().get() == this;
}

bool View::endEditing(bool) {
    // The force flag is ignored. Only a first responder inside this view, including the view
    // itself, is asked to resign; with none, the result is true.
    auto responder = Runtime::get().keyboard().firstResponder();
    if (responder && responder->isDescendantOfView(*this)) {
        return responder->resignFirstResponder();
    }
    return true;
}

}  // namespace ridenear::ui
