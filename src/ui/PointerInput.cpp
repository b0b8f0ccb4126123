/*
 * Turns pointer presses, moves and releases, wheel scrolls and zooms into actions on a window's
 * views. A press goes first to an open alert or action sheet; otherwise it hit-tests the window
 * and keeps a Press with the responder chain and the control, table cell or navigation bar item it
 * landed on, highlighting buttons and cells. Once the pointer moves beyond kTapSlop, beginDrag
 * hands the drag to the innermost pan recogniser, swipeable cell, scroll view or map and drops the
 * tap target, and dragTo feeds each move to that one. A release ends the drag or turns the press
 * into a tap, and cancel drops the press with no tap. Only one press exists at a time, and a new
 * press cancels the old one.
 */
#include "ui/PointerInput.h"

#include <algorithm>
#include <cmath>

#include "ui/Alerts.h"
#include "ui/BarItemAreas.h"
#include "ui/Bars.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/GestureRecognizer.h"
#include "ui/MapView.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/TextInput.h"
#include "ui/Window.h"

namespace ridenear::ui {

namespace {

// How far outside its bounds a pressed button still counts as pressed.
constexpr double kControlTrackingMargin = 20;
// Content dragged past its end follows the pointer at this rate.
constexpr double kRubberBandRate = 0.5;

std::shared_ptr<View> hitTestIn(const std::shared_ptr<View>& view, Point pointInView) {
    // Hidden views, nearly transparent views (alpha 0.01 or less) and views that take no
    // interaction return null, and so do all their subviews.
    if (view->isHidden() || view->alpha() <= 0.01 || !view->isUserInteractionEnabled()) {
        return nullptr;
    }
    // A progress overlay that does not block input lets the point through to the views beneath it.
    if (auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(view); overlay && !overlay->blocksInput()) {
        return nullptr;
    }
    const bool inside = view->bounds().contains(pointInView);
    // A view that does not clip can still return a subview lying outside its own bounds.
    if (view->clipsToBounds() && !inside) {
        return nullptr;
    }
    const auto subviews = view->subviews();
    // Later subviews are tried first, and the first one that hits wins; each gets the point in its
    // own coordinates.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        const Point inSub = (*it)->convertPointFromView(pointInView, view.get());
        if (auto hit = hitTestIn(*it, inSub)) {
            return hit;
        }
    }
    // A point inside the view that no subview took hits the view itself.
    return inside ? view : nullptr;
}

template <typename T>
std::shared_ptr<T> recognizerOf(const View& view) {
    for (const auto& g : view.gestureRecognizers()) {
        // Disabled recognisers are passed over; the first enabled one of type T is returned.
        if (auto r = std::dynamic_pointer_cast<T>(g); r && r->isEnabled()) {
            return r;
        }
    }
    return nullptr;
}

bool isOperableControl(const View& view) {
    const auto* control = dynamic_cast<const Control*>(&view);
    return control != nullptr && control->isEnabled();
}

bool isEditableTextView(const View& view) {
    const auto* text = dynamic_cast<const TextView*>(&view);
    return text != nullptr && text->isEditable();
}

// The index of the overlay button under `point`, or -1.
int buttonAt(const OverlayLayout& layout, Point point) {
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        // The first button rect that contains the point wins.
        if (layout.buttons[i].contains(point)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The container whose bar this is, among the screens of the window.
std::shared_ptr<NavigationController> controllerOfBar(const std::shared_ptr<ViewController>& controller,
                                                      const NavigationBar& bar, int depth = 0) {
    // The depth limit of 64 stops the search in a hierarchy that is very deep or loops.
    if (!controller || depth > 64) {
        return nullptr;
    }
    // Only a loaded navigation controller whose bar is this very object matches. Children are
    // searched depth-first, and the presented controller after them.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(controller);
        nav && nav->isViewLoaded() && nav->navigationBarPointer().get() == &bar) {
        return nav;
    }
    for (const auto& child : controller->childViewControllers()) {
        if (auto found = controllerOfBar(child, bar, depth + 1)) {
            return found;
        }
    }
    // A controller that presents itself is not followed, since that would recurse on the same
    // controller.
    if (auto presented = controller->presentedViewController(); presented && presented != controller) {
        return controllerOfBar(presented, bar, depth + 1);
    }
    return nullptr;
}

// The buttons an opened swipeable cell shows at its right end, in its bounds.
std::vector<Rect> utilityButtonRects(const SwipeableTableViewCell& cell) {
    std::vector<Rect> rects;
    const auto& buttons = cell.rightUtilityButtons();
    // Rects exist only for a cell in the Right state that has buttons; otherwise the list is
    // empty.
    if (buttons.empty() || cell.cellState() != SwipeableTableViewCell::CellState::Right) {
        return rects;
    }
    const Rect b = cell.bounds();
    // The buttons share the total width equally, ending at the right edge: 150 points for 3
    // buttons gives 50 each, starting at maxX - 150, maxX - 100 and maxX - 50.
    const double width = cell.rightUtilityButtonsWidth() / static_cast<double>(buttons.size());
    double x = b.maxX() - cell.rightUtilityButtonsWidth();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        rects.push_back({x, b.minY(), width, b.height()});
        x += width;
    }
    return rects;
}

// Where the text of a field lies: its bounds less the room of the border
// and of the views at its ends.
Rect fieldTextRect(const TextField& field) {
    Rect r = field.bounds();
    // A bordered field keeps 7 points clear at each side, a borderless one none.
    const double inset = field.borderStyle() == TextBorderStyle::None ? 0 : 7;
    double left = inset;
    double right = inset;
    // An end view counts only while it is still a subview of the field. The text then starts past
    // its right edge, or ends before the right view's left edge, whichever leaves more room than
    // the inset.
    if (const auto& v = field.leftView(); v && v->superview().get() == &field) {
        left = std::max(left, v->frame().maxX());
    }
    if (const auto& v = field.rightView(); v && v->superview().get() == &field) {
        right = std::max(right, r.maxX() - v->frame().minX());
    }
    // The width never goes below zero when the end views fill the field.
    return {r.minX() + left, r.minY(), std::max(0.0, r.width() - left - right), r.height()};
}

// The caret offset (UTF-16 units) nearest to `x` in a field's text.
std::size_t caretOffsetAt(const TextField& field, double x) {
    const std::string& text = field.text();
    // An empty text always puts the caret at 0.
    if (text.empty()) {
        return 0;
    }
    const TextMeasurer& measure = TextMeasurer::current();
    const Rect box = fieldTextRect(field);
    const std::size_t count = characterCount(text);
    // What the field shows: bullets stand for every character of a secret text.
    std::string shown;
    if (field.isSecureTextEntry()) {
        for (std::size_t i = 0; i < count; ++i) {
            shown += "\u2022";
        }
    } else {
        shown = text;
    }
    const double width = measure.widthOf(shown, field.font());
    double origin = box.minX();
    // The text's left edge depends on alignment: centred text is offset by half its width and
    // right-aligned text by all of it. Any other alignment starts at the box's left.
    switch (field.textAlignment()) {
        case TextAlignment::Center:
            origin = box.midX() - width / 2;
            break;
        case TextAlignment::Right:
            origin = box.maxX() - width;
            break;
        default:
            break;
    }
    // Walk the character boundaries; keep the one nearest to x.
    std::size_t best = 0;
    // Offset 0, at the text's left edge, is the first candidate.
    double bestDistance = std::abs(x - origin);
    std::size_t byte = 0;
    std::size_t units = 0;
    std::size_t shownByte = 0;
    while (byte < text.size()) {
        const auto c = static_cast<unsigned char>(text[byte]);
        // The sequence length is read from the UTF-8 lead byte; a continuation or invalid byte
        // counts as one.
        std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        // A sequence cut off by the end of the text stops at the last byte.
        len = std::min(len, text.size() - byte);
        // Four-byte sequences take two UTF-16 units and the rest one: "aé😀" has boundaries at
        // units 1, 2 and 4.
        units += len == 4 ? 2 : 1;
        byte += len;
        shownByte = field.isSecureTextEntry() ? shownByte + 3 : byte;
        // Each edge is the measured width of the whole prefix shown so far, so spacing between
        // characters is counted.
        const double edge = origin + measure.widthOf(std::string_view(shown).substr(0, shownByte), field.font());
        const double distance = std::abs(x - edge);
        // A strict comparison keeps the earlier boundary when two are equally near.
        if (distance < bestDistance) {
            best = units;
            bestDistance = distance;
        }
    }
    return best;
}

// Maps move and zoom themselves; a drag finds a map's own pan recogniser
// first, so these serve the wheel, the pinch and a map whose recogniser
// would not begin.
bool panMap(MapView& map, Point delta) {
    return map.scrollBy(delta);
}

// Zooms a map about `around` (its coordinates): the place under it stays.
bool zoomMap(MapView& map, double factor, Point around) {
    return map.zoomBy(factor, around);
}

bool canScrollVertically(const ScrollView& scroll) {
    if (!scroll.isScrollEnabled()) {
        return false;
    }
    // A table view counts as vertically scrollable whenever scrolling is on, even if its rows fit,
    // so a drag on it still goes to it and endDrag can see a pull past its top.
    return dynamic_cast<const TableView*>(&scroll) != nullptr ||
           scroll.maximumContentOffset().y > scroll.minimumContentOffset().y;
}

bool canScrollHorizontally(const ScrollView& scroll) {
    return scroll.isScrollEnabled() && scroll.maximumContentOffset().x > scroll.minimumContentOffset().x;
}

Point clampedOffset(const ScrollView& scroll, Point offset) {
    const Point min = scroll.minimumContentOffset();
    const Point max = scroll.maximumContentOffset();
    // Each axis is clamped separately to the range between the minimum and maximum offsets.
    return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

// A window delta in the coordinates of `view`'s superview (where drags are measured).
Point deltaIn(const View& view, Point from, Point to) {
    auto parent = view.superview();
    if (!parent) {
        // A view with no superview gets the raw window delta.
        return {to.x - from.x, to.y - from.y};
    }
    // Both ends are converted from window coordinates (null), so the delta comes out in the
    // superview's own units.
    const Point a = parent->convertPointFromView(from, nullptr);
    const Point b = parent->convertPointFromView(to, nullptr);
    return {b.x - a.x, b.y - a.y};
}

}  // namespace

std::shared_ptr<View> hitTest(Window& window, Point point) {
    auto self = window.sharedAs<View>();
    if (!self) {
        return nullptr;
    }
    auto hit = hitTestIn(self, point);
    // The window itself never counts as a hit: a point over only its background, or a window not
    // held by a shared pointer, gives null.
    return hit == self ? nullptr : hit;
}

std::vector<std::shared_ptr<View>> responderChain(const std::shared_ptr<View>& view) {
    std::vector<std::shared_ptr<View>> chain;
    // The chain runs from the hit view out to the root; a null view gives an empty chain.
    for (auto v = view; v; v = v->superview()) {
        chain.push_back(v);
    }
    return chain;
}

// ---------------------------------------------------------------------------

struct PointerInput::Press {
    // Where the press began; `last` is the latest pointer point, and `moved` becomes true once,
    // after the pointer first passes the tap slop.
    Point origin;
    Point last;
    bool moved = false;

    // An open alert or action sheet takes the press.
    std::shared_ptr<AlertView> alert;
    std::shared_ptr<ActionSheet> sheet;
    // The index of the overlay button under the press, or -1; on release it must match the button
    // under the pointer.
    int overlayButton = -1;

    // The hit view first, then each superview out to the root.
    std::vector<std::shared_ptr<View>> chain;
    std::shared_ptr<Control> control;  // an enabled control, highlighted while inside
    std::shared_ptr<TableViewCell> cell;
    std::shared_ptr<NavigationBar> bar;
    // The bar item area that was pressed; it is set only together with `bar`.
    std::optional<BarItemArea> barItem;

    // The drag, once the pointer moved far enough.
    std::shared_ptr<PanGestureRecognizer> pan;
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<SwipeableTableViewCell> swipe;
    std::shared_ptr<MapView> map;
    // Horizontal travel of a swipe summed over moves, negative to the left; `swiped` keeps a drag
    // to one open or close.
    double swipeDistance = 0;
    bool swiped = false;
};

// The window is held weakly; every entry point locks it and does nothing once it is gone.
PointerInput::PointerInput(std::shared_ptr<Window> window) : window_(window) {}

PointerInput::~PointerInput() = default;

void PointerInput::press(Point point) {
    auto window = window_.lock();
    if (!window) {
        return;
    }
    // An unfinished press is cancelled first, so its highlights and drag are undone before this
    // one starts.
    cancel();
    press_ = std::make_unique<Press>();
    Press& p = *press_;
    p.origin = point;
    p.last = point;
    // The last open alert, and failing that the last open action sheet, takes the press ahead of
    // every view; only the button under the point is recorded.
    if (auto alerts = openAlerts(); !alerts.empty()) {
        p.alert = alerts.back();
        p.overlayButton = buttonAt(layoutAlert(*p.alert, window->bounds()), point);
        return;
    }
    if (auto sheets = openActionSheets(); !sheets.empty()) {
        p.sheet = sheets.back();
        p.overlayButton = buttonAt(layoutActionSheet(*p.sheet, window->bounds()), point);
        return;
    }
    p.chain = responderChain(hitTest(*window, point));
    // The first view up the chain that is an enabled control or editable text view, a navigation
    // bar or a table cell decides the press. An editable text view is not a control, so the cast
    // leaves `control` empty and tap finds the view again through the chain.
    for (const auto& v : p.chain) {
        if (isOperableControl(*v) || isEditableTextView(*v)) {
            p.control = std::dynamic_pointer_cast<Control>(v);
            break;
        }
        if (auto bar = std::dynamic_pointer_cast<NavigationBar>(v)) {
            const Point inBar = bar->convertPointFromView(point, nullptr);
            // A bar ends the search whether or not the point is on an item, so a cell under the
            // bar is never taken.
            for (const auto& area : navigationBarItemAreas(*bar)) {
                if (area.frame.contains(inBar)) {
                    p.bar = bar;
                    p.barItem = area;
                    break;
                }
            }
            break;
        }
        if (auto cell = std::dynamic_pointer_cast<TableViewCell>(v)) {
            p.cell = cell;
            break;
        }
    }
    if (p.control) {
        // Only buttons show a highlight on press; every control found gets TouchDown.
        if (dynamic_cast<Button*>(p.control.get()) != nullptr) {
            p.control->setHighlighted(true);
            p.control->setNeedsDisplay();
        }
        p.control->sendActionsForControlEvent(ControlEvent::TouchDown);
    } else if (p.cell) {
        auto swipeable = std::dynamic_pointer_cast<SwipeableTableViewCell>(p.cell);
        // A cell whose utility buttons are showing is not highlighted, nor is one outside a table,
        // one without an index path, one in a table that disallows selection, one with selection
        // style None, or one the delegate refuses.
        const bool open = swipeable && !swipeable->isUtilityButtonsHidden();
        TableView* table = p.cell->tableView();
        auto path = table ? table->indexPathForCell(*p.cell) : std::nullopt;
        auto delegate = table ? table->delegate() : nullptr;
        const bool highlight = !open && table && path && table->allowsSelection() &&
                               p.cell->selectionStyle() != TableViewCellSelectionStyle::None &&
                               (!delegate || delegate->tableViewShouldHighlightRowAtIndexPath(*table, *path));
        if (highlight) {
            p.cell->setHighlighted(true);
            p.cell->setNeedsDisplay();
        }
    }
}

void PointerInput::move(Point point) {
    if (!press_) {
        return;
    }
    Press& p = *press_;
    // While an overlay has the press, moves only update the last point and never start a drag.
    if (p.alert || p.sheet) {
        p.last = point;
        return;
    }
    const Point from = p.last;
    p.last = point;
    // On first passing the slop a drag target is chosen, and the whole distance from the origin is
    // applied so the slop's travel is not lost. Later moves apply only the step from the last
    // point.
    if (!p.moved && std::hypot(point.x - p.origin.x, point.y - p.origin.y) > kTapSlop) {
        p.moved = true;
        beginDrag(p, point);
        dragTo(p, p.origin, point);
        return;
    }
    if (p.moved) {
        dragTo(p, from, point);
    }
}

void PointerInput::beginDrag(Press& p, Point point) {
    const double dx = point.x - p.origin.x;
    const double dy = point.y - p.origin.y;
    // The direction is judged from the origin to this point; equal travel counts as vertical.
    const bool sideways = std::abs(dx) > std::abs(dy);
    for (const auto& v : p.chain) {
        if (auto pan = recognizerOf<PanGestureRecognizer>(*v)) {
            // A pan recogniser that will not begin does not end the search: the same view is still
            // checked as a swipeable cell, scroll view or map.
            if (pan->begin(v->convertPointFromView(p.origin, nullptr))) {
                p.pan = pan;
                break;
            }
        }
        // A swipeable cell takes only sideways drags, and only when it has right buttons.
        if (auto swipe = std::dynamic_pointer_cast<SwipeableTableViewCell>(v);
            swipe && sideways && !swipe->rightUtilityButtons().empty()) {
            p.swipe = swipe;
            break;
        }
        if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v)) {
            // A scroll view takes the drag only along an axis it can scroll, so a sideways drag in
            // a vertical list passes to an outer view.
            if ((sideways && canScrollHorizontally(*scroll)) || (!sideways && canScrollVertically(*scroll))) {
                p.scroll = scroll;
                break;
            }
        }
        if (auto map = std::dynamic_pointer_cast<MapView>(v)) {
            p.map = map;
            break;
        }
    }
    // When something takes the drag, the tap targets are dropped. When nothing does, they stay,
    // and dragTo tracks the button or unhighlights the cell.
    if (p.pan || p.swipe || p.scroll || p.map) {
        // The drag takes the touch: what would have been tapped is not.
        unhighlight(p);
        p.control.reset();
        p.cell.reset();
        p.bar.reset();
        p.barItem.reset();
    }
}

void PointerInput::dragTo(Press& p, Point from, Point to) {
    if (p.pan) {
        p.pan->moveBy(deltaIn(*p.pan->view(), from, to));
    } else if (p.scroll) {
        Point delta = deltaIn(*p.scroll, from, to);
        const Point offset = p.scroll->contentOffset();
        // The content offset moves against the pointer: dragging down by 10 lowers the wanted
        // offset by 10.
        const Point wanted{offset.x - delta.x, offset.y - delta.y};
        const Point inside = clampedOffset(*p.scroll, wanted);
        // Example: a bouncing list already at its top, dragged 10 points down, moves only 5.
        if (p.scroll->bounces()) {
            // Past the end the content follows the pointer at half the rate.
            if (wanted.x != inside.x) {
                delta.x *= kRubberBandRate;
            }
            if (wanted.y != inside.y) {
                delta.y *= kRubberBandRate;
            }
        }
        // An axis the view cannot scroll gets no movement at all.
        if (!canScrollHorizontally(*p.scroll)) {
            delta.x = 0;
        }
        if (!canScrollVertically(*p.scroll)) {
            delta.y = 0;
        }
        p.scroll->dragByUser(delta);
    } else if (p.swipe) {
        p.swipeDistance += deltaIn(*p.swipe, from, to).x;
        // Travel past kSwipeDistance to the left opens a closed cell, and travel past it to the
        // right closes an open one. `swiped` takes the open's result, so a refused open may be
        // tried again later in the same drag.
        if (!p.swiped && p.swipeDistance <= -kSwipeDistance && p.swipe->isUtilityButtonsHidden()) {
            p.swiped = p.swipe->swipeLeftByUser();
            p.swipe->setNeedsDisplay();
        } else if (!p.swiped && p.swipeDistance >= kSwipeDistance && !p.swipe->isUtilityButtonsHidden()) {
            p.swipe->hideUtilityButtonsAnimated(true);
            p.swipe->setNeedsDisplay();
            p.swiped = true;
        }
    } else if (p.map) {
        panMap(*p.map, deltaIn(*p.map, from, to));
    } else if (p.control) {
        // A pressed button shows whether letting go here would press it.
        if (auto* button = dynamic_cast<Button*>(p.control.get())) {
            // The button stays highlighted within 20 points of its bounds: a 44 by 30 button
            // tracks over an 84 by 70 area.
            const Rect area = button->bounds().insetBy(-kControlTrackingMargin, -kControlTrackingMargin);
            const bool inside = area.contains(button->convertPointFromView(to, nullptr));
            if (button->isHighlighted() != inside) {
                button->setHighlighted(inside);
                button->setNeedsDisplay();
            }
        }
    } else if (p.cell && p.cell->isHighlighted()) {
        // A cell under a drag that nothing took loses its highlight, and release then gives it no
        // tap.
        p.cell->setHighlighted(false);
        p.cell->setNeedsDisplay();
    }
}

void PointerInput::endDrag(Press& p) {
    if (p.pan) {
        p.pan->end();
    } else if (p.scroll) {
        const Point offset = p.scroll->contentOffset();
        if (auto table = std::dynamic_pointer_cast<TableView>(p.scroll)) {
            auto refresh = table->refreshControl();
            // Letting go more than kPullToRefreshDistance above a table's top offset starts its
            // refresh control.
            if (refresh && offset.y < table->minimumContentOffset().y - kPullToRefreshDistance) {
                refresh->pullByUser();
            }
        }
        const Point inside = clampedOffset(*p.scroll, offset);
        // An offset left out of range by rubber-banding is animated back into range.
        if (inside != offset) {
            p.scroll->setContentOffset(inside, true);
        }
    }
}

void PointerInput::release(Point point) {
    if (!press_) {
        return;
    }
    auto window = window_.lock();
    // The press is taken out first, so calls made from here see no current press; it lives in
    // `ending` until this method returns.
    std::unique_ptr<Press> ending = std::move(press_);
    Press& p = *ending;
    if (!window) {
        return;
    }
    if (p.alert) {
        // An overlay button is pressed only when release falls on the same button the press began
        // on and the overlay is still visible.
        if (p.overlayButton >= 0 && p.alert->isVisible() &&
            buttonAt(layoutAlert(*p.alert, window->bounds()), point) == p.overlayButton) {
            p.alert->pressButtonByUser(p.overlayButton);
        }
        return;
    }
    if (p.sheet) {
        if (p.overlayButton >= 0 && p.sheet->isVisible() &&
            buttonAt(layoutActionSheet(*p.sheet, window->bounds()), point) == p.overlayButton) {
            p.sheet->pressButtonByUser(p.overlayButton);
        }
        return;
    }
    if (p.moved) {
        // The final point is applied as a move before the drag ends.
        move(point);
        endDrag(p);
        // A button let go of inside (with a margin) is pressed even after moving.
        if (auto* button = dynamic_cast<Button*>(p.control.get()); button && button->isHighlighted()) {
            unhighlight(p);
            if (button->canBeOperated()) {
                button->sendActionsForControlEvent(ControlEvent::TouchUpInside);
            }
            return;
        }
        unhighlight(p);
        return;
    }
    // A press that never passed the slop becomes a tap.
    unhighlight(p);
    tap(p, point);
}

void PointerInput::tap(Press& p, Point point) {
    auto window = window_.lock();
    if (!window) {
        return;
    }
    // The buttons of an opened swipeable cell (they may be subviews the hit
    // test found first); a tap elsewhere on it closes it.
    for (const auto& v : p.chain) {
        auto swipe = std::dynamic_pointer_cast<SwipeableTableViewCell>(v);
        if (!swipe || swipe->isUtilityButtonsHidden()) {
            continue;
        }
        const Point local = swipe->convertPointFromView(point, nullptr);
        const auto rects = utilityButtonRects(*swipe);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (rects[i].contains(local)) {
                swipe->pressRightUtilityButtonByUser(i);
                swipe->setNeedsDisplay();
                return;
            }
        }
        swipe->hideUtilityButtonsAnimated(true);
        swipe->setNeedsDisplay();
        return;
    }
    if (p.control) {
        auto control = p.control;
        if (!control->canBeOperated() || isInputBlocked(*control)) {
            return;
        }
        if (auto* field = dynamic_cast<TextField*>(control.get())) {
            // A field is focused if it is not already; only once focused does the tap set an empty
            // selection, the caret, at the nearest character boundary.
            if (field->isFirstResponder() || field->becomeFirstResponder()) {
                const Point local = field->convertPointFromView(point, nullptr);
                field->setSelectedRange({caretOffsetAt(*field, local.x), 0});
                field->setNeedsDisplay();
            }
        } else if (auto* flip = dynamic_cast<Switch*>(control.get())) {
            flip->toggleByUser();
            flip->setNeedsDisplay();
        } else if (auto* stepper = dynamic_cast<Stepper*>(control.get())) {
            const Point local = stepper->convertPointFromView(point, nullptr);
            // The right half, its midline included, increments and the left half decrements.
            if (local.x >= stepper->bounds().midX()) {
                stepper->incrementByUser();
            } else {
                stepper->decrementByUser();
            }
            stepper->setNeedsDisplay();
        } else {
            // Any other control gets TouchUpInside on a tap.
            control->sendActionsForControlEvent(ControlEvent::TouchUpInside);
        }
        return;
    }
    // An editable text view (a scroll view, not a control).
    for (const auto& v : p.chain) {
        if (auto text = std::dynamic_pointer_cast<TextView>(v); text && text->isEditable()) {
            if (!text->isFirstResponder()) {
                text->becomeFirstResponder();
            }
            return;
        }
        // An enabled control further out stops the search, so a text view beyond it is not
        // focused.
        if (isOperableControl(*v)) {
            break;
        }
    }
    if (p.bar && p.barItem) {
        if (p.barItem->isBackButton()) {
            // A back button pops the navigation controller, found from the root, that owns this
            // very bar.
            if (auto nav = controllerOfBar(window->rootViewController(), *p.bar)) {
                nav->pressBackButton();
            }
            return;
        }
        const auto& item = p.barItem->item;
        // An item whose custom view is an operable button fires that button; any other item is
        // pressed itself.
        if (auto* button = dynamic_cast<Button*>(item->customView().get()); button && button->canBeOperated()) {
            button->sendActionsForControlEvent(ControlEvent::TouchUpInside);
        } else {
            item->press();
        }
        return;
    }
    // The innermost tap recogniser; one that cancels touches keeps the row.
    for (const auto& v : p.chain) {
        // Only the innermost enabled tap recogniser is asked. A blocked view ends the tap, and a
        // recogniser that cancels touches in its view ends it after firing; otherwise the cell
        // below it is still selected.
        if (auto recognizer = recognizerOf<TapGestureRecognizer>(*v)) {
            if (isInputBlocked(*v)) {
                return;
            }
            recognizer->tap(v->convertPointFromView(point, nullptr));
            if (recognizer->cancelsTouchesInView()) {
                return;
            }
            break;
        }
    }
    if (p.cell) {
        TableView* table = p.cell->tableView();
        if (!table || isInputBlocked(*table)) {
            return;
        }
        // A cell the table no longer has an index path for is not selected.
        if (auto path = table->indexPathForCell(*p.cell)) {
            table->selectRowByUser(*path);
        }
    }
}

void PointerInput::unhighlight(Press& p) {
    if (p.control && p.control->isHighlighted()) {
        p.control->setHighlighted(false);
        p.control->setNeedsDisplay();
    }
    if (p.cell && p.cell->isHighlighted()) {
        p.cell->setHighlighted(false);
        p.cell->setNeedsDisplay();
    }
}

void PointerInput::cancel() {
    if (!press_) {
        return;
    }
    // The press is taken out before undoing it, so a re-entrant call sees no press.
    std::unique_ptr<Press> ending = std::move(press_);
    unhighlight(*ending);
    if (ending->pan) {
        // A pan is cancelled, not ended. A scroll view is settled back into range by endDrag,
        // which also runs its pull-to-refresh check; swipes and map pans need no undoing.
        ending->pan->cancel();
    } else if (ending->scroll) {
        endDrag(*ending);
    }
}

bool PointerInput::scroll(Point point, double dx, double dy) {
    auto window = window_.lock();
    // The wheel does nothing while an alert or action sheet is open.
    if (!window || !openAlerts().empty() || !openActionSheets().empty()) {
        return false;
    }
    // The innermost map, or the innermost scroll view able to move along an axis the wheel turned,
    // takes the wheel.
    for (const auto& v : responderChain(hitTest(*window, point))) {
        if (auto map = std::dynamic_pointer_cast<MapView>(v)) {
            if (isInputBlocked(*map)) {
                return false;
            }
            // The map pans against the wheel delta, while a scroll view's offset moves with it.
            return panMap(*map, {-dx, -dy});
        }
        auto scrollView = std::dynamic_pointer_cast<ScrollView>(v);
        if (!scrollView) {
            continue;
        }
        // Unlike a drag, the wheel passes over a table whose rows fit, since it needs a real
        // vertical range.
        const bool vertical = dy != 0 && scrollView->isScrollEnabled() &&
                              scrollView->maximumContentOffset().y > scrollView->minimumContentOffset().y;
        const bool horizontal = dx != 0 && canScrollHorizontally(*scrollView);
        if (!vertical && !horizontal) {
            continue;
        }
        if (isInputBlocked(*scrollView)) {
            return false;
        }
        const Point offset = scrollView->contentOffset();
        const Point next = clampedOffset(
            *scrollView, {offset.x + (horizontal ? dx : 0), offset.y + (vertical ? dy : 0)});
        // A view already at its end returns false without offering the wheel to an outer view.
        if (next == offset) {
            return false;
        }
        // The wheel moves the offset at once, with no animation and no rubber-banding.
        scrollView->setContentOffset(next, false);
        return true;
    }
    return false;
}

bool PointerInput::zoom(Point point, double factor) {
    auto window = window_.lock();
    // The factor must be positive, which also rejects NaN.
    if (!window || !(factor > 0) || !openAlerts().empty() || !openActionSheets().empty()) {
        return false;
    }
    for (const auto& v : responderChain(hitTest(*window, point))) {
        if (auto map = std::dynamic_pointer_cast<MapView>(v)) {
            if (isInputBlocked(*map)) {
                return false;
            }
            // The map zooms about the pointer, converted from window coordinates into the map's
            // own.
            return zoomMap(*map, factor, map->convertPointFromView(point, nullptr));
        }
    }
    return false;
}

}  // namespace ridenear::ui
