/*
 * Converts between UTF-8 storage and the UTF-16 unit counts that ranges use, and measures text for
 * layout. Every conversion walks the text through decode, which turns each malformed byte into
 * U+FFFD and moves on one byte. As a result lengths, offsets and replacements all count bad input
 * the same way. The replaceable TextMeasurer sits in a mutex-guarded static slot that starts as,
 * and falls back to, a FixedAdvanceTextMeasurer, which wraps by counting code points at a fixed
 * advance.
 */
#include "ui/Text.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace ridenear::ui {

namespace {

// Decodes one character at `i`; returns its code point and moves `i` past
// it. Invalid bytes decode as U+FFFD, one byte at a time.
char32_t decode(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // The lead bytes 110xxxxx, 1110xxxx and 11110xxx start 2, 3 and 4 byte sequences. Anything
    // else at this point, including a lone continuation byte, is invalid.
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Only the lead byte of a cut-off sequence is consumed, so the bytes after it are decoded
    // again on their own.
    if (i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation adds six bits. For C3 A9, 0x03 becomes (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, such as C0 80 encoding 0 in two bytes, values past U+10FFFF and surrogates
    // are all rejected one byte at a time.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

// Writes the shortest UTF-8 form; the last branch takes every value from 0x10000 up.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t unitsOf(char32_t cp) {
    return cp >= 0x10000 ? 2 : 1;
}

}  // namespace

// "a" followed by U+1F600 is 1 + 2 = 3 units in 5 bytes.
std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        units += unitsOf(decode(text, i));
    }
    return units;
}

// Rounds up inside a character. In "a" plus U+1F600, units 2 falls within the pair, so the loop
// decodes the whole emoji and returns byte 5. Counts past the end give the text size.
std::size_t byteOffsetOfUtf16(std::string_view text, std::size_t units) {
    std::size_t counted = 0;
    std::size_t i = 0;
    while (i < text.size() && counted < units) {
        counted += unitsOf(decode(text, i));
    }
    return i;
}

std::string replaceUtf16Range(std::string_view text, TextRange range, std::string_view replacement) {
    const std::size_t begin = byteOffsetOfUtf16(text, range.location);
    const std::size_t end = byteOffsetOfUtf16(text, range.location + range.length);
    std::string out;
    out.reserve(text.size() + replacement.size());
    out.append(text.substr(0, begin));
    out.append(replacement);
    // Taking max(begin, end) keeps the tail from starting before begin, so no byte of the replaced
    // span is written twice.
    out.append(text.substr(std::max(begin, end)));
    return out;
}

// Rounds down, unlike byteOffsetOfUtf16. With "a" plus U+1F600 and units 2, only "a" is kept,
// because the emoji would make 3.
std::string prefixUtf16(std::string_view text, std::size_t units) {
    std::size_t counted = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const std::size_t u = unitsOf(decode(text, next));
        if (counted + u > units) {
            break;
        }
        counted += u;
        i = next;
    }
    return std::string(text.substr(0, i));
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = decode(text, i);
        if (cp >= 0x10000) {
            // Splits into a pair. U+1F600 minus 0x10000 is 0xF600, which gives 0xD800 + 0x3D =
            // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate followed by a low one is combined; either half alone becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        encode(cp, out);
    }
    return out;
}

// Counts decode steps, so each invalid byte counts as one character.
std::size_t characterCount(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        decode(text, i);
        ++n;
    }
    return n;
}

// The font and colour change only where the text sets them, but the alignment is always copied,
// even Natural.
void AttributedText::applyLooksTo(Font& viewFont, Color& viewColor, TextAlignment& viewAlignment) const {
    if (font) {
        viewFont = *font;
    }
    if (color) {
        viewColor = *color;
    }
    viewAlignment = alignment;
}

namespace {

std::mutex& measurerMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const TextMeasurer>& measurerSlot() {
    static std::shared_ptr<const TextMeasurer> slot = std::make_shared<FixedAdvanceTextMeasurer>();
    return slot;
}

}  // namespace

const TextMeasurer& TextMeasurer::current() {
    std::lock_guard lock(measurerMutex());
    return *measurerSlot();
}

void TextMeasurer::setCurrent(std::shared_ptr<const TextMeasurer> measurer) {
    std::lock_guard lock(measurerMutex());
    // Passing null installs a fresh default measurer rather than leaving the slot empty.
    measurerSlot() = measurer ? std::move(measurer) : std::make_shared<FixedAdvanceTextMeasurer>();
}

// Counts code points other than line feeds and carriage returns. "hi" at 10 points with the
// default advance of 0.5 is 2 × 0.5 × 10 = 10.
double FixedAdvanceTextMeasurer::widthOf(std::string_view text, const Font& font) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = decode(text, i);
        if (cp != '\n' && cp != '\r') {
            ++n;
        }
    }
    return static_cast<double>(n) * advanceFactor_ * font.pointSize;
}

double FixedAdvanceTextMeasurer::lineHeight(const Font& font) const {
    // 1.2 × 17 = 20.4 rounds up to 21.
    return std::ceil(lineFactor_ * font.pointSize);
}

std::size_t FixedAdvanceTextMeasurer::lineCount(std::string_view text, const Font& font, double width) const {
    const double advance = advanceFactor_ * font.pointSize;
    // The number of characters per line, at least one. The epsilon keeps exact fits from flooring
    // one short, such as width 60 over advance 6 giving 9.
    const std::size_t perLine =
        advance <= 0 || width <= 0
            ? 1
            : std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(width / advance + 1e-9)));
    std::size_t lines = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        // Each '\n' starts a new paragraph, and every paragraph, even an empty one, takes at least
        // one line.
        const std::string_view paragraph =
            text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
        // Greedy wrapping by words within a paragraph; the blank after a
        // word may hang past the edge.
        struct Word {
            std::size_t length;
            bool blank;
        };
        std::vector<Word> words;
        std::size_t wordLen = 0;
        for (std::size_t i = 0; i < paragraph.size();) {
            const char32_t cp = decode(paragraph, i);
            ++wordLen;
            // A word runs up to and including its blank, so "abc def" yields "abc " (length 4,
            // blank) and "def".
            if (cp == ' ' || cp == '\t') {
                words.push_back({wordLen, true});
                wordLen = 0;
            }
        }
        if (wordLen > 0) {
            words.push_back({wordLen, false});
        }
        std::size_t paragraphLines = 1;
        std::size_t used = 0;
        for (const Word& word : words) {
            const std::size_t visible = word.length - (word.blank ? 1 : 0);
            // A word stays on the line if its visible part fits, and the line then also counts its
            // blank. At 5 per line, "abc defgh" leaves used at 4, and "defgh" gives 4 + 5 > 5, so
            // it starts line two.
            if (used + visible <= perLine) {
                used += word.length;
                continue;
            }
            if (used > 0) {
                ++paragraphLines;
                used = 0;
            }
            // A word longer than a line is broken. 12 characters at 5 per line take lines of 5, 5
            // and 2, and used is left at 2 for the next word.
            std::size_t rest = visible;
            while (rest > perLine) {
                rest -= perLine;
                ++paragraphLines;
            }
            used = rest + (word.blank ? 1 : 0);
        }
        lines += paragraphLines;
        if (nl == std::string_view::npos) {
            break;
        }
        start = nl + 1;
    }
    return lines;
}

double FixedAdvanceTextMeasurer::heightOf(std::string_view text, const Font& font, double width,
                                          double lineSpacing) const {
    const std::size_t lines = lineCount(text, font, width);
    // lineCount never returns zero, so lines - 1 cannot wrap. 3 lines of 21 points with spacing 4
    // give 63 + 8 = 71.
    return static_cast<double>(lines) * lineHeight(font) + static_cast<double>(lines - 1) * lineSpacing;
}

}  // namespace ridenear::ui
