#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/Geometry.h"
#include "ui/Graphics.h"

namespace ridenear::ui {

// Texts are held as UTF-8. Lengths and ranges that screens see are counted
// in UTF-16 units, as the phone counts them (an emoji outside the basic
// plane counts two). Invalid UTF-8 bytes count as one unit each.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

std::size_t utf16Length(std::string_view text);
// The byte offset of the UTF-16 offset `units` (clamped to the text; an
// offset inside a surrogate pair moves to the end of its character).
std::size_t byteOffsetOfUtf16(std::string_view text, std::size_t units);
// The text with `range` (UTF-16 units, clamped) replaced by `replacement`.
std::string replaceUtf16Range(std::string_view text, TextRange range, std::string_view replacement);
// The first `units` UTF-16 units of the text (whole characters only).
std::string prefixUtf16(std::string_view text, std::size_t units);
// The UTF-16 units of a text and back (for front ends and tests).
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);
// Unicode characters of a text, each as its UTF-8 bytes.
std::size_t characterCount(std::string_view text);

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// Text with one set of attributes: what styled labels and text views show.
struct AttributedText {
    std::string text;
    std::optional<Font> font;
    std::optional<Color> color;
    double lineSpacing = 0;
    TextAlignment alignment = TextAlignment::Natural;
    bool operator==(const AttributedText&) const = default;

    // Gives a view showing this text its looks: the font and colour where
    // the text sets them, and the alignment.
    void applyLooksTo(Font& viewFont, Color& viewColor, TextAlignment& viewAlignment) const;
};

// Answers how much room a text needs. One replaceable service, so that tests
// and the terminal front end measure alike.
class TextMeasurer {
  public:
    virtual ~TextMeasurer() = default;
    // The width of the text on one line (line breaks are ignored).
    virtual double widthOf(std::string_view text, const Font& font) const = 0;
    // The height of the text wrapped at `width` with `lineSpacing` between
    // lines; an empty text is one line high.
    virtual double heightOf(std::string_view text, const Font& font, double width,
                            double lineSpacing) const = 0;
    // The height of one line.
    virtual double lineHeight(const Font& font) const = 0;

    // The measurer in use (the fixed-advance one until replaced).
    static const TextMeasurer& current();
    static void setCurrent(std::shared_ptr<const TextMeasurer> measurer);
};

// Every character advances by `advanceFactor` times the point size; a line
// is `lineFactor` times the point size high (rounded up to whole points).
// Lines wrap at word boundaries where they can, inside a word where they must.
class FixedAdvanceTextMeasurer : public TextMeasurer {
  public:
    explicit FixedAdvanceTextMeasurer(double advanceFactor = 0.5, double lineFactor = 1.2)
        : advanceFactor_(advanceFactor), lineFactor_(lineFactor) {}
    double widthOf(std::string_view text, const Font& font) const override;
    double heightOf(std::string_view text, const Font& font, double width, double lineSpacing) const override;
    double lineHeight(const Font& font) const override;
    // The number of lines the text takes at `width`.
    std::size_t lineCount(std::string_view text, const Font& font, double width) const;

  private:
    double advanceFactor_;
    double lineFactor_;
};

}  // namespace ridenear::ui
