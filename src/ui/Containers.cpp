/*
 * Implements three container controllers that own child screens and drive their appearance
 * callbacks. NavigationController keeps a stack whose top is the child view shown in the
 * container. Every push, pop and reset goes through replaceStack, which compares the old stack
 * with the new one, adds and removes children, and then either finishes at once or hands the
 * appearance ends and the final parent moves to a runtime transition. TabBarController shows the
 * child at selected_ and moves appearance from the old selection to the new one.
 * PageViewController places every current page inside a scroll view and asks a weakly held data
 * source for neighbouring pages on swipes. Each container answers
 * childViewControllersForAppearance and prepareChildViewsForAppearance, which decide which child
 * views sit in the container.
 */
#include "ui/Containers.h"

#include <algorithm>

#include "base/Log.h"
#include "ui/Application.h"
#include "ui/Runtime.h"
#include "ui/ScrollView.h"

namespace ridenear::ui {

// NavigationController ------------------------------------------------------------

std::shared_ptr<NavigationController> NavigationController::withRoot(std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<NavigationController>();
    if (root) {
        // Going through setViewControllers drops a null root and adds the root as a child with
        // moving set to false.
        nav->setViewControllers({std::move(root)}, false);
    }
    return nav;
}

void NavigationController::loadView() {
    const Rect bounds = Runtime::get().screen().bounds();
    auto v = std::make_shared<View>(bounds);
    v->setBackgroundColor(Color::whiteColor());
    setView(v);
    // Called for its side effect: it creates bar_, and fills its items from the stack, if the bar
    // does not exist yet.
    navigationBar();
    // The bar sits 20 points below the top edge at its fixed height and stretches with the
    // container's width.
    bar_->setFrame({0, 20, bounds.width(), NavigationBar::kHeight});
    bar_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    // Applies a hidden flag that setNavigationBarHidden may have stored before the view was
    // loaded.
    bar_->setHidden(barHidden_);
    v->addSubview(bar_);
}

NavigationBar& NavigationController::navigationBar() {
    return *navigationBarPointer();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBarPointer() {
    // The bar is created lazily, and its items are filled on first creation so it matches screens
    // pushed before it existed.
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>();
        updateNavigationBar();
    }
    return bar_;
}

// The animated argument is not used, so the bar's hidden state changes at once.
void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) {
        bar_->setHidden(hidden);
    }
}

void NavigationController::updateNavigationBar() {
    if (!bar_) {
        return;
    }
    // The items point into each screen's own navigation item, in stack order from root to top.
    std::vector<NavigationItem*> items;
    for (const auto& c : stack_) {
        items.push_back(&c->navigationItem());
    }
    bar_->setItems(std::move(items));
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    // A screen presented by this container takes precedence over the top of the stack.
    if (presented_) {
        return presented_;
    }
    return topViewController();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::childViewControllersForAppearance() const {
    // Only the top screen receives appearance calls along with the container.
    if (auto top = topViewController()) {
        return {top};
    }
    return {};
}

// Sizes the child to fill the container and keeps the bar above it: when the bar is already in the
// container, the child goes below it; otherwise the child is appended.
void NavigationController::placeChildView(const std::shared_ptr<ViewController>& child) {
    auto container = view();
    auto v = child->view();
    v->setFrame(container->bounds());
    v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // A view already in the container is left where it is, so its order among siblings does not
    // change.
    if (v->superview() != container) {
        if (bar_ && bar_->superview() == container) {
            container->insertSubviewBelowSubview(v, bar_);
        } else {
            container->addSubview(v);
        }
    }
}

// Takes out every non-top child view still in the container, then puts the top in place, so only
// the top's view remains among the stack's views.
void NavigationController::prepareChildViewsForAppearance() {
    auto top = topViewController();
    for (const auto& c : stack_) {
        if (c != top && c->isViewLoaded() && c->view()->superview() == view()) {
            c->view()->removeFromSuperview();
        }
    }
    if (top) {
        placeChildView(top);
    }
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated) {
    // These checks keep each screen in at most one container and at most once on the stack.
    if (!controller || controller.get() == this || controller->parentViewController() ||
        controller->presentingViewController() ||
        std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        base::log("ui: refused to push a screen that is already shown");
        return;
    }
    std::vector<std::shared_ptr<ViewController>> stack = stack_;
    stack.push_back(controller);
    // moving is true, so a newly added top is flagged as moving to its parent during the
    // transition.
    replaceStack(std::move(stack), animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) {
        return nullptr;
    }
    auto popped = stack_.back();
    // Copies all screens but the last. replaceStack detaches the popped screen only once the
    // transition finishes.
    std::vector<std::shared_ptr<ViewController>> stack(stack_.begin(), stack_.end() - 1);
    replaceStack(std::move(stack), animated, true);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
    if (stack_.size() < 2) {
        return {};
    }
    // Example: with the stack [A,B,C], popped is [B,C] and the stack becomes [A].
    std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
    replaceStack({stack_.front()}, animated, true);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    // An unknown controller, or one already on top, pops nothing. Example: with [A,B,C,D] and B,
    // the call returns [C,D] and leaves [A,B].
    if (it == stack_.end() || it + 1 == stack_.end()) {
        return {};
    }
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    replaceStack(std::vector<std::shared_ptr<ViewController>>(stack_.begin(), it + 1), animated, true);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    std::vector<std::shared_ptr<ViewController>> stack;
    for (auto& c : controllers) {
        // Drops nulls, this container itself and repeats, keeping each screen's first position.
        if (c && c.get() != this && std::find(stack.begin(), stack.end(), c) == stack.end()) {
            stack.push_back(std::move(c));
        }
    }
    // moving is false because a reset is treated as neither a push nor a pop, so no moving flags
    // are set.
    replaceStack(std::move(stack), animated, false);
}

void NavigationController::replaceStack(std::vector<std::shared_ptr<ViewController>> stack, bool animated,
                                        bool moving) {
    // The closures below capture self so the container stays alive until a deferred transition
    // ends. Without a shared owner, nothing changes.
    auto self = sharedAs<NavigationController>();
    if (!self) {
        return;
    }
    Runtime& runtime = Runtime::get();
    // Once the container has appeared, the runtime is asked to complete its current transition
    // before this one starts.
    if (appearState() == AppearState::Appeared) {
        runtime.completeTransition();
    }
    auto oldTop = topViewController();
    const auto oldStack = stack_;
    std::vector<std::shared_ptr<ViewController>> removed;
    // The comparison is by identity. Example: old [A,B,C] and new [A,D] give removed [B,C] and
    // added [D], while A stays a child untouched.
    for (const auto& c : oldStack) {
        if (std::find(stack.begin(), stack.end(), c) == stack.end()) {
            removed.push_back(c);
        }
    }
    std::vector<std::shared_ptr<ViewController>> added;
    for (const auto& c : stack) {
        if (std::find(oldStack.begin(), oldStack.end(), c) == oldStack.end()) {
            added.push_back(c);
        }
    }
    // stack_ is replaced before any callbacks, so topViewController and the bar already reflect
    // the new stack.
    stack_ = std::move(stack);
    for (const auto& c : added) {
        addChildViewController(c);
    }
    for (const auto& c : removed) {
        // Removed screens are told now that they will leave. Their actual removal waits in
        // finishMoves.
        c->willMoveToParentViewController(nullptr);
    }
    updateNavigationBar();
    auto newTop = topViewController();

    // Completes the parent moves: it clears the moving flags, takes removed views out of this
    // container and detaches those screens, then tells added screens they arrived.
    auto finishMoves = [self, added, removed]() {
        for (const auto& c : removed) {
            c->movingFromParent_ = false;
            if (c->isViewLoaded() && c->view()->superview() == self->view()) {
                c->view()->removeFromSuperview();
            }
            c->removeFromParentViewController();
        }
        for (const auto& c : added) {
            c->movingToParent_ = false;
            c->didMoveToParentViewController(self.get());
        }
    };

    // No appearance work is done when the top is unchanged or the container is disappearing or
    // gone, so the moves finish at once. Example: pushing onto a container that is off screen only
    // adds the child.
    if (oldTop == newTop || appearState() == AppearState::Disappeared ||
        appearState() == AppearState::Disappearing) {
        finishMoves();
        return;
    }
    if (moving) {
        // Only a newly added top counts as moving to its parent. Popping back to a screen already
        // on the stack leaves its flag false.
        if (newTop && std::find(added.begin(), added.end(), newTop) != added.end()) {
            newTop->movingToParent_ = true;
        }
        for (const auto& c : removed) {
            c->movingFromParent_ = true;
        }
    }
    if (newTop) {
        // The new top's view is in the container before appearance begins, so both views exist
        // during the transition.
        placeChildView(newTop);
    }
    if (appearState() == AppearState::Appearing) {
        // The container is still appearing: the old top leaves at once, the
        // new one appears with the container.
        if (oldTop) {
            // The new top's appearance below uses the container's own animated flag and is not
            // ended here.
            oldTop->beginAppearanceTransition(false, false);
            oldTop->endAppearanceTransition();
        }
        if (newTop) {
            newTop->beginAppearanceTransition(true, appearAnimated_);
        }
        finishMoves();
        return;
    }
    if (oldTop) {
        oldTop->beginAppearanceTransition(false, animated);
    }
    if (newTop) {
        newTop->beginAppearanceTransition(true, animated);
    }
    // The duration is zero when not animated. At the end, the old top's view is removed only if it
    // is not the top by then, because a later change may have made it the top again.
    runtime.beginTransition(animated ? kTransitionDuration : 0, [self, oldTop, newTop, finishMoves] {
        if (oldTop) {
            oldTop->endAppearanceTransition();
            if (oldTop != self->topViewController() && oldTop->isViewLoaded() &&
                oldTop->view()->superview() == self->view()) {
                oldTop->view()->removeFromSuperview();
            }
        }
        if (newTop) {
            newTop->endAppearanceTransition();
        }
        finishMoves();
    });
}

bool NavigationController::pressBackButton() {
    // Refuses when only the root is left or the bar hides its back button. Without a bar, the
    // button is not blocked.
    if (stack_.size() < 2 || (bar_ && !bar_->showsBackButton())) {
        return false;
    }
    return popViewControllerAnimated(true) != nullptr;
}

// TabBarController ------------------------------------------------------------------

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
    auto old = selectedViewController();
    // Current tabs are detached first; then only non-null controllers without a parent are added.
    for (const auto& c : tabs_) {
        c->removeFromParentViewController();
    }
    tabs_.clear();
    for (auto& c : controllers) {
        if (c && !c->parentViewController()) {
            addChildViewController(c);
            c->didMoveToParentViewController(this);
            tabs_.push_back(std::move(c));
        }
    }
    // The selection resets to the first tab. With no tabs, selectedViewController returns null.
    selected_ = 0;
    auto now = selectedViewController();
    // On screen, a changed selection makes the old tab disappear and the new one appear at once,
    // with no runtime transition.
    if (isOnScreen() && old != now) {
        if (old) {
            old->beginAppearanceTransition(false, false);
            old->endAppearanceTransition();
        }
        if (now) {
            prepareChildViewsForAppearance();
            now->beginAppearanceTransition(true, false);
            now->endAppearanceTransition();
        }
    }
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    // An out-of-range index yields null, for example selected_ 0 with no tabs.
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabBarController::setSelectedIndex(std::size_t index) {
    if (index >= tabs_.size() || index == selected_) {
        return;
    }
    auto old = selectedViewController();
    selected_ = index;
    auto now = selectedViewController();
    // Off screen only the index changes, and the views are arranged when the container appears.
    if (!isOnScreen()) {
        return;
    }
    // Views are swapped before the appearance calls begin, and both ends run in a zero-length
    // runtime transition.
    Runtime::get().completeTransition();
    prepareChildViewsForAppearance();
    old->beginAppearanceTransition(false, false);
    now->beginAppearanceTransition(true, false);
    auto self = sharedAs<TabBarController>();
    Runtime::get().beginTransition(0, [old, now] {
        old->endAppearanceTransition();
        now->endAppearanceTransition();
    });
}

std::vector<std::shared_ptr<ViewController>> TabBarController::childViewControllersForAppearance() const {
    if (auto s = selectedViewController()) {
        return {s};
    }
    return {};
}

void TabBarController::prepareChildViewsForAppearance() {
    auto container = view();
    auto selected = selectedViewController();
    for (const auto& c : tabs_) {
        if (c != selected && c->isViewLoaded() && c->view()->superview() == container) {
            c->view()->removeFromSuperview();
        }
    }
    if (selected) {
        auto v = selected->view();
        // The selected view is sized to the container and appended if it is not already there; the
        // other tabs' views were taken out above.
        v->setFrame(container->bounds());
        if (v->superview() != container) {
            container->addSubview(v);
        }
    }
}

// PageViewController ------------------------------------------------------------------

void PageViewController::loadView() {
    const Rect bounds = Runtime::get().screen().bounds();
    auto v = std::make_shared<View>(bounds);
    setView(v);
    scrollView();
    // The scroll view fills the container and resizes with it.
    scrollView_->setFrame(v->bounds());
    scrollView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    v->addSubview(scrollView_);
}

std::shared_ptr<ScrollView> PageViewController::scrollView() {
    if (!scrollView_) {
        scrollView_ = std::make_shared<ScrollView>();
    }
    return scrollView_;
}

// Every current page receives appearance calls, not just one.
std::vector<std::shared_ptr<ViewController>> PageViewController::childViewControllersForAppearance() const {
    return pages_;
}

void PageViewController::prepareChildViewsForAppearance() {
    view();
    // Every page gets the same frame, the scroll view's bounds, so pages overlap rather than lie
    // side by side.
    for (const auto& page : pages_) {
        auto v = page->view();
        v->setFrame(scrollView_->bounds());
        if (v->superview() != scrollView_) {
            scrollView_->addSubview(v);
        }
    }
}

void PageViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> pages, PageDirection,
                                            bool animated, std::function<void(bool)> completion) {
    auto self = sharedAs<PageViewController>();
    std::vector<std::shared_ptr<ViewController>> old = pages_;
    std::vector<std::shared_ptr<ViewController>> fresh;
    // Nulls are dropped, but repeated pages are kept.
    for (auto& p : pages) {
        if (p) {
            fresh.push_back(std::move(p));
        }
    }
    if (isOnScreen()) {
        Runtime::get().completeTransition();
    }
    // Only pages new to this controller are added as children; pages kept from before are not
    // added again.
    for (const auto& p : fresh) {
        if (std::find(old.begin(), old.end(), p) == old.end()) {
            addChildViewController(p);
        }
    }
    pages_ = fresh;
    std::vector<std::shared_ptr<ViewController>> leaving;
    // Example: old [P,Q] and fresh [Q,R] add R as a child and make P leave.
    for (const auto& p : old) {
        if (std::find(fresh.begin(), fresh.end(), p) == fresh.end()) {
            leaving.push_back(p);
        }
    }
    // Detaches the leaving pages, calls didMove for every fresh page (kept ones included), then
    // reports true to the completion.
    auto finish = [self, leaving, fresh, completion] {
        for (const auto& p : leaving) {
            if (p->isViewLoaded()) {
                p->view()->removeFromSuperview();
            }
            p->removeFromParentViewController();
        }
        for (const auto& p : fresh) {
            p->didMoveToParentViewController(self.get());
        }
        if (completion) {
            completion(true);
        }
    };
    // Off screen, the views are only rearranged if already loaded, and no appearance calls are
    // made.
    if (!isOnScreen() || !self) {
        if (isViewLoaded()) {
            prepareChildViewsForAppearance();
        }
        finish();
        return;
    }
    prepareChildViewsForAppearance();
    for (const auto& p : leaving) {
        p->beginAppearanceTransition(false, animated);
    }
    for (const auto& p : fresh) {
        p->beginAppearanceTransition(true, animated);
    }
    Runtime::get().beginTransition(animated ? kTransitionDuration : 0, [leaving, fresh, finish] {
        for (const auto& p : leaving) {
            p->endAppearanceTransition();
        }
        for (const auto& p : fresh) {
            p->endAppearanceTransition();
        }
        finish();
    });
}

bool PageViewController::swipeByUser(PageDirection direction) {
    // The data source is held weakly. If it is gone, or there are no pages, the swipe does
    // nothing.
    auto ds = dataSource_.lock();
    if (!ds || pages_.empty()) {
        return false;
    }
    // Neighbours are asked for relative to the first page only.
    auto next = direction == PageDirection::Forward
                    ? ds->pageViewControllerViewControllerAfterViewController(*this, *pages_.front())
                    : ds->pageViewControllerViewControllerBeforeViewController(*this, *pages_.front());
    if (!next) {
        return false;
    }
    // All pages are replaced by the single neighbour, animated.
    setViewControllers({next}, direction, true);
    return true;
}

}  // namespace ridenear::ui
