/*
 * Draws the UI's paths, images and text onto a cairo context, with text laid out by Pango. Bitmaps
 * made at run time are converted once to premultiplied ARGB32 surfaces and cached per bitmap until
 * the bitmap is freed. A stack of shadow settings follows cairo's save/restore and transparency
 * layers. When a shadow is set, fill and drawImagePart first paint the shape into an A8 mask in
 * device space, blur it with three box passes, and paint the shadow colour through it under the
 * shape. Text is placed in its box by alignment and either drawn or measured for caret and
 * selection rectangles.
 */
#include "render/CairoGraphicsContext.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "render/ImageResources.h"
#include "render/TextLayout.h"

namespace ridenear::render {

// ---------------------------------------------------------------------------
// Pictures made at run time

struct BitmapSurfaceCache::Entry {
    // The map is keyed by the bitmap's raw address; this weak_ptr tells whether that bitmap still
    // lives, so a new bitmap that reuses a freed address finds an expired entry instead of a stale
    // picture.
    std::weak_ptr<const ui::Bitmap> owner;
    cairo_surface_t* surface = nullptr;
    // Each entry owns one reference to its surface and drops it when erased.
    ~Entry() {
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
    }
};

BitmapSurfaceCache::BitmapSurfaceCache() = default;
BitmapSurfaceCache::~BitmapSurfaceCache() = default;

// Drops entries whose bitmap is gone; it runs only when the map grows past 64, so the cost is
// spread out.
void BitmapSurfaceCache::sweep() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = it->second->owner.expired() ? entries_.erase(it) : std::next(it);
    }
}

cairo_surface_t* BitmapSurfaceCache::surface(const ui::Image& image) {
    const auto& bitmap = image.bitmap();
    // Rejects a missing bitmap, zero size or too few bytes: a 2x3 bitmap needs 2 * 3 * 4 = 24.
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 ||
        bitmap->rgba.size() < static_cast<std::size_t>(bitmap->width) * bitmap->height * 4) {
        return nullptr;
    }
    if (auto it = entries_.find(bitmap.get()); it != entries_.end()) {
        if (!it->second->owner.expired()) {
            return it->second->surface;
        }
        entries_.erase(it);
    }
    // Expired entries otherwise stay until their address is looked up again.
    if (entries_.size() > 64) {
        sweep();
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap->width, bitmap->height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Flush before writing the pixels directly and mark dirty after, so cairo sees the new data.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < bitmap->height; ++y) {
        const std::uint8_t* src = bitmap->rgba.data() + static_cast<std::size_t>(y) * bitmap->width * 4;
        // Rows are addressed by cairo's stride, which may exceed width * 4.
        auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < bitmap->width; ++x) {
            // Straight RGBA becomes premultiplied ARGB in a native 32-bit word: (255, 0, 0, 128)
            // gives r = 255 * 128 / 255 = 128 and the word 0x80800000.
            const std::uint32_t a = src[3];
            const std::uint32_t r = src[0] * a / 255;
            const std::uint32_t g = src[1] * a / 255;
            const std::uint32_t b = src[2] * a / 255;
            dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
            src += 4;
        }
    }
    cairo_surface_mark_dirty(s);
    // With device scale 2, a 200-pixel-wide bitmap draws 100 units wide.
    const double scale = image.scale() > 0 ? image.scale() : 1;
    cairo_surface_set_device_scale(s, scale, scale);
    auto entry = std::make_unique<Entry>();
    entry->owner = bitmap;
    entry->surface = s;
    entries_.emplace(bitmap.get(), std::move(entry));
    return s;
}

// ---------------------------------------------------------------------------
// Shadows: the shape painted into an alpha mask, blurred, then painted in
// the shadow colour under the shape.

namespace {

// Blurs one row (step 1) or column (step = stride) with a sliding window sum; positions past
// either end repeat the edge pixel. Results go to tmp first so the sum always reads unblurred
// values.
void boxBlurLine(std::uint8_t* line, std::ptrdiff_t step, int count, int radius, std::vector<std::uint8_t>& tmp) {
    tmp.resize(static_cast<std::size_t>(count));
    const int window = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const int j = std::clamp(i, 0, count - 1);
        sum += line[j * step];
    }
    for (int i = 0; i < count; ++i) {
        tmp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum / window);
        const int out = std::clamp(i - radius, 0, count - 1);
        const int in = std::clamp(i + radius + 1, 0, count - 1);
        // Slides the window one step: adds the pixel entering on the right and removes the one
        // leaving on the left.
        sum += line[in * step] - line[out * step];
    }
    for (int i = 0; i < count; ++i) {
        line[i * step] = tmp[static_cast<std::size_t>(i)];
    }
}

// Three box blurs come close to a Gaussian of standard deviation `sigma`.
void blurAlpha(cairo_surface_t* mask, double sigma) {
    // Below half a pixel the blur would hardly show, and the mask is used sharp.
    if (sigma < 0.5) {
        return;
    }
    cairo_surface_flush(mask);
    std::uint8_t* data = cairo_image_surface_get_data(mask);
    const int w = cairo_image_surface_get_width(mask);
    const int h = cairo_image_surface_get_height(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    // For example, sigma 4 gives lround(3.6) = 4, a window of 9 pixels.
    const int radius = std::max(1, static_cast<int>(std::lround(sigma * 0.9)));
    std::vector<std::uint8_t> tmp;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            boxBlurLine(data + static_cast<std::ptrdiff_t>(y) * stride, 1, w, radius, tmp);
        }
        for (int x = 0; x < w; ++x) {
            boxBlurLine(data + x, stride, h, radius, tmp);
        }
    }
    cairo_surface_mark_dirty(mask);
}

void setColor(cairo_t* cr, const ui::Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

}  // namespace

// ---------------------------------------------------------------------------

CairoGraphicsContext::CairoGraphicsContext(cairo_t* cr, double scale, const TextLayouter& text,
                                           ImageResources& resources, BitmapSurfaceCache& bitmaps)
    : cr_(cr), scale_(scale), text_(text), resources_(resources), bitmaps_(bitmaps) {
    // The stack starts with one level (no shadow), so back() is always valid; restore and
    // endTransparencyLayer never pop this base level.
    shadows_.emplace_back();
}

CairoGraphicsContext::~CairoGraphicsContext() = default;

void CairoGraphicsContext::save() {
    cairo_save(cr_);
    // Each save level starts as a copy, so a setShadow after save lasts only until the matching
    // restore.
    shadows_.push_back(shadows_.back());
}

void CairoGraphicsContext::restore() {
    cairo_restore(cr_);
    if (shadows_.size() > 1) {
        shadows_.pop_back();
    }
}

void CairoGraphicsContext::concat(const ui::AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // A transform that collapses space (scale 0) would make cairo fail for
    // good; drawing under it shows nothing anyway.
    if (std::fabs(t.a * t.d - t.b * t.c) < 1e-12) {
        cairo_rectangle(cr_, 0, 0, 0, 0);
        cairo_clip(cr_);
        return;
    }
    cairo_transform(cr_, &m);
}

namespace {

// Replays the path's operations onto any cairo context, the main one or a shadow mask's, after
// dropping its current path.
void applyPath(cairo_t* cr_, const ui::Path& path) {
    cairo_new_path(cr_);
    for (const auto& e : path.elements()) {
        switch (e.op) {
            case ui::Path::Op::Move:
                cairo_move_to(cr_, e.a.x, e.a.y);
                break;
            case ui::Path::Op::Line:
                cairo_line_to(cr_, e.a.x, e.a.y);
                break;
            case ui::Path::Op::Curve:
                cairo_curve_to(cr_, e.a.x, e.a.y, e.b.x, e.b.y, e.c.x, e.c.y);
                break;
            case ui::Path::Op::Arc:
                cairo_arc(cr_, e.a.x, e.a.y, e.radius, e.startAngle, e.endAngle);
                break;
            case ui::Path::Op::ArcNegative:
                cairo_arc_negative(cr_, e.a.x, e.a.y, e.radius, e.startAngle, e.endAngle);
                break;
            case ui::Path::Op::Close:
                cairo_close_path(cr_);
                break;
        }
    }
}

}  // namespace

void CairoGraphicsContext::setPath(const ui::Path& path) {
    applyPath(cr_, path);
}

void CairoGraphicsContext::clip(const ui::Path& path) {
    setPath(path);
    cairo_clip(cr_);
}

ui::Rect CairoGraphicsContext::clipBounds() const {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    // Extents are in the current user space.
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return {x1, y1, x2 - x1, y2 - y1};
}

template <typename PaintMask>
void CairoGraphicsContext::drawShadow(const ui::Rect& userBounds, PaintMask&& paintMask) {
    const auto& shadow = shadows_.back();
    if (!shadow || shadow->color.alpha <= 0 || userBounds.isEmpty()) {
        return;
    }
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // The shadow's box in device space, grown by the blur.
    double xs[4] = {userBounds.minX(), userBounds.maxX(), userBounds.maxX(), userBounds.minX()};
    double ys[4] = {userBounds.minY(), userBounds.minY(), userBounds.maxY(), userBounds.maxY()};
    double x0 = 1e300;
    double y0 = 1e300;
    double x1 = -1e300;
    double y1 = -1e300;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i] + shadow->offset.width;
        double y = ys[i] + shadow->offset.height;
        cairo_matrix_transform_point(&m, &x, &y);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    // The blur is given in user units; sqrt of the matrix determinant turns it into pixels. Blur 8
    // under scale 2 gives sigma 8 / 2 * 2 = 8 and margin ceil(26) = 26.
    const double deviceScale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
    const double sigma = shadow->blur / 2 * deviceScale;
    // Three sigmas hold nearly all of a Gaussian; the extra 2 pixels cover rounding.
    const double margin = std::ceil(sigma * 3 + 2);
    // Only what can show: the clip, in device space.
    double cx0 = 0;
    double cy0 = 0;
    double cx1 = 0;
    double cy1 = 0;
    // Clip extents under the identity matrix come out in device space; the save/restore puts the
    // user matrix back.
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(cr_);
    // The mask is the shape's box grown by the margin, kept within the clip grown by the margin,
    // since blur from just outside the clip can reach inside.
    const int ix0 = static_cast<int>(std::floor(std::max(x0 - margin, cx0 - margin)));
    const int iy0 = static_cast<int>(std::floor(std::max(y0 - margin, cy0 - margin)));
    const int ix1 = static_cast<int>(std::ceil(std::min(x1 + margin, cx1 + margin)));
    const int iy1 = static_cast<int>(std::ceil(std::min(y1 + margin, cy1 + margin)));
    // An empty box, or one over 8192 pixels on a side, draws no shadow; the caller still draws the
    // shape.
    if (ix1 <= ix0 || iy1 <= iy0 || (ix1 - ix0) > 8192 || (iy1 - iy0) > 8192) {
        return;
    }
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, ix1 - ix0, iy1 - iy0);
    cairo_t* mcr = cairo_create(mask);
    // Mask pixel (0, 0) is device pixel (ix0, iy0); then comes the user matrix and the shadow
    // offset, so paintMask draws in the same coordinates as on cr_.
    cairo_translate(mcr, -ix0, -iy0);
    cairo_transform(mcr, &m);
    cairo_translate(mcr, shadow->offset.width, shadow->offset.height);
    paintMask(mcr);
    cairo_destroy(mcr);
    blurAlpha(mask, sigma);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    setColor(cr_, shadow->color);
    cairo_mask_surface(cr_, mask, ix0, iy0);
    cairo_restore(cr_);
    cairo_surface_destroy(mask);
}

namespace {

ui::Rect pathBounds(cairo_t* cr) {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    return {x1, y1, x2 - x1, y2 - y1};
}

}  // namespace

void CairoGraphicsContext::fill(const ui::Path& path, const ui::Color& color) {
    if (color.alpha <= 0 || path.isEmpty()) {
        return;
    }
    // The shadow is painted first, so the shape lands on top of it.
    if (shadows_.back()) {
        setPath(path);
        const ui::Rect bounds = pathBounds(cr_);
        drawShadow(bounds, [&](cairo_t* mcr) {
            applyPath(mcr, path);
            // The mask takes the fill's alpha, so a half-transparent fill casts a half-strength
            // shadow; colour does not matter in an A8 mask.
            cairo_set_source_rgba(mcr, 0, 0, 0, color.alpha);
            cairo_fill(mcr);
        });
    }
    setPath(path);
    setColor(cr_, color);
    cairo_fill(cr_);
}

void CairoGraphicsContext::fillLinearGradient(const ui::Path& path, ui::Point from, const ui::Color& fromColor,
                                              ui::Point to, const ui::Color& toColor) {
    if (path.isEmpty()) {
        return;
    }
    // The end points are in user space; gradient fills draw no shadow.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    cairo_pattern_add_color_stop_rgba(gradient, 0, fromColor.red, fromColor.green, fromColor.blue,
                                      fromColor.alpha);
    cairo_pattern_add_color_stop_rgba(gradient, 1, toColor.red, toColor.green, toColor.blue, toColor.alpha);
    setPath(path);
    cairo_set_source(cr_, gradient);
    cairo_fill(cr_);
    cairo_pattern_destroy(gradient);
}

void CairoGraphicsContext::stroke(const ui::Path& path, const ui::Color& color, double lineWidth) {
    if (color.alpha <= 0 || lineWidth <= 0 || path.isEmpty()) {
        return;
    }
    setPath(path);
    setColor(cr_, color);
    cairo_set_line_width(cr_, lineWidth);
    // Joins and caps are always round; strokes draw no shadow.
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr_);
}

void CairoGraphicsContext::setShadow(const std::optional<ui::Shadow>& shadow) {
    // Replaces only the top level, which the matching restore or endTransparencyLayer discards.
    shadows_.back() = shadow;
}

// Alpha is clamped into 0..1; a shadow level is pushed so a shadow set inside the layer ends with
// it.
void CairoGraphicsContext::beginTransparencyLayer(double alpha) {
    cairo_push_group(cr_);
    layerAlphas_.push_back(std::clamp(alpha, 0.0, 1.0));
    shadows_.push_back(shadows_.back());
}

void CairoGraphicsContext::endTransparencyLayer() {
    // An end without a matching begin does nothing.
    if (layerAlphas_.empty()) {
        return;
    }
    const double alpha = layerAlphas_.back();
    layerAlphas_.pop_back();
    if (shadows_.size() > 1) {
        shadows_.pop_back();
    }
    cairo_pop_group_to_source(cr_);
    // The layer's drawing is composited once at its alpha, so overlaps inside it do not add up.
    cairo_paint_with_alpha(cr_, alpha);
}

// A bitmap wins over a name; with neither, nothing is drawn.
cairo_surface_t* CairoGraphicsContext::surfaceFor(const ui::Image& image) {
    if (image.bitmap()) {
        return bitmaps_.surface(image);
    }
    if (!image.name().empty()) {
        return resources_.surface(image.name(), scale_);
    }
    return nullptr;
}

void CairoGraphicsContext::drawImagePart(const ui::Image& image, const ui::Rect& source,
                                         const ui::Rect& destination, const std::optional<ui::Color>& tint) {
    cairo_surface_t* surface = surfaceFor(image);
    if (surface == nullptr || source.isEmpty() || destination.isEmpty()) {
        return;
    }
    // The source rectangle is in the image's points; the surface's device
    // scale maps them to its pixels.
    double sx = 1;
    double sy = 1;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    // For example, a 200-pixel surface with device scale 2 is 100 points wide.
    const ui::Size points{cairo_image_surface_get_width(surface) / sx, cairo_image_surface_get_height(surface) / sy};
    // An image whose declared size differs from its pixels (a named resource
    // asked for at another size) is scaled to the declared size.
    const ui::Size declared = image.size();
    // For example, a resource 100 points wide declared as 50 gives kx = 2, so source (10, 10, 20,
    // 20) becomes (20, 20, 40, 40) in surface points.
    const double kx = declared.width > 0 ? points.width / declared.width : 1;
    const double ky = declared.height > 0 ? points.height / declared.height : 1;
    const ui::Rect src{source.x() * kx, source.y() * ky, source.width() * kx, source.height() * ky};

    // Clips to the destination and maps the source rectangle onto it. Pad extension keeps filtered
    // edges from fading to transparent. With a colour, the image's alpha masks that colour as a
    // tint.
    auto paint = [&](cairo_t* cr, const std::optional<ui::Color>& color, double alphaScale) {
        cairo_save(cr);
        cairo_rectangle(cr, destination.x(), destination.y(), destination.width(), destination.height());
        cairo_clip(cr);
        cairo_translate(cr, destination.x(), destination.y());
        cairo_scale(cr, destination.width() / src.width(), destination.height() / src.height());
        cairo_translate(cr, -src.x(), -src.y());
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
        if (color) {
            cairo_set_source_rgba(cr, color->red, color->green, color->blue, color->alpha * alphaScale);
            cairo_mask(cr, pattern);
        } else {
            cairo_set_source(cr, pattern);
            cairo_paint(cr);
        }
        cairo_pattern_destroy(pattern);
        cairo_restore(cr);
    };
    if (shadows_.back()) {
        // The image's alpha alone shapes the shadow; black is only used for its alpha.
        drawShadow(destination, [&](cairo_t* mcr) { paint(mcr, ui::Color::black(), 1); });
    }
    paint(cr_, tint, 1);
}

struct CairoGraphicsContext::PlacedText {
    // placeText's callers unref this layout when done.
    PangoLayout* layout = nullptr;  // owned by the caller
    double x = 0;
    double y = 0;
    ui::Size size;
};

CairoGraphicsContext::PlacedText CairoGraphicsContext::placeText(std::string_view text, const ui::Rect& box,
                                                                 const ui::TextStyle& style) const {
    PlacedText placed;
    // The box's height goes to the layouter only when numberOfLines is 0; otherwise 0 is passed.
    const double maxHeight = style.numberOfLines == 0 ? box.height() : 0;
    placed.layout = text_.layout(text, style, box.width(), maxHeight);
    placed.size = TextLayouter::logicalSize(placed.layout);
    placed.x = box.x();
    // Pango reports -1 when no wrapping width was set. The room may be negative, moving wide
    // centred text left of the box.
    if (pango_layout_get_width(placed.layout) < 0) {
        // Laid out without a width: place the line by the alignment.
        const double room = box.width() - placed.size.width;
        if (style.alignment == ui::TextAlignment::Center) {
            placed.x += room / 2;
        } else if (style.alignment == ui::TextAlignment::Right) {
            placed.x += room;
        }
    }
    // For example, a box 30 high and text 20 high put the text 5 below the box's top.
    placed.y = style.centerVertically ? box.y() + (box.height() - placed.size.height) / 2 : box.y();
    return placed;
}

void CairoGraphicsContext::drawText(std::string_view text, const ui::Rect& box, const ui::TextStyle& style) {
    if (text.empty() || style.color.alpha <= 0 || box.width() <= 0) {
        return;
    }
    const PlacedText placed = placeText(text, box, style);
    cairo_save(cr_);
    // Nothing goes outside the box's width; lines a little taller than the
    // box (descenders of a tight label) still show.
    cairo_rectangle(cr_, box.x(), std::min(box.y(), placed.y) - 2, box.width(),
                    std::max(box.height(), placed.size.height) + 4);
    cairo_clip(cr_);
    setColor(cr_, style.color);
    cairo_move_to(cr_, placed.x, placed.y);
    pango_cairo_show_layout(cr_, placed.layout);
    cairo_restore(cr_);
    g_object_unref(placed.layout);
}

std::vector<ui::Rect> CairoGraphicsContext::textRangeRects(std::string_view text, const ui::Rect& box,
                                                           const ui::TextStyle& style, std::size_t start,
                                                           std::size_t end) const {
    const PlacedText placed = placeText(text, box, style);
    // The layout holds the text as valid UTF-8, which for valid input is
    // the same bytes.
    const int length = static_cast<int>(std::strlen(pango_layout_get_text(placed.layout)));
    // Offsets are byte indices into the layout's text, clamped to 0..length with end never before
    // start; start 5 and end 2 give an empty range at 5.
    const int from = std::clamp(static_cast<int>(std::min<std::size_t>(start, INT32_MAX)), 0, length);
    const int to = std::clamp(static_cast<int>(std::min<std::size_t>(end, INT32_MAX)), from, length);
    std::vector<ui::Rect> rects;
    if (from == to) {
        PangoRectangle caret;
        // An empty range gives a zero-width caret rectangle at that index.
        pango_layout_get_cursor_pos(placed.layout, from, &caret, nullptr);
        rects.push_back({placed.x + static_cast<double>(caret.x) / PANGO_SCALE,
                         placed.y + static_cast<double>(caret.y) / PANGO_SCALE, 0,
                         static_cast<double>(caret.height) / PANGO_SCALE});
    } else {
        PangoLayoutIter* it = pango_layout_get_iter(placed.layout);
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            const int lineStart = line->start_index;
            const int lineEnd = line->start_index + line->length;
            // Skips lines wholly outside the range; a non-empty line ending exactly at `from` is
            // skipped too, so a selection starting at a line break begins on the next line.
            if (lineEnd < from || lineStart > to || (lineEnd == from && line->length > 0)) {
                continue;
            }
            int top = 0;
            int bottom = 0;
            pango_layout_iter_get_line_yrange(it, &top, &bottom);
            int* ranges = nullptr;
            int count = 0;
            // Pango gives x pairs in its units from the layout's left edge; each pair becomes one
            // rectangle of the line's height.
            pango_layout_line_get_x_ranges(line, std::max(from, lineStart), std::min(to, lineEnd), &ranges, &count);
            for (int i = 0; i < count; ++i) {
                const double x0 = static_cast<double>(ranges[2 * i]) / PANGO_SCALE;
                const double x1 = static_cast<double>(ranges[2 * i + 1]) / PANGO_SCALE;
                rects.push_back({placed.x + x0, placed.y + static_cast<double>(top) / PANGO_SCALE, x1 - x0,
                                 static_cast<double>(bottom - top) / PANGO_SCALE});
            }
            g_free(ranges);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }
    g_object_unref(placed.layout);
    return rects;
}

// Measures through the layouter alone, without the box placement placeText applies.
ui::Size CairoGraphicsContext::measureText(std::string_view text, const ui::TextStyle& style, double width) const {
    return text_.measure(text, style, width);
}

}  // namespace ridenear::render
