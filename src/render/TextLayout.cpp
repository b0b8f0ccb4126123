/*
 * Builds Pango layouts for the kit's text styles and measures them in points. TextLayouter owns
 * one Pango context set for unhinted metrics, unrounded glyph positions and 72 dpi, so one point
 * of font size is one user-space unit at any scale. layout turns a TextStyle (font, alignment,
 * wrapping, truncation, line limit) into a new layout the caller must unref; measure and
 * lineHeight derive sizes from it. PangoTextMeasurer answers the kit's measuring questions by
 * passing fixed styles to a shared TextLayouter.
 */
#include "render/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace ridenear::render {

namespace {

// Weight and style from a font name such as "HelveticaNeue-Light" or
// "-bold" (the bold system font): the part after the last '-'.
void applyFontName(PangoFontDescription* desc, const ui::Font& font) {
    // With no '-' the suffix stays empty and the weight normal. Example:
    // "HelveticaNeue-LightItalic" gives "lightitalic", so light and italic.
    std::string suffix;
    if (auto dash = font.name.rfind('-'); dash != std::string::npos) {
        suffix = font.name.substr(dash + 1);
    }
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    // Order matters: "ultralight" contains "light" and "semibold" contains "bold", so the longer
    // words are tested first.
    if (suffix.find("ultralight") != std::string::npos || suffix.find("thin") != std::string::npos) {
        weight = PANGO_WEIGHT_ULTRALIGHT;
    } else if (suffix.find("light") != std::string::npos) {
        weight = PANGO_WEIGHT_LIGHT;
    } else if (suffix.find("medium") != std::string::npos) {
        weight = PANGO_WEIGHT_MEDIUM;
    } else if (suffix.find("semibold") != std::string::npos || suffix.find("demibold") != std::string::npos) {
        weight = PANGO_WEIGHT_SEMIBOLD;
    } else if (suffix.find("bold") != std::string::npos || suffix.find("heavy") != std::string::npos ||
               suffix.find("black") != std::string::npos) {
        weight = PANGO_WEIGHT_BOLD;
    }
    pango_font_description_set_weight(desc, weight);
    if (suffix.find("italic") != std::string::npos || suffix.find("oblique") != std::string::npos) {
        pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
    }
}

int toPango(double points) {
    // Example: 15 points times PANGO_SCALE (1024) is 15360 Pango units.
    return static_cast<int>(std::lround(points * PANGO_SCALE));
}

// Text is UTF-8 for Pango: invalid bytes become U+FFFD rather than failing.
std::string validUtf8(std::string_view text) {
    const char* end = nullptr;
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) {
        return std::string(text);
    }
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(fixed);
    g_free(fixed);
    return result;
}

}  // namespace

TextLayouter::TextLayouter(std::string family) : family_(std::move(family)) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    // The context is owned here and released in the destructor.
    context_ = pango_font_map_create_context(map);
    // Unhinted metrics: a text is as wide at one scale as at another, so what
    // the layout measured in points is what the screen draws.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    // At 72 dpi a point is one device unit, so Pango sizes match the caller's point-based user
    // space.
    pango_cairo_context_set_resolution(context_, 72);
    pango_context_set_round_glyph_positions(context_, FALSE);
}

TextLayouter::~TextLayouter() {
    g_object_unref(context_);
}

PangoLayout* TextLayouter::layout(std::string_view text, const ui::TextStyle& style, double width,
                                  double maxHeight) const {
    // The caller owns the returned layout and must g_object_unref it, as measure does.
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family_.c_str());
    // Absolute size in Pango units: a 17-point font is sized at 17 user-space units.
    pango_font_description_set_absolute_size(desc, style.font.pointSize * PANGO_SCALE);
    if (style.font.name == "-bold") {
        pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
    } else {
        applyFontName(desc, style.font);
    }
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);

    const std::string utf8 = validUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    if (style.lineSpacing > 0) {
        pango_layout_set_spacing(layout, toPango(style.lineSpacing));
    }
    switch (style.alignment) {
        case ui::TextAlignment::Center:
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            break;
        case ui::TextAlignment::Right:
            pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
            break;
        case ui::TextAlignment::Justified:
            pango_layout_set_justify(layout, TRUE);
            break;
        case ui::TextAlignment::Left:
            // Left alignment is Pango's default; turning off auto direction stops text that begins
            // with a right-to-left letter from flipping it.
            pango_layout_set_auto_dir(layout, FALSE);
            break;
        case ui::TextAlignment::Natural:
            break;
    }
    // With no positive width the layout is unbounded: lines neither wrap nor get an ellipsis.
    if (width > 0) {
        pango_layout_set_width(layout, toPango(width));
    }
    const bool oneLine = style.numberOfLines == 1;
    switch (style.lineBreakMode) {
        case ui::LineBreakMode::WordWrap:
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            break;
        case ui::LineBreakMode::CharWrap:
            pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
            break;
        // Clip adds no ellipsis and otherwise wraps the same as WordWrap.
        case ui::LineBreakMode::Clip:
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            break;
        case ui::LineBreakMode::TruncateHead:
        case ui::LineBreakMode::TruncateTail:
        case ui::LineBreakMode::TruncateMiddle:
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            // Pango needs a width to know where to cut, so an ellipsis is set only with one.
            if (width > 0) {
                pango_layout_set_ellipsize(layout, style.lineBreakMode == ui::LineBreakMode::TruncateHead ? PANGO_ELLIPSIZE_START
                                                   : style.lineBreakMode == ui::LineBreakMode::TruncateMiddle
                                                       ? PANGO_ELLIPSIZE_MIDDLE
                                                       : PANGO_ELLIPSIZE_END);
            }
            break;
    }
    if (oneLine) {
        // One line: line breaks inside the text do not start new lines.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        if (width > 0 && style.lineBreakMode != ui::LineBreakMode::Clip &&
            style.lineBreakMode != ui::LineBreakMode::WordWrap &&
            style.lineBreakMode != ui::LineBreakMode::CharWrap) {
            // Height -1 means one line: the text stays on it and ends in the ellipsis.
            pango_layout_set_height(layout, -1);
        } else if (width > 0) {
            // A clipped or wrapped single line: no wrapping at all.
            pango_layout_set_width(layout, -1);
        }
    } else if (style.numberOfLines > 1 && pango_layout_get_ellipsize(layout) != PANGO_ELLIPSIZE_NONE) {
        // A negative height counts lines: numberOfLines 3 gives -3, at most three lines with the
        // last one ellipsized.
        pango_layout_set_height(layout, -style.numberOfLines);
    } else if (maxHeight > 0 && pango_layout_get_ellipsize(layout) != PANGO_ELLIPSIZE_NONE) {
        // A positive height limits by Pango units instead of by a line count.
        pango_layout_set_height(layout, toPango(maxHeight));
    } else if (style.numberOfLines == 0) {
        // As many lines as the text needs: nothing to truncate (an
        // ellipsizing layout without a height would stop after one line).
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    }
    return layout;
}

ui::Size TextLayouter::logicalSize(PangoLayout* layout) {
    PangoRectangle logical;
    // Logical extents cover each line's full ascent, descent and spacing, not just the ink.
    pango_layout_get_extents(layout, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

ui::Size TextLayouter::measure(std::string_view text, const ui::TextStyle& style, double width) const {
    PangoLayout* l = layout(text, style, width);
    ui::Size size = logicalSize(l);
    // Without an ellipsis Pango lays out every line, so the height is cut at the bottom of line
    // numberOfLines. Example: numberOfLines 2 with five lines moves the iterator once, to line
    // two, and takes its lower edge.
    if (style.numberOfLines > 1 && pango_layout_get_ellipsize(l) == PANGO_ELLIPSIZE_NONE) {
        // Wrapped text without truncation still shows at most that many lines.
        const int lines = pango_layout_get_line_count(l);
        if (lines > style.numberOfLines) {
            PangoLayoutIter* it = pango_layout_get_iter(l);
            for (int i = 1; i < style.numberOfLines; ++i) {
                pango_layout_iter_next_line(it);
            }
            int y0 = 0;
            int y1 = 0;
            pango_layout_iter_get_line_yrange(it, &y0, &y1);
            pango_layout_iter_free(it);
            size.height = static_cast<double>(y1) / PANGO_SCALE;
        }
    }
    g_object_unref(l);
    // Empty text keeps the one-line height but its width is forced to zero.
    if (text.empty()) {
        size.width = 0;
    }
    // Rounded up to whole points, e.g. 42.3 becomes 43, so the text fits in the size given.
    return {std::ceil(size.width), std::ceil(size.height)};
}

double TextLayouter::lineHeight(const ui::Font& font) const {
    ui::TextStyle style;
    style.font = font;
    // No width and the default style give a single line of this font.
    return measure("Ag", style, 0).height;
}

double PangoTextMeasurer::widthOf(std::string_view text, const ui::Font& font) const {
    ui::TextStyle style;
    style.font = font;
    // One line with Clip and no width sets neither a width nor an ellipsis, so this is the whole
    // text's natural width, with line breaks not starting new lines.
    style.numberOfLines = 1;
    style.lineBreakMode = ui::LineBreakMode::Clip;
    return layouter_->measure(text, style, 0).width;
}

double PangoTextMeasurer::heightOf(std::string_view text, const ui::Font& font, double width,
                                   double lineSpacing) const {
    ui::TextStyle style;
    style.font = font;
    // Zero lines means as many as the text needs, wrapped at width, with any ellipsis removed.
    style.numberOfLines = 0;
    style.lineBreakMode = ui::LineBreakMode::WordWrap;
    style.lineSpacing = lineSpacing;
    // Empty text still counts as one line high, so an empty label keeps its height.
    if (text.empty()) {
        return lineHeight(font);
    }
    return layouter_->measure(text, style, width).height;
}

double PangoTextMeasurer::lineHeight(const ui::Font& font) const {
    return layouter_->lineHeight(font);
}

}  // namespace ridenear::render
