/*
 * Runs the app without a window, on a manual run loop, either to capture one screen after a wait
 * ("shot") or to play a parsed script of user steps ("script"). HeadlessApp owns the loop, the
 * test driver, the renderer and the running app, and keeps the loop's virtual clock in step with
 * real time so that network exchanges finish. Each step finds its target by walking the window's
 * view tree, using onScreen and showsText to match what a user would see. It then acts through the
 * TestDriver and calls settle so that transitions end before the next step. runScript stops at the
 * first step that returns a message, printing its line and the current screen text.
 */
#include "frontend/Headless.h"

#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "app/api/v1/ApiService.h"
#include "app/helpers/ImagePickerHelper.h"
#include "app/screens/nearby/LinkedScreens.h"
#include "app/shell/AppDelegate.h"
#include "base/ManualRunLoop.h"
#include "frontend/AppRun.h"
#include "frontend/HostServices.h"
#include "frontend/Script.h"
#include "render/ScreenRenderer.h"
#include "ui/Alerts.h"
#include "ui/Application.h"
#include "ui/Bars.h"
#include "ui/Containers.h"
#include "ui/Drawing.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/TextInput.h"
#include "ui/Window.h"

namespace ridenear::frontend {

namespace {

using Clock = std::chrono::steady_clock;

// The app on a manual loop whose virtual time keeps up with real time, so
// that real exchanges with the service complete while scripted input and
// settling can still jump ahead.
class HeadlessApp {
  public:
    // The loop's virtual clock starts at the wall-clock time; catchUp then moves it forward by the
    // real time that passes.
    HeadlessApp() : loop_(std::make_shared<base::ManualRunLoop>(std::chrono::system_clock::now())) {}
    // The app run is released before the driver it was created alongside, and host services are
    // uninstalled last because both may still use them.
    ~HeadlessApp() {
        run_.reset();
        driver_.reset();
        uninstallHostServices();
    }

    // Must succeed before any other member is used: driver(), window() and the steps all
    // dereference the objects made here.
    bool start(std::ostream& err) {
        std::string error;
        // Nothing shows the social sign-in prompt without a window, so the prompt callback does
        // nothing.
        auto prompt = [](const std::optional<platform::native::DeviceLoginPrompt>&) {};
        if (!installHostServices(loop_, prompt, error)) {
            err << "ridenear: " << error << '\n';
            return false;
        }
        driver_ = std::make_unique<ui::TestDriver>(*loop_);
        renderer_.install();
        run_ = std::make_unique<AppRun>();
        run_->launch();
        driver_->window();
        // The clock reference is taken just before the first settle, so the first catchUp counts
        // only the time since launch.
        lastCatchUp_ = Clock::now();
        settle();
        return true;
    }

    // Runs the app for `seconds` of real time, or until `done` holds.
    bool pump(double seconds, const std::function<bool()>& done = nullptr) {
        // The deadline is in real time; for example pump(0.15) ends once 150 ms of wall time have
        // passed, however far the virtual clock jumped.
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(seconds));
        while (true) {
            // Each slice runs the loop for at most 25 ms, or less once `done` holds, so `done` is
            // rechecked often. Even `seconds` of 0 runs one slice.
            loop_->runUntil([&] { return done && done(); }, std::chrono::milliseconds(25));
            // Advancing virtual time by the real time that passed lets timers that real exchanges
            // depend on, such as timeouts and retries, fire on time.
            catchUp();
            // Layout is brought up to date before `done` is checked, because predicates read the
            // screen text tree.
            window().layoutIfNeeded();
            if (done && done()) {
                return true;
            }
            if (Clock::now() >= deadline) {
                // Without a predicate, running until the deadline counts as success; with one, it
                // gives the predicate's last answer.
                return done ? done() : true;
            }
        }
    }

    // Lets transitions and animations end after an input.
    void settle() {
        // Due work runs first, then virtual time jumps one second so animations finish, then 150
        // ms of real time let any exchanges those started get under way.
        loop_->runUntilIdle();
        loop_->advance(1.0);
        pump(0.15);
    }

    ui::TestDriver& driver() { return *driver_; }

    // Signs in with an account over the service, then hands the session to
    // the app and tells the screen on top, as the sign-in screen does when
    // it succeeds. Returns why it failed, if it did.
    std::optional<std::string> signIn(const std::string& username, const std::string& password) {
        // Two exchanges run one after the other: the login gives an auth key, and that key then
        // reads the person. The callbacks write into these locals, so each pump waits up to 20 s
        // for an answer.
        auto api = run_->delegate()->api();
        bool answered = false;
        std::optional<std::string> failure;
        std::optional<std::string> authKey;
        auto login = api->loginWithUsername(
            username, password, [&](const app::ApiRequestStatus& status, std::optional<std::string> key) {
                answered = true;
                if (status.isOK() && key) {
                    authKey = std::move(key);
                } else {
                    // The service's own message is preferred; otherwise the text depends on
                    // whether the network failed or the service answered with a refusal. An OK
                    // status without a key also counts as a refusal.
                    failure = status.errorMessage().value_or(status.isNetworkError()
                                                                 ? "the service cannot be reached"
                                                                 : "the service refused the sign-in");
                }
                return true;
            });
        if (!pump(20, [&] { return answered; })) {
            return std::string("no answer to the sign-in");
        }
        if (failure) {
            return failure;
        }
        // The flag is reused for the second exchange, so it must be cleared or the next pump would
        // return at once.
        answered = false;
        std::optional<app::Person> person;
        auto self = api->getUserSelf(
            *authKey, [&](const app::ApiRequestStatus& status, std::optional<app::Person> p) {
                answered = true;
                if (status.isOK() && p) {
                    person = std::move(p);
                } else {
                    failure = status.errorMessage().value_or("the signed-in person could not be read");
                }
                return true;
            });
        if (!pump(20, [&] { return answered; })) {
            return std::string("no answer when reading the signed-in person");
        }
        if (failure) {
            return failure;
        }
        // Only reached with both a key and a person, because each failure path above has already
        // returned.
        run_->delegate()->handleLogin(*person, *authKey, false);
        // The screen that opened the sign-in (the root) hears of it.
        std::shared_ptr<ui::ViewController> top = window().rootViewController();
        // When the root is a navigation stack, the screen on top of it is the one told of the
        // sign-in.
        if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(top)) {
            top = navigation->topViewController();
        }
        // Screens that don't take login callbacks are skipped silently; the session is handed over
        // either way.
        if (auto receiver = std::dynamic_pointer_cast<app::LoginViewControllerDelegate>(top)) {
            receiver->didLogin();
        }
        settle();
        return std::nullopt;
    }
    // Valid only after start() has launched the app.
    ui::Window& window() { return *run_->window(); }
    std::string screenText() { return ui::screenTextTree(window()); }
    // Layout runs first so the picture matches the current state, drawn at the main screen's
    // scale.
    bool writePng(const std::string& file, std::string& error) {
        window().layoutIfNeeded();
        return renderer_.writePng(window(), ui::Screen::mainScreen().scale(), file, error);
    }

  private:
    // Each call advances the loop by exactly the wall time since the previous call. For example,
    // calls 40 ms apart advance it by 0.04 s.
    void catchUp() {
        const auto now = Clock::now();
        const std::chrono::duration<double> elapsed = now - lastCatchUp_;
        lastCatchUp_ = now;
        loop_->advance(elapsed.count());
    }

    // Shared with the host services and the driver, which post their work onto this same loop.
    std::shared_ptr<base::ManualRunLoop> loop_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::unique_ptr<AppRun> run_;
    render::ScreenRenderer renderer_;
    // Wall time of the last catchUp (or of start), the point from which the next advance is
    // measured.
    Clock::time_point lastCatchUp_;
};

// ---------------------------------------------------------------------------
// Finding what a step names on the screen

bool onScreen(const ui::View& view, const ui::Window& window) {
    // A view counts as visible only if nothing hides it, it belongs to this window, its frame
    // overlaps the window, and it overlaps every clipping ancestor. Overlap by sibling views is
    // not considered.
    if (view.isEffectivelyHidden() || view.window() != &window) {
        return false;
    }
    // Frames are compared in window coordinates, so nested views compare on one scale.
    const ui::Rect area = view.convertRectToView(view.bounds(), &window);
    if (!area.intersects(window.bounds())) {
        return false;
    }
    // Only ancestors that clip matter: a view outside an unclipped parent still draws.
    for (auto parent = view.superview(); parent; parent = parent->superview()) {
        if (parent->clipsToBounds() &&
            !area.intersects(parent->convertRectToView(parent->bounds(), &window))) {
            return false;
        }
    }
    return true;
}

// Visits views depth-first, each parent before its children.
template <typename Fn>
void walk(ui::View& view, const Fn& fn) {
    fn(view);
    // Iterates over a copy of the subview list, so a callback may add or remove views without
    // breaking the loop.
    for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(view.subviews())) {
        walk(*sub, fn);
    }
}

// Matching is exact and whole-text: "Save" does not match "Save draft". Accessibility texts are
// checked first, then a label's text.
bool showsText(ui::View& view, const std::string& text) {
    for (const auto& t : view.accessibleTexts()) {
        if (t.text == text) {
            return true;
        }
    }
    if (auto* label = dynamic_cast<ui::Label*>(&view)) {
        return label->text() == text;
    }
    return false;
}

// Checks the view itself and every descendant, and counts only views that are on screen.
bool containsText(ui::View& view, const ui::Window& window, const std::string& text) {
    bool found = false;
    walk(view, [&](ui::View& v) {
        if (!found && onScreen(v, window) && showsText(v, text)) {
            found = true;
        }
    });
    return found;
}

// Returns the nearest enclosing view of type T; the view itself is never returned.
template <typename T>
std::shared_ptr<T> ancestorOf(ui::View& view) {
    for (auto v = view.superview(); v; v = v->superview()) {
        if (auto t = std::dynamic_pointer_cast<T>(v)) {
            return t;
        }
    }
    return nullptr;
}

// Returns every on-screen navigation bar in walk order, including nested stacks.
std::vector<ui::NavigationBar*> navigationBars(ui::Window& window) {
    std::vector<ui::NavigationBar*> bars;
    walk(window, [&](ui::View& v) {
        if (auto* bar = dynamic_cast<ui::NavigationBar*>(&v); bar && onScreen(*bar, window)) {
            bars.push_back(bar);
        }
    });
    return bars;
}

// Taps what shows `text`; an empty answer when it happened, else why not.
std::optional<std::string> tapText(HeadlessApp& app, const std::string& text) {
    // Targets are tried in a fixed order: alert, action sheet, bar buttons, back buttons, buttons,
    // rows or fields, then any view with a gesture recognizer. The first kind that has a match
    // wins.
    auto& driver = app.driver();
    auto& window = app.window();
    // What is shown above the screens takes the touch first.
    if (auto alerts = ui::openAlerts(); !alerts.empty()) {
        // Only the newest alert is considered. While any alert is open, a text not among its
        // buttons fails at once instead of reaching the screens below.
        const auto& titles = alerts.back()->buttonTitles();
        for (std::size_t i = 0; i < titles.size(); ++i) {
            if (titles[i] == text) {
                return driver.pressAlertButton(static_cast<int>(i))
                           ? std::nullopt
                           : std::optional<std::string>("the alert refused");
            }
        }
        return std::string("an alert is open");
    }
    if (auto sheets = ui::openActionSheets(); !sheets.empty()) {
        const auto& titles = sheets.back()->buttonTitles();
        for (std::size_t i = 0; i < titles.size(); ++i) {
            if (titles[i] == text) {
                return driver.pressActionSheetButton(static_cast<int>(i))
                           ? std::nullopt
                           : std::optional<std::string>("the sheet refused");
            }
        }
        return std::string("an action sheet is open");
    }
    // Bar buttons of the bars on screen.
    for (auto* bar : navigationBars(window)) {
        auto* item = bar->topItem();
        if (item == nullptr) {
            continue;
        }
        // Left items are tried before right items. A bar button matches by its title or, failing
        // that, by its image's name.
        std::vector<std::shared_ptr<ui::BarButtonItem>> items = item->leftBarButtonItems();
        items.insert(items.end(), item->rightBarButtonItems().begin(), item->rightBarButtonItems().end());
        for (const auto& barItem : items) {
            // A button with no title matches only if it has an image whose name equals the text.
            const bool matches = barItem->title().value_or("") == text ||
                                 (!barItem->image().isNull() && barItem->image().name() == text);
            if (matches) {
                return driver.tap(*barItem) ? std::nullopt
                                            : std::optional<std::string>("the bar button is disabled");
            }
        }
        if (auto* back = bar->backItem(); back != nullptr) {
            const auto& backButton = back->backBarButtonItem();
            // The back button shows the previous item's own back button title when it has one,
            // otherwise the previous item's title.
            const std::string backTitle =
                backButton && backButton->title() ? *backButton->title() : back->title();
            if (backTitle == text) {
                return driver.tapBack() ? std::nullopt : std::optional<std::string>("back refused");
            }
        }
    }
    // Buttons, then rows and tappable views showing the text.
    std::shared_ptr<ui::View> target;
    // Buttons are searched across the whole window before rows, so a matching button wins over a
    // row that also contains the text.
    walk(window, [&](ui::View& v) {
        if (target || !onScreen(v, window)) {
            return;
        }
        if (auto* button = dynamic_cast<ui::Button*>(&v)) {
            if (button->currentTitle() == text ||
                (!button->currentImage().isNull() && button->currentImage().name() == text)) {
                target = v.sharedAs<ui::View>();
            }
        }
    });
    if (target) {
        auto* button = dynamic_cast<ui::Button*>(target.get());
        return driver.tap(*button) ? std::nullopt : std::optional<std::string>("the button is disabled");
    }
    // One walk finds whichever comes first: a row containing the text anywhere inside it, or a
    // field whose text or placeholder equals it.
    walk(window, [&](ui::View& v) {
        if (target || !onScreen(v, window)) {
            return;
        }
        if (dynamic_cast<ui::TableViewCell*>(&v) != nullptr && containsText(v, window, text)) {
            target = v.sharedAs<ui::View>();
        } else if (auto* field = dynamic_cast<ui::TextField*>(&v);
                   field && (field->text() == text || field->placeholder() == text)) {
            target = v.sharedAs<ui::View>();
        }
    });
    // A row is tapped by selecting its index path in its table, as a user's touch would.
    if (auto* cell = dynamic_cast<ui::TableViewCell*>(target.get())) {
        auto table = ancestorOf<ui::TableView>(*cell);
        auto path = table ? table->indexPathForCell(*cell) : std::nullopt;
        if (!path) {
            return std::string("the row is not in a table");
        }
        return driver.selectRow(*table, *path) ? std::nullopt : std::optional<std::string>("the row refused");
    }
    if (auto* field = dynamic_cast<ui::TextField*>(target.get())) {
        // A field is only focused; typing into it is a separate "type" step.
        return field->becomeFirstResponder() ? std::nullopt : std::optional<std::string>("the field refused");
    }
    // A view with a tap gesture that shows the text (itself or inside).
    std::shared_ptr<ui::View> tappable;
    // Every matching view overwrites the last. Since walk visits parents first, the deepest
    // matching view in the last matching branch is the one tapped.
    walk(window, [&](ui::View& v) {
        if (!onScreen(v, window) || v.gestureRecognizers().empty()) {
            return;
        }
        if (containsText(v, window, text)) {
            tappable = v.sharedAs<ui::View>();  // the innermost wins: later in the walk
        }
    });
    if (tappable) {
        return driver.tapView(*tappable) ? std::nullopt
                                         : std::optional<std::string>("the view refused the tap");
    }
    // Labels without a gesture end up here: text that is shown but has no tap target.
    return std::string("nothing that can be tapped shows this text");
}

// The view next to what shows `text` that `matches`: the one inside the
// nearest view around the text that holds such a view on screen.
template <typename Match>
ui::View* viewNextTo(ui::Window& window, const std::string& text, const Match& matches) {
    // The outer walk finds the first on-screen view showing the text. The search then widens one
    // ancestor at a time until a matching view is found in that subtree. For example, a label in a
    // row with a switch finds nothing inside itself, so the row's subtree gives the switch.
    ui::View* found = nullptr;
    walk(window, [&](ui::View& v) {
        if (found || !onScreen(v, window) || !showsText(v, text)) {
            return;
        }
        // The loop stops at the first ancestor that yields a match, or at the root.
        for (ui::View* around = &v; around != nullptr && !found; around = around->superview().get()) {
            walk(*around, [&](ui::View& inner) {
                if (!found && onScreen(inner, window) && matches(inner)) {
                    found = &inner;
                }
            });
        }
    });
    return found;
}

// The control of type T next to what shows `text`.
template <typename T>
std::shared_ptr<T> controlNextTo(ui::Window& window, const std::string& text) {
    // Matches are by dynamic type, so subclasses of T qualify too.
    ui::View* found = viewNextTo(window, text, [](ui::View& v) { return dynamic_cast<T*>(&v) != nullptr; });
    return found ? found->sharedAs<T>() : nullptr;
}

// The enabled drag gesture of a view, if it has one.
std::shared_ptr<ui::PanGestureRecognizer> enabledPan(const ui::View& view) {
    // Returns the first enabled pan recognizer in the view's list; disabled ones are passed over.
    for (const auto& g : view.gestureRecognizers()) {
        auto pan = std::dynamic_pointer_cast<ui::PanGestureRecognizer>(g);
        if (pan && pan->isEnabled()) {
            return pan;
        }
    }
    return nullptr;
}

// The first table on screen (with a pull-to-refresh control when asked).
std::shared_ptr<ui::TableView> tableOnScreen(ui::Window& window, bool refreshable = false) {
    // Returns the first table in walk order, normally the outermost one. With `refreshable`,
    // tables without a refresh control are skipped.
    std::shared_ptr<ui::TableView> table;
    walk(window, [&](ui::View& v) {
        if (auto* t = dynamic_cast<ui::TableView*>(&v);
            !table && t && (!refreshable || t->refreshControl()) && onScreen(v, window)) {
            table = v.sharedAs<ui::TableView>();
        }
    });
    return table;
}

// Rows from every table on screen are collected together.
std::vector<std::shared_ptr<ui::TableViewCell>> visibleRows(ui::Window& window) {
    std::vector<std::shared_ptr<ui::TableViewCell>> rows;
    walk(window, [&](ui::View& v) {
        if (dynamic_cast<ui::TableViewCell*>(&v) != nullptr && onScreen(v, window)) {
            rows.push_back(v.sharedAs<ui::TableViewCell>());
        }
    });
    // Reading order: top to bottom.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        // The sort compares top edges in window coordinates. It is stable, so rows with the same
        // top keep their walk order.
        return a->convertRectToView(a->bounds(), &window).minY() <
               b->convertRectToView(b->bounds(), &window).minY();
    });
    return rows;
}

// Returns the focused input when there is one, else the first on-screen field or editable text
// view, else null.
std::shared_ptr<ui::View> editingInput(ui::Window& window) {
    std::shared_ptr<ui::View> focused;
    std::shared_ptr<ui::View> first;
    walk(window, [&](ui::View& v) {
        // Text views that only show a text (the rows of a thread) take no typing.
        const auto* textView = dynamic_cast<ui::TextView*>(&v);
        const bool input =
            dynamic_cast<ui::TextField*>(&v) != nullptr || (textView != nullptr && textView->isEditable());
        if (!input) {
            return;
        }
        // The keyboard types into the input that has it, even one drawn
        // elsewhere (a PIN shown as dots) or not at all.
        const auto parent = v.superview();
        // A focused input still counts when it lies outside the screen, as long as it isn't hidden
        // and its parent is on screen.
        if (!focused && v.isFirstResponder() &&
            (onScreen(v, window) || (!v.isEffectivelyHidden() && parent && onScreen(*parent, window)))) {
            focused = v.sharedAs<ui::View>();
        }
        if (!first && onScreen(v, window)) {
            first = v.sharedAs<ui::View>();
        }
    });
    return focused ? focused : first;
}

// Runs one script step, with `text` as its first argument. It returns nothing on success or a
// message saying why the step failed. Most steps that act end with settle, so the next step sees
// the screen after it changes.
std::optional<std::string> runStep(HeadlessApp& app, const ScriptStep& step, std::ostream& out) {
    auto& driver = app.driver();
    auto& window = app.window();
    const std::string& cmd = step.command;
    // Steps without text use an empty string.
    const std::string text = step.texts.empty() ? std::string() : step.texts.front();
    if (cmd == "tap") {
        auto failure = tapText(app, text);
        app.settle();
        return failure;
    }
    if (cmd == "tap-cell") {
        const auto rows = visibleRows(window);
        // Counting is 1-based in reading order; the parsed step is expected to carry a number.
        const auto n = static_cast<std::size_t>(*step.number);
        // Example: with 3 rows on screen, "tap-cell 4" fails with "there are 3 rows on screen".
        if (n < 1 || n > rows.size()) {
            return fmt::format("there are {} rows on screen", rows.size());
        }
        auto table = ancestorOf<ui::TableView>(*rows[n - 1]);
        auto path = table ? table->indexPathForCell(*rows[n - 1]) : std::nullopt;
        if (!path || !driver.selectRow(*table, *path)) {
            return std::string("the row refused");
        }
        app.settle();
        return std::nullopt;
    }
    if (cmd == "tap-picture") {
        // The picture of the row that shows the text: the first button in
        // it without a title.
        for (const auto& row : visibleRows(window)) {
            // The first row in reading order that contains the text is used, even if it has no
            // picture.
            if (!containsText(*row, window, text)) {
                continue;
            }
            std::shared_ptr<ui::Button> picture;
            walk(*row, [&](ui::View& v) {
                auto* button = dynamic_cast<ui::Button*>(&v);
                // A button with an empty title stands for the picture; the first on-screen one in
                // the row is taken.
                if (!picture && button != nullptr && button->currentTitle().empty() && onScreen(v, window)) {
                    picture = v.sharedAs<ui::Button>();
                }
            });
            if (!picture) {
                return std::string("the row has no picture to tap");
            }
            if (!driver.tap(*picture)) {
                return std::string("the picture cannot be touched");
            }
            app.settle();
            return std::nullopt;
        }
        return std::string("no row shows this text");
    }
    if (cmd == "pick-picture") {
        // The picture picker in front takes the file, as the desktop's file
        // chooser would hand it over.
        std::shared_ptr<ui::ImagePickerController> picker;
        // Presented screens are scanned in stack order and every picker overwrites the last, so
        // the newest picker is used.
        for (const auto& shown : driver.presentedStack()) {
            if (auto p = std::dynamic_pointer_cast<ui::ImagePickerController>(shown)) {
                picker = p;
            }
        }
        if (!picker) {
            return std::string("no picture picker is open");
        }
        std::optional<std::string> failure;
        bool done = false;
        app::ImagePickerHelper::pickFromFile(picker, text, [&](std::optional<platform::ImageError> error) {
            done = true;
            if (error) {
                failure = error->description;
            }
        });
        // Reading the file can take real time, so the loop runs for up to 20 s until the callback
        // reports done.
        app.pump(20, [&] { return done; });
        if (!done) {
            return std::string("the picture was not read in time");
        }
        // On a read error the picker is cancelled as if by the user, so it doesn't stay open over
        // the next steps.
        if (failure) {
            picker->cancelByUser();
        }
        app.settle();
        return failure;
    }
    if (cmd == "type") {
        // The input is chosen by editingInput: the focused one, or else the first one on screen.
        auto input = editingInput(window);
        bool typed = false;
        if (auto* field = dynamic_cast<ui::TextField*>(input.get())) {
            typed = driver.typeText(*field, text);
        } else if (auto* view = dynamic_cast<ui::TextView*>(input.get())) {
            typed = driver.typeText(*view, text);
        } else {
            return std::string("no text input on screen");
        }
        app.settle();
        return typed ? std::nullopt : std::optional<std::string>("the input refused the text");
    }
    if (cmd == "swipe-left") {
        // Rows are tried in reading order; the first swipeable row containing the text is swiped,
        // and any others are not.
        for (const auto& row : visibleRows(window)) {
            if (auto* cell = dynamic_cast<ui::SwipeableTableViewCell*>(row.get());
                cell && containsText(*cell, window, text)) {
                const bool swiped = driver.swipeCell(*cell);
                app.settle();
                return swiped ? std::nullopt : std::optional<std::string>("the row cannot be swiped");
            }
        }
        return std::string("no row that can be swiped shows this text");
    }
    if (cmd == "pull-to-refresh") {
        // Only a table that has a refresh control qualifies.
        std::shared_ptr<ui::TableView> table = tableOnScreen(window, true);
        if (!table || !driver.pullToRefresh(*table)) {
            return std::string("no table on screen can be refreshed");
        }
        app.settle();
        return std::nullopt;
    }
    if (cmd == "scroll-to") {
        // The user pushes the table up most of a screen at a time until the
        // text comes into sight or the table can go no further.
        auto table = tableOnScreen(window);
        if (!table) {
            return std::string("no table on screen");
        }
        for (;;) {
            // The whole screen text is checked before each scroll, so text already on screen
            // succeeds without scrolling, even outside the table.
            if (app.screenText().find(text) != std::string::npos) {
                return std::nullopt;
            }
            const ui::Point offset = table->contentOffset();
            // Each move is 60% of the table's height, capped at the furthest offset. Example:
            // height 500 at offset 0 gives 300, and at offset 900 with a maximum of 1000 it gives
            // 1000.
            const double next =
                std::min(table->maximumContentOffset().y, offset.y + table->bounds().height() * 0.6);
            // Once the offset is at its maximum, the next value is no larger than the current one,
            // so the loop ends instead of spinning.
            if (next <= offset.y) {
                return std::string("not shown down to the end of the table");
            }
            table->setContentOffset({offset.x, next});
            app.settle();
        }
    }
    if (cmd == "back") {
        // Popping a navigation stack is tried first; dismissing a presented screen is the
        // fallback.
        bool done = driver.tapBack();
        if (!done) {
            // A presented screen is dismissed instead.
            if (auto top = driver.topViewController(); top && top->presentingViewController()) {
                top->presentingViewController()->dismissViewControllerAnimated(true, nullptr);
                done = true;
            }
        }
        app.settle();
        return done ? std::nullopt : std::optional<std::string>("there is nothing to go back from");
    }
    if (cmd == "wait-for") {
        // Waits 10 seconds unless the step gives a number. The screen text is rechecked after
        // every 25 ms slice.
        const double seconds = step.number.value_or(10);
        const bool shown =
            app.pump(seconds, [&] { return app.screenText().find(text) != std::string::npos; });
        return shown ? std::nullopt
                     : std::optional<std::string>(fmt::format("not shown after {} s", seconds));
    }
    if (cmd == "wait") {
        // Runs the app for the given real time, which lets exchanges finish; it never fails.
        app.pump(*step.number);
        return std::nullopt;
    }
    if (cmd == "expect") {
        // Checks the screen once, with no waiting; a "wait-for" step is needed before it when
        // something loads.
        return app.screenText().find(text) != std::string::npos ? std::nullopt
                                                                : std::optional<std::string>("not shown");
    }
    if (cmd == "expect-not") {
        return app.screenText().find(text) == std::string::npos ? std::nullopt
                                                                : std::optional<std::string>("shown");
    }
    if (cmd == "shot") {
        std::string error;
        // The step's text is the output path of the PNG.
        if (!app.writePng(text, error)) {
            return fmt::format("cannot write {}: {}", text, error);
        }
        return std::nullopt;
    }
    if (cmd == "turn") {
        // The phone turns on its side ("sideways") or back ("upright").
        if (text != "sideways" && text != "upright") {
            return std::string("turn \"sideways\" or turn \"upright\"");
        }
        // Only these two orientations are offered; the layout then settles in the new shape.
        ui::Device::currentDevice().setOrientation(text == "sideways" ? ui::DeviceOrientation::LandscapeLeft
                                                                      : ui::DeviceOrientation::Portrait);
        app.settle();
        return std::nullopt;
    }
    if (cmd == "choose") {
        // A wheel of choices on screen that offers the text turns to it.
        std::shared_ptr<ui::PickerView> picker;
        int row = -1;
        walk(window, [&](ui::View& v) {
            auto* wheel = dynamic_cast<ui::PickerView*>(&v);
            if (picker || wheel == nullptr || !onScreen(v, window)) {
                return;
            }
            // Only the first component of each wheel is searched, and the first wheel on screen
            // offering the text is used.
            for (int r = 0; r < wheel->numberOfRowsInComponent(0); ++r) {
                if (wheel->titleForRow(r, 0) == text) {
                    picker = v.sharedAs<ui::PickerView>();
                    row = r;
                    return;
                }
            }
        });
        if (!picker) {
            return std::string("no wheel on screen offers this text");
        }
        // Choosing goes through the driver, so the wheel's delegate is told as if the user turned
        // it.
        const bool chosen = driver.choose(*picker, row);
        app.settle();
        return chosen ? std::nullopt : std::optional<std::string>("the wheel refused");
    }
    if (cmd == "toggle") {
        // The switch nearest the text is found as viewNextTo describes.
        auto control = controlNextTo<ui::Switch>(window, text);
        if (!control) {
            return std::string("no switch next to this text");
        }
        const bool toggled = driver.toggle(*control);
        app.settle();
        return toggled ? std::nullopt : std::optional<std::string>("the switch is disabled");
    }
    if (cmd == "slide") {
        // The handle that is dragged (a view with an enabled drag gesture)
        // next to the text goes all the way along its track, as a finger
        // would slide it.
        ui::View* handle = viewNextTo(window, text, [](ui::View& v) { return enabledPan(v) != nullptr; });
        const auto pan = handle ? enabledPan(*handle) : nullptr;
        if (!pan) {
            return std::string("nothing to slide next to this text");
        }
        // The handle's parent is taken as its track. Without a parent, the window's width is the
        // length.
        const auto track = handle->superview();
        const double length = (track ? track->bounds().width() : window.bounds().width());
        constexpr int kMoves = 8;
        // The drag is eight equal horizontal moves adding up to the track's width. Example: a
        // track 240 wide gives eight moves of 30 points to the right.
        const std::vector<ui::Point> moves(kMoves, ui::Point{length / kMoves, 0});
        const bool slid = driver.drag(*pan, moves);
        app.settle();
        return slid ? std::nullopt : std::optional<std::string>("it cannot be slid now");
    }
    if (cmd == "increment" || cmd == "decrement") {
        auto control = controlNextTo<ui::Stepper>(window, text);
        if (!control) {
            return std::string("no stepper next to this text");
        }
        // The step's number is a repeat count and defaults to 1.
        const int times = static_cast<int>(step.number.value_or(1));
        // Stops at the first refused press; earlier presses still count, and the screen settles
        // before the failure is reported.
        for (int i = 0; i < times; ++i) {
            const bool pressed = cmd == "increment" ? driver.increment(*control) : driver.decrement(*control);
            if (!pressed) {
                app.settle();
                return std::string("the stepper is disabled");
            }
        }
        app.settle();
        return std::nullopt;
    }
    if (cmd == "sign-in") {
        // Needs a username and a password; at() throws std::out_of_range if the step has fewer
        // than two texts.
        return app.signIn(step.texts.at(0), step.texts.at(1));
    }
    if (cmd == "print") {
        // Writes the current screen text to the output stream, for example to see what a later
        // step can match.
        out << app.screenText();
        return std::nullopt;
    }
    // Commands not handled above fail the script at this step.
    return std::string("unknown step");
}

// Reads the whole file as raw bytes. It returns false only when the file can't be opened, and
// leaves `text` unchanged then.
bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

}  // namespace

// Exit status: 2 for a usage error, 1 when the app can't start or the PNG can't be written, 0
// otherwise.
int runShot(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string file;
    bool text = false;
    double after = 3;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--text") {
            text = true;
        } else if (args[i] == "--after" && i + 1 < args.size()) {
            try {
                // A value that isn't a number is mapped to -1 so that the check below reports it.
                after = std::stod(args[++i]);
            } catch (const std::exception&) {
                after = -1;
            }
            // This rejects negative values and also NaN, since NaN compares false.
            if (!(after >= 0)) {
                err << "ridenear shot: --after needs a number of seconds\n";
                return 2;
            }
        } else if (file.empty() && !args[i].empty() && args[i][0] != '-') {
            // Only the first bare argument is the file; a second one, or any unknown option, is a
            // usage error.
            file = args[i];
        } else {
            err << "usage: ridenear shot FILE.png|--text [--after SECONDS]\n";
            return 2;
        }
    }
    // Exactly one output is required. With neither a file nor --text, both sides are true; with
    // both, both are false; either way this is a usage error.
    if (file.empty() == !text) {
        err << "usage: ridenear shot FILE.png|--text [--after SECONDS]\n";
        return 2;
    }
    HeadlessApp app;
    if (!app.start(err)) {
        return 1;
    }
    // The app runs for the given real time (3 seconds by default) before the screen is captured.
    app.pump(after);
    if (text) {
        out << app.screenText();
        return 0;
    }
    std::string error;
    if (!app.writePng(file, error)) {
        err << "ridenear shot: cannot write " << file << ": " << error << '\n';
        return 1;
    }
    return 0;
}

// Exit status: 2 when the file can't be read or parsed, 1 when the app can't start or a step
// fails, 0 when every step passes.
int runScript(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "usage: ridenear script FILE\n";
        return 2;
    }
    std::string source;
    if (!readFile(args.front(), source)) {
        err << "ridenear script: cannot read " << args.front() << '\n';
        return 2;
    }
    // Parsing completes before the app starts, so a script with a syntax error never launches it.
    const auto parsed = parseScript(source);
    if (!parsed.error.empty()) {
        err << "ridenear script: " << args.front() << ": " << parsed.error << '\n';
        return 2;
    }
    HeadlessApp app;
    if (!app.start(err)) {
        return 1;
    }
    // Steps run in file order on one app, each starting from the screen the previous step left.
    for (const auto& step : parsed.steps) {
        if (auto failure = runStep(app, step, out)) {
            // The failure names the file, the step's line and its source, then shows the screen
            // text to help explain the failure.
            err << fmt::format("{}:{}: {}: {}\n", args.front(), step.line, step.source, *failure);
            err << "The screen shows:\n" << app.screenText();
            return 1;
        }
    }
    return 0;
}

}  // namespace ridenear::frontend
