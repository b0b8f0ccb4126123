#include "ui/TableView.h"

#include <algorithm>

#include "base/Log.h"

namespace ridenear::ui {

// TableViewCell ----------------------------------------------------------------------

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, kDefaultHeight}),
      reuseIdentifier_(std::move(reuseIdentifier)),
      style_(style),
      contentView_(std::make_shared<View>(Rect{0, 0, 320, kDefaultHeight})),
      textLabel_(std::make_shared<Label>(Rect{15, 0, 290, kDefaultHeight})),
      detailTextLabel_(std::make_shared<Label>(Rect{160, 0, 145, kDefaultHeight})),
      imageView_(std::make_shared<ImageView>()) {
    contentView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    setBackgroundColor(Color::whiteColor());
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    backgroundView_ = std::move(v);
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
}

void TableViewCell::setHighlighted(bool h, bool) {
    highlighted_ = h;
}

TableView* TableViewCell::tableView() const {
    for (auto v = superview(); v; v = v->superview()) {
        if (auto* table = dynamic_cast<TableView*>(v.get())) {
            return table;
        }
    }
    return nullptr;
}

void TableViewCell::boundsSizeDidChange(Size oldSize) {
    View::boundsSizeDidChange(oldSize);
}

namespace {
// Subviews are added lazily so that a cell made with make_shared can own them.
void ensureCellTree(TableViewCell& cell) {
    auto content = cell.contentViewPointer();
    if (!content->superview()) {
        content->setFrame(cell.bounds());
        cell.addSubview(content);
    }
}
}  // namespace

// SwipeableTableViewCell -------------------------------------------------------------

void SwipeableTableViewCell::setRightUtilityButtons(std::vector<std::shared_ptr<Button>> buttons,
                                                    double width) {
    rightButtons_ = std::move(buttons);
    rightWidth_ = width > 0 ? width : 90.0 * static_cast<double>(rightButtons_.size());
    if (rightButtons_.empty() && state_ == CellState::Right) {
        state_ = CellState::Center;
    }
}

void SwipeableTableViewCell::setLeftUtilityButtons(std::vector<std::shared_ptr<Button>> buttons,
                                                   double width) {
    leftButtons_ = std::move(buttons);
    leftWidth_ = width > 0 ? width : 90.0 * static_cast<double>(leftButtons_.size());
    if (leftButtons_.empty() && state_ == CellState::Left) {
        state_ = CellState::Center;
    }
}

void SwipeableTableViewCell::hideUtilityButtonsAnimated(bool) {
    state_ = CellState::Center;
}

void SwipeableTableViewCell::showRightUtilityButtonsAnimated(bool) {
    if (!rightButtons_.empty()) {
        state_ = CellState::Right;
    }
}

bool SwipeableTableViewCell::swipeLeftByUser() {
    if (rightButtons_.empty() || isEffectivelyHidden()) {
        return false;
    }
    auto keep = sharedAs<SwipeableTableViewCell>();
    auto d = delegate();
    if (d && d->swipeableTableViewCellShouldHideUtilityButtonsOnSwipe(*this)) {
        if (TableView* table = tableView()) {
            for (const auto& cell : table->visibleCells()) {
                auto other = std::dynamic_pointer_cast<SwipeableTableViewCell>(cell);
                if (other && other.get() != this) {
                    other->hideUtilityButtonsAnimated(true);
                }
            }
        }
    }
    state_ = CellState::Right;
    return true;
}

bool SwipeableTableViewCell::pressRightUtilityButtonByUser(std::size_t index) {
    if (state_ != CellState::Right || index >= rightButtons_.size() || !rightButtons_[index]->isEnabled()) {
        return false;
    }
    auto keep = sharedAs<SwipeableTableViewCell>();
    rightButtons_[index]->sendActionsForControlEvent(ControlEvent::TouchUpInside);
    if (auto d = delegate()) {
        d->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(*this, static_cast<int>(index));
    }
    return true;
}

void SwipeableTableViewCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    state_ = CellState::Center;
}

// TableView -------------------------------------------------------------------------

TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    if (style == TableViewStyle::Grouped) {
        sectionHeaderHeight_ = 10;
        sectionFooterHeight_ = 10;
    }
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> ds) {
    dataSource_ = std::move(ds);
    reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    delegate_ = d;
    std::weak_ptr<ScrollViewDelegate> scroll = d.lock();
    ScrollView::setDelegate(scroll);
    invalidateGeometry();
    setNeedsLayout();
}

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    invalidateGeometry();
    setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    replaceTableEdgeView(headerView_, std::move(v));
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    replaceTableEdgeView(footerView_, std::move(v));
}

// Puts `v` in `slot` (the table's header or footer view) as a subview in
// place of the one there before.
void TableView::replaceTableEdgeView(std::shared_ptr<View>& slot, std::shared_ptr<View> v) {
    if (slot == v) {
        return;
    }
    if (slot && slot->superview().get() == this) {
        slot->removeFromSuperview();
    }
    slot = std::move(v);
    if (slot) {
        addSubview(slot);
    }
    invalidateGeometry();
    setNeedsLayout();
}

void TableView::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    if (refreshControl_) {
        refreshControl_->removeFromSuperview();
    }
    refreshControl_ = std::move(control);
    if (refreshControl_) {
        refreshControl_->setFrame({0, -60, bounds().width(), 60});
        insertSubviewAtIndex(refreshControl_, 0);
    }
}

void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    factories_[reuseIdentifier] = std::move(factory);
}

bool TableView::hasCellFactory(const std::string& reuseIdentifier) const {
    return factories_.count(reuseIdentifier) != 0;
}

std::size_t TableView::cellsMade(const std::string& reuseIdentifier) const {
    auto it = made_.find(reuseIdentifier);
    return it == made_.end() ? 0 : it->second;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const std::string& reuseIdentifier) {
    auto& pool = pool_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        return cell;
    }
    auto it = factories_.find(reuseIdentifier);
    if (it == factories_.end() || !it->second) {
        return nullptr;
    }
    auto cell = it->second();
    if (cell) {
        ++made_[reuseIdentifier];
        Rect f = cell->frame();
        f.size.width = bounds().width();
        cell->setFrame(f);
        ensureCellTree(*cell);
    }
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifierForIndexPath(
    const std::string& reuseIdentifier, const IndexPath& indexPath) {
    if (auto cell = dequeueReusableCellWithIdentifier(reuseIdentifier)) {
        return cell;
    }
    base::logf("ui: no cell maker for '{}' (row {}); using a plain cell", reuseIdentifier,
               toString(indexPath));
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, reuseIdentifier);
    ensureCellTree(*cell);
    return cell;
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    if (!cell) {
        return;
    }
    cell->removeFromSuperview();
    cell->setSelected(false);
    cell->setHighlighted(false);
    cell->prepareForReuse();
    if (!cell->reuseIdentifier().empty()) {
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
}

// Data ----------------------------------------------------------------------------------

void TableView::ensureData() {
    if (dataLoaded_ && !needsReload_) {
        return;
    }
    needsReload_ = false;
    dataLoaded_ = true;
    rowCounts_.clear();  // a data source that asks the table while it answers sees no rows yet
    rowCounts_ = countsFromDataSource();
    if (selected_ && !isValid(*selected_)) {
        selected_.reset();
    }
    invalidateGeometry();
}

// The rows of each section as the data source gives them now (none
// without a data source; negative answers count as 0).
std::vector<int> TableView::countsFromDataSource() {
    std::vector<int> counts;
    if (auto ds = dataSource_.lock()) {
        const int sections = std::max(0, ds->numberOfSectionsInTableView(*this));
        for (int s = 0; s < sections; ++s) {
            counts.push_back(std::max(0, ds->tableViewNumberOfRowsInSection(*this, s)));
        }
    }
    return counts;
}

bool TableView::isValid(const IndexPath& ip) {
    ensureData();
    return ip.section >= 0 && ip.section < static_cast<int>(rowCounts_.size()) && ip.row >= 0 &&
           ip.row < rowCounts_[static_cast<std::size_t>(ip.section)];
}

void TableView::reloadData() {
    for (auto& [ip, cell] : visible_) {
        enqueue(cell);
    }
    visible_.clear();
    removeSectionViews();
    needsReload_ = true;
    pending_ = {};
    updates_.push_back({Update::Kind::Reload, {}, {}, TableViewRowAnimation::None});
    invalidateGeometry();
    setNeedsLayout();
}

// Takes the section header and footer views out; the next geometry pass
// asks the delegate for them again.
void TableView::removeSectionViews() {
    for (auto& [s, v] : sectionHeaders_) {
        v->removeFromSuperview();
    }
    for (auto& [s, v] : sectionFooters_) {
        v->removeFromSuperview();
    }
    sectionHeaders_.clear();
    sectionFooters_.clear();
}

int TableView::numberOfSections() {
    ensureData();
    return static_cast<int>(rowCounts_.size());
}

int TableView::numberOfRowsInSection(int section) {
    ensureData();
    if (section < 0 || section >= static_cast<int>(rowCounts_.size())) {
        return 0;
    }
    return rowCounts_[static_cast<std::size_t>(section)];
}

void TableView::beginUpdates() {
    ensureData();
    ++updateDepth_;
}

void TableView::endUpdates() {
    if (updateDepth_ == 0) {
        return;
    }
    if (--updateDepth_ == 0) {
        applyUpdates();
    }
}

// Notes an announced change in `into` and in the update log; outside
// beginUpdates/endUpdates it is applied at once.
template <typename Item>
void TableView::queueUpdate(std::set<Item>& into, const std::vector<Item>& items, Update update) {
    ensureData();
    into.insert(items.begin(), items.end());
    pending_.any = true;
    updates_.push_back(std::move(update));
    if (updateDepth_ == 0) {
        applyUpdates();
    }
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    queueUpdate(pending_.reloadedSections, sections, {Update::Kind::ReloadSections, sections, {}, animation});
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
    queueUpdate(pending_.reloadedRows, rows, {Update::Kind::ReloadRows, {}, rows, animation});
}

void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    queueUpdate(pending_.insertedSections, sections, {Update::Kind::InsertSections, sections, {}, animation});
}

void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation) {
    queueUpdate(pending_.deletedSections, sections, {Update::Kind::DeleteSections, sections, {}, animation});
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
    queueUpdate(pending_.insertedRows, rows, {Update::Kind::InsertRows, {}, rows, animation});
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
    queueUpdate(pending_.deletedRows, rows, {Update::Kind::DeleteRows, {}, rows, animation});
}

// Works out where each old row went, checks the data source's new counts
// against the announced changes and keeps the cells of the rows that stay.
// A data source whose counts do not add up is a programming error: it is
// logged and the table reloads everything instead of failing.
void TableView::applyUpdates() {
    Pending p = std::move(pending_);
    pending_ = {};
    if (!p.any) {
        return;
    }
    const std::vector<int> oldCounts = rowCounts_;
    const int oldSections = static_cast<int>(oldCounts.size());
    const std::vector<int> newCounts = countsFromDataSource();
    // Sections: old indexes minus deleted, then inserted at new indexes.
    std::vector<int> sectionMap;  // new section -> old section or -1
    for (int s = 0; s < oldSections; ++s) {
        if (p.deletedSections.count(s) == 0) {
            sectionMap.push_back(s);
        }
    }
    bool consistent = true;
    for (int s : p.deletedSections) {
        consistent = consistent && s >= 0 && s < oldSections;
    }
    for (int s : p.insertedSections) {
        if (s < 0 || s > static_cast<int>(sectionMap.size())) {
            consistent = false;
            break;
        }
        sectionMap.insert(sectionMap.begin() + s, -1);
    }
    consistent = consistent && sectionMap.size() == newCounts.size();
    // Rows per surviving section.
    std::vector<std::vector<int>> rowMaps(newCounts.size());  // new row -> old row or -1
    for (std::size_t ns = 0; consistent && ns < sectionMap.size(); ++ns) {
        const int os = sectionMap[ns];
        std::vector<int>& map = rowMaps[ns];
        if (os < 0) {
            map.assign(static_cast<std::size_t>(newCounts[ns]), -1);
            continue;
        }
        for (int r = 0; r < oldCounts[static_cast<std::size_t>(os)]; ++r) {
            if (p.deletedRows.count({os, r}) == 0) {
                map.push_back(r);
            }
        }
        for (const IndexPath& ip : p.deletedRows) {
            if (ip.section == os && (ip.row < 0 || ip.row >= oldCounts[static_cast<std::size_t>(os)])) {
                consistent = false;
            }
        }
        for (const IndexPath& ip : p.insertedRows) {
            if (ip.section != static_cast<int>(ns)) {
                continue;
            }
            if (ip.row < 0 || ip.row > static_cast<int>(map.size())) {
                consistent = false;
                break;
            }
            map.insert(map.begin() + ip.row, -1);
        }
        if (static_cast<int>(map.size()) != newCounts[ns]) {
            consistent = false;
        }
    }
    for (const IndexPath& ip : p.insertedRows) {
        if (ip.section < 0 || ip.section >= static_cast<int>(sectionMap.size()) ||
            (consistent && sectionMap[static_cast<std::size_t>(ip.section)] < 0)) {
            consistent = false;
        }
    }
    if (!consistent) {
        base::log("ui: table update does not match the data source's counts; reloading the whole table");
        reloadData();
        return;
    }
    // Old index path -> new one.
    std::map<IndexPath, IndexPath> moved;
    for (std::size_t ns = 0; ns < rowMaps.size(); ++ns) {
        const int os = sectionMap[ns];
        if (os < 0 || p.reloadedSections.count(os) != 0) {
            continue;
        }
        for (std::size_t nr = 0; nr < rowMaps[ns].size(); ++nr) {
            const int orow = rowMaps[ns][nr];
            if (orow >= 0 && p.reloadedRows.count({os, orow}) == 0) {
                moved[{os, orow}] = {static_cast<int>(ns), static_cast<int>(nr)};
            }
        }
    }
    std::map<IndexPath, std::shared_ptr<TableViewCell>> kept;
    for (auto& [ip, cell] : visible_) {
        auto it = moved.find(ip);
        if (it == moved.end()) {
            enqueue(cell);
        } else {
            kept[it->second] = cell;
        }
    }
    visible_ = std::move(kept);
    if (selected_) {
        auto it = moved.find(*selected_);
        selected_ = it == moved.end() ? std::nullopt : std::optional<IndexPath>(it->second);
    }
    removeSectionViews();
    rowCounts_ = newCounts;
    dataLoaded_ = true;
    needsReload_ = false;
    invalidateGeometry();
    setNeedsLayout();
}

// Geometry -------------------------------------------------------------------------------

void TableView::ensureGeometry() {
    ensureData();
    if (geometryValid_) {
        return;
    }
    geometryValid_ = true;
    geometry_.clear();
    auto d = delegate_.lock();
    auto ds = dataSource_.lock();
    double y = headerView_ ? headerView_->frame().height() : 0;
    for (int s = 0; s < static_cast<int>(rowCounts_.size()); ++s) {
        SectionGeometry g;
        g.headerY = y;
        g.headerHeight = sectionEdgeHeight(s, true, d.get(), ds.get());
        y += g.headerHeight;
        for (int r = 0; r < rowCounts_[static_cast<std::size_t>(s)]; ++r) {
            std::optional<double> h = d ? d->tableViewHeightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
            const double height = std::max(0.0, h.value_or(rowHeight_));
            g.rowY.push_back(y);
            g.rowHeight.push_back(height);
            y += height;
        }
        g.footerY = y;
        g.footerHeight = sectionEdgeHeight(s, false, d.get(), ds.get());
        y += g.footerHeight;
        geometry_.push_back(std::move(g));
    }
    if (footerView_) {
        Rect f = footerView_->frame();
        footerView_->setFrame({0, y, bounds().width(), f.height()});
        y += f.height();
    }
    if (headerView_) {
        Rect f = headerView_->frame();
        headerView_->setFrame({0, 0, bounds().width(), f.height()});
    }
    setContentSize({bounds().width(), y});
}

// The height of a section's header (or footer): the delegate's answer, else
// the height of the view the delegate gives (kept for layout), else the
// standard height when the section has a title or the table is grouped,
// else 0.
double TableView::sectionEdgeHeight(int section, bool header, TableViewDelegate* d, TableViewDataSource* ds) {
    std::optional<double> height;
    if (d) {
        height = header ? d->tableViewHeightForHeaderInSection(*this, section)
                        : d->tableViewHeightForFooterInSection(*this, section);
    }
    if (!height) {
        std::shared_ptr<View> view;
        if (d) {
            view = header ? d->tableViewViewForHeaderInSection(*this, section)
                          : d->tableViewViewForFooterInSection(*this, section);
        }
        const double standard = header ? sectionHeaderHeight_ : sectionFooterHeight_;
        if (view) {
            height = view->frame().height();
            (header ? sectionHeaders_ : sectionFooters_)[section] = view;
        } else if (ds && (header ? ds->tableViewTitleForHeaderInSection(*this, section)
                                 : ds->tableViewTitleForFooterInSection(*this, section))) {
            height = standard;
        } else {
            height = style_ == TableViewStyle::Grouped ? standard : 0;
        }
    }
    return std::max(0.0, *height);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
    ensureGeometry();
    if (!isValid(ip)) {
        return {};
    }
    const SectionGeometry& g = geometry_[static_cast<std::size_t>(ip.section)];
    const auto r = static_cast<std::size_t>(ip.row);
    return {0, g.rowY[r], bounds().width(), g.rowHeight[r]};
}

Rect TableView::rectForHeaderInSection(int section) {
    const SectionGeometry* g = sectionGeometry(section);
    return g ? Rect{0, g->headerY, bounds().width(), g->headerHeight} : Rect{};
}

Rect TableView::rectForFooterInSection(int section) {
    const SectionGeometry* g = sectionGeometry(section);
    return g ? Rect{0, g->footerY, bounds().width(), g->footerHeight} : Rect{};
}

// The laid-out section, or none for a section the table does not have.
const TableView::SectionGeometry* TableView::sectionGeometry(int section) {
    ensureGeometry();
    if (section < 0 || section >= static_cast<int>(geometry_.size())) {
        return nullptr;
    }
    return &geometry_[static_cast<std::size_t>(section)];
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) {
    ensureGeometry();
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        const SectionGeometry& g = geometry_[s];
        for (std::size_t r = 0; r < g.rowY.size(); ++r) {
            if (point.y >= g.rowY[r] && point.y < g.rowY[r] + g.rowHeight[r] && point.x >= 0 &&
                point.x < bounds().width()) {
                return IndexPath{static_cast<int>(s), static_cast<int>(r)};
            }
        }
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
    layoutIfNeeded();
    for (const auto& [ip, c] : visible_) {
        if (c.get() == &cell) {
            return ip;
        }
    }
    return std::nullopt;
}

void TableView::boundsSizeDidChange(Size oldSize) {
    ScrollView::boundsSizeDidChange(oldSize);
    if (oldSize.width != bounds().width()) {
        invalidateGeometry();
    }
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& ip) {
    auto ds = dataSource_.lock();
    std::shared_ptr<TableViewCell> cell = ds ? ds->tableViewCellForRowAtIndexPath(*this, ip) : nullptr;
    if (!cell) {
        base::logf("ui: the table's data source gave no cell for row {}; showing an empty one", toString(ip));
        cell = std::make_shared<TableViewCell>();
    }
    ensureCellTree(*cell);
    return cell;
}

void TableView::layoutSubviews() {
    layoutCells();
}

void TableView::layoutCells() {
    ensureGeometry();
    const Rect visible = bounds();
    std::map<IndexPath, std::shared_ptr<TableViewCell>> next;
    std::vector<IndexPath> appearing;
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        const SectionGeometry& g = geometry_[s];
        for (std::size_t r = 0; r < g.rowY.size(); ++r) {
            const Rect rect{0, g.rowY[r], visible.width(), g.rowHeight[r]};
            const bool inSight = rect.maxY() > visible.minY() && rect.minY() < visible.maxY();
            if (!inSight) {
                continue;
            }
            const IndexPath ip{static_cast<int>(s), static_cast<int>(r)};
            auto it = visible_.find(ip);
            if (it != visible_.end()) {
                next[ip] = it->second;
                visible_.erase(it);
            } else {
                appearing.push_back(ip);
            }
        }
    }
    for (auto& [ip, cell] : visible_) {
        enqueue(cell);
    }
    visible_ = std::move(next);
    for (const IndexPath& ip : appearing) {
        visible_[ip] = makeCell(ip);
    }
    auto d = delegate_.lock();
    for (auto& [ip, cell] : visible_) {
        const SectionGeometry& g = geometry_[static_cast<std::size_t>(ip.section)];
        const auto r = static_cast<std::size_t>(ip.row);
        cell->setFrame({0, g.rowY[r], visible.width(), g.rowHeight[r]});
        cell->setSelected(selected_ == ip);
        if (cell->superview().get() != this) {
            addSubview(cell);
        }
    }
    for (const IndexPath& ip : appearing) {
        auto it = visible_.find(ip);
        if (d && it != visible_.end()) {
            d->tableViewWillDisplayCell(*this, *it->second, ip);
        }
    }
    for (auto& [s, v] : sectionHeaders_) {
        v->setFrame(rectForHeaderInSection(s));
        if (v->superview().get() != this) {
            addSubview(v);
        }
    }
    for (auto& [s, v] : sectionFooters_) {
        v->setFrame(rectForFooterInSection(s));
        if (v->superview().get() != this) {
            addSubview(v);
        }
    }
}

// Brings the cells up to date before they are looked at, also when the
// data or geometry changed since the last layout pass.
void TableView::layoutCellsNow() {
    layoutIfNeeded();
    if (needsReload_ || !geometryValid_) {
        layoutCells();
    }
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) {
    layoutCellsNow();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutCellsNow();
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const auto& [ip, cell] : visible_) {
        cells.push_back(cell);
    }
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    visibleCells();
    std::vector<IndexPath> rows;
    for (const auto& [ip, cell] : visible_) {
        rows.push_back(ip);
    }
    return rows;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) {
    ensureGeometry();
    auto it = sectionHeaders_.find(section);
    return it == sectionHeaders_.end() ? nullptr : it->second;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    if (!isValid(ip)) {
        return;
    }
    const Rect rect = rectForRowAtIndexPath(ip);
    const Rect visible = bounds();
    double y = visible.y();
    switch (position) {
        case TableViewScrollPosition::Top:
            y = rect.minY();
            break;
        case TableViewScrollPosition::Middle:
            y = rect.midY() - visible.height() / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = rect.maxY() - visible.height();
            break;
        case TableViewScrollPosition::None:
            scrollRectToVisible(rect, animated);
            return;
    }
    const Point min = minimumContentOffset();
    const Point max = maximumContentOffset();
    setContentOffset({visible.x(), std::clamp(y, min.y, max.y)}, animated);
}

// Selection ----------------------------------------------------------------------------

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                     TableViewScrollPosition position) {
    if (selected_) {
        if (auto cell = cellForRowAtIndexPath(*selected_)) {
            cell->setSelected(false, animated);
        }
    }
    selected_.reset();
    if (!ip || !isValid(*ip)) {
        return;
    }
    selected_ = ip;
    if (position != TableViewScrollPosition::None) {
        scrollToRowAtIndexPath(*ip, position, animated);
    }
    if (auto cell = cellForRowAtIndexPath(*ip)) {
        cell->setSelected(true, animated);
    }
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    if (selected_ != ip) {
        return;
    }
    selected_.reset();
    if (auto cell = cellForRowAtIndexPath(ip)) {
        cell->setSelected(false, animated);
    }
}

bool TableView::selectRowByUser(const IndexPath& ip) {
    if (!allowsSelection_ || !isValid(ip) || isEffectivelyHidden() || !isUserInteractionEnabled()) {
        return false;
    }
    auto keep = sharedAs<TableView>();
    scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    auto d = delegate_.lock();
    if (d && !d->tableViewShouldHighlightRowAtIndexPath(*this, ip)) {
        return false;
    }
    std::optional<IndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : std::optional(ip);
    if (!target || !isValid(*target)) {
        return false;
    }
    if (selected_ && *selected_ != *target) {
        const IndexPath old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (d) {
            d->tableViewDidDeselectRowAtIndexPath(*this, old);
        }
    }
    selectRowAtIndexPath(*target, false, TableViewScrollPosition::None);
    if (auto cell = cellForRowAtIndexPath(*target); cell && cell->selectionTrigger()) {
        auto trigger = cell->selectionTrigger();
        trigger(*cell);
    }
    if (d) {
        d->tableViewDidSelectRowAtIndexPath(*this, *target);
    }
    return true;
}

bool TableView::tapAccessoryButtonByUser(const IndexPath& ip) {
    if (!isValid(ip)) {
        return false;
    }
    if (auto d = delegate_.lock()) {
        d->tableViewAccessoryButtonTappedForRowWithIndexPath(*this, ip);
        return true;
    }
    return false;
}

}  // namespace ridenear::ui
