#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/ScrollView.h"

namespace ridenear::ui {

class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessoryType {
    None,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark,
    DetailButton
};
enum class TableViewCellSeparatorStyle { None, SingleLine };

// Where a table shows a cell: what its separator looks like.
struct CellPlacement {
    bool inTable = false;
    bool firstInSection = false;
    bool lastInSection = false;
    bool grouped = false;
    TableViewCellSeparatorStyle separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    std::optional<Color> separatorColor;
    EdgeInsets separatorInset{0, 15, 0, 0};
    bool operator==(const CellPlacement&) const = default;
};

// A row of a table: a content view with a text label, a detail label and
// an image view, background views for the normal and selected looks.
//
// In a table, the image view and the labels are subviews of the content
// view, placed as the cell style says whenever what they show changes; the
// accessory is drawn at the right end (a custom accessory view is a
// subview there), the selection as a grey background, and the separator as
// a hairline subview along the bottom.
class TableViewCell : public View {
  public:
    static constexpr double kDefaultHeight = 44;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle cellStyle() const { return style_; }
    View& contentView() { return *contentView_; }
    const std::shared_ptr<View>& contentViewPointer() const { return contentView_; }
    Label& textLabel() { return *textLabel_; }
    // None for the default style.
    Label* detailTextLabel() {
        return style_ == TableViewCellStyle::Default ? nullptr : detailTextLabel_.get();
    }
    ImageView& imageView() { return *imageView_; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> v);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s);
    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType t);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets i);
    EdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(EdgeInsets m) { layoutMargins_ = m; }
    bool preservesSuperviewLayoutMargins() const { return preservesMargins_; }
    void setPreservesSuperviewLayoutMargins(bool p) { preservesMargins_ = p; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h, bool animated = false);

    // Called before the table hands the cell out again.
    virtual void prepareForReuse() {}
    // A segue the layout starts when this cell is selected (see ViewController::connectSegue).
    void setSelectionTrigger(std::function<void(TableViewCell&)> trigger) {
        selectionTrigger_ = std::move(trigger);
    }
    const std::function<void(TableViewCell&)>& selectionTrigger() const { return selectionTrigger_; }

    // The table this cell is in, if any.
    TableView* tableView() const;

    // Set by the table that shows the cell.
    const CellPlacement& placement() const { return placement_; }
    void setPlacement(const CellPlacement& placement);

    void layoutSubviews() override;
    // The selection background (without a selected background view) and
    // the accessory.
    void draw(GraphicsContext& gc) const override;
    // A checked cell reads as "checked"; its labels read themselves.
    std::vector<AccessibleText> accessibleTexts() const override;
    // Places the image view and the labels in the content view by the style.
    void layoutStandardViews();

  protected:
    void boundsSizeDidChange(Size oldSize) override;
    // Puts the content view, the image view and the labels in place as
    // subviews (a cell made with make_shared can only own them afterwards).
    void ensureSubviews();
    // Shows the selected background view while selected or highlighted.
    void updateBackgroundViews();
    // The width the accessory takes at the right end.
    double accessoryWidth() const;

  private:
    friend class TableView;
    std::string reuseIdentifier_;
    TableViewCellStyle style_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    std::shared_ptr<View> accessoryView_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    EdgeInsets layoutMargins_{8, 8, 8, 8};
    bool preservesMargins_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    std::function<void(TableViewCell&)> selectionTrigger_;
    CellPlacement placement_;
    std::shared_ptr<View> separator_;
    std::shared_ptr<View> topSeparator_;
};

class SwipeableTableViewCell;

// Answers of a cell with swipe buttons.
class SwipeableTableViewCellDelegate {
  public:
    virtual ~SwipeableTableViewCellDelegate() = default;
    virtual void swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(SwipeableTableViewCell&, int) {}
    virtual void swipeableTableViewCellDidTriggerLeftUtilityButtonWithIndex(SwipeableTableViewCell&, int) {}
    // Whether opening this cell's buttons closes those of the other cells.
    virtual bool swipeableTableViewCellShouldHideUtilityButtonsOnSwipe(SwipeableTableViewCell&) {
        return false;
    }
};

// A cell that reveals buttons when swiped sideways.
class SwipeableTableViewCell : public TableViewCell {
  public:
    enum class CellState { Center, Left, Right };

    using TableViewCell::TableViewCell;

    const std::vector<std::shared_ptr<Button>>& rightUtilityButtons() const { return rightButtons_; }
    void setRightUtilityButtons(std::vector<std::shared_ptr<Button>> buttons, double width = 0);
    const std::vector<std::shared_ptr<Button>>& leftUtilityButtons() const { return leftButtons_; }
    void setLeftUtilityButtons(std::vector<std::shared_ptr<Button>> buttons, double width = 0);
    double rightUtilityButtonsWidth() const { return rightWidth_; }
    void setDelegate(std::weak_ptr<SwipeableTableViewCellDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<SwipeableTableViewCellDelegate> delegate() const { return delegate_.lock(); }
    // The colour of the area the content slides over.
    const std::optional<Color>& scrollAreaBackgroundColor() const { return scrollAreaColor_; }
    void setScrollAreaBackgroundColor(std::optional<Color> c) { scrollAreaColor_ = c; }
    CellState cellState() const { return state_; }
    bool isUtilityButtonsHidden() const { return state_ == CellState::Center; }
    void hideUtilityButtonsAnimated(bool animated);
    void showRightUtilityButtonsAnimated(bool animated);

    // Open, the content slides aside and the buttons of that side show
    // (as subviews) behind it.
    void layoutSubviews() override;
    void draw(GraphicsContext& gc) const override;

    // The user swipes the content to the left: the right buttons open (when
    // there are any) and, if the delegate says so, the other cells close.
    bool swipeLeftByUser();
    // The user presses an open button.
    bool pressRightUtilityButtonByUser(std::size_t index);

    void prepareForReuse() override;

  private:
    void setState(CellState state);
    // Puts the buttons of the open side in, the others out, and the content
    // where the state says.
    void placeUtilityButtons();

    std::vector<std::shared_ptr<Button>> rightButtons_;
    std::vector<std::shared_ptr<Button>> leftButtons_;
    double rightWidth_ = 0;
    double leftWidth_ = 0;
    std::weak_ptr<SwipeableTableViewCellDelegate> delegate_;
    std::optional<Color> scrollAreaColor_;
    CellState state_ = CellState::Center;
};

// The table's questions about its content.
class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int tableViewNumberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int) {
        return std::nullopt;
    }
    virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView&, int) {
        return std::nullopt;
    }
};

// The table's questions about looks and what the user does.
class TableViewDelegate : public ScrollViewDelegate {
  public:
    // None: the table's row height.
    virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) {
        return std::nullopt;
    }
    // None: the header view's height, the section header height when there
    // is a title, else 0.
    virtual std::optional<double> tableViewHeightForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<double> tableViewHeightForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void tableViewWillDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual bool tableViewShouldHighlightRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    // Another row to select instead, or none to select nothing.
    virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&,
                                                                       const IndexPath& indexPath) {
        return indexPath;
    }
    virtual void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath&) {}
};

// Sections of rows from a data source. Only the rows in sight have cells;
// cells that leave the sight go to a pool by reuse identifier and are handed
// out again by dequeueReusableCellWithIdentifier. Each reuse identifier has
// one maker (the layout's prototype cell).
class TableView : public ScrollView {
  public:
    static constexpr double kDefaultRowHeight = 44;

    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);

    TableViewStyle style() const { return style_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> ds);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; }
    const std::optional<Color>& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<Color> c);
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets i);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    const std::shared_ptr<View>& tableHeaderView() const { return headerView_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableFooterView() const { return footerView_; }
    void setTableFooterView(std::shared_ptr<View> v);
    // Drawn behind the content, the size of the table.
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    const std::shared_ptr<RefreshControl>& refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    // Cells.
    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    bool hasCellFactory(const std::string& reuseIdentifier) const;
    // A pooled cell of that identifier, else a new one from its maker, else none.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
    // As above; an identifier without a maker gives a plain cell (logged).
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifierForIndexPath(
        const std::string& reuseIdentifier, const IndexPath& indexPath);
    // How many cells each identifier's maker has made (for tests of reuse).
    std::size_t cellsMade(const std::string& reuseIdentifier) const;

    // Data.
    void reloadData();
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
    void beginUpdates();
    void endUpdates();
    void insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
    int numberOfSections();
    int numberOfRowsInSection(int section);

    // Geometry (content coordinates).
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    Rect rectForHeaderInSection(int section);
    Rect rectForFooterInSection(int section);
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
    // The cell of a row in sight, else none.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::shared_ptr<View> headerViewForSection(int section);
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // Selection.
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects without asking the delegate.
    void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

    // The user taps a row: it scrolls into sight, the delegate may redirect
    // or refuse, the old selection goes, the layout's segue (if any) and
    // didSelect follow. Returns whether a row was selected.
    bool selectRowByUser(const IndexPath& indexPath);
    bool tapAccessoryButtonByUser(const IndexPath& indexPath);

    // Every change of the content, for tests and front ends.
    struct Update {
        enum class Kind {
            Reload,
            ReloadSections,
            ReloadRows,
            InsertSections,
            DeleteSections,
            InsertRows,
            DeleteRows
        };
        Kind kind;
        std::vector<int> sections;
        std::vector<IndexPath> rows;
        TableViewRowAnimation animation = TableViewRowAnimation::None;
    };
    const std::vector<Update>& updates() const { return updates_; }
    void clearUpdates() { updates_.clear(); }

    void layoutSubviews() override;
    // The grey of a grouped table and the background view, behind the rows.
    void draw(GraphicsContext& gc) const override;

  protected:
    void didScroll() override {
        ScrollView::didScroll();
        setNeedsLayout();
    }
    void boundsSizeDidChange(Size oldSize) override;

  private:
    struct SectionGeometry {
        double headerY = 0, headerHeight = 0;
        std::vector<double> rowY, rowHeight;
        double footerY = 0, footerHeight = 0;
    };
    void ensureData();
    std::vector<int> countsFromDataSource();
    void removeSectionViews();
    void replaceTableEdgeView(std::shared_ptr<View>& slot, std::shared_ptr<View> v);
    CellPlacement placementFor(const IndexPath& indexPath) const;
    void putInReadingOrder();
    // The section title view a title from the data source shows in.
    std::shared_ptr<View> makeSectionTitleView(const std::string& title, bool header) const;
    void ensureGeometry();
    double sectionEdgeHeight(int section, bool header, TableViewDelegate* d, TableViewDataSource* ds);
    const SectionGeometry* sectionGeometry(int section);
    void layoutCellsNow();
    void invalidateGeometry() { geometryValid_ = false; }
    void layoutCells();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& indexPath);
    template <typename Item>
    void queueUpdate(std::set<Item>& into, const std::vector<Item>& items, Update update);
    void applyUpdates();
    bool isValid(const IndexPath& indexPath);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = kDefaultRowHeight;
    double sectionHeaderHeight_ = 22;
    double sectionFooterHeight_ = 22;
    std::optional<Color> separatorColor_;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    bool allowsSelection_ = true;
    std::shared_ptr<View> headerView_;
    std::shared_ptr<View> footerView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<RefreshControl> refreshControl_;

    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::size_t> made_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<int, std::shared_ptr<View>> sectionHeaders_;
    std::map<int, std::shared_ptr<View>> sectionFooters_;

    bool dataLoaded_ = false;
    bool needsReload_ = true;
    std::vector<int> rowCounts_;
    bool geometryValid_ = false;
    std::vector<SectionGeometry> geometry_;
    std::optional<IndexPath> selected_;

    int updateDepth_ = 0;
    struct Pending {
        std::set<int> deletedSections, insertedSections, reloadedSections;
        std::set<IndexPath> deletedRows, insertedRows, reloadedRows;
        bool any = false;
    } pending_;
    std::vector<Update> updates_;
};

}  // namespace ridenear::ui
