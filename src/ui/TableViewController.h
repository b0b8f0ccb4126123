#pragma once

#include <memory>

#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ridenear::ui {

// A screen whose view is a table, with itself as the table's data source
// and delegate. The first time it is about to appear the table loads its
// data; each time, a selected row is deselected unless told otherwise.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
  public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain) : style_(style) {}

    std::shared_ptr<TableView> tableView();
    void setTableView(std::shared_ptr<TableView> table);
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }
    // The pull-to-refresh control of the table.
    const std::shared_ptr<RefreshControl>& refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // No rows and no cells unless a subclass answers.
    int tableViewNumberOfRowsInSection(TableView&, int) override { return 0; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) override {
        return nullptr;
    }

  private:
    TableViewStyle style_;
    std::shared_ptr<TableView> table_;
    std::shared_ptr<RefreshControl> refreshControl_;
    bool clearsSelection_ = true;
    bool loadedOnce_ = false;
};

}  // namespace ridenear::ui
