/*
 * Connects a controller to its table. The first call to view() builds the table in loadView, the
 * controller becomes its data source and delegate, and a refresh control set earlier is handed on.
 * Each time the controller is about to appear, the table reloads only the first time and otherwise
 * just drops its selection.
 */
#include "ui/TableViewController.h"

#include "ui/Runtime.h"

namespace ridenear::ui {

std::shared_ptr<TableView> TableViewController::tableView() {
    // Calling view() runs loadView when needed, so table_ is set before it is returned.
    view();
    return table_;
}

void TableViewController::setTableView(std::shared_ptr<TableView> table) {
    table_ = std::move(table);
    if (table_) {
        auto self = sharedAs<TableViewController>();
        // The table stores these as weak pointers, so it does not keep the controller alive.
        table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
        table_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
        if (refreshControl_) {
            table_->setRefreshControl(refreshControl_);
        }
    }
    setView(table_);
}

void TableViewController::loadView() {
    setTableView(std::make_shared<TableView>(Runtime::get().screen().bounds(), style_));
}

void TableViewController::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    refreshControl_ = std::move(control);
    if (table_) {
        table_->setRefreshControl(refreshControl_);
    }
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto table = tableView();
    if (!table) {
        return;
    }
    // Later appearances keep the loaded rows; only the first one reloads them.
    if (!loadedOnce_) {
        loadedOnce_ = true;
        table->reloadData();
    }
    if (clearsSelection_) {
        if (auto selected = table->indexPathForSelectedRow()) {
            table->deselectRowAtIndexPath(*selected, animated);
        }
    }
}

}  // namespace ridenear::ui
