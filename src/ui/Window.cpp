/*
 * Acts as the root of a view tree. It keeps the area that needs redrawing and swaps the root view
 * controller with appearance callbacks. `invalidate` clips each mark to the window and unions it
 * into `dirty_`. Only the change from clean to marked calls the display request handler, and
 * `takeDirtyRect` hands the area over and clears it. `setRootViewController` and
 * `makeKeyAndVisible` share `key_`: before the window is key a new root is only stored. Once the
 * window is key, the root's view is loaded, sized to the window and added, and begin/end
 * appearance calls bracket a runtime transition.
 */
#include "ui/Window.h"

#include "ui/Containers.h"
#include "ui/Runtime.h"
#include "ui/ViewController.h"

namespace ridenear::ui {

Window::Window(Rect frame) : View(frame) {
    // The window starts fully marked. Until the first `takeDirtyRect`, `invalidate` therefore
    // never sees a clean window and never calls the display request.
    dirty_ = bounds();
}

void Window::invalidate(const Rect& rect) {
    const Rect area = rect.standardized().intersection(bounds());
    // Marks that fall wholly outside the window are dropped.
    if (area.isEmpty()) {
        return;
    }
    // Only the clean-to-marked change asks for display. For example, marks (0,0,10,10) and then
    // (20,20,5,5) between two draws leave their union and cause a single request.
    const bool wasClean = dirty_.isEmpty();
    dirty_ = wasClean ? area : dirty_.unionWith(area);
    if (wasClean && displayRequest_) {
        displayRequest_();
    }
}

Rect Window::takeDirtyRect() {
    const Rect area = dirty_;
    // Clearing here makes the next `invalidate` count as clean-to-marked again.
    dirty_ = {};
    return area;
}

std::shared_ptr<Window> Window::make() {
    return std::make_shared<Window>(Runtime::get().screen().bounds());
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    auto old = rootViewController_;
    if (old == controller) {
        return;
    }
    rootViewController_ = std::move(controller);
    auto now = rootViewController_;
    // Before the window is key the new root is only stored, and its view is added later by
    // `makeKeyAndVisible`. The old root's view is still taken out of the tree if it was loaded.
    if (!key_) {
        if (old && old->isViewLoaded()) {
            old->view()->removeFromSuperview();
        }
        return;
    }
    Runtime& runtime = Runtime::get();
    runtime.completeTransition();
    if (now) {
        now->loadViewsForAppearance();
        auto v = now->view();
        v->setFrame(bounds());
        addSubview(v);
    }
    // The old root begins disappearing before the new one begins appearing, so the two sets of
    // callbacks keep that order.
    if (old) {
        old->beginAppearanceTransition(false, false);
    }
    if (now) {
        now->beginAppearanceTransition(true, false);
    }
    // The lambda holds both controllers, so they stay alive until the transition ends. The old
    // view is removed only then, which leaves both views in the tree while the transition runs.
    runtime.beginTransition(0, [old, now] {
        if (old) {
            old->endAppearanceTransition();
            if (old->isViewLoaded()) {
                old->view()->removeFromSuperview();
            }
        }
        if (now) {
            now->endAppearanceTransition();
        }
    });
}

void Window::makeKeyAndVisible() {
    if (key_) {
        return;
    }
    key_ = true;
    auto root = rootViewController_;
    // `key_` stays set even without a root, so a root set later takes the key path in
    // `setRootViewController`.
    if (!root) {
        return;
    }
    Runtime& runtime = Runtime::get();
    runtime.completeTransition();
    root->loadViewsForAppearance();
    auto v = root->view();
    v->setFrame(bounds());
    // The view is inserted only if it is not already a child. Index 0 puts it below any other
    // subviews.
    if (v->superview().get() != this) {
        insertSubviewAtIndex(v, 0);
    }
    root->beginAppearanceTransition(true, false);
    runtime.beginTransition(0, [root] { root->endAppearanceTransition(); });
}

namespace {
// The search goes to the selected tab first, then the visible navigation child, then a presented
// controller, and recurses until none applies. The `p != c` check stops a controller that presents
// itself from looping forever.
std::shared_ptr<ViewController> topOf(const std::shared_ptr<ViewController>& c) {
    if (!c) {
        return nullptr;
    }
    if (auto tab = std::dynamic_pointer_cast<TabBarController>(c)) {
        if (auto s = tab->selectedViewController()) {
            return topOf(s);
        }
    }
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(c)) {
        if (auto v = nav->visibleViewController()) {
            return topOf(v);
        }
    }
    if (auto p = c->presentedViewController(); p && p != c) {
        return topOf(p);
    }
    return c;
}
}  // namespace

std::shared_ptr<ViewController> Window::topViewController() const {
    return topOf(rootViewController_);
}

}  // namespace ridenear::ui
