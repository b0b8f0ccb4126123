#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/screens/base/ScreenHost.h"
#include "ui/TableViewController.h"
#include "ui/ViewController.h"

namespace ridenear::app {

// What both screen bases do at their lifecycle steps, for any screen.
namespace screenbase {
// After the view loads: the back button that leads back from the next
// screen shows no text, and the navigation bar uses "BarIcon_Back.png" as
// back indicator and its transition mask.
void applyCustomBackButton(ui::ViewController& screen);
// After the screen appeared: it becomes the active screen and its screen
// view is reported.
void didAppear(ui::ViewController& screen, const std::optional<std::string>& screenName);
// After it disappeared: it gives up the active-screen role only when it is
// leaving for good (dismissed or removed from its navigation container) and
// still holds the role.
void didDisappear(ui::ViewController& screen);
}  // namespace screenbase

// The base of the app's plain screens: hands the active-screen role to the
// application delegate and reports the screen's analytics name.
class BaseViewController : public ui::ViewController {
  public:
    const std::optional<std::string>& screenName() const { return screenName_; }
    void setScreenName(std::optional<std::string> name) { screenName_ = std::move(name); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The application delegate (none in a process without one).
    static ScreenHost* getApp() { return ScreenHost::current(); }
    static std::shared_ptr<ApiService> getApi();
    static std::shared_ptr<ApiV2Service> getApiV2();

  private:
    std::optional<std::string> screenName_;
};

// The same for table screens. Without answers of its own a subclass shows
// no sections, no rows and no cells.
class BaseTableViewController : public ui::TableViewController {
  public:
    explicit BaseTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain)
        : ui::TableViewController(style) {}

    const std::optional<std::string>& screenName() const { return screenName_; }
    void setScreenName(std::optional<std::string> name) { screenName_ = std::move(name); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView&) override { return 0; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 0; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                      const ui::IndexPath&) override {
        return nullptr;
    }

    static ScreenHost* getApp() { return ScreenHost::current(); }
    static std::shared_ptr<ApiService> getApi() { return BaseViewController::getApi(); }
    static std::shared_ptr<ApiV2Service> getApiV2() { return BaseViewController::getApiV2(); }

  private:
    std::optional<std::string> screenName_;
};

}  // namespace ridenear::app
