/*
 * Simulates user and device input for tests by calling the kit's own byUser entry points after
 * checking that a finger could reach the target. Most inputs are gated on reachable, which needs
 * no open alert or action sheet and no input block; for views, canTouch adds the hidden check and
 * a walk up the superview chain. The driver caches one window, taken from the application delegate
 * when it has one. showRoot and launch drain the manual run loop, while input methods leave that
 * to the caller. Construction and destruction both reset the Runtime.
 */
#include "ui/TestDriver.h"

#include "ui/Runtime.h"

namespace ridenear::ui {

namespace {

// Splits a text into characters (one keystroke each).
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
        }
        // A sequence cut off by the end of the text keeps only the bytes that remain, so the loop
        // always advances and ends.
        len = std::min(len, text.size() - i);
        out.push_back(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

// Resets and then gets the Runtime, so each driver starts from a freshly built one rather than
// from state an earlier test left behind.
TestDriver::TestDriver(base::ManualRunLoop& loop) : loop_(loop) {
    Runtime::reset();
    Runtime::get();
}

// Drops the driver's hold on the window before the Runtime is reset.
TestDriver::~TestDriver() {
    window_.reset();
    Runtime::reset();
}

// The window is chosen once and cached. It is the delegate's window when the application delegate
// has one, otherwise a newly made window. makeKeyAndVisible runs only on that first call.
std::shared_ptr<Window> TestDriver::window() {
    if (!window_) {
        if (auto* d = Application::shared().delegate(); d && d->window()) {
            window_ = d->window();
        } else {
            window_ = Window::make();
        }
        window_->makeKeyAndVisible();
    }
    return window_;
}

void TestDriver::showRoot(const std::shared_ptr<ViewController>& root) {
    auto w = window();
    w->setRootViewController(root);
    // Runs the loop until idle, so whatever setting the root queued has happened before the test
    // inspects the screen.
    loop_.runUntilIdle();
}

// Returns finishLaunching's answer, but only after the loop has gone idle. The delegate's window
// replaces the cached one only when the delegate set one.
bool TestDriver::launch(const std::shared_ptr<ApplicationDelegate>& delegate, const LaunchOptions& options) {
    Application& app = Application::shared();
    app.setDelegate(delegate);
    const bool result = app.finishLaunching(options);
    if (delegate && delegate->window()) {
        window_ = delegate->window();
    }
    loop_.runUntilIdle();
    return result;
}

bool TestDriver::modalOverlayOpen() const {
    return !ui::openAlerts().empty() || !ui::openActionSheets().empty();
}

// Looks only at overlays and input blocking, not at hidden or disabled state.
bool TestDriver::reachable(const View& view) const {
    return !modalOverlayOpen() && !isInputBlocked(view);
}

bool TestDriver::canTouch(const View& view) const {
    if (view.isEffectivelyHidden() || !reachable(view)) {
        return false;
    }
    // Every view from this one up to the top of its tree must take touches, so one disabled
    // ancestor makes the whole subtree untouchable.
    for (const View* v = &view; v != nullptr;) {
        if (!v->isUserInteractionEnabled()) {
            return false;
        }
        auto parent = v->superview();
        v = parent.get();
    }
    return true;
}

bool TestDriver::tap(Button& button) {
    if (!button.canBeOperated() || !reachable(button)) {
        return false;
    }
    // TouchDown goes out before TouchUpInside, as a real press orders them.
    button.sendActionsForControlEvent(ControlEvent::TouchDown);
    button.sendActionsForControlEvent(ControlEvent::TouchUpInside);
    return true;
}

// Bar items are not views, so only the overlay and enabled checks apply. A custom view that is a
// Button is tapped through tap(Button&) with its full checks instead of pressing the item.
bool TestDriver::tap(BarButtonItem& item) {
    if (modalOverlayOpen() || !item.isEnabled()) {
        return false;
    }
    if (auto custom = item.customView()) {
        if (auto* button = dynamic_cast<Button*>(custom.get())) {
            return tap(*button);
        }
    }
    return item.press();
}

bool TestDriver::tapBack() {
    if (modalOverlayOpen()) {
        return false;
    }
    auto top = topViewController();
    if (!top) {
        return false;
    }
    // False when there is no front screen, when it has no navigation controller, or when
    // pressBackButton refuses.
    auto nav = top->navigationController();
    return nav && nav->pressBackButton();
}

bool TestDriver::tapView(View& view, Point location) {
    if (!canTouch(view)) {
        return false;
    }
    // Only the first enabled TapGestureRecognizer is used. Later ones are not tried even when it
    // reports false.
    for (const auto& g : view.gestureRecognizers()) {
        if (auto tapRecognizer = std::dynamic_pointer_cast<TapGestureRecognizer>(g);
            tapRecognizer && tapRecognizer->isEnabled()) {
            return tapRecognizer->tap(location);
        }
    }
    return false;
}

// Each character is a separate insertText, so the delegate is asked once per character and a lone
// "\n" becomes pressReturn. The insertText answers are not checked, so true means only that typing
// could begin.
bool TestDriver::typeText(TextField& field, const std::string& text) {
    if (!field.isFirstResponder()) {
        if (!field.canBeOperated() || !reachable(field) || !field.becomeFirstResponder()) {
            return false;
        }
    }
    for (const auto& c : characters(text)) {
        field.insertText(c);
    }
    return true;
}

// Text views are gated by canTouch rather than canBeOperated. TextView::insertText has no return
// handling, so a newline goes in as text.
bool TestDriver::typeText(TextView& view, const std::string& text) {
    if (!view.isFirstResponder()) {
        if (!canTouch(view) || !view.becomeFirstResponder()) {
            return false;
        }
    }
    for (const auto& c : characters(text)) {
        view.insertText(c);
    }
    return true;
}

// Unlike typeText, the whole text is one insertText: one delegate question and one change notice,
// whose answer is returned.
bool TestDriver::pasteText(TextField& field, const std::string& text) {
    if (!field.isFirstResponder() &&
        (!field.canBeOperated() || !reachable(field) || !field.becomeFirstResponder())) {
        return false;
    }
    return field.insertText(text);
}

bool TestDriver::pasteText(TextView& view, const std::string& text) {
    if (!view.isFirstResponder() && (!canTouch(view) || !view.becomeFirstResponder())) {
        return false;
    }
    return view.insertText(text);
}

// Never starts editing; this only acts on the current first responder, and backwardRange decides
// what is deleted.
bool TestDriver::deleteBackward(TextField& field) {
    return field.isFirstResponder() && field.deleteBackward();
}

bool TestDriver::deleteBackward(TextView& view) {
    return view.isFirstResponder() && view.deleteBackward();
}

// Clears with a single edit over the whole text, so the delegate's change question sees the full
// range.
bool TestDriver::clearText(TextField& field) {
    if (!field.isFirstResponder() &&
        (!field.canBeOperated() || !reachable(field) || !field.becomeFirstResponder())) {
        return false;
    }
    return field.replaceAllByUser("");
}

bool TestDriver::clearText(TextView& view) {
    if (!view.isFirstResponder() && (!canTouch(view) || !view.becomeFirstResponder())) {
        return false;
    }
    return view.replaceAllByUser("");
}

bool TestDriver::pressReturn(TextField& field) {
    return field.isFirstResponder() && field.pressReturn();
}

// The responder may refuse to resign; that answer is dropped.
void TestDriver::dismissKeyboard() {
    if (auto responder = Keyboard::shared().firstResponder()) {
        responder->resignFirstResponder();
    }
}

// Switches, steppers and date pickers share one gate: canBeOperated and reachable, then the byUser
// call.
bool TestDriver::toggle(Switch& control) {
    if (!control.canBeOperated() || !reachable(control)) {
        return false;
    }
    control.toggleByUser();
    return true;
}

bool TestDriver::increment(Stepper& stepper) {
    if (!stepper.canBeOperated() || !reachable(stepper)) {
        return false;
    }
    stepper.incrementByUser();
    return true;
}

bool TestDriver::decrement(Stepper& stepper) {
    if (!stepper.canBeOperated() || !reachable(stepper)) {
        return false;
    }
    stepper.decrementByUser();
    return true;
}

bool TestDriver::choose(DatePicker& picker, base::WallTime date) {
    if (!picker.canBeOperated() || !reachable(picker)) {
        return false;
    }
    picker.chooseByUser(date);
    return true;
}

bool TestDriver::choose(PickerView& picker, int row, int component) {
    // The row must lie in [0, rows). With 3 rows, a row of 3 or -1 returns false without touching
    // the picker.
    if (!canTouch(picker) || row < 0 || row >= picker.numberOfRowsInComponent(component)) {
        return false;
    }
    picker.chooseByUser(row, component);
    return true;
}

bool TestDriver::selectRow(TableView& table, const IndexPath& indexPath) {
    if (!canTouch(table)) {
        return false;
    }
    return table.selectRowByUser(indexPath);
}

bool TestDriver::pullToRefresh(TableView& table) {
    auto control = table.refreshControl();
    if (!control || !canTouch(table)) {
        return false;
    }
    return control->pullByUser();
}

bool TestDriver::swipeCell(SwipeableTableViewCell& cell) {
    if (!canTouch(cell)) {
        return false;
    }
    return cell.swipeLeftByUser();
}

// Checks only overlays and input blocking, not hidden or touch state;
// pressRightUtilityButtonByUser judges the index.
bool TestDriver::pressCellButton(SwipeableTableViewCell& cell, std::size_t index) {
    if (!reachable(cell)) {
        return false;
    }
    return cell.pressRightUtilityButtonByUser(index);
}

bool TestDriver::tapLink(TextView& view, const std::string& url) {
    if (!reachable(view) || view.isEffectivelyHidden()) {
        return false;
    }
    for (const auto& link : view.links()) {
        if (link.url == url) {
            view.tapLinkByUser(link);
            return true;
        }
    }
    return false;
}

bool TestDriver::drag(PanGestureRecognizer& pan, const std::vector<Point>& steps) {
    auto view = pan.view();
    if (!view || !reachable(*view) || !pan.begin()) {
        return false;
    }
    // Each step is a relative move, not an absolute position.
    for (const Point& step : steps) {
        pan.moveBy(step);
    }
    pan.end();
    return true;
}

bool TestDriver::panMap(MapView& map, Point from, Point to) {
    auto pan = map.panGestureRecognizer();
    if (!pan || !canTouch(map) || !pan->begin(from)) {
        return false;
    }
    constexpr int kMoves = 4;
    // From (0,0) to (100,40) this gives four moves of (25,10).
    const Point delta{(to.x - from.x) / kMoves, (to.y - from.y) / kMoves};
    for (int i = 0; i < kMoves; ++i) {
        pan->moveBy(delta);
    }
    pan->end();
    return true;
}

bool TestDriver::zoomMap(MapView& map, double factor, Point around) {
    return canTouch(map) && map.zoomBy(factor, around);
}

std::shared_ptr<AlertView> TestDriver::topAlert() const {
    auto alerts = ui::openAlerts();
    // The last listed alert is taken as the one in front.
    return alerts.empty() ? nullptr : alerts.back();
}

bool TestDriver::pressAlertButton(int index) {
    auto alert = topAlert();
    return alert && alert->pressButtonByUser(index);
}

bool TestDriver::pressAlertButton(AlertView& alert, int index) {
    // No overlay check here, because the alert pressed is itself the overlay.
    return alert.pressButtonByUser(index);
}

bool TestDriver::pressActionSheetButton(int index) {
    auto sheets = ui::openActionSheets();
    return !sheets.empty() && sheets.back()->pressButtonByUser(index);
}

bool TestDriver::swipePage(PageViewController& pager, PageDirection direction) {
    if (modalOverlayOpen()) {
        return false;
    }
    return pager.swipeByUser(direction);
}

void TestDriver::rotate(DeviceOrientation orientation) {
    Device::currentDevice().setOrientation(orientation);
}

void TestDriver::sendToBackground() {
    Application::shared().enterBackground();
}

void TestDriver::bringToForeground() {
    Application::shared().becomeActive();
}

void TestDriver::takeScreenshot() {
    Application::shared().takeScreenshot();
}

std::shared_ptr<ViewController> TestDriver::topViewController() const {
    std::shared_ptr<Window> w = window_;
    if (!w) {
        // Falls back to the delegate's window without caching it.
        if (auto* d = Application::shared().delegate()) {
            w = d->window();
        }
    }
    return w ? w->topViewController() : nullptr;
}

std::vector<std::shared_ptr<ViewController>> TestDriver::presentedStack() const {
    std::vector<std::shared_ptr<ViewController>> stack;
    std::shared_ptr<Window> w = window_;
    if (!w) {
        if (auto* d = Application::shared().delegate()) {
            w = d->window();
        }
    }
    if (!w || !w->rootViewController()) {
        return stack;
    }
    // Follows presentedViewController links starting above the root, so the root is not listed.
    // The walk stops if a controller reports itself as what it presented, which would otherwise
    // loop forever.
    for (auto c = w->rootViewController()->presentedViewController(); c; c = c->presentedViewController()) {
        if (!stack.empty() && stack.back() == c) {
            break;
        }
        stack.push_back(c);
    }
    return stack;
}

namespace {
void collectLabels(const View& view, std::vector<std::string>& out) {
    // Hidden views and views with alpha at or below 0.01 are skipped with their whole subtree.
    // This tests the view's own isHidden, not the effective state.
    if (view.isHidden() || view.alpha() <= 0.01) {
        return;
    }
    if (const auto* label = dynamic_cast<const Label*>(&view)) {
        out.push_back(label->text());
    }
    for (const auto& sub : view.subviews()) {
        collectLabels(*sub, out);
    }
}
}  // namespace

std::vector<std::string> TestDriver::labelTexts(const View* view) const {
    std::vector<std::string> out;
    if (view) {
        collectLabels(*view, out);
    } else if (window_) {
        collectLabels(*window_, out);
    }
    return out;
}

bool TestDriver::isShown(const View& view) const {
    // Ignores alerts and input blocking; only window attachment and hiding count.
    return view.window() != nullptr && !view.isEffectivelyHidden();
}

}  // namespace ridenear::ui
