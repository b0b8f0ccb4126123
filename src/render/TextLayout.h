#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ui/GraphicsContext.h"
#include "ui/Text.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoContext PangoContext;

namespace ridenear::render {

// Lays out text with Pango the one way the kit both measures and draws it:
// the same font choice, line breaking, truncation and spacing, with metrics
// that do not depend on the screen scale. Main thread only.
class TextLayouter {
  public:
    // `family` is the font family the system font stands for.
    explicit TextLayouter(std::string family = "Open Sans");
    ~TextLayouter();
    TextLayouter(const TextLayouter&) = delete;
    TextLayouter& operator=(const TextLayouter&) = delete;

    // A layout of the text in a box `width` points wide (0 or less: no
    // limit) with at most `maxHeight` points of lines (0 or less: no limit).
    // The caller owns the layout (g_object_unref).
    PangoLayout* layout(std::string_view text, const ui::TextStyle& style, double width,
                        double maxHeight = 0) const;
    // The size of the layout's ink-independent (logical) extent, in points.
    static ui::Size logicalSize(PangoLayout* layout);
    ui::Size measure(std::string_view text, const ui::TextStyle& style, double width) const;
    // The height of one line of the font.
    double lineHeight(const ui::Font& font) const;

    const std::string& family() const { return family_; }

  private:
    std::string family_;
    PangoContext* context_ = nullptr;
};

// The kit's text measurer on Pango, so that layout sizes match what is drawn.
class PangoTextMeasurer : public ui::TextMeasurer {
  public:
    explicit PangoTextMeasurer(std::shared_ptr<const TextLayouter> layouter) : layouter_(std::move(layouter)) {}
    double widthOf(std::string_view text, const ui::Font& font) const override;
    double heightOf(std::string_view text, const ui::Font& font, double width, double lineSpacing) const override;
    double lineHeight(const ui::Font& font) const override;

  private:
    std::shared_ptr<const TextLayouter> layouter_;
};

}  // namespace ridenear::render
