#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Bars.h"
#include "ui/Object.h"
#include "ui/View.h"

namespace ridenear::ui {

class NavigationController;
class TabBarController;
class Storyboard;
class StoryboardSegue;
class TableViewCell;
class ViewController;

enum class AppearState { Disappeared, Appearing, Appeared, Disappearing };

enum class SegueKind { Push, Modal, Embed, Custom };

// A transition that a screen offers by identifier (what a storyboard holds).
struct SegueTemplate {
    std::string identifier;
    SegueKind kind = SegueKind::Push;
    // Makes the destination screen (for a modal segue often a navigation
    // container holding the screen).
    std::function<std::shared_ptr<ViewController>()> destination;
    // For Custom: makes the segue object that performs the transition.
    std::function<std::shared_ptr<StoryboardSegue>(const std::string& identifier,
                                                   std::shared_ptr<ViewController> source,
                                                   std::shared_ptr<ViewController> destination)>
        makeSegue;
    // Push and modal segues animate unless this is false.
    bool animated = true;
    // Embed: the tag of the view in the source's view that holds the child's
    // view (0: the source's view itself).
    int containerTag = 0;

    using Factory = std::function<std::shared_ptr<ViewController>()>;
    using SegueMaker = std::function<std::shared_ptr<StoryboardSegue>(
        const std::string&, std::shared_ptr<ViewController>, std::shared_ptr<ViewController>)>;
    static SegueTemplate push(std::string identifier, Factory destination, bool animated = true);
    static SegueTemplate modal(std::string identifier, Factory destination, bool animated = true);
    static SegueTemplate embed(std::string identifier, Factory destination, int containerTag = 0);
    static SegueTemplate custom(std::string identifier, Factory destination, SegueMaker makeSegue);
};

// A screen: a lazily loaded view and its life on screen. Containers
// (navigation, tab, page) and modal presentation call the appearance
// callbacks in the platform's order:
//   push/pop/dismiss: old viewWillDisappear, new viewWillAppear, ...,
//                     old viewDidDisappear, new viewDidAppear;
//   present:          presenter viewWillDisappear, presented viewWillAppear,
//                     ..., presented viewDidAppear, presenter viewDidDisappear.
// The "will" calls happen at once; the "did" calls and completions run on
// the main loop when the transition's animation has ended (at the next turn
// of the loop when not animated).
class ViewController : public Object {
  public:
    static constexpr double kModalTransitionDuration = 0.4;

    ViewController();
    ~ViewController() override;

    // The view, loaded on first use: loadView, the embed segues, then viewDidLoad.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return loaded_; }
    void loadViewIfNeeded();
    // Replaces the view (before it loads, this is the view that will be used).
    void setView(std::shared_ptr<View> view);
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}

    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title);
    NavigationItem& navigationItem() { return navigationItem_; }
    const NavigationItem& navigationItem() const { return navigationItem_; }

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    // The nearest navigation (tab) container above this screen.
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // Modal presentation. Presenting is done by the outermost container of
    // this screen; a container that already presents a screen refuses (the
    // call is logged and ignored). A screen presented while its presenter is
    // not on screen is shown once the presenter has appeared.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this screen (or its outermost container) presents,
    // with everything presented above it; a screen that presents nothing is
    // dismissed by its presenter. The completion runs after the appearance
    // calls; it does not run when there is nothing to dismiss.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<ViewController> presentingViewController() const;
    std::shared_ptr<ViewController> presentedViewController() const;
    bool isBeingPresented() const;
    bool isBeingDismissed() const;
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }
    AppearState appearState() const { return appearState_; }
    // Appeared or appearing.
    bool isOnScreen() const {
        return appearState_ == AppearState::Appeared || appearState_ == AppearState::Appearing;
    }

    // Segues.
    virtual bool shouldPerformSegueWithIdentifier(const std::string& /*identifier*/, Object* /*sender*/) {
        return true;
    }
    virtual void prepareForSegue(StoryboardSegue& /*segue*/, Object* /*sender*/) {}
    // Makes the destination, calls prepareForSegue and performs the segue
    // (without asking shouldPerformSegueWithIdentifier, as in code). An
    // unknown identifier is logged and ignored.
    void performSegueWithIdentifier(const std::string& identifier, Object* sender);
    // As a control wired in the layout does: asks shouldPerformSegueWithIdentifier
    // first. Returns whether the segue was performed.
    bool triggerSegue(const std::string& identifier, Object* sender);
    void addSegue(SegueTemplate segue);
    const SegueTemplate* segueTemplate(const std::string& identifier) const;
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
    void setStoryboard(std::shared_ptr<Storyboard> storyboard) { storyboard_ = std::move(storyboard); }
    // The layout's wiring: the control (or bar item) triggers the segue.
    void connectSegue(Control& control, const std::string& identifier);
    void connectSegue(BarButtonItem& item, const std::string& identifier);
    // A table cell whose selection triggers the segue (before the table's
    // delegate hears of the selection), with the cell as sender.
    void connectSegue(TableViewCell& cell, const std::string& identifier);

    virtual bool prefersStatusBarHidden() const { return false; }
    void setNeedsStatusBarAppearanceUpdate();

    // For containers: the children that appear and disappear with this
    // screen (all children unless a container says otherwise).
    virtual std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const;
    // Called by containers and the presentation machinery.
    void beginAppearanceTransition(bool appearing, bool animated);
    // Loads this screen's view and those of the children that will appear with it.
    void loadViewsForAppearance();
    void endAppearanceTransition();

  protected:
    // Before this screen appears: containers put their visible child's view in place.
    virtual void prepareChildViewsForAppearance() {}
    // The outermost container holding this screen (itself when it has no parent).
    std::shared_ptr<ViewController> outermostContainer();

  private:
    friend class NavigationController;
    friend class TabBarController;
    friend class PageViewController;
    friend class Window;
    struct PendingPresentation {
        bool animated = false;
        std::function<void()> completion;
    };
    void startPresentation(const std::shared_ptr<ViewController>& presented, bool animated,
                           std::function<void()> completion);
    std::shared_ptr<ViewController> selfOrParentWhere(
        const std::function<bool(const ViewController&)>& test) const;
    template <typename Container>
    std::shared_ptr<Container> nearestParentOfKind() const;

    std::shared_ptr<View> view_;
    bool loading_ = false;
    bool loaded_ = false;
    std::string title_;
    NavigationItem navigationItem_;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::optional<PendingPresentation> pendingPresentation_;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    AppearState appearState_ = AppearState::Disappeared;
    bool appearAnimated_ = false;
    std::vector<SegueTemplate> segues_;
    std::shared_ptr<Storyboard> storyboard_;
};

}  // namespace ridenear::ui
