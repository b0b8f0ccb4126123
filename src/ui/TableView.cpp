/*
 * Implements a table of reusable cells, each with an image view, labels, an accessory, separators
 * and selection backgrounds, plus a cell that slides aside to show buttons. The table reads row
 * counts lazily in ensureData, turns them into row and section positions in ensureGeometry, and on
 * each layout pass keeps cells for rows still in sight, returns the others to pools keyed by reuse
 * identifier and makes cells for rows that came into sight. Batched inserts, deletes and reloads
 * are mapped onto the new counts so that cells move with their rows. needsReload_, dataLoaded_ and
 * geometryValid_ decide what is computed again.
 */
#include "ui/TableView.h"

#include <algorithm>

#include "base/Log.h"
#include "ui/Drawing.h"
#include "ui/KitLook.h"
#include "ui/Runtime.h"

namespace ridenear::ui {

namespace {

// A cell's content view: lays the cell's image view and labels out again
// when what they show changes.
class CellContentView : public View, public detail::ContentLayoutHost {
  public:
    using View::View;
    void layoutSubviews() override {
        // Only a content view placed inside a TableViewCell lays anything out; anywhere else it
        // does nothing.
        if (auto* cell = dynamic_cast<TableViewCell*>(superview().get())) {
            cell->layoutStandardViews();
        }
    }
    // A change to a label or image only marks layout as due, so several changes within one turn
    // cost a single layout.
    void subviewContentDidChange() override { setNeedsLayout(); }
};

// A hairline of a table: a separator between rows.
class SeparatorView : public View {
  public:
    // Hairlines ignore touches so that taps reach the cell beneath them.
    SeparatorView() { setUserInteractionEnabled(false); }
};

// A section's header or footer from a title of the data source.
class SectionTitleView : public View {
  public:
    SectionTitleView(std::string title, bool header, bool grouped)
        : title_(std::move(title)), header_(header), grouped_(grouped) {
        setUserInteractionEnabled(false);
    }

    // Shared with the table's height measurement, so the drawn title and the room made for it use
    // the same font.
    static TextStyle style(bool grouped) {
        TextStyle s;
        if (grouped) {
            s.font = Font::systemFont(13);
            s.color = look::secondaryText();
        } else {
            s.font = Font::boldSystemFont(14);
            s.color = Color::white(0.25);
        }
        s.alignment = TextAlignment::Left;
        return s;
    }

    void draw(GraphicsContext& gc) const override {
        const Rect b = bounds();
        TextStyle s = style(grouped_);
        const double width = std::max(0.0, b.width() - 2 * kMargin);
        // Plain: a filled bar with a single-line title across its full height.
        if (!grouped_) {
            gc.fillRect(b, look::plainSectionBackground());
            gc.drawText(title_, {kMargin, b.minY(), width, b.height()}, s);
            return;
        }
        // Grouped: a header sits just above its rows, a footer just below.
        s.numberOfLines = 0;
        s.lineBreakMode = LineBreakMode::WordWrap;
        s.centerVertically = false;
        const double height = gc.measureText(title_, s, width).height;
        // A header's text ends kGap above the bottom but never starts above the top; a footer's
        // text starts kGap below the top. E.g. bounds 0..60 and text 30 high: a header starts at
        // 60 - 7 - 30 = 23.
        const double y = header_ ? std::max(b.minY(), b.maxY() - kGap - height) : b.minY() + kGap;
        // The height is cut to what remains of the bounds below y.
        gc.drawText(title_, {kMargin, y, width, std::min(height, b.maxY() - y)}, s);
    }

    std::vector<AccessibleText> accessibleTexts() const override {
        return {{header_ ? "header" : "footer", title_}};
    }
    const std::string& title() const { return title_; }

    static constexpr double kMargin = 15;
    static constexpr double kGap = 7;

  private:
    std::string title_;
    bool header_;
    bool grouped_;
};

constexpr double kCellMargin = 15;

}  // namespace

// TableViewCell ----------------------------------------------------------------------

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, kDefaultHeight}),
      reuseIdentifier_(std::move(reuseIdentifier)),
      style_(style),
      contentView_(std::make_shared<CellContentView>(Rect{0, 0, 320, kDefaultHeight})),
      textLabel_(std::make_shared<Label>(Rect{15, 0, 290, kDefaultHeight})),
      detailTextLabel_(std::make_shared<Label>(Rect{160, 0, 145, kDefaultHeight})),
      imageView_(std::make_shared<ImageView>()) {
    // The content view follows the cell's size whenever the cell is resized.
    contentView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    setBackgroundColor(Color::whiteColor());
    // The labels' looks of each style.
    switch (style) {
        case TableViewCellStyle::Value1:
            detailTextLabel_->setTextColor(look::secondaryText());
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
            break;
        case TableViewCellStyle::Value2:
            textLabel_->setFont(Font::boldSystemFont(13));
            textLabel_->setTextColor(look::secondaryText());
            textLabel_->setTextAlignment(TextAlignment::Right);
            detailTextLabel_->setFont(Font::systemFont(15));
            break;
        case TableViewCellStyle::Subtitle:
            detailTextLabel_->setFont(Font::systemFont(13));
            detailTextLabel_->setTextColor(look::secondaryText());
            break;
        case TableViewCellStyle::Default:
            break;
    }
}

// Does nothing while sharedAs yields no pointer; each call adds only the views that are missing,
// so it is fine to repeat.
void TableViewCell::ensureSubviews() {
    if (!sharedAs<View>()) {
        return;
    }
    if (contentView_->superview().get() != this) {
        // The accessory's room is kept free at the right edge.
        contentView_->setFrame({0, 0, bounds().width() - accessoryWidth(), bounds().height()});
        addSubview(contentView_);
    }
    // Below anything the app put in the content view.
    std::size_t index = 0;
    // index counts only the views that are placed, so in the Default style the text label goes to
    // index 1, right after the image view.
    for (const std::shared_ptr<View>& v : {std::static_pointer_cast<View>(imageView_),
                                           std::static_pointer_cast<View>(textLabel_),
                                           std::static_pointer_cast<View>(detailTextLabel_)}) {
        // Default cells leave the detail label out of the view tree.
        if (v == detailTextLabel_ && style_ == TableViewCellStyle::Default) {
            continue;
        }
        if (v->superview() != contentView_) {
            contentView_->insertSubviewAtIndex(v, index);
        }
        ++index;
    }
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_ == v) {
        return;
    }
    // The old view is removed only if it is still this cell's subview, so one that has moved
    // elsewhere is left alone.
    if (backgroundView_ && backgroundView_->superview().get() == this) {
        backgroundView_->removeFromSuperview();
    }
    backgroundView_ = std::move(v);
    updateBackgroundViews();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (selectedBackgroundView_ == v) {
        return;
    }
    // As with the background view: a selected background now inside another view is not taken from
    // it.
    if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this) {
        selectedBackgroundView_->removeFromSuperview();
    }
    selectedBackgroundView_ = std::move(v);
    updateBackgroundViews();
}

void TableViewCell::updateBackgroundViews() {
    // The redraw comes first, because draw fills the selection colour only when no selected
    // background view is set.
    setNeedsDisplay();
    if (!sharedAs<View>()) {
        return;
    }
    const Rect b = bounds();
    if (backgroundView_) {
        backgroundView_->setFrame(b);
        if (backgroundView_->superview().get() != this) {
            // The background goes to index 0, beneath the content view.
            insertSubviewAtIndex(backgroundView_, 0);
        }
    }
    if (selectedBackgroundView_) {
        // Shown while selected or highlighted unless the style is None; it goes just above the
        // background view (index 1), or to index 0 when there is none.
        const bool shows = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
        if (shows) {
            selectedBackgroundView_->setFrame(b);
            if (selectedBackgroundView_->superview().get() != this) {
                insertSubviewAtIndex(selectedBackgroundView_, backgroundView_ ? 1 : 0);
            }
        } else if (selectedBackgroundView_->superview().get() == this) {
            selectedBackgroundView_->removeFromSuperview();
        }
    }
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s) {
    // Backgrounds are updated only when updateDisplayed reports true.
    if (updateDisplayed(selectionStyle_, s)) {
        updateBackgroundViews();
    }
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
    if (updateDisplayed(accessoryType_, t)) {
        setNeedsLayout();
    }
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (accessoryView_ == v) {
        return;
    }
    if (accessoryView_ && accessoryView_->superview().get() == this) {
        accessoryView_->removeFromSuperview();
    }
    accessoryView_ = std::move(v);
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setSeparatorInset(EdgeInsets i) {
    if (updateDisplayed(separatorInset_, i)) {
        setNeedsLayout();
    }
}

void TableViewCell::setPlacement(const CellPlacement& placement) {
    // The placement is compared as a whole; an equal one triggers no layout.
    if (placement_ != placement) {
        placement_ = placement;
        setNeedsLayout();
    }
}

void TableViewCell::setSelected(bool selected, bool) {
    if (updateDisplayed(selected_, selected)) {
        // The image is highlighted for either state, so clearing one state while the other stays
        // keeps it lit.
        imageView_->setHighlighted(selected_ || highlighted_);
        updateBackgroundViews();
    }
}

void TableViewCell::setHighlighted(bool h, bool) {
    if (updateDisplayed(highlighted_, h)) {
        imageView_->setHighlighted(selected_ || highlighted_);
        updateBackgroundViews();
    }
}

// The room the accessory takes at the right: a custom view's width plus the margin of 15 and 8
// more (a view 40 wide takes 63), otherwise a fixed room for each built-in type.
double TableViewCell::accessoryWidth() const {
    if (accessoryView_) {
        return accessoryView_->frame().width() + kCellMargin + 8;
    }
    switch (accessoryType_) {
        case TableViewCellAccessoryType::DisclosureIndicator:
            return 33;
        case TableViewCellAccessoryType::Checkmark:
            return 39;
        case TableViewCellAccessoryType::DetailButton:
            return 47;
        case TableViewCellAccessoryType::DetailDisclosureButton:
            return 67;
        case TableViewCellAccessoryType::None:
            break;
    }
    return 0;
}

void TableViewCell::layoutSubviews() {
    // ensureSubviews comes first so that there is a content view to size.
    ensureSubviews();
    if (!sharedAs<View>()) {
        return;
    }
    updateBackgroundViews();
    const Rect b = bounds();
    Rect content = contentView_->frame();
    // The width shrinks by the accessory room, never below 0. The x is kept, so a sideways shift
    // set by the swiping subclass is preserved.
    content.size = {std::max(0.0, b.width() - accessoryWidth()), b.height()};
    content.origin.y = 0;
    contentView_->setFrame(content);
    if (accessoryView_) {
        const Size size = accessoryView_->frame().size;
        // A custom accessory keeps its own size, right-aligned at the margin and centred
        // vertically.
        accessoryView_->setFrame({b.maxX() - kCellMargin - size.width, b.midY() - size.height / 2, size.width,
                                  size.height});
        if (accessoryView_->superview().get() != this) {
            addSubview(accessoryView_);
        }
    }
    // The separators, on top of everything.
    const CellPlacement& p = placement_;
    const bool lines = p.inTable && p.separatorStyle != TableViewCellSeparatorStyle::None;
    // One device pixel: 1/scale, with scales under 1 treated as 1. E.g. scale 2 gives 0.5.
    const double hair = 1 / std::max(1.0, Runtime::get().screen().scale());
    // The line view is made on first need and kept in its member; when not shown it is removed
    // from the cell but not destroyed.
    auto place = [&](std::shared_ptr<View>& line, bool shows, const Rect& frame) {
        if (!shows) {
            if (line && line->superview().get() == this) {
                line->removeFromSuperview();
            }
            return;
        }
        if (!line) {
            line = std::make_shared<SeparatorView>();
        }
        line->setBackgroundColor(p.separatorColor.value_or(look::separator()));
        line->setFrame(frame);
        if (line->superview().get() != this) {
            addSubview(line);
        } else {
            // Already in place: it is brought to the front so that views added since then stay
            // beneath it.
            bringSubviewToFront(line);
        }
    };
    // A cell without an inset of its own takes the table's.
    EdgeInsets inset = separatorInset_ == EdgeInsets{0, 15, 0, 0} ? p.separatorInset : separatorInset_;
    // In grouped tables the last row's separator runs the full width and closes the section.
    if (p.grouped && p.lastInSection) {
        inset = {};
    }
    place(separator_, lines,
          {b.minX() + inset.left, b.maxY() - hair, std::max(0.0, b.width() - inset.left - inset.right), hair});
    // Grouped sections also draw a top line above their first row.
    place(topSeparator_, lines && p.grouped && p.firstInSection, {b.minX(), b.minY(), b.width(), hair});
    // The standard views come last, once the content view has its final size.
    layoutStandardViews();
}

void TableViewCell::layoutStandardViews() {
    // Runs from layoutSubviews and from the content view whenever a label or image changes; all
    // frames are in content view coordinates.
    const Rect cb = contentView_->bounds();
    const bool accessory = accessoryView_ || accessoryType_ != TableViewCellAccessoryType::None;
    double x = cb.minX() + kCellMargin;
    // With an accessory the right margin is dropped, since the accessory room already includes
    // one.
    const double right = cb.maxX() - (accessory ? 0 : kCellMargin);
    if (const Image& image = imageView_->image()) {
        Size size = image.size();
        // Images taller than the content are scaled down to its height, keeping their aspect:
        // 80x120 in a content 44 high becomes 29.33x44.
        if (size.height > cb.height() && size.height > 0) {
            size = {size.width * cb.height() / size.height, cb.height()};
        }
        imageView_->setFrame({x, cb.midY() - size.height / 2, size.width, size.height});
        x += size.width + kCellMargin;
    } else {
        // Without an image the frame has zero size, and the text starts at the margin.
        imageView_->setFrame({x, cb.midY(), 0, 0});
    }
    const double room = std::max(0.0, right - x);
    Label& text = *textLabel_;
    Label& detail = *detailTextLabel_;
    switch (style_) {
        case TableViewCellStyle::Default:
            text.setFrame({x, cb.minY(), room, cb.height()});
            break;
        case TableViewCellStyle::Value1: {
            const double gap = 8;
            double textWidth = std::ceil(text.sizeThatFits({0, 0}).width);
            double detailWidth = std::ceil(detail.sizeThatFits({0, 0}).width);
            // E.g. room 200, text 150 and detail 100: 258 > 200, so the detail gets max(200 - 150
            // - 8, 80) = 80 and the text 200 - 80 - 8 = 112. An empty detail gets 0 and the text
            // the whole room.
            if (textWidth + gap + detailWidth > room) {
                // The text keeps what it needs unless that leaves the
                // detail less than 40 per cent.
                detailWidth = detail.text().empty() ? 0 : std::max(room - textWidth - gap, room * 0.4);
                textWidth = std::max(0.0, room - detailWidth - (detailWidth > 0 ? gap : 0));
            }
            text.setFrame({x, cb.minY(), textWidth, cb.height()});
            detail.setFrame({right - detailWidth, cb.minY(), detailWidth, cb.height()});
            break;
        }
        case TableViewCellStyle::Value2: {
            // Value2: a right-aligned text column at most 67 wide, a gap of 6, then the detail in
            // the rest.
            const double column = std::min(room, 67.0);
            text.setFrame({x, cb.minY(), column, cb.height()});
            detail.setFrame({x + column + 6, cb.minY(), std::max(0.0, room - column - 6), cb.height()});
            break;
        }
        case TableViewCellStyle::Subtitle: {
            // Without detail text the title takes the full height and the detail collapses to zero
            // height at the bottom.
            if (detail.text().empty()) {
                text.setFrame({x, cb.minY(), room, cb.height()});
                detail.setFrame({x, cb.maxY(), room, 0});
                break;
            }
            const double textHeight = std::ceil(text.sizeThatFits({room, 0}).height);
            const double detailHeight = std::ceil(detail.sizeThatFits({room, 0}).height);
            // The two lines are centred as a block; if they are taller than the content they start
            // at the top.
            const double top = cb.minY() + std::max(0.0, (cb.height() - textHeight - detailHeight) / 2);
            text.setFrame({x, top, room, textHeight});
            detail.setFrame({x, top + textHeight, room, detailHeight});
            break;
        }
    }
}

void TableViewCell::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    // The plain fill is used only when there is no selected background view, which would cover the
    // same area.
    if ((selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None &&
        !selectedBackgroundView_) {
        gc.fillRect(b, look::cellSelection());
    }
    // A custom accessory view draws itself, so no built-in accessory is drawn.
    if (accessoryView_) {
        return;
    }
    const double right = b.maxX() - kCellMargin;
    const double mid = b.midY();
    const Color tint = tintColor();
    // The info button is a 22-wide circle with a dot and a stem in the tint colour, its left edge
    // at x.
    auto infoButton = [&](double x) {
        const Rect circle{x, mid - 11, 22, 22};
        gc.stroke(Path::ellipse(circle.insetBy(0.5, 0.5)), tint, 1);
        gc.fill(Path::ellipse({circle.midX() - 1.1, circle.minY() + 5, 2.2, 2.2}), tint);
        gc.fillRect({circle.midX() - 0.9, circle.minY() + 9, 1.8, 8}, tint);
    };
    switch (accessoryType_) {
        case TableViewCellAccessoryType::DisclosureIndicator:
            look::drawChevron(gc, {right - 8, mid - 6.5, 8, 13}, look::Direction::Right, look::placeholderText(), 2);
            break;
        case TableViewCellAccessoryType::Checkmark:
            look::drawCheckmark(gc, {right - 14, mid - 5.5, 14, 11}, tint, 2);
            break;
        case TableViewCellAccessoryType::DetailButton:
            infoButton(right - 22);
            break;
        case TableViewCellAccessoryType::DetailDisclosureButton:
            look::drawChevron(gc, {right - 8, mid - 6.5, 8, 13}, look::Direction::Right, look::placeholderText(), 2);
            // The chevron takes the right edge, and the button sits 15 to the left of it.
            infoButton(right - 8 - 15 - 22);
            break;
        case TableViewCellAccessoryType::None:
            break;
    }
}

std::vector<View::AccessibleText> TableViewCell::accessibleTexts() const {
    // Only a checkmark is announced; other accessories add nothing.
    if (accessoryType_ == TableViewCellAccessoryType::Checkmark) {
        return {{"cell", "checked"}};
    }
    return {};
}

TableView* TableViewCell::tableView() const {
    // Walks up every superview, so a cell inside wrapper views still finds its table; the result
    // is null outside a table.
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

// SwipeableTableViewCell -------------------------------------------------------------

namespace {
void removeButtonsFrom(View& cell, const std::vector<std::shared_ptr<Button>>& buttons) {
    for (const auto& b : buttons) {
        // Only buttons still inside this cell are removed; null entries are skipped.
        if (b && b->superview().get() == &cell) {
            b->removeFromSuperview();
        }
    }
}
}  // namespace

void SwipeableTableViewCell::setRightUtilityButtons(std::vector<std::shared_ptr<Button>> buttons,
                                                    double width) {
    removeButtonsFrom(*this, rightButtons_);
    rightButtons_ = std::move(buttons);
    // A width of 0 or less means 90 per button, e.g. 3 buttons take 270.
    rightWidth_ = width > 0 ? width : 90.0 * static_cast<double>(rightButtons_.size());
    // Removing every right button while they show puts the cell back in the centre, so an empty
    // area is never shown.
    if (rightButtons_.empty() && state_ == CellState::Right) {
        state_ = CellState::Center;
    }
    placeUtilityButtons();
}

void SwipeableTableViewCell::setLeftUtilityButtons(std::vector<std::shared_ptr<Button>> buttons,
                                                   double width) {
    removeButtonsFrom(*this, leftButtons_);
    leftButtons_ = std::move(buttons);
    // Same rule as for the right side: 90 per button when no width is given.
    leftWidth_ = width > 0 ? width : 90.0 * static_cast<double>(leftButtons_.size());
    if (leftButtons_.empty() && state_ == CellState::Left) {
        state_ = CellState::Center;
    }
    placeUtilityButtons();
}

void SwipeableTableViewCell::setState(CellState state) {
    // Setting the same state does nothing.
    if (state_ != state) {
        state_ = state;
        placeUtilityButtons();
    }
}

void SwipeableTableViewCell::hideUtilityButtonsAnimated(bool) {
    setState(CellState::Center);
}

void SwipeableTableViewCell::showRightUtilityButtonsAnimated(bool) {
    // Without right buttons there is nothing to reveal, and the state stays as it was.
    if (!rightButtons_.empty()) {
        setState(CellState::Right);
    }
}

void SwipeableTableViewCell::layoutSubviews() {
    // The base layout sizes the content view; the buttons then shift it to match the current
    // state.
    TableViewCell::layoutSubviews();
    placeUtilityButtons();
}

void SwipeableTableViewCell::placeUtilityButtons() {
    setNeedsDisplay();
    if (!sharedAs<View>()) {
        return;
    }
    ensureSubviews();
    const Rect b = bounds();
    double shift = 0;
    // Right buttons are shown by sliding the content left by their width, left buttons by sliding
    // it right.
    if (state_ == CellState::Right) {
        shift = -rightWidth_;
    } else if (state_ == CellState::Left) {
        shift = leftWidth_;
    }
    auto content = contentViewPointer();
    content->setFrame({shift, 0, std::max(0.0, b.width() - accessoryWidth()), b.height()});
    // The buttons share the width equally, laid left to right from x, and go beneath the content
    // view so that it covers them as it slides back.
    auto place = [&](const std::vector<std::shared_ptr<Button>>& buttons, bool shows, double x, double width) {
        if (!shows) {
            removeButtonsFrom(*this, buttons);
            return;
        }
        const double each = buttons.empty() ? 0 : width / static_cast<double>(buttons.size());
        for (const auto& button : buttons) {
            if (!button) {
                continue;
            }
            button->setFrame({x, 0, each, b.height()});
            x += each;
            if (button->superview().get() != this) {
                insertSubviewBelowSubview(button, content);
            }
        }
    };
    place(rightButtons_, state_ == CellState::Right, b.maxX() - rightWidth_, rightWidth_);
    place(leftButtons_, state_ == CellState::Left, b.minX(), leftWidth_);
    // The content slid aside stays inside the cell.
    setClipsToBounds(state_ != CellState::Center);
}

void SwipeableTableViewCell::draw(GraphicsContext& gc) const {
    // The scroll area colour shows behind the buttons only while they are revealed.
    if (state_ != CellState::Center && scrollAreaColor_) {
        gc.fillRect(bounds(), *scrollAreaColor_);
    }
    TableViewCell::draw(gc);
}

bool SwipeableTableViewCell::swipeLeftByUser() {
    // With no right buttons, or a hidden cell, the swipe is refused.
    if (rightButtons_.empty() || isEffectivelyHidden()) {
        return false;
    }
    // The strong reference keeps this cell alive while the delegate and other cells run.
    auto keep = sharedAs<SwipeableTableViewCell>();
    auto d = delegate();
    // When the delegate asks for it, the other visible swipeable cells close first, so only this
    // one shows its buttons.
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
    setState(CellState::Right);
    return true;
}

bool SwipeableTableViewCell::pressRightUtilityButtonByUser(std::size_t index) {
    // Refused unless the right buttons are showing, the index is in range and that button is
    // enabled.
    if (state_ != CellState::Right || index >= rightButtons_.size() || !rightButtons_[index]->isEnabled()) {
        return false;
    }
    auto keep = sharedAs<SwipeableTableViewCell>();
    // The button's own actions run before the delegate is told the index.
    rightButtons_[index]->sendActionsForControlEvent(ControlEvent::TouchUpInside);
    if (auto d = delegate()) {
        d->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(*this, static_cast<int>(index));
    }
    return true;
}

void SwipeableTableViewCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    // A reused cell always starts closed.
    setState(CellState::Center);
}

// TableView -------------------------------------------------------------------------

TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    // Grouped tables default to a gap of 10 above and below each section.
    if (style == TableViewStyle::Grouped) {
        sectionHeaderHeight_ = 10;
        sectionFooterHeight_ = 10;
    }
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> ds) {
    // A new data source drops every cell and reloads the counts.
    dataSource_ = std::move(ds);
    reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    delegate_ = d;
    // The same object also serves as scroll delegate; a delegate already gone leaves none set.
    std::weak_ptr<ScrollViewDelegate> scroll = d.lock();
    ScrollView::setDelegate(scroll);
    // Row and section heights come from the delegate, so geometry is rebuilt.
    invalidateGeometry();
    setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    backgroundView_ = std::move(v);
    setNeedsLayout();
    setNeedsDisplay();
}

void TableView::setSeparatorColor(std::optional<Color> c) {
    separatorColor_ = c;
    setNeedsLayout();
}

void TableView::setSeparatorInset(EdgeInsets i) {
    separatorInset_ = i;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    setNeedsLayout();
}

void TableView::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    // Grouped tables fill the standard grouped colour unless a background colour is set.
    if (style_ == TableViewStyle::Grouped && !backgroundColor()) {
        gc.fillRect(b, look::groupedBackground());
    }
    if (backgroundView_) {
        // Stays in place while the content scrolls.
        GraphicsStateScope scope(gc);
        // Translating by the bounds origin cancels the scroll offset.
        gc.translate(b.x(), b.y());
        drawViewTree(*backgroundView_, gc);
    }
}

CellPlacement TableView::placementFor(const IndexPath& ip) const {
    // Tells a cell where it sits, so it can draw its separators.
    CellPlacement p;
    p.inTable = true;
    p.grouped = style_ == TableViewStyle::Grouped;
    p.firstInSection = ip.row == 0;
    const auto section = static_cast<std::size_t>(ip.section);
    // E.g. in a section of 5 rows, row 4 is the last; a section outside rowCounts_ never has a
    // last row.
    p.lastInSection = section < rowCounts_.size() && ip.row == rowCounts_[section] - 1;
    p.separatorStyle = separatorStyle_;
    p.separatorColor = separatorColor_;
    p.separatorInset = separatorInset_;
    return p;
}

std::shared_ptr<View> TableView::makeSectionTitleView(const std::string& title, bool header) const {
    return std::make_shared<SectionTitleView>(title, header, style_ == TableViewStyle::Grouped);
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
    // The same view does nothing; a new one is added as a subview at once, and ensureGeometry sets
    // its frame.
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
        // Placed just above the content at the table's full width, beneath every other subview.
        refreshControl_->setFrame({0, -60, bounds().width(), 60});
        insertSubviewAtIndex(refreshControl_, 0);
    }
}

void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    // A new factory for the same identifier replaces the old one; cells already pooled stay in the
    // pool.
    factories_[reuseIdentifier] = std::move(factory);
}

bool TableView::hasCellFactory(const std::string& reuseIdentifier) const {
    return factories_.count(reuseIdentifier) != 0;
}

std::size_t TableView::cellsMade(const std::string& reuseIdentifier) const {
    // Counts only cells made by factories, not those taken from the pool.
    auto it = made_.find(reuseIdentifier);
    return it == made_.end() ? 0 : it->second;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const std::string& reuseIdentifier) {
    // Pooled cells come first, the most recently returned one first; operator[] makes an empty
    // pool for a new identifier.
    auto& pool = pool_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        return cell;
    }
    auto it = factories_.find(reuseIdentifier);
    if (it == factories_.end() || !it->second) {
        // Without a factory the result is null, for the caller to handle.
        return nullptr;
    }
    auto cell = it->second();
    if (cell) {
        ++made_[reuseIdentifier];
        Rect f = cell->frame();
        // New cells get the table's width so that their first layout fits it.
        f.size.width = bounds().width();
        cell->setFrame(f);
        cell->ensureSubviews();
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
    // The fallback cell carries the requested identifier, so it joins that pool when it leaves the
    // table.
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, reuseIdentifier);
    cell->ensureSubviews();
    return cell;
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    if (!cell) {
        return;
    }
    // The cell is taken out of the table and its selection and highlight are cleared before
    // prepareForReuse runs.
    cell->removeFromSuperview();
    cell->setSelected(false);
    cell->setHighlighted(false);
    cell->prepareForReuse();
    // Cells without an identifier are not pooled and are released.
    if (!cell->reuseIdentifier().empty()) {
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
}

// Data ----------------------------------------------------------------------------------

void TableView::ensureData() {
    // Counts load once and are loaded again only after reloadData sets needsReload_.
    if (dataLoaded_ && !needsReload_) {
        return;
    }
    needsReload_ = false;
    dataLoaded_ = true;
    rowCounts_.clear();  // a data source that asks the table while it answers sees no rows yet
    rowCounts_ = countsFromDataSource();
    // A selection outside the new counts is dropped.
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
        // E.g. 2 sections answering 3 and -1 rows give {3, 0}.
        const int sections = std::max(0, ds->numberOfSectionsInTableView(*this));
        for (int s = 0; s < sections; ++s) {
            counts.push_back(std::max(0, ds->tableViewNumberOfRowsInSection(*this, s)));
        }
    }
    return counts;
}

bool TableView::isValid(const IndexPath& ip) {
    // Counts are loaded first, so the check uses the current data.
    ensureData();
    return ip.section >= 0 && ip.section < static_cast<int>(rowCounts_.size()) && ip.row >= 0 &&
           ip.row < rowCounts_[static_cast<std::size_t>(ip.section)];
}

void TableView::reloadData() {
    // Every visible cell goes back to its pool, section views come out and any pending batch is
    // dropped.
    for (auto& [ip, cell] : visible_) {
        enqueue(cell);
    }
    visible_.clear();
    removeSectionViews();
    // Counts are read again only when next needed, through ensureData.
    needsReload_ = true;
    pending_ = {};
    // The update log records a reload; changes still queued are discarded.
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
    // Counts are loaded before the batch starts, so the old counts are the ones the announced
    // changes refer to.
    ensureData();
    ++updateDepth_;
}

void TableView::endUpdates() {
    // An extra endUpdates does nothing.
    if (updateDepth_ == 0) {
        return;
    }
    // Nested batches apply once, when the outermost one ends.
    if (--updateDepth_ == 0) {
        applyUpdates();
    }
}

// Notes an announced change in `into` and in the update log; outside
// beginUpdates/endUpdates it is applied at once.
template <typename Item>
void TableView::queueUpdate(std::set<Item>& into, const std::vector<Item>& items, Update update) {
    // The old counts must be loaded before a change is recorded against them.
    ensureData();
    // These are sets, so a change listed twice counts once.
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
    // pending_ is taken and cleared first, so reloadData or a call back from the data source
    // starts with an empty batch.
    Pending p = std::move(pending_);
    pending_ = {};
    if (!p.any) {
        return;
    }
    const std::vector<int> oldCounts = rowCounts_;
    const int oldSections = static_cast<int>(oldCounts.size());
    // The new counts come from the data source after it has changed; nothing is stored until the
    // check passes.
    const std::vector<int> newCounts = countsFromDataSource();
    // Sections: old indexes minus deleted, then inserted at new indexes.
    std::vector<int> sectionMap;  // new section -> old section or -1
    // E.g. 4 old sections, delete {1}, insert {0}: after deleting, {0,2,3}; after inserting,
    // {-1,0,2,3}, so the data source must now report 4 sections.
    for (int s = 0; s < oldSections; ++s) {
        if (p.deletedSections.count(s) == 0) {
            sectionMap.push_back(s);
        }
    }
    bool consistent = true;
    for (int s : p.deletedSections) {
        consistent = consistent && s >= 0 && s < oldSections;
    }
    // The set yields inserts in ascending order; each index is relative to the list with the
    // earlier inserts already in place.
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
        // Every row of an inserted section is new, so its count is taken straight from the data
        // source.
        if (os < 0) {
            map.assign(static_cast<std::size_t>(newCounts[ns]), -1);
            continue;
        }
        // Surviving old rows keep their order; deleted rows are given by old section and old row,
        // inserted rows by new section and new row.
        for (int r = 0; r < oldCounts[static_cast<std::size_t>(os)]; ++r) {
            if (p.deletedRows.count({os, r}) == 0) {
                map.push_back(r);
            }
        }
        for (const IndexPath& ip : p.deletedRows) {
            // A deleted row outside its old section fails the check.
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
        // E.g. 5 old rows, delete {0,2}, insert row 1: {1,3,4} becomes {1,-1,3,4}, so the data
        // source must now report 4 rows.
        if (static_cast<int>(map.size()) != newCounts[ns]) {
            consistent = false;
        }
    }
    // Inserted rows must fall in an existing new section that was not itself inserted.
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
        // Reloaded sections and reloaded rows get no mapping, so their cells go back to the pool
        // and are made again.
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
    // Each visible cell either follows its row to the new index path or returns to its pool.
    for (auto& [ip, cell] : visible_) {
        auto it = moved.find(ip);
        if (it == moved.end()) {
            enqueue(cell);
        } else {
            kept[it->second] = cell;
        }
    }
    visible_ = std::move(kept);
    // The selection moves with its row; a deleted or reloaded selected row clears it.
    if (selected_) {
        auto it = moved.find(*selected_);
        selected_ = it == moved.end() ? std::nullopt : std::optional<IndexPath>(it->second);
    }
    // Sections may have moved, so their views are dropped and the next geometry pass asks for them
    // again.
    removeSectionViews();
    rowCounts_ = newCounts;
    // The counts are set here rather than reloaded, so ensureData does not ask the data source
    // again.
    dataLoaded_ = true;
    needsReload_ = false;
    invalidateGeometry();
    setNeedsLayout();
}

// Geometry -------------------------------------------------------------------------------

void TableView::ensureGeometry() {
    ensureData();
    // Geometry is rebuilt only after invalidateGeometry.
    if (geometryValid_) {
        return;
    }
    geometryValid_ = true;
    geometry_.clear();
    auto d = delegate_.lock();
    auto ds = dataSource_.lock();
    // The content starts below the table header view's height.
    double y = headerView_ ? headerView_->frame().height() : 0;
    for (int s = 0; s < static_cast<int>(rowCounts_.size()); ++s) {
        SectionGeometry g;
        g.headerY = y;
        g.headerHeight = sectionEdgeHeight(s, true, d.get(), ds.get());
        y += g.headerHeight;
        for (int r = 0; r < rowCounts_[static_cast<std::size_t>(s)]; ++r) {
            // The delegate's height for each row, else rowHeight_, with negatives counted as 0.
            // E.g. a table header of 44, a section header of 10 and three rows of 44: rows at 54,
            // 98 and 142, and the footer at 186.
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
        // The footer view goes after the last section, stretched to the table width.
        footerView_->setFrame({0, y, bounds().width(), f.height()});
        y += f.height();
    }
    if (headerView_) {
        Rect f = headerView_->frame();
        headerView_->setFrame({0, 0, bounds().width(), f.height()});
    }
    // The content size follows the total height, and the scroll limits follow from it.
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
    std::shared_ptr<View> view;
    // Whenever there is a delegate its view is asked for, even when it gave a height, so the view
    // is kept for layout.
    if (d) {
        view = header ? d->tableViewViewForHeaderInSection(*this, section)
                      : d->tableViewViewForFooterInSection(*this, section);
    }
    std::optional<std::string> title;
    // Titles are asked for only when the delegate gives no view.
    if (!view && ds) {
        title = header ? ds->tableViewTitleForHeaderInSection(*this, section)
                       : ds->tableViewTitleForFooterInSection(*this, section);
    }
    auto& views = header ? sectionHeaders_ : sectionFooters_;
    auto slot = views.find(section);
    // The view of this section's edge: the delegate's, else one showing the
    // title (kept while the title stays), else none.
    if (!view && title && !title->empty()) {
        // A title view already showing the same text is reused, so no new view is made on every
        // pass.
        const auto* shown = slot == views.end() ? nullptr : dynamic_cast<const SectionTitleView*>(slot->second.get());
        view = shown != nullptr && shown->title() == *title ? slot->second : makeSectionTitleView(*title, header);
    }
    // A different view for this slot replaces the old one, which leaves the table.
    if (slot != views.end() && slot->second != view) {
        slot->second->removeFromSuperview();
        views.erase(slot);
    }
    if (view) {
        views[section] = view;
    }
    if (!height) {
        const double standard = header ? sectionHeaderHeight_ : sectionFooterHeight_;
        // Title is only set when no delegate view came, so this case is a delegate view, sized by
        // its own frame.
        if (view && !title) {
            height = view->frame().height();
        } else if (title) {
            height = standard;
            // E.g. width 320: the text wraps at 290; a header whose text is 16 high gets max(10,
            // 16 + 28) = 44.
            if (style_ == TableViewStyle::Grouped && !title->empty()) {
                // A grouped table's title needs room above (or below) its rows.
                const double width = bounds().width() - 2 * SectionTitleView::kMargin;
                const double text =
                    TextMeasurer::current().heightOf(*title, SectionTitleView::style(true).font, width, 0);
                height = std::max(standard, std::ceil(text) + (header ? 4 : 2) * SectionTitleView::kGap);
            }
        } else {
            // With neither view nor title, grouped tables keep the standard gap and plain ones
            // have none.
            height = style_ == TableViewStyle::Grouped ? standard : 0;
        }
    }
    return std::max(0.0, *height);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
    ensureGeometry();
    // An invalid index path gives an empty rect.
    if (!isValid(ip)) {
        return {};
    }
    const SectionGeometry& g = geometry_[static_cast<std::size_t>(ip.section)];
    const auto r = static_cast<std::size_t>(ip.row);
    // Rows span the table's width; y is in content coordinates.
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
    // Checks every row in turn; a point outside the width, or in a header, footer or gap, gives
    // none.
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
    // Layout runs first so the answer matches the current offset; only visible cells can be found.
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
    // Only width changes affect geometry: titles wrap differently and the content width follows.
    if (oldSize.width != bounds().width()) {
        invalidateGeometry();
    }
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& ip) {
    auto ds = dataSource_.lock();
    // A data source that gives no cell gets an empty default cell, logged, so the row still shows.
    std::shared_ptr<TableViewCell> cell = ds ? ds->tableViewCellForRowAtIndexPath(*this, ip) : nullptr;
    if (!cell) {
        base::logf("ui: the table's data source gave no cell for row {}; showing an empty one", toString(ip));
        cell = std::make_shared<TableViewCell>();
    }
    cell->ensureSubviews();
    return cell;
}

void TableView::layoutSubviews() {
    layoutCells();
    if (backgroundView_) {
        backgroundView_->setFrame({{0, 0}, bounds().size});
    }
}

void TableView::layoutCells() {
    // Each pass keeps the cells of rows still in sight, pools the rest and makes cells for rows
    // that came into sight.
    ensureGeometry();
    const Rect visible = bounds();
    std::map<IndexPath, std::shared_ptr<TableViewCell>> next;
    std::vector<IndexPath> appearing;
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        const SectionGeometry& g = geometry_[s];
        for (std::size_t r = 0; r < g.rowY.size(); ++r) {
            const Rect rect{0, g.rowY[r], visible.width(), g.rowHeight[r]};
            // A row is in sight when any part of it overlaps the bounds; a row that only touches
            // an edge is not.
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
    // What remains in visible_ has gone out of sight and returns to its pool.
    for (auto& [ip, cell] : visible_) {
        enqueue(cell);
    }
    visible_ = std::move(next);
    // Cells are made after the pooling above, so a cell that just left can be reused at once.
    for (const IndexPath& ip : appearing) {
        visible_[ip] = makeCell(ip);
        // Its content is new: its image view and labels are placed again.
        visible_[ip]->setNeedsLayout();
    }
    auto d = delegate_.lock();
    // Every visible cell gets its frame, placement and selection again on each pass, since data or
    // offset may have changed.
    for (auto& [ip, cell] : visible_) {
        const SectionGeometry& g = geometry_[static_cast<std::size_t>(ip.section)];
        const auto r = static_cast<std::size_t>(ip.row);
        cell->setFrame({0, g.rowY[r], visible.width(), g.rowHeight[r]});
        cell->setPlacement(placementFor(ip));
        cell->setSelected(selected_ == ip);
        if (cell->superview().get() != this) {
            addSubview(cell);
        }
    }
    // willDisplay runs only after every cell has its frame and is in the table.
    for (const IndexPath& ip : appearing) {
        auto it = visible_.find(ip);
        if (d && it != visible_.end()) {
            d->tableViewWillDisplayCell(*this, *it->second, ip);
        }
    }
    // ensureGeometry filled these maps; section views out of sight are placed as well.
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
    putInReadingOrder();
}

// Section headers, rows and footers follow each other among the subviews
// as they do down the table, so that they are read in that order.
void TableView::putInReadingOrder() {
    std::vector<std::shared_ptr<View>> order;
    // visible_ is ordered by index path, so one iterator walks the cells section by section.
    auto cell = visible_.begin();
    for (int s = 0; s < static_cast<int>(rowCounts_.size()); ++s) {
        if (auto h = sectionHeaders_.find(s); h != sectionHeaders_.end()) {
            order.push_back(h->second);
        }
        for (; cell != visible_.end() && cell->first.section == s; ++cell) {
            order.push_back(cell->second);
        }
        if (auto f = sectionFooters_.find(s); f != sectionFooters_.end()) {
            order.push_back(f->second);
        }
    }
    const auto& subs = subviews();
    std::size_t base = subs.size();
    for (const auto& v : order) {
        if (v->superview().get() != this) {
            // If any of them is not yet a subview, the order is left as it is.
            return;
        }
        // The ordered block starts at the lowest index any of its views holds.
        base = std::min(base, static_cast<std::size_t>(std::find(subs.begin(), subs.end(), v) - subs.begin()));
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        // Only views out of place are inserted again. E.g. header at 2 and cells at 3 and 5: the
        // second cell goes to 4.
        if (base + k >= subs.size() || subs[base + k] != order[k]) {
            insertSubviewAtIndex(order[k], base + k);
        }
    }
}

// Brings the cells up to date before they are looked at, also when the
// data or geometry changed since the last layout pass.
void TableView::layoutCellsNow() {
    layoutIfNeeded();
    // layoutIfNeeded runs only when layout is due; changes to data or geometry with no layout
    // pending are caught by these flags.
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
    // Called for its layout side effect, which brings visible_ up to date.
    visibleCells();
    std::vector<IndexPath> rows;
    for (const auto& [ip, cell] : visible_) {
        rows.push_back(ip);
    }
    return rows;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) {
    // ensureGeometry fills sectionHeaders_, so a header is found even before the next layout pass.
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
    // The x offset is kept; only y changes.
    double y = visible.y();
    switch (position) {
        case TableViewScrollPosition::Top:
            // E.g. a row at 400..444 in a view 300 high: Middle gives 422 - 150 = 272 and Bottom
            // 144, both then clamped to the scroll limits.
            y = rect.minY();
            break;
        case TableViewScrollPosition::Middle:
            y = rect.midY() - visible.height() / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = rect.maxY() - visible.height();
            break;
        case TableViewScrollPosition::None:
            // None scrolls as little as needed, and scrollRectToVisible does its own clamping.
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
    // The old cell is deselected first; a missing or invalid index path leaves nothing selected.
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
    // A row out of sight has no cell; the selection stays in selected_ and is applied when the row
    // appears.
    if (auto cell = cellForRowAtIndexPath(*ip)) {
        cell->setSelected(true, animated);
    }
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    // Only the selected row can be deselected.
    if (selected_ != ip) {
        return;
    }
    selected_.reset();
    if (auto cell = cellForRowAtIndexPath(ip)) {
        cell->setSelected(false, animated);
    }
}

bool TableView::selectRowByUser(const IndexPath& ip) {
    // Refused when selection is off, the row is invalid, or the table is hidden or ignores
    // touches.
    if (!allowsSelection_ || !isValid(ip) || isEffectivelyHidden() || !isUserInteractionEnabled()) {
        return false;
    }
    auto keep = sharedAs<TableView>();
    // The row is brought into view before the delegate is asked, so its cell exists.
    scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    auto d = delegate_.lock();
    // The delegate can refuse the highlight, which ends the tap, and through willSelect it can
    // redirect or cancel the selection.
    if (d && !d->tableViewShouldHighlightRowAtIndexPath(*this, ip)) {
        return false;
    }
    std::optional<IndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : std::optional(ip);
    if (!target || !isValid(*target)) {
        return false;
    }
    // The previous row gets didDeselect only when a different row is chosen.
    if (selected_ && *selected_ != *target) {
        const IndexPath old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (d) {
            d->tableViewDidDeselectRowAtIndexPath(*this, old);
        }
    }
    selectRowAtIndexPath(*target, false, TableViewScrollPosition::None);
    if (auto cell = cellForRowAtIndexPath(*target); cell && cell->selectionTrigger()) {
        // The trigger is copied first, so the call stays valid even if the cell replaces its
        // trigger while it runs; it runs before didSelect.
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
    // Without a delegate the tap goes unhandled and false is returned.
    if (auto d = delegate_.lock()) {
        d->tableViewAccessoryButtonTappedForRowWithIndexPath(*this, ip);
        return true;
    }
    return false;
}

}  // namespace ridenear::ui
