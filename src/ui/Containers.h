#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/ViewController.h"

namespace ridenear::ui {

class ScrollView;

// A stack of screens with a navigation bar; the top screen shows.
class NavigationController : public ViewController {
  public:
    static constexpr double kTransitionDuration = 0.35;

    NavigationController() = default;
    // A container with `root` as its first screen.
    static std::shared_ptr<NavigationController> withRoot(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    // The top screen, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    // A screen already in a container is refused (logged).
    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // Nothing when only the first screen is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const std::shared_ptr<ViewController>& controller, bool animated);

    NavigationBar& navigationBar();
    std::shared_ptr<NavigationBar> navigationBarPointer();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // The back button of the bar: pops the top screen, animated.
    bool pressBackButton();
    // Refreshes the bar's items from the stack (after a screen changed its item).
    void updateNavigationBar();

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const override;

  protected:
    void prepareChildViewsForAppearance() override;

  private:
    void replaceStack(std::vector<std::shared_ptr<ViewController>> stack, bool animated, bool moving);
    void placeChildView(const std::shared_ptr<ViewController>& child);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
};

// Screens side by side with a tab for each; the selected one shows.
class TabBarController : public ViewController {
  public:
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    std::size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(std::size_t index);
    std::shared_ptr<ViewController> selectedViewController() const;

    std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const override;

  protected:
    void prepareChildViewsForAppearance() override;

  private:
    std::vector<std::shared_ptr<ViewController>> tabs_;
    std::size_t selected_ = 0;
};

class PageViewController;

// Answers which page comes before and after a page.
class PageViewControllerDataSource {
  public:
    virtual ~PageViewControllerDataSource() = default;
    virtual std::shared_ptr<ViewController> pageViewControllerViewControllerBeforeViewController(
        PageViewController& pager, ViewController& page) = 0;
    virtual std::shared_ptr<ViewController> pageViewControllerViewControllerAfterViewController(
        PageViewController& pager, ViewController& page) = 0;
};

enum class PageDirection { Forward, Reverse };

// Pages that the user swipes between; one shows at a time inside a scroll view.
class PageViewController : public ViewController {
  public:
    static constexpr double kTransitionDuration = 0.3;

    void setDataSource(std::weak_ptr<PageViewControllerDataSource> ds) { dataSource_ = std::move(ds); }
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return pages_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> pages, PageDirection direction,
                            bool animated, std::function<void(bool finished)> completion = nullptr);
    // The user swipes: the data source's next (or previous) page shows, if any.
    bool swipeByUser(PageDirection direction);
    // The scroll view that holds the pages.
    std::shared_ptr<ScrollView> scrollView();

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() const override;

  protected:
    void prepareChildViewsForAppearance() override;

  private:
    std::weak_ptr<PageViewControllerDataSource> dataSource_;
    std::vector<std::shared_ptr<ViewController>> pages_;
    std::shared_ptr<ScrollView> scrollView_;
};

}  // namespace ridenear::ui
