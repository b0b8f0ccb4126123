#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/ManualRunLoop.h"
#include "ui/Alerts.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/GestureRecognizer.h"
#include "ui/MapView.h"
#include "ui/TableView.h"
#include "ui/TextInput.h"
#include "ui/Window.h"

namespace ridenear::ui {

// Drives the kit as a user and the phone would, on a manual run loop, and
// reads what is on screen. Used by tests (and the front end's scripted
// runs). Making a driver starts the kit afresh.
//
// Every input first checks that a finger could reach the thing: shown,
// enabled, taking touches, not under a blocking progress overlay and not
// behind an open alert or action sheet. Inputs answer whether they
// happened. Inputs do not run the loop; call runUntilIdle or settle.
class TestDriver {
  public:
    explicit TestDriver(base::ManualRunLoop& loop);
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    base::ManualRunLoop& loop() { return loop_; }

    // The window (made, keyed and made visible on first use).
    std::shared_ptr<Window> window();
    // Makes `root` the window's root screen and lets it appear.
    void showRoot(const std::shared_ptr<ViewController>& root);
    // Launches the application with `delegate` (which may set a window).
    bool launch(const std::shared_ptr<ApplicationDelegate>& delegate, const LaunchOptions& options = {});

    // Time.
    void runUntilIdle() { loop_.runUntilIdle(); }
    void advance(double seconds) { loop_.advance(seconds); }
    // Lets running transitions, keyboard and view animations end (one second).
    void settle() { loop_.advance(1.0); }

    // Input.
    bool canTouch(const View& view) const;
    bool tap(Button& button);
    bool tap(BarButtonItem& item);
    // The back button of the navigation bar of the screen in front.
    bool tapBack();
    // A tap gesture on the view (its first enabled tap recogniser).
    bool tapView(View& view, Point location = {});
    bool typeText(TextField& field, const std::string& text);
    bool typeText(TextView& view, const std::string& text);
    bool pasteText(TextField& field, const std::string& text);
    bool pasteText(TextView& view, const std::string& text);
    bool deleteBackward(TextField& field);
    bool deleteBackward(TextView& view);
    // Deletes the whole text in one edit (select all, delete).
    bool clearText(TextField& field);
    bool clearText(TextView& view);
    bool pressReturn(TextField& field);
    // Ends editing wherever it is (taps outside).
    void dismissKeyboard();
    bool toggle(Switch& control);
    bool increment(Stepper& stepper);
    bool decrement(Stepper& stepper);
    bool choose(DatePicker& picker, base::WallTime date);
    bool choose(PickerView& picker, int row, int component = 0);
    bool selectRow(TableView& table, const IndexPath& indexPath);
    bool pullToRefresh(TableView& table);
    bool swipeCell(SwipeableTableViewCell& cell);
    bool pressCellButton(SwipeableTableViewCell& cell, std::size_t index);
    bool tapLink(TextView& view, const std::string& url);
    // Drags: began, one change per step, ended.
    bool drag(PanGestureRecognizer& pan, const std::vector<Point>& steps);
    // Drags a map with one finger from `from` to `to` (the map's
    // coordinates), in a few moves: the ground follows the finger.
    bool panMap(MapView& map, Point from, Point to);
    // Zooms a map as two fingers spreading (factor above 1) or pinching, or
    // the scroll wheel, do: things grow `factor` times about `around`.
    bool zoomMap(MapView& map, double factor, Point around);
    bool pressAlertButton(int index);
    bool pressAlertButton(AlertView& alert, int index);
    bool pressActionSheetButton(int index);
    bool swipePage(PageViewController& pager, PageDirection direction);

    // The phone.
    void rotate(DeviceOrientation orientation);
    void sendToBackground();
    void bringToForeground();
    void takeScreenshot();

    // Reading.
    std::shared_ptr<ViewController> topViewController() const;
    // The screens presented modally, bottom first.
    std::vector<std::shared_ptr<ViewController>> presentedStack() const;
    std::vector<std::shared_ptr<AlertView>> openAlerts() const { return ui::openAlerts(); }
    std::shared_ptr<AlertView> topAlert() const;
    // The texts of the labels shown inside `view` (or the window), in tree order.
    std::vector<std::string> labelTexts(const View* view = nullptr) const;
    // Whether the view is in the window and nothing hides it.
    bool isShown(const View& view) const;

  private:
    bool modalOverlayOpen() const;
    bool reachable(const View& view) const;

    base::ManualRunLoop& loop_;
    std::shared_ptr<Window> window_;
};

}  // namespace ridenear::ui
