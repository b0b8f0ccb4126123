/*
 * Renders a driver's profile advert as a square JPEG with cairo and pango, and keeps finished
 * adverts per pid. renderProfileAd takes one process-wide lock, draws onto an RGB24 image surface
 * from top to bottom, and then turns the surface into packed RGB bytes for encodeJpeg. The layers,
 * in order, are a gradient, the app name and a badge, a ringed round picture or the initials, the
 * name, username and status, a vehicle row, and a white band. Text goes through drawText and
 * pictures through paintCovering, and each can draw nothing without stopping the render.
 * ProfileAdCache pairs each stored JPEG with a fingerprint, and a lookup hits only when that
 * fingerprint matches.
 */
#include "service/ProfileAd.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "service/Pictures.h"
#include "service/Text.h"

namespace ridenear::service {

namespace {

// The side as a double keeps the layout arithmetic in floating point. The fixed positions below
// (row at 800, band at 960) fit a 1080-pixel side.
constexpr double kSide = kProfileAdSide;
constexpr double kMargin = 64;

// Colour components are in cairo's 0 to 1 range.
struct Rgb {
    double r, g, b;
};
constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb kDeepTeal{0.035, 0.30, 0.36};
constexpr Rgb kTeal{0.055, 0.49, 0.48};
constexpr Rgb kGreen{0.20, 0.72, 0.38};

// With these deleters, every cairo and pango object is released on each return path, including the
// throws in renderProfileAd.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct GObjectDeleter {
    void operator()(void* o) const { g_object_unref(o); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
using Layout = std::unique_ptr<PangoLayout, GObjectDeleter>;
using PangoCtx = std::unique_ptr<PangoContext, GObjectDeleter>;

// One font map for the process, used under the drawing lock only: pango's
// per-thread default maps would be made (and kept) for every server thread.
// At exit the map and fontconfig's caches are released, so that leak checks
// see only what the program itself lost.
struct FontMap {
    // The map is unreferenced before FcFini runs, so it is gone before fontconfig's caches are
    // released.
    PangoFontMap* map = pango_cairo_font_map_new();
    ~FontMap() {
        g_object_unref(map);
        FcFini();
    }
};

// A function-local static is built on the first call, and that first call is safe across threads.
// It is destroyed at program exit.
PangoFontMap* fontMap() {
    static FontMap fonts;
    return fonts.map;
}

// One mutex serialises whole renders. This keeps the shared font map in use by only one thread at
// a time.
std::mutex& drawingMutex() {
    static std::mutex m;
    return m;
}

void setColor(cairo_t* cr, Rgb c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Four quarter arcs in increasing angle order, starting at the top-right corner. new_sub_path
// keeps any earlier point from joining the shape. r must not exceed half of w or h. The badge's
// 300 by 60 box with r 30 becomes a pill.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
}

struct TextStyle {
    const char* font;  // pango font description, size in pixels ("px")
    Rgb color;
    PangoAlignment align = PANGO_ALIGN_CENTER;
    // Wrapped lines allowed before the ellipsis.
    int maxLines = 1;
};

// Draws text in a box `width` wide whose top is at y; returns the height
// used. Longer texts are cut with an ellipsis after maxLines lines.
double drawText(cairo_t* cr, PangoContext* pc, const std::string& text, const TextStyle& style, double x,
                double y, double width) {
    // Nothing is drawn and 0 is returned, so the caller's y does not advance for a missing or
    // malformed text.
    if (text.empty() || !isCleanUtf8(text))
        return 0;
    Layout layout(pango_layout_new(pc));
    PangoFontDescription* font = pango_font_description_from_string(style.font);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    // Pango widths are in pango units, PANGO_SCALE per pixel.
    pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_alignment(layout.get(), style.align);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    // In pango, a negative height caps the number of lines. With -maxLines, the last allowed line
    // ends in an ellipsis.
    pango_layout_set_height(layout.get(), -style.maxLines);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    setColor(cr, style.color);
    // The layout's top-left corner goes at the current point, so y is the top of the text, not its
    // baseline.
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout.get());
    int w = 0;
    int h = 0;
    // Only the height is used. It is the pixel height actually laid out, which can be fewer than
    // maxLines lines.
    pango_layout_get_pixel_size(layout.get(), &w, &h);
    return h;
}

// Paints a decoded picture so that it covers the box (cut evenly where the
// aspect differs), inside the current clip.
bool paintCovering(cairo_t* cr, const std::string& bytes, double x, double y, double w, double h) {
    // An empty string means the profile has no picture.
    if (bytes.empty())
        return false;
    auto bitmap = decodePicture(bytes);
    if (!bitmap)
        return false;
    // The surface borrows the bitmap's pixels without copying them. It is declared after the
    // bitmap and so destroyed before it. The stride of width*4 matches the bitmap's rows of width
    // words.
    Surface picture(
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap->pixels.data()),
                                            bitmap->alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                            bitmap->width, bitmap->height, bitmap->width * 4));
    if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS)
        return false;
    // The larger ratio makes the picture cover both sides of the box. For example, 640x480 into
    // 320x320 gives max(0.5, 0.667) = 0.667, a 427x320 picture, and an x offset of -53. About 53
    // px are then cut on each side by the clip.
    double scale = std::max(w / bitmap->width, h / bitmap->height);
    cairo_save(cr);
    cairo_translate(cr, x + (w - bitmap->width * scale) / 2, y + (h - bitmap->height * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

// The first letters of the first two words, upper-cased when ASCII.
std::string initials(const std::string& name) {
    // Each pass reads one UTF-8 character and stops once two initials are taken.
    std::string out;
    int letters = 0;
    bool start = true;
    for (std::size_t i = 0; i < name.size() && letters < 2;) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // The length comes from the UTF-8 lead byte: under 0x80 is 1, 110xxxxx is 2, 1110xxxx is
        // 3, anything else is 4. This relies on the text being clean UTF-8. substr clamps at the
        // end.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        // Only a space starts a new word. "anna-lena smith" gives "AS", and leading spaces are
        // skipped.
        if (c == ' ') {
            start = true;
        } else if (start) {
            std::string letter = name.substr(i, len);
            // Only ASCII lowercase letters change case. "émile zola" gives "éZ".
            if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z')
                letter[0] = static_cast<char>(letter[0] - 'a' + 'A');
            out += letter;
            ++letters;
            start = false;
        }
        i += len;
    }
    return out;
}

std::string encodeSurfaceJpeg(cairo_surface_t* surface) {
    // Pending drawing is flushed before the pixel memory is read directly.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    // The stride can exceed width*4, so rows are addressed by stride and not by width.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t px;
            // An RGB24 pixel is a native-endian 32-bit word with red in bits 16–23, green in bits
            // 8–15 and blue in bits 0–7. Copying the whole word lets the shifts work on any byte
            // order.
            std::memcpy(&px, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
            auto* o = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                           3];
            o[0] = static_cast<unsigned char>(px >> 16);
            o[1] = static_cast<unsigned char>(px >> 8);
            o[2] = static_cast<unsigned char>(px);
        }
    }
    return encodeJpeg(rgb.data(), width, height, 88);
}

}  // namespace

std::string renderProfileAd(const ProfileAdContent& content) {
    // The lock is held through the JPEG encode at the end, not only the drawing.
    std::lock_guard lock(drawingMutex());
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kProfileAdSide, kProfileAdSide));
    Context cr(cairo_create(surface.get()));
    // cairo_create returns an object even on failure and reports errors through its status, for
    // example when the surface could not be made.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot draw the profile advert");
    PangoCtx pc(pango_font_map_create_context(fontMap()));
    // This matches pango's font metrics to the cairo context's target and transform.
    pango_cairo_update_context(cr.get(), pc.get());
    cairo_t* c = cr.get();

    // Background: a teal gradient.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, kSide);
    // Vertical gradient from teal at the top to deep teal at the bottom.
    cairo_pattern_add_color_stop_rgb(gradient, 0, kTeal.r, kTeal.g, kTeal.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, kDeepTeal.r, kDeepTeal.g, kDeepTeal.b);
    cairo_set_source(c, gradient);
    cairo_paint(c);
    cairo_pattern_destroy(gradient);

    // The app's name, and a badge for an available driver.
    drawText(c, pc.get(), "ridenear", {"Sans Bold 44px", kWhite, PANGO_ALIGN_LEFT}, kMargin, 48, 400);
    // availableNow wins over isDriver. With neither set, no badge is drawn.
    std::string badge = content.availableNow ? "Available now" : content.isDriver ? "Driver" : "";
    if (!badge.empty()) {
        const double w = 300;
        // Right-aligned in the margin: 1080 - 64 - 300 = 716.
        const double x = kSide - kMargin - w;
        roundedRect(c, x, 48, w, 60, 30);
        // Full green for available, or white at 25% over the gradient for a driver.
        setColor(c, content.availableNow ? kGreen : kWhite, content.availableNow ? 1.0 : 0.25);
        cairo_fill(c);
        drawText(c, pc.get(), badge, {"Sans Bold 30px", kWhite}, x, 58, w);
    }

    // The profile picture in a ring, or the initials.
    const double cx = kSide / 2;
    // Centre (540, 300). Filling a circle of radius 170 before clipping to 160 leaves a 10-pixel
    // white ring.
    const double cy = 300;
    const double radius = 160;
    cairo_arc(c, cx, cy, radius + 10, 0, 2 * std::numbers::pi);
    setColor(c, kWhite);
    cairo_fill(c);
    // save and restore limit the circular clip to the picture or initials.
    cairo_save(c);
    cairo_arc(c, cx, cy, radius, 0, 2 * std::numbers::pi);
    cairo_clip(c);
    // Deep teal fills the circle first, so transparent parts of a PNG and the initials sit on it.
    setColor(c, kDeepTeal);
    cairo_paint(c);
    if (!paintCovering(c, content.profilePicture, cx - radius, cy - radius, 2 * radius, 2 * radius)) {
        // The text top is 75 above the centre, which roughly centres one 120px line in the circle.
        drawText(c, pc.get(), initials(content.name), {"Sans Bold 120px", kWhite}, cx - radius, cy - 75,
                 2 * radius);
    }
    cairo_restore(c);

    // Name, username and status.
    const double textWidth = kSide - 2 * kMargin;
    // 490 is just below the ring's bottom at 300 + 170 = 470. Each drawText adds the height it
    // used.
    double y = 490;
    y += drawText(c, pc.get(), content.name, {"Sans Bold 68px", kWhite}, kMargin, y, textWidth);
    y += 4;
    y += drawText(c, pc.get(), "@" + content.username, {"Sans 36px", {0.8, 0.93, 0.92}}, kMargin, y,
                  textWidth);
    y += 24;
    // The status gets curly quotes and up to three lines, inset 40 px on each side. y is not
    // advanced, because the vehicle row sits at a fixed 800.
    if (!content.statusText.empty()) {
        drawText(c, pc.get(), "\u201C" + content.statusText + "\u201D",
                 {"Sans Italic 40px", kWhite, PANGO_ALIGN_CENTER, 3}, kMargin + 40, y, textWidth - 80);
    }

    // The vehicle: its picture beside its name and seats.
    if (!content.vehicleTitle.empty() || !content.vehicleDetails.empty()) {
        const double rowTop = 800;
        const double pictureWidth = 210;
        const double pictureHeight = 140;
        double textX = kMargin;
        double rowWidth = textWidth;
        PangoAlignment align = PANGO_ALIGN_CENTER;
        cairo_save(c);
        // The picture box starts at x = 144. The rounded-rect clip rounds its corners.
        roundedRect(c, kMargin + 80, rowTop, pictureWidth, pictureHeight, 16);
        cairo_clip(c);
        bool drawn =
            paintCovering(c, content.vehiclePicture, kMargin + 80, rowTop, pictureWidth, pictureHeight);
        cairo_restore(c);
        // With a picture, the text moves right: textX = 64 + 80 + 210 + 40 = 394, width 1080 - 64
        // - 394 = 622, left-aligned. Without one, it stays centred across the full 952.
        if (drawn) {
            textX = kMargin + 80 + pictureWidth + 40;
            rowWidth = kSide - kMargin - textX;
            align = PANGO_ALIGN_LEFT;
        }
        double ty = rowTop + 20;
        ty += drawText(c, pc.get(), content.vehicleTitle, {"Sans Bold 40px", kWhite, align}, textX, ty,
                       rowWidth);
        drawText(c, pc.get(), content.vehicleDetails, {"Sans 32px", {0.8, 0.93, 0.92}, align}, textX, ty + 6,
                 rowWidth);
    }

    // How to find him: a white band at the bottom.
    cairo_rectangle(c, 0, 960, kSide, kSide - 960);
    // The band covers y 960 to 1080, 120 px.
    setColor(c, kWhite);
    cairo_fill(c);
    drawText(c, pc.get(), "Find me in the ridenear app: search for", {"Sans 30px", kDeepTeal}, kMargin, 978,
             textWidth);
    drawText(c, pc.get(), "@" + content.username, {"Sans Bold 38px", kDeepTeal}, kMargin, 1016, textWidth);

    // Cairo errors stick to the context, so one check after drawing catches a failure in any
    // earlier step.
    if (cairo_status(c) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot draw the profile advert");
    return encodeSurfaceJpeg(surface.get());
}

std::optional<std::string> ProfileAdCache::find(const std::string& pid,
                                                const std::string& fingerprint) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(pid);
    // A miss when the pid is absent or its stored fingerprint differs from the one asked for.
    if (it == entries_.end() || it->second.fingerprint != fingerprint)
        return std::nullopt;
    return it->second.picture;
}

void ProfileAdCache::put(const std::string& pid, const std::string& fingerprint, std::string picture) {
    std::lock_guard lock(mutex_);
    // A full cache with a new pid erases whichever entry the hash map iterates first, which has no
    // link to age or use. Replacing an existing pid never evicts.
    if (entries_.size() >= capacity_ && !entries_.contains(pid))
        entries_.erase(entries_.begin());
    entries_[pid] = Entry{fingerprint, std::move(picture)};
}

}  // namespace ridenear::service
