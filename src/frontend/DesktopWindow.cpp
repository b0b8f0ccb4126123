/*
 * Shows the app's screen in a GTK window and carries desktop events to and from it. run creates a
 * non-unique GtkApplication whose activation calls the launch callback and builds a drawing area.
 * The area paints the screen from a cached cairo image, scaled to fit and letterboxed, and passes
 * drag, pinch, scroll, key and input-method events to PointerInput and KeyInput in screen points.
 * After each redraw or input, one queued check opens new maps launches, copies share sheets to the
 * clipboard and shows a file chooser for picture pickers. Closing the window, SIGINT and SIGTERM
 * all reach end(), which calls the terminate callback once.
 */
#include "frontend/DesktopWindow.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fmt/format.h>

#include "app/helpers/ImagePickerHelper.h"
#include "app/shell/AppDelegate.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/Services.h"
#include "platform/linux/PicturesFolderAlbum.h"
#include "render/ScreenRenderer.h"
#include "ui/Alerts.h"
#include "ui/Application.h"
#include "ui/Drawing.h"
#include "ui/KeyInput.h"
#include "ui/MapView.h"
#include "ui/PointerInput.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ridenear::frontend {

namespace {

// A wheel notch scrolls this many points; Ctrl+wheel zooms this much a notch.
constexpr double kPointsPerWheelStep = 40;
// With Ctrl held, one wheel notch down (dy of 1) zooms by 1.25 to the power -1, that is 0.8, and
// one notch up zooms by 1.25.
constexpr double kZoomPerWheelStep = 1.25;
// Around the phone's screen when the window's shape differs from it.
constexpr double kLetterbox[3] = {0.16, 0.16, 0.18};

// Connects with no destroy notifier and default flags, so GLib never frees data. The handler's
// real parameters must match the signal, because the cast to GCallback removes all type checking.
template <typename Fn>
void connect(gpointer instance, const char* signal, Fn* handler, gpointer data) {
    g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr,
                          static_cast<GConnectFlags>(0));
}

// Replaces the "%@" placeholders in order with the given values. The search resumes after each
// inserted value, so a value that contains "%@" is not expanded again. Unused values are dropped
// and leftover placeholders stay: "Open %@ with %@" with {"a"} gives "Open a with %@".
std::string replaceObjects(std::string text, std::initializer_list<std::string> values) {
    std::size_t from = 0;
    for (const auto& value : values) {
        const auto at = text.find("%@", from);
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// An address of a web map for a place the app asks the maps app to show
// (with directions to it when asked).
std::string mapAddress(const ui::MapsLaunch& launch) {
    // Only the last item is used, as the destination; launch.items must not be empty.
    const ui::MapItem& to = launch.items.back();
    if (launch.options.drivingDirections) {
        // Both coordinates are written with six decimals into a percent-encoded route, with the
        // destination after the separator.
        return fmt::format(
            "https://www.openstreetmap.org/directions?engine=fossgis_osrm_car&route=%3B{:.6f}%2C{:.6f}",
            to.coordinate.latitude, to.coordinate.longitude);
    }
    // Each argument is used twice: once for the marker and once for the map view at zoom 16.
    return fmt::format("https://www.openstreetmap.org/?mlat={0:.6f}&mlon={1:.6f}#map=16/{0:.6f}/{1:.6f}",
                       to.coordinate.latitude, to.coordinate.longitude);
}

void showBanner(const std::string& title, const std::string& detail = {}) {
    // Without a key window the banner is skipped.
    if (!ui::Application::shared().keyWindow()) {
        return;
    }
    ui::DropdownBanner::make(title, detail)->showAnimated(true, 3);
}

// A file next to `file` written whole and then put in its place, so that a
// reader never sees half of it.
void writeWhole(const std::filesystem::path& file, const std::string& text) {
    // The failure cases are silent. If the write fails, the ".part" file stays and the old file is
    // untouched; a rename error is dropped through ec.
    const auto temp = std::filesystem::path(file.string() + ".part");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
}

}  // namespace

// The window's whole state. Callbacks receive a raw Impl pointer as their data, so the Impl must
// outlive every GTK object and loop source connected to it.
struct DesktopWindow::Impl {
    render::ScreenRenderer& renderer;
    Options options;
    std::function<std::shared_ptr<ui::Window>()> launch;
    std::function<void()> terminate;

    // app and im hold references that the destructor drops. window and area belong to GTK and are
    // set back to null on destroy.
    GtkApplication* app = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    GtkIMContext* im = nullptr;

    std::shared_ptr<ui::Window> screen;
    std::unique_ptr<ui::PointerInput> pointer;
    std::unique_ptr<ui::KeyInput> keys;

    // The kept picture of the screen, in pixels of `bufferScale` a point.
    cairo_surface_t* buffer = nullptr;
    // The pixels per point the buffer was made for. Starting at 0 forces a buffer to be created on
    // the first paint.
    double bufferScale = 0;
    // Counts only the paints that drew a non-empty dirty rect. It is exposed by redrawCount and
    // written to the screen text file.
    unsigned long redraws = 0;
    // Set while paint runs, so that display requests made during drawing do not queue yet another
    // draw.
    bool painting = false;
    // Where the screen is in the drawing area: its top left and points to widget pixels.
    double fit = 1;
    double offsetX = 0;
    double offsetY = 0;
    // The pointer's last place (the scroll wheel has none of its own).
    double pointerX = 0;
    double pointerY = 0;
    // The gesture's cumulative scale at its last update, used to turn it into a factor for each
    // step.
    double pinchScale = 1;

    // Starts at a value no shown badge has yet, so the first updateTitle sets a title for a badge
    // of zero.
    long shownBadge = -1;
    // The number of entries in ui::mapsLaunches() already opened. Each launch is opened once.
    std::size_t mapsLaunchesSeen = 0;
    // Weak pointers: each share sheet and picker is acted on once, and remembering it does not
    // keep it alive.
    std::weak_ptr<ui::ViewController> handledShare;
    std::weak_ptr<ui::ViewController> handledPicker;
    std::shared_ptr<ui::AlertView> socialAlert;
    // True while a check is posted, so at most one check is pending at a time.
    bool checkQueued = false;
    // Makes end() run only once, and makes later callbacks do nothing.
    bool terminated = false;

    Impl(render::ScreenRenderer& r, Options o) : renderer(r), options(std::move(o)) {}

    // Only the objects this struct holds references to are released; window and area are left to
    // GTK.
    ~Impl() {
        if (buffer != nullptr) {
            cairo_surface_destroy(buffer);
        }
        if (im != nullptr) {
            g_object_unref(im);
        }
        if (app != nullptr) {
            g_object_unref(app);
        }
    }

    // --- Start and end -----------------------------------------------------

    static void onActivate(GtkApplication* application, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // A further activation only raises the existing window.
        if (self->window != nullptr) {
            gtk_window_present(GTK_WINDOW(self->window));
            return;
        }
        self->build(application);
    }

    void build(GtkApplication* application) {
        // The app is launched here, inside the activation, so it starts once GTK is running. A
        // null window quits the application.
        screen = launch();
        if (!screen) {
            g_application_quit(G_APPLICATION(application));
            return;
        }
        // The input helpers are created only once there is a screen for them to send events to.
        pointer = std::make_unique<ui::PointerInput>(screen);
        keys = std::make_unique<ui::KeyInput>(screen);

        window = gtk_application_window_new(application);
        area = gtk_drawing_area_new();
        // Focusable so that key events and the input method reach the area.
        gtk_widget_set_focusable(area, TRUE);
        gtk_widget_set_hexpand(area, TRUE);
        gtk_widget_set_vexpand(area, TRUE);
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), &Impl::onDraw, this, nullptr);
        gtk_window_set_child(GTK_WINDOW(window), area);
        gtk_window_set_default_size(GTK_WINDOW(window), defaultWidth(), defaultHeight());
        connect(window, "close-request", &Impl::onCloseRequest, this);
        connect(window, "map", &Impl::onMap, this);
        connect(window, "notify::is-active", &Impl::onFocusChanged, this);
        connect(window, "destroy", &Impl::onDestroy, this);
        addInput();

        // Each display request from the app queues a GTK draw, unless the area is gone or already
        // painting.
        screen->setDisplayRequestHandler([this] {
            if (!painting && area != nullptr) {
                gtk_widget_queue_draw(area);
            }
        });
        // Marks the whole screen dirty so the first paint draws all of it into the new buffer.
        screen->invalidateAll();
        // The app's URL handling is routed to the desktop: canOpen decides by scheme and open
        // hands the URL to the system.
        ui::Application::shared().setURLHandlers([](const std::string& url) { return canOpen(url); },
                                                 [this](const std::string& url) { return open(url); });
        updateTitle();
        listenForPushes(application);
        gtk_window_present(GTK_WINDOW(window));
        gtk_widget_grab_focus(area);
    }

    // --- Notifications -----------------------------------------------------

    // A push that comes while the window is not in front shows as a desktop
    // notification; activating it routes the push as a tapped one.
    void listenForPushes(GtkApplication* application) {
        // With no current delegate, neither the action nor the push presenter is set up.
        auto* delegate = app::AppDelegate::current();
        if (delegate == nullptr) {
            return;
        }
        // The "open-push" action takes a string. A notification's default action "app.open-push"
        // targets it with the push payload.
        GSimpleAction* action = g_simple_action_new("open-push", G_VARIANT_TYPE_STRING);
        connect(action, "activate", &Impl::onOpenPush, this);
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
        g_object_unref(action);
        delegate->setPushPresenter([this](const std::string& payload,
                                          const std::optional<std::string>& text) {
            // Returns false, which leaves the push to the caller, when the window is gone or in
            // front.
            if (window == nullptr || app == nullptr || gtk_window_is_active(GTK_WINDOW(window))) {
                return false;
            }
            GNotification* notification = g_notification_new("ridenear");
            g_notification_set_body(notification, text.value_or("").c_str());
            g_notification_set_default_action_and_target(notification, "app.open-push", "s", payload.c_str());
            // Every notification uses the id "push", so a newer one replaces the last, and
            // onFocusChanged withdraws it.
            g_application_send_notification(G_APPLICATION(app), "push", notification);
            g_object_unref(notification);
            return true;
        });
    }

    static void onOpenPush(GSimpleAction*, GVariant* parameter, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (parameter == nullptr || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) {
            return;
        }
        // The string from the variant is borrowed, so it is copied before the window is presented.
        const std::string payload = g_variant_get_string(parameter, nullptr);
        if (self->window != nullptr) {
            gtk_window_present(GTK_WINDOW(self->window));
        }
        if (auto* delegate = app::AppDelegate::current()) {
            // A push opened from a notification is handled with the app in the Inactive state.
            delegate->handleRemoteNotification(payload, ui::ApplicationState::Inactive);
        }
    }

    // The phone at its scale, made smaller to fit the monitor when needed.
    double naturalScale() const {
        // Starts from the screen's scale and caps it at 90% of the first monitor's size. For a
        // 390×844-point screen at scale 3 on a 1920×1080 monitor, 0.9×1080/844 ≈ 1.15 is the
        // smallest value, so the default window is about 449×972. The result never goes below
        // 0.25.
        const ui::Screen& s = ui::Screen::mainScreen();
        double scale = s.scale();
        GdkDisplay* display = gdk_display_get_default();
        GListModel* monitors = display != nullptr ? gdk_display_get_monitors(display) : nullptr;
        if (monitors != nullptr && g_list_model_get_n_items(monitors) > 0) {
            // The item is returned with a reference, which is dropped once its geometry is read.
            auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
            GdkRectangle geometry{};
            gdk_monitor_get_geometry(monitor, &geometry);
            g_object_unref(monitor);
            const ui::Rect b = s.bounds();
            if (geometry.height > 0 && geometry.width > 0) {
                scale =
                    std::min({scale, 0.9 * geometry.height / b.height(), 0.9 * geometry.width / b.width()});
            }
        }
        return std::max(scale, 0.25);
    }
    int defaultWidth() const {
        return static_cast<int>(std::lround(ui::Screen::mainScreen().bounds().width() * naturalScale()));
    }
    int defaultHeight() const {
        return static_cast<int>(std::lround(ui::Screen::mainScreen().bounds().height() * naturalScale()));
    }

    // A signal closes the window, so the normal close path runs. If there is no window, the
    // application quits. The source stays installed until run removes it.
    static gboolean onStopSignal(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->window != nullptr) {
            gtk_window_close(GTK_WINDOW(self->window));
        } else if (self->app != nullptr) {
            g_application_quit(G_APPLICATION(self->app));
        }
        return G_SOURCE_CONTINUE;
    }

    // The push presenter captures this Impl, so it is cleared here. window and area become null,
    // so later queued checks, opens and title updates do nothing.
    static void onDestroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (auto* delegate = app::AppDelegate::current()) {
            delegate->setPushPresenter(nullptr);
        }
        self->end();
        self->window = nullptr;
        self->area = nullptr;
    }

    static gboolean onCloseRequest(GtkWindow*, gpointer data) {
        static_cast<Impl*>(data)->end();
        // Returning FALSE lets the default close go ahead after end() has run.
        return FALSE;  // the window closes; the application ends with it
    }

    void end() {
        if (terminated) {
            return;
        }
        // Set first, so a terminate callback that reaches end() again returns at once.
        terminated = true;
        if (screen) {
            // Stops the app from queueing draws for a window that is closing.
            screen->setDisplayRequestHandler(nullptr);
        }
        if (terminate) {
            terminate();
        }
    }

    // Minimising the window sends the app to the background; showing it again
    // brings it back.
    static void onMap(GtkWidget* widget, gpointer data) {
        // The surface exists only once the window is mapped, so its state is watched from here.
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
        if (surface != nullptr && GDK_IS_TOPLEVEL(surface)) {
            connect(surface, "notify::state", &Impl::onToplevelState, data);
        }
    }

    // Coming back to the window is looking at the app: what the badge
    // counted has been seen, and the notifications shown meanwhile go.
    static void onFocusChanged(GtkWindow* window, GParamSpec*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Losing focus does nothing; only becoming active clears the badge.
        if (self->terminated || !gtk_window_is_active(window)) {
            return;
        }
        ui::Application::shared().setApplicationIconBadgeNumber(0);
        if (self->app != nullptr) {
            g_application_withdraw_notification(G_APPLICATION(self->app), "push");
        }
        self->updateTitle();
    }

    static void onToplevelState(GdkToplevel* toplevel, GParamSpec*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->terminated) {
            return;
        }
        // Acts only on real transitions. Minimising backgrounds the app unless it is already in
        // the background, and restoring activates it only from the background, so other state
        // changes such as maximising are ignored.
        const bool minimized = (gdk_toplevel_get_state(toplevel) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
        ui::Application& application = ui::Application::shared();
        if (minimized && application.applicationState() != ui::ApplicationState::Background) {
            application.enterBackground();
        } else if (!minimized && application.applicationState() == ui::ApplicationState::Background) {
            application.becomeActive();
        }
    }

    // --- Drawing -------------------------------------------------------------

    void place(int width, int height) {
        // fit is the smaller of the two ratios, so the whole screen shows, and the screen is
        // centred. For an 800×900 area and a 390×844 screen, fit is 900/844 ≈ 1.066, offsetX is
        // about 192 and offsetY is 0. The 1e-3 floor keeps toScreen from dividing by zero.
        const ui::Rect b = screen->bounds();
        fit = std::max(1e-3, std::min(width / b.width(), height / b.height()));
        offsetX = (width - b.width() * fit) / 2;
        offsetY = (height - b.height() * fit) / 2;
    }

    static void onDraw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
        static_cast<Impl*>(data)->paint(cr, width, height);
    }

    void paint(cairo_t* cr, int width, int height) {
        // The letterbox colour fills the whole area first. The screen's image then covers the
        // fitted part.
        cairo_set_source_rgb(cr, kLetterbox[0], kLetterbox[1], kLetterbox[2]);
        cairo_paint(cr);
        if (!screen || area == nullptr || width <= 0 || height <= 0) {
            return;
        }
        painting = true;
        place(width, height);
        const ui::Rect b = screen->bounds();
        // Buffer pixels per point: fit times the monitor's scale factor, so the image stays sharp
        // on high-density displays.
        const double scale = fit * gtk_widget_get_scale_factor(area);
        // When the scale changes, the old pixels are at the wrong resolution, so the buffer is
        // rebuilt and everything is redrawn. The ceil makes sure a partial pixel at the edge is
        // still covered.
        if (buffer == nullptr || std::abs(scale - bufferScale) > 1e-6) {
            if (buffer != nullptr) {
                cairo_surface_destroy(buffer);
            }
            buffer =
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(b.width() * scale)),
                                           static_cast<int>(std::ceil(b.height() * scale)));
            cairo_surface_set_device_scale(buffer, scale, scale);
            bufferScale = scale;
            screen->invalidateAll();
        }
        // Layout runs before the dirty rect is taken, so changes made by layout are included.
        screen->layoutIfNeeded();
        // Only the dirty part is drawn into the buffer; the rest keeps the pixels of earlier
        // paints.
        const ui::Rect dirty = screen->takeDirtyRect();
        if (!dirty.isEmpty()) {
            cairo_t* bcr = cairo_create(buffer);
            renderer.draw(bcr, *screen, scale, dirty);
            cairo_destroy(bcr);
            ++redraws;
        }
        // The buffer's device scale makes it b.width() points wide in user space, so scaling by
        // fit maps it onto the fitted rectangle.
        cairo_save(cr);
        cairo_translate(cr, offsetX, offsetY);
        cairo_scale(cr, fit, fit);
        cairo_set_source_surface(cr, buffer, 0, 0);
        cairo_rectangle(cr, 0, 0, b.width(), b.height());
        cairo_fill(cr);
        cairo_restore(cr);
        // Cleared before afterRedraw, so requests made by the checks it queues can schedule a new
        // draw.
        painting = false;
        if (!dirty.isEmpty()) {
            afterRedraw();
        }
    }

    void afterRedraw() {
        if (!options.screenTextFile.empty()) {
            writeScreenText();
        }
        // What the app put on screen may ask for the desktop (a share sheet,
        // the picture picker, the maps app): looked at once the loop turns.
        queueCheck();
    }

    // Where the screen's top left is on the window's X surface, with the
    // scale, the redraw count and the screen's texts.
    void writeScreenText() {
        // Converts the screen's offset from area coordinates to window coordinates, then adds the
        // surface transform to place it on the surface. Without a window it stays in area
        // coordinates.
        double x = offsetX;
        double y = offsetY;
        if (window != nullptr && area != nullptr) {
            double wx = 0;
            double wy = 0;
            gtk_widget_translate_coordinates(area, window, offsetX, offsetY, &wx, &wy);
            double sx = 0;
            double sy = 0;
            gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
            x = wx + sx;
            y = wy + sy;
        }
        std::ostringstream text;
        text << "origin: " << x << ' ' << y << '\n'
             << "scale: " << fit << '\n'
             << "redraws: " << redraws << '\n'
             << "---\n"
             << ui::screenTextTree(*screen);
        // Written whole and then renamed, so a reader sees either the old text or the new text.
        writeWhole(options.screenTextFile, text.str());
    }

    void queueCheck() {
        if (checkQueued) {
            return;
        }
        checkQueued = true;
        // The task holds only a weak pointer to the screen. If the window has been released by the
        // time it runs, nothing happens and checkQueued stays true.
        platform::mainLoop().post([this, alive = std::weak_ptr<ui::Window>(screen)] {
            if (alive.lock()) {
                checkQueued = false;
                checkDesktopRequests();
            }
        });
    }

    void checkDesktopRequests() {
        if (terminated || !screen) {
            return;
        }
        updateTitle();
        const auto& launches = ui::mapsLaunches();
        // A list shorter than the count seen means it was cleared, so counting starts again from
        // zero.
        if (launches.size() < mapsLaunchesSeen) {
            mapsLaunchesSeen = 0;
        }
        for (; mapsLaunchesSeen < launches.size(); ++mapsLaunchesSeen) {
            open(mapAddress(launches[mapsLaunchesSeen]));
        }
        // Walks the root and its chain of presented controllers, at most 32 levels deep. It stops
        // at null or at a controller that presents itself.
        int guard = 0;
        for (auto c = screen->rootViewController(); c && guard < 32; ++guard) {
            if (auto share = std::dynamic_pointer_cast<ui::ActivityViewController>(c);
                share && handledShare.lock() != share) {
                handledShare = share;
                copyToClipboard(share);
            }
            if (auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(c);
                picker && handledPicker.lock() != picker) {
                handledPicker = picker;
                choosePicture(picker);
            }
            auto next = c->presentedViewController();
            if (next == c) {
                break;
            }
            c = next;
        }
    }

    void updateTitle() {
        const long badge = ui::Application::shared().applicationIconBadgeNumber();
        if (badge == shownBadge || window == nullptr) {
            return;
        }
        shownBadge = badge;
        // A positive badge is appended in parentheses, so a badge of 3 gives the title followed by
        // " (3)"; zero or less shows the plain title. GTK is called only when the badge has
        // changed since it was last shown.
        const std::string title = badge > 0 ? fmt::format("{} ({})", options.title, badge) : options.title;
        gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    }

    // --- The desktop's facilities ------------------------------------------

    static bool canOpen(const std::string& url) {
        // Only these schemes are reported as openable; any other URL is refused.
        const std::string scheme = schemeOf(url);
        return scheme == "http" || scheme == "https" || scheme == "tel" || scheme == "mailto" ||
               scheme == "sms" || scheme == "geo";
    }

    // Returns true once the request has started, not once a program has opened the URL. A failure
    // is reported later, in onShown, which owns the heap copy of the URL.
    bool open(const std::string& url) {
        if (window == nullptr) {
            return false;
        }
        gtk_show_uri_full(GTK_WINDOW(window), url.c_str(), GDK_CURRENT_TIME, nullptr, &Impl::onShown,
                          new std::string(url));
        return true;
    }

    static void onShown(GObject* source, GAsyncResult* result, gpointer data) {
        // Taking ownership frees the URL copy on every path.
        std::unique_ptr<std::string> url(static_cast<std::string*>(data));
        GError* error = nullptr;
        if (!gtk_show_uri_full_finish(GTK_WINDOW(source), result, &error)) {
            base::logf("ridenear: no program opened {}: {}", *url, error != nullptr ? error->message : "");
            if (error != nullptr) {
                g_error_free(error);
            }
            // The banner is shown only while a main loop service is installed.
            if (platform::services().mainLoop) {
                showBanner(replaceObjects(base::localized("desktop_open_failed"), {*url}));
            }
        }
    }

    void copyToClipboard(const std::shared_ptr<ui::ActivityViewController>& share) {
        std::string text;
        for (const auto& item : share->activityItems()) {
            if (!text.empty()) {
                text += '\n';
            }
            text += item;
        }
        // The sheet's items are joined with newlines and put on the area's clipboard.
        gdk_clipboard_set_text(gtk_widget_get_clipboard(area), text.c_str());
        // The sheet closes as after a choice, then the banner says what happened.
        share->finishByUser("copy", true);
        showBanner(base::localized("desktop_share_copied"));
    }

    // Heap data for the chooser's response handler, which frees it. The weak picker means a
    // dismissed picker is not kept alive.
    struct PickerRequest {
        Impl* self;
        std::weak_ptr<ui::ImagePickerController> picker;
    };

    void choosePicture(const std::shared_ptr<ui::ImagePickerController>& picker) {
        // Deprecation warnings for the file chooser API are silenced around its use.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(base::localized("desktop_choose_photo_title").c_str(),
                                        GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, base::localized("desktop_choose_photo_filter").c_str());
        gtk_file_filter_add_mime_type(filter, "image/jpeg");
        gtk_file_filter_add_mime_type(filter, "image/png");
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        g_object_unref(filter);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        // The PickerRequest is owned by onPictureChosen from here on.
        connect(chooser, "response", &Impl::onPictureChosen, new PickerRequest{this, picker});
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    static void onPictureChosen(GtkNativeDialog* dialog, int response, gpointer data) {
        std::unique_ptr<PickerRequest> request(static_cast<PickerRequest*>(data));
        std::optional<std::filesystem::path> file;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (response == GTK_RESPONSE_ACCEPT) {
            if (GFile* chosen = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
                // g_file_get_path returns null for a file with no local path, which leaves file
                // empty and cancels the picker below.
                if (char* path = g_file_get_path(chosen)) {
                    file = path;
                    g_free(path);
                }
                g_object_unref(chosen);
            }
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(dialog);
        // The dialog's creation reference has just been dropped. If the picker is gone or the app
        // has ended, the choice is ignored.
        auto picker = request->picker.lock();
        if (!picker || request->self->terminated) {
            return;
        }
        if (!file) {
            picker->cancelByUser();
            return;
        }
        std::weak_ptr<ui::ImagePickerController> weak = picker;
        // Only an error is handled here: it shows a banner and cancels the picker if the picker
        // still exists.
        app::ImagePickerHelper::pickFromFile(picker, *file,
                                             [weak](std::optional<platform::ImageError> error) {
                                                 if (!error) {
                                                     return;
                                                 }
                                                 showBanner(error->description);
                                                 if (auto shown = weak.lock()) {
                                                     shown->cancelByUser();
                                                 }
                                             });
    }

    void showSocialPrompt(const std::optional<platform::native::DeviceLoginPrompt>& prompt) {
        if (socialAlert) {
            // Any earlier prompt is taken and dismissed with its cancel button if it is still
            // visible. A nullopt prompt therefore just removes it.
            auto old = std::move(socialAlert);
            if (old->isVisible()) {
                old->dismissWithClickedButtonIndex(old->cancelButtonIndex(), true);
            }
        }
        if (!prompt || !ui::Application::shared().keyWindow()) {
            return;
        }
        // The first "%@" of the message gets the verification address and the second gets the user
        // code.
        socialAlert = ui::AlertView::make(base::localized("desktop_social_login_title"),
                                          replaceObjects(base::localized("desktop_social_login_message"),
                                                         {prompt->verificationUri, prompt->userCode}),
                                          {}, base::localized("desktop_ok"));
        socialAlert->show();
        // The complete address is opened when there is one, otherwise the plain verification
        // address.
        open(prompt->verificationUriComplete.empty() ? prompt->verificationUri
                                                     : prompt->verificationUriComplete);
    }

    // A picture of the screen as it is now in the pictures folder, and the
    // app hears that the user took a screenshot.
    void takeScreenshot() {
        namespace fs = std::filesystem;
        const fs::path dir = platform::native::PicturesFolderAlbum::picturesDirectoryFromEnvironment();
        std::error_code ec;
        fs::create_directories(dir, ec);
        // The file name carries the local time to the second. If that name is taken, -2, -3 and so
        // on are tried, up to -999.
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        fs::path file = dir / fmt::format("ridenear-screenshot-{}.png", stamp);
        for (int n = 2; fs::exists(file, ec) && n < 1000; ++n) {
            file = dir / fmt::format("ridenear-screenshot-{}-{}.png", stamp, n);
        }
        // The shot is drawn at the screen's own scale, not at the window's fit.
        screen->layoutIfNeeded();
        std::string error;
        if (renderer.writePng(*screen, ui::Screen::mainScreen().scale(), file, error)) {
            std::cout << "ridenear: screenshot saved to " << file.string() << std::endl;
        } else {
            base::logf("ridenear: the screenshot was not saved: {}", error);
        }
        // The app is told a screenshot was taken whether or not the file was saved.
        ui::Application::shared().takeScreenshot();
    }

    // --- Input -----------------------------------------------------------------

    ui::Point toScreen(double x, double y) const { return {(x - offsetX) / fit, (y - offsetY) / fit}; }
    // toScreen reverses place: with fit 1.066 and offsetX 192, widget x 405 becomes
    // (405−192)/1.066 ≈ 200 points. Points in the letterbox are off screen.
    bool onScreen(double x, double y) const {
        const ui::Point p = toScreen(x, y);
        return screen && screen->bounds().contains(p);
    }

    void addInput() {
        GtkGesture* drag = gtk_gesture_drag_new();
        // Dragging answers only to the primary button.
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
        connect(drag, "drag-begin", &Impl::onDragBegin, this);
        connect(drag, "drag-update", &Impl::onDragUpdate, this);
        connect(drag, "drag-end", &Impl::onDragEnd, this);
        connect(drag, "cancel", &Impl::onDragCancel, this);
        gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(drag));

        GtkGesture* pinch = gtk_gesture_zoom_new();
        connect(pinch, "begin", &Impl::onPinchBegin, this);
        connect(pinch, "scale-changed", &Impl::onPinch, this);
        gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(pinch));

        GtkEventController* motion = gtk_event_controller_motion_new();
        connect(motion, "motion", &Impl::onMotion, this);
        // Entering the area records the pointer just as motion does, because scroll events carry
        // no position of their own.
        connect(motion, "enter", &Impl::onMotion, this);
        gtk_widget_add_controller(area, motion);

        GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
        connect(scroll, "scroll", &Impl::onScroll, this);
        gtk_widget_add_controller(area, scroll);

        // The input method is attached to the area. The key controller passes keys through it
        // first, so composed text arrives through commit.
        im = gtk_im_multicontext_new();
        gtk_im_context_set_client_widget(im, area);
        connect(im, "commit", &Impl::onCommit, this);
        GtkEventController* key = gtk_event_controller_key_new();
        gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(key), im);
        connect(key, "key-pressed", &Impl::onKeyPressed, this);
        gtk_widget_add_controller(area, key);

        GtkEventController* focus = gtk_event_controller_focus_new();
        connect(focus, "enter", &Impl::onFocusIn, this);
        connect(focus, "leave", &Impl::onFocusOut, this);
        gtk_widget_add_controller(area, focus);
    }

    // After every input: the title and the input method's caret follow.
    void afterInput() {
        updateTitle();
        queueCheck();
        if (!keys || im == nullptr) {
            return;
        }
        if (auto caret = keys->caretRect()) {
            // The caret is converted to widget pixels so the input method's popup appears next to
            // it. Width and height are at least one pixel.
            GdkRectangle r{static_cast<int>(offsetX + caret->x() * fit),
                           static_cast<int>(offsetY + caret->y() * fit),
                           std::max(1, static_cast<int>(caret->width() * fit)),
                           std::max(1, static_cast<int>(caret->height() * fit))};
            gtk_im_context_set_cursor_location(im, &r);
        }
    }

    static void onDragBegin(GtkGestureDrag*, double x, double y, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        gtk_widget_grab_focus(self->area);
        self->pointerX = x;
        self->pointerY = y;
        // A press that starts in the letterbox is not sent on, so the updates that follow are
        // ignored because nothing is pressed.
        if (!self->onScreen(x, y)) {
            return;
        }
        self->pointer->press(self->toScreen(x, y));
        self->afterInput();
    }

    static void onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        double x = 0;
        double y = 0;
        // Drag events carry offsets from the start point; the start is added back to get the
        // pointer's position.
        gtk_gesture_drag_get_start_point(gesture, &x, &y);
        self->pointerX = x + dx;
        self->pointerY = y + dy;
        if (self->pointer->isPressed()) {
            self->pointer->move(self->toScreen(x + dx, y + dy));
            self->afterInput();
        }
    }

    static void onDragEnd(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        double x = 0;
        double y = 0;
        gtk_gesture_drag_get_start_point(gesture, &x, &y);
        if (self->pointer->isPressed()) {
            self->pointer->release(self->toScreen(x + dx, y + dy));
            self->afterInput();
        }
    }

    static void onDragCancel(GtkGesture*, GdkEventSequence*, gpointer data) {
        // Ends any press without a release.
        static_cast<Impl*>(data)->pointer->cancel();
    }

    static void onPinchBegin(GtkGesture*, GdkEventSequence*, gpointer data) {
        static_cast<Impl*>(data)->pinchScale = 1;
    }

    static void onPinch(GtkGestureZoom* gesture, double scale, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (scale <= 0 || self->pinchScale <= 0) {
            return;
        }
        // The gesture's scale is cumulative from its start, so each update gives a ratio: updates
        // of 1.2 and then 1.5 give factors 1.2 and 1.25.
        const double factor = scale / self->pinchScale;
        self->pinchScale = scale;
        double x = 0;
        double y = 0;
        if (!gtk_gesture_get_bounding_box_center(GTK_GESTURE(gesture), &x, &y)) {
            return;
        }
        // A pinch is not a press: the finger's drag does not go on.
        self->pointer->cancel();
        self->pointer->zoom(self->toScreen(x, y), factor);
        self->afterInput();
    }

    static void onMotion(GtkEventControllerMotion*, double x, double y, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->pointerX = x;
        self->pointerY = y;
    }

    static gboolean onScroll(GtkEventControllerScroll* controller, double dx, double dy, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Outside the screen the event is left unhandled, so GTK can pass it on.
        if (!self->onScreen(self->pointerX, self->pointerY)) {
            return FALSE;
        }
        // Wheel units are notches; otherwise the deltas come in surface pixels, as from a
        // touchpad.
        const bool wheel = gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_WHEEL;
        const GdkModifierType state =
            gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
        const ui::Point at = self->toScreen(self->pointerX, self->pointerY);
        bool handled = false;
        if ((state & GDK_CONTROL_MASK) != 0) {
            // Touchpad deltas are divided by 50 to count as notches. A Ctrl wheel notch down gives
            // a factor of 0.8.
            const double steps = wheel ? dy : dy / 50.0;
            handled = self->pointer->zoom(at, std::pow(kZoomPerWheelStep, -steps));
        } else {
            // A wheel notch scrolls 40 points. Touchpad pixels are divided by fit, so content
            // follows the fingers at any window size.
            const double perUnit = wheel ? kPointsPerWheelStep : 1.0 / self->fit;
            handled = self->pointer->scroll(at, dx * perUnit, dy * perUnit);
        }
        self->afterInput();
        // Returns TRUE only when the app used the scroll.
        return handled ? TRUE : FALSE;
    }

    static void onCommit(GtkIMContext*, const char* text, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Text composed by the input method reaches the app's key input here.
        if (text != nullptr && self->keys) {
            self->keys->commitText(text);
            self->afterInput();
        }
    }

    static gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                 gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const bool ctrl = (state & GDK_CONTROL_MASK) != 0;
        const bool shift = (state & GDK_SHIFT_MASK) != 0;
        std::optional<ui::Key> key;
        switch (keyval) {
            case GDK_KEY_BackSpace:
                key = ui::Key::Backspace;
                break;
            case GDK_KEY_Delete:
            case GDK_KEY_KP_Delete:
                key = ui::Key::Delete;
                break;
            case GDK_KEY_Left:
            case GDK_KEY_KP_Left:
                key = ui::Key::Left;
                break;
            case GDK_KEY_Right:
            case GDK_KEY_KP_Right:
                key = ui::Key::Right;
                break;
            case GDK_KEY_Home:
            case GDK_KEY_KP_Home:
                key = ui::Key::Home;
                break;
            case GDK_KEY_End:
            case GDK_KEY_KP_End:
                key = ui::Key::End;
                break;
            case GDK_KEY_Tab:
            case GDK_KEY_KP_Tab:
                // Shift+Tab gives BackTab. Many keyboards instead send ISO_Left_Tab for it, which
                // is handled next.
                key = shift ? ui::Key::BackTab : ui::Key::Tab;
                break;
            case GDK_KEY_ISO_Left_Tab:
                key = ui::Key::BackTab;
                break;
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
            case GDK_KEY_ISO_Enter:
                key = ui::Key::Return;
                break;
            case GDK_KEY_Escape:
                key = ui::Key::Escape;
                break;
            // F12 saves a screenshot and F9 rotates the phone. Both are used up without reaching
            // the app's keys.
            case GDK_KEY_F12:
                self->takeScreenshot();
                self->afterInput();
                return TRUE;
            case GDK_KEY_F9: {
                // The phone turns on its side, or back upright.
                auto& device = ui::Device::currentDevice();
                device.setOrientation(ui::isLandscape(device.orientation())
                                          ? ui::DeviceOrientation::Portrait
                                          : ui::DeviceOrientation::LandscapeLeft);
                self->afterInput();
                return TRUE;
            }
            default:
                break;
        }
        // Ctrl+V pastes asynchronously; Ctrl+Q and Ctrl+W close the window through its normal
        // close path.
        if (ctrl && (keyval == GDK_KEY_v || keyval == GDK_KEY_V)) {
            self->paste();
            return TRUE;
        }
        if (ctrl && (keyval == GDK_KEY_q || keyval == GDK_KEY_w)) {
            gtk_window_close(GTK_WINDOW(self->window));
            return TRUE;
        }
        // Keys that are not mapped go back to GTK and the input method.
        if (!key) {
            return FALSE;
        }
        self->keys->pressKey(*key);
        // The input method's pending composition is reset after Tab and Return, so it does not
        // carry over into the next field.
        if (*key == ui::Key::Tab || *key == ui::Key::BackTab || *key == ui::Key::Return) {
            gtk_im_context_reset(self->im);
        }
        self->afterInput();
        return TRUE;
    }

    void paste() {
        // The clipboard is read asynchronously; onPasteText gets the result.
        gdk_clipboard_read_text_async(gtk_widget_get_clipboard(area), nullptr, &Impl::onPasteText, this);
    }

    static void onPasteText(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Null when the clipboard holds no text or the read failed.
        char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
        if (text == nullptr) {
            return;
        }
        // Text that arrives after the app has ended is dropped, but it is still freed.
        if (!self->terminated && self->keys) {
            self->keys->commitText(text);
            self->afterInput();
        }
        g_free(text);
    }

    static void onFocusIn(GtkEventControllerFocus*, gpointer data) {
        gtk_im_context_focus_in(static_cast<Impl*>(data)->im);
    }

    static void onFocusOut(GtkEventControllerFocus*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        gtk_im_context_focus_out(self->im);
        // Losing focus also cancels any press, so a drag cannot stay stuck pressed.
        self->pointer->cancel();
    }
};

bool DesktopWindow::openDisplay() {
    // False when GTK cannot open a display.
    return gtk_init_check() != FALSE;
}

DesktopWindow::DesktopWindow(render::ScreenRenderer& renderer, Options options)
    : impl_(std::make_unique<Impl>(renderer, std::move(options))) {}

DesktopWindow::~DesktopWindow() = default;

// The callbacks are stored before the application exists, because onActivate reads them.
int DesktopWindow::run(const std::function<std::shared_ptr<ui::Window>()>& launch,
                       const std::function<void()>& terminate) {
    impl_->launch = launch;
    impl_->terminate = terminate;
    // Several runs side by side (one a profile) are separate programs.
    impl_->app = gtk_application_new("org.ridenear.Ridenear", G_APPLICATION_NON_UNIQUE);
    // Activation builds the window; the Impl passed as data outlives the application's run.
    connect(impl_->app, "activate", &Impl::onActivate, impl_.get());
    // Ctrl-C in the terminal (or a polite kill) closes the window as the user would.
    const guint interrupt = g_unix_signal_add(SIGINT, &Impl::onStopSignal, impl_.get());
    const guint termination = g_unix_signal_add(SIGTERM, &Impl::onStopSignal, impl_.get());
    // No arguments are passed, so GTK does not parse the command line.
    const int status = g_application_run(G_APPLICATION(impl_->app), 0, nullptr);
    // The signal sources hold the Impl as their data, so they are removed once the loop returns.
    g_source_remove(interrupt);
    g_source_remove(termination);
    // Covers a loop that ended without a close request; end() does nothing if it has already run.
    impl_->end();
    // The input helpers hold the screen, so they are released before it.
    impl_->pointer.reset();
    impl_->keys.reset();
    impl_->screen.reset();
    return status;
}

void DesktopWindow::showSocialPrompt(const std::optional<platform::native::DeviceLoginPrompt>& prompt) {
    impl_->showSocialPrompt(prompt);
}

// The number of paints that redrew something.
unsigned long DesktopWindow::redrawCount() const {
    return impl_->redraws;
}

}  // namespace ridenear::frontend
