/*
 * Implements the screen controller: a lazily loaded view, parent and child containment, the
 * appearance state machine, modal presentation and segues. Loading a view runs the screen's embed
 * segues before viewDidLoad, so embedded children already exist when the container finishes
 * loading. Children are held strongly in children_ and point back through a weak parent_. begin
 * and end appearance calls pass from a screen down to its children. Modal presentation links the
 * outermost containers through presented_ (strong) and presenting_ (weak). Each present or dismiss
 * first completes any running Runtime transition, then starts its own transition, whose callback
 * sends the "did" calls and runs the completion.
 */
#include "ui/ViewController.h"

#include <algorithm>

#include "base/Log.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Runtime.h"
#include "ui/Storyboard.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace ridenear::ui {

ViewController::ViewController() = default;

// Drops the weak back-links that children and the presented screen hold to this screen.
ViewController::~ViewController() {
    for (auto& child : children_) {
        child->parent_.reset();
    }
    if (presented_) {
        presented_->presenting_.reset();
    }
}

// View ------------------------------------------------------------------------

std::shared_ptr<View> ViewController::view() {
    loadViewIfNeeded();
    return view_;
}

// loading_ blocks re-entry while the embed segues run. A view() call made during them returns
// view_ as it stands instead of starting another load.
void ViewController::loadViewIfNeeded() {
    if (loaded_ || loading_) {
        return;
    }
    loading_ = true;
    // A view given through setView before loading is kept, and loadView is skipped.
    if (!view_) {
        loadView();
    }
    // Fallback for an overridden loadView that left view_ empty: a white view the size of the
    // screen.
    if (!view_) {
        view_ = std::make_shared<View>(Runtime::get().screen().bounds());
        view_->setBackgroundColor(Color::whiteColor());
    }
    loaded_ = true;
    // Embedded screens are made and prepared before the container's viewDidLoad.
    auto self = sharedAs<ViewController>();
    if (self) {
        // Identifiers are collected first, so segues_ may change during a segue (for example
        // through addSegue) without invalidating this loop.
        std::vector<std::string> embeds;
        for (const auto& s : segues_) {
            if (s.kind == SegueKind::Embed) {
                embeds.push_back(s.identifier);
            }
        }
        for (const auto& id : embeds) {
            performSegueWithIdentifier(id, this);
        }
    }
    loading_ = false;
    // Runs after loading_ is cleared and after the embeds, so viewDidLoad sees the embedded
    // children and a normal view().
    viewDidLoad();
}

void ViewController::setView(std::shared_ptr<View> view) {
    view_ = std::move(view);
    // Clearing the view makes the next view() load again. A non-null view leaves loaded_ as it
    // was.
    if (!view_) {
        loaded_ = false;
    }
}

void ViewController::loadView() {
    view_ = std::make_shared<View>(Runtime::get().screen().bounds());
    view_->setBackgroundColor(Color::whiteColor());
}

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem_.setTitle(title);
}

// Containment -------------------------------------------------------------------

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    // A null child or the screen itself is ignored. Adding a child that is already here is a
    // no-op.
    if (!child || child.get() == this) {
        return;
    }
    if (child->parent_.lock().get() == this) {
        return;
    }
    // willMove is sent before the child leaves its old parent's list, so the child is never listed
    // under two parents.
    child->willMoveToParentViewController(this);
    if (auto old = child->parent_.lock()) {
        auto& list = old->children_;
        list.erase(std::remove(list.begin(), list.end(), child), list.end());
    }
    children_.push_back(child);
    child->parent_ = sharedAs<ViewController>();
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) {
        return;
    }
    // Holds this screen alive: erasing it from the parent's list may drop its last owner, yet
    // parent_ and didMove are used afterwards.
    auto keep = sharedAs<ViewController>();
    auto& list = parent->children_;
    // Matches by pointer identity and removes every entry for this screen.
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; }),
               list.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

// The nearest container of that kind around this screen.
template <typename Container>
std::shared_ptr<Container> ViewController::nearestParentOfKind() const {
    // Starts at the parent, not at this screen, and follows the weak links outwards.
    for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
        if (auto container = std::dynamic_pointer_cast<Container>(p)) {
            return container;
        }
    }
    return nullptr;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    return nearestParentOfKind<NavigationController>();
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    return nearestParentOfKind<TabBarController>();
}

// Returns this screen when it has no parent. Returns null when sharedAs yields no owner.
std::shared_ptr<ViewController> ViewController::outermostContainer() {
    auto current = sharedAs<ViewController>();
    while (current) {
        auto parent = current->parent_.lock();
        if (!parent) {
            break;
        }
        current = parent;
    }
    return current;
}

std::vector<std::shared_ptr<ViewController>> ViewController::childViewControllersForAppearance() const {
    // The default is every child. Containers override this to limit which children appear with
    // them.
    return children_;
}

// Appearance -------------------------------------------------------------------

void ViewController::loadViewsForAppearance() {
    // Order is own view, then the container's placement of child views, then the children
    // recursively. A container can therefore place child views before those children load their
    // subtrees.
    loadViewIfNeeded();
    prepareChildViewsForAppearance();
    for (const auto& child : childViewControllersForAppearance()) {
        child->loadViewsForAppearance();
    }
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Keeps the screen alive through the callbacks, which may drop its last outside owner.
    auto keep = sharedAs<ViewController>();
    if (appearing) {
        // A repeated begin in the same direction is ignored. A reversal is allowed: begin(true)
        // while Disappearing moves to Appearing and sends viewWillAppear, and that screen's
        // viewDidDisappear is then never sent.
        if (appearState_ == AppearState::Appeared || appearState_ == AppearState::Appearing) {
            return;
        }
        loadViewIfNeeded();
        appearState_ = AppearState::Appearing;
        appearAnimated_ = animated;
        prepareChildViewsForAppearance();
        viewWillAppear(animated);
    } else {
        if (appearState_ == AppearState::Disappeared || appearState_ == AppearState::Disappearing) {
            return;
        }
        appearState_ = AppearState::Disappearing;
        appearAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Children get the same transition after the parent's own "will" call.
    for (const auto& child : childViewControllersForAppearance()) {
        child->beginAppearanceTransition(appearing, animated);
    }
}

void ViewController::endAppearanceTransition() {
    auto keep = sharedAs<ViewController>();
    // An end call in the Appeared or Disappeared state does nothing, so repeated end calls are
    // harmless.
    if (appearState_ == AppearState::Appearing) {
        appearState_ = AppearState::Appeared;
        viewDidAppear(appearAnimated_);
        for (const auto& child : childViewControllersForAppearance()) {
            child->endAppearanceTransition();
        }
        // A presentation deferred by presentViewController starts here, after this screen and its
        // children have sent viewDidAppear.
        if (pendingPresentation_ && presented_) {
            PendingPresentation pending = std::move(*pendingPresentation_);
            pendingPresentation_.reset();
            startPresentation(presented_, pending.animated, std::move(pending.completion));
        }
    } else if (appearState_ == AppearState::Disappearing) {
        appearState_ = AppearState::Disappeared;
        viewDidDisappear(appearAnimated_);
        for (const auto& child : childViewControllersForAppearance()) {
            child->endAppearanceTransition();
        }
    }
}

// Presentation -------------------------------------------------------------------

// Presentation belongs to a screen or the containers around it: the first
// of them, going outwards, for which `test` holds.
std::shared_ptr<ViewController> ViewController::selfOrParentWhere(
    const std::function<bool(const ViewController&)>& test) const {
    // Unlike nearestParentOfKind, the search starts at this screen itself.
    for (auto c = std::const_pointer_cast<ViewController>(sharedAs<ViewController>()); c;
         c = c->parent_.lock()) {
        if (test(*c)) {
            return c;
        }
    }
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    // A screen inside a presented container reports that container's presenter. For example, a
    // screen in a navigation container presented from A answers A.
    auto c = selfOrParentWhere([](const ViewController& v) { return !v.presenting_.expired(); });
    return c ? c->presenting_.lock() : nullptr;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    auto c = selfOrParentWhere([](const ViewController& v) { return v.presented_ != nullptr; });
    return c ? c->presented_ : nullptr;
}

bool ViewController::isBeingPresented() const {
    return selfOrParentWhere([](const ViewController& v) { return v.beingPresented_; }) != nullptr;
}

bool ViewController::isBeingDismissed() const {
    return selfOrParentWhere([](const ViewController& v) { return v.beingDismissed_; }) != nullptr;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    // Presentation state lives on the outermost container. A screen inside a navigation container
    // presents from that container, so presented_ is set there.
    auto presenter = outermostContainer();
    if (!controller || !presenter) {
        return;
    }
    // Refuses the presenter itself, a screen that is already a child, and a screen that is already
    // presented elsewhere.
    if (controller == presenter || controller->parent_.lock() || controller->presenting_.lock()) {
        base::log("ui: refused to present a screen that is already shown");
        return;
    }
    if (presenter->presented_) {
        base::log("ui: refused to present a screen from a screen that already presents one");
        return;
    }
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    // Views load now even when the presentation is deferred.
    controller->loadViewsForAppearance();
    // isOnScreen includes Appearing, so a presenter that is still appearing presents at once.
    if (!presenter->isOnScreen()) {
        // Shown once the presenter has appeared.
        presenter->pendingPresentation_ = PendingPresentation{animated, std::move(completion)};
        // The waiting screen already reports isBeingPresented.
        controller->beingPresented_ = true;
        return;
    }
    presenter->startPresentation(controller, animated, std::move(completion));
}

void ViewController::startPresentation(const std::shared_ptr<ViewController>& presented, bool animated,
                                       std::function<void()> completion) {
    Runtime& runtime = Runtime::get();
    // Any running transition is completed first. The link is then rechecked, because completing
    // that transition may have dismissed or replaced the presented screen.
    runtime.completeTransition();
    auto presenter = sharedAs<ViewController>();
    if (!presenter || presented_ != presented) {
        return;
    }
    presented->beingPresented_ = true;
    // Without a window the presented view is not added, but the appearance calls are still sent.
    Window* window = view_ ? view_->window() : nullptr;
    auto presentedView = presented->view();
    if (window) {
        presentedView->setFrame(window->bounds());
        window->addSubview(presentedView);
    }
    // The "will" order is presenter, then presented. The callback sends "did" in the reverse
    // order, as the header describes.
    beginAppearanceTransition(false, animated);
    presented->beginAppearanceTransition(true, animated);
    // A duration of zero runs the callback at the next turn of the loop.
    runtime.beginTransition(animated ? kModalTransitionDuration : 0, [presenter, presented, completion] {
        presented->endAppearanceTransition();
        presenter->endAppearanceTransition();
        presented->beingPresented_ = false;
        // The presenter's view leaves the window only if it still presents this screen and the
        // presented view is in a window. A dismissal that came first leaves the presenter's view
        // in place.
        if (presenter->presented_ == presented && presenter->view_ && presented->view_ &&
            presented->view_->window() != nullptr) {
            presenter->view_->removeFromSuperview();
        }
        if (completion) {
            completion();
        }
    });
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    auto root = outermostContainer();
    if (!root) {
        return;
    }
    std::shared_ptr<ViewController> presenter;
    // If A presents B, then A.dismiss picks presenter A directly, and B.dismiss (B presents
    // nothing) reaches A through presenting_. Either way B is dismissed.
    if (root->presented_) {
        presenter = root;
    } else if (auto p = root->presenting_.lock()) {
        presenter = p;
    } else {
        return;
    }
    auto dismissed = presenter->presented_;
    if (!dismissed) {
        return;
    }
    // A deferred presentation was never shown, so no appearance calls are sent. The completion is
    // posted to the loop so that it still runs later, as in the shown case.
    if (presenter->pendingPresentation_) {
        // Never shown: forget it.
        presenter->pendingPresentation_.reset();
        dismissed->beingPresented_ = false;
        dismissed->presenting_.reset();
        presenter->presented_.reset();
        if (completion) {
            Runtime::get().loop().post(std::move(completion));
        }
        return;
    }
    Runtime& runtime = Runtime::get();
    runtime.completeTransition();
    // Completing the previous transition may already have dismissed this screen.
    if (presenter->presented_ != dismissed) {
        return;
    }
    // The chain of screens presented above the presenter; the last one shows.
    std::vector<std::shared_ptr<ViewController>> chain;
    // If A presents B and B presents C, then chain is [B, C] and top is C. Only C's view is
    // visible, so only C and A get appearance calls, and B gets none.
    for (auto c = dismissed; c; c = c->presented_) {
        chain.push_back(c);
        c->beingDismissed_ = true;
    }
    auto top = chain.back();
    if (top->view_) {
        if (Window* window = top->view_->window(); window && presenter->view_) {
            presenter->view_->setFrame(window->bounds());
            // The presenter's view was taken out of the window by startPresentation. It goes back
            // beneath the top view so that it shows as the top view leaves.
            window->insertSubviewBelowSubview(presenter->view_, top->view_);
        }
    }
    top->beginAppearanceTransition(false, animated);
    presenter->beginAppearanceTransition(true, animated);
    runtime.beginTransition(animated ? kModalTransitionDuration : 0, [presenter, chain, top, completion] {
        top->endAppearanceTransition();
        // Works from the top of the chain down. It removes each view and clears each screen's
        // links and dismissing flag.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const auto& c = *it;
            if (c->view_) {
                c->view_->removeFromSuperview();
            }
            c->beingDismissed_ = false;
            c->presenting_.reset();
            c->presented_.reset();
        }
        // The presenter's link is cleared only if it still points at the bottom of the dismissed
        // chain.
        if (presenter->presented_ == chain.front()) {
            presenter->presented_.reset();
        }
        // The presenter has appeared with nothing above it any more: it may
        // present the next screen from its viewDidAppear.
        presenter->endAppearanceTransition();
        if (completion) {
            completion();
        }
    });
}

// Segues -----------------------------------------------------------------------

SegueTemplate SegueTemplate::push(std::string identifier, Factory destination, bool animated) {
    // modal, embed and custom build on push and then change the kind. Embed segues are never
    // animated, and custom segues start with animated true.
    SegueTemplate t;
    t.identifier = std::move(identifier);
    t.kind = SegueKind::Push;
    t.destination = std::move(destination);
    t.animated = animated;
    return t;
}

SegueTemplate SegueTemplate::modal(std::string identifier, Factory destination, bool animated) {
    SegueTemplate t = push(std::move(identifier), std::move(destination), animated);
    t.kind = SegueKind::Modal;
    return t;
}

SegueTemplate SegueTemplate::embed(std::string identifier, Factory destination, int containerTag) {
    SegueTemplate t = push(std::move(identifier), std::move(destination), false);
    t.kind = SegueKind::Embed;
    t.containerTag = containerTag;
    return t;
}

SegueTemplate SegueTemplate::custom(std::string identifier, Factory destination, SegueMaker makeSegue) {
    SegueTemplate t = push(std::move(identifier), std::move(destination), true);
    t.kind = SegueKind::Custom;
    t.makeSegue = std::move(makeSegue);
    return t;
}

void ViewController::addSegue(SegueTemplate segue) {
    // An identifier that already exists is replaced in place, so identifiers stay unique and keep
    // their first position.
    for (auto& existing : segues_) {
        if (existing.identifier == segue.identifier) {
            existing = std::move(segue);
            return;
        }
    }
    segues_.push_back(std::move(segue));
}

// The returned pointer points into segues_ and becomes invalid after any addSegue that appends.
const SegueTemplate* ViewController::segueTemplate(const std::string& identifier) const {
    for (const auto& s : segues_) {
        if (s.identifier == identifier) {
            return &s;
        }
    }
    return nullptr;
}

void ViewController::performSegueWithIdentifier(const std::string& identifier, Object* sender) {
    auto self = sharedAs<ViewController>();
    const SegueTemplate* found = segueTemplate(identifier);
    if (!self || !found) {
        base::logf("ui: no segue '{}' from this screen; ignored", identifier);
        return;
    }
    // A copy is taken because the factory or prepareForSegue may call addSegue and invalidate
    // found.
    const SegueTemplate tmpl = *found;
    std::shared_ptr<ViewController> destination = tmpl.destination ? tmpl.destination() : nullptr;
    // A custom segue may have no destination; its maker then receives null.
    if (!destination && tmpl.kind != SegueKind::Custom) {
        base::logf("ui: segue '{}' made no destination; ignored", identifier);
        return;
    }
    // A destination without its own storyboard inherits this screen's storyboard.
    if (destination && !destination->storyboard_) {
        destination->storyboard_ = storyboard_;
    }
    std::shared_ptr<StoryboardSegue> segue;
    switch (tmpl.kind) {
        case SegueKind::Push:
            segue = std::make_shared<PushSegue>(identifier, self, destination, tmpl.animated);
            break;
        case SegueKind::Modal:
            segue = std::make_shared<ModalSegue>(identifier, self, destination, tmpl.animated);
            break;
        case SegueKind::Embed:
            segue = std::make_shared<EmbedSegue>(identifier, self, destination, tmpl.containerTag);
            break;
        case SegueKind::Custom:
            if (tmpl.makeSegue) {
                segue = tmpl.makeSegue(identifier, self, destination);
            }
            break;
    }
    if (!segue) {
        base::logf("ui: segue '{}' could not be made; ignored", identifier);
        return;
    }
    // prepareForSegue runs before perform, so the destination can be configured before the segue
    // shows it.
    prepareForSegue(*segue, sender);
    segue->perform();
}

bool ViewController::triggerSegue(const std::string& identifier, Object* sender) {
    // When shouldPerformSegueWithIdentifier declines, nothing is made and false is returned.
    if (!shouldPerformSegueWithIdentifier(identifier, sender)) {
        return false;
    }
    performSegueWithIdentifier(identifier, sender);
    return true;
}

void ViewController::connectSegue(Control& control, const std::string& identifier) {
    // The captured pointer is weak so the control's action does not keep the screen alive. Once
    // the screen is gone, a touch does nothing.
    std::weak_ptr<ViewController> weak = sharedAs<ViewController>();
    control.addAction(ControlEvent::TouchUpInside, [weak, identifier](Object* sender) {
        if (auto self = weak.lock()) {
            self->triggerSegue(identifier, sender);
        }
    });
}

void ViewController::connectSegue(BarButtonItem& item, const std::string& identifier) {
    // Weak for the same reason as the control's action.
    std::weak_ptr<ViewController> weak = sharedAs<ViewController>();
    item.setAction([weak, identifier](Object* sender) {
        if (auto self = weak.lock()) {
            self->triggerSegue(identifier, sender);
        }
    });
}

void ViewController::connectSegue(TableViewCell& cell, const std::string& identifier) {
    // The cell is passed as the sender. The weak capture lets the screen go even while the cell
    // still lives.
    std::weak_ptr<ViewController> weak = sharedAs<ViewController>();
    cell.setSelectionTrigger([weak, identifier](TableViewCell& sender) {
        if (auto self = weak.lock()) {
            self->triggerSegue(identifier, &sender);
        }
    });
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    Application::shared().updateStatusBarAppearance();
}

}  // namespace ridenear::ui
