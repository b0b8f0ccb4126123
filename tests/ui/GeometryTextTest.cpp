#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ui/Geometry.h"
#include "ui/Text.h"

namespace ridenear::ui {
namespace {

TEST(GeometryTest, TransformsComposeInOrder) {
    // Scale first, then translate: the point is scaled about the origin and then moved.
    const auto t = AffineTransform::scale(2, 3).concat(AffineTransform::translation(10, 20));
    EXPECT_EQ(t.apply(Point{1, 1}), (Point{12, 23}));
    // The other order moves first.
    const auto u = AffineTransform::translation(10, 20).concat(AffineTransform::scale(2, 3));
    EXPECT_EQ(u.apply(Point{1, 1}), (Point{22, 63}));
    const Point back = t.inverted().apply(t.apply(Point{5, -7}));
    EXPECT_NEAR(back.x, 5, 1e-9);
    EXPECT_NEAR(back.y, -7, 1e-9);
}

TEST(GeometryTest, RotationTurnsClockwiseOnScreen) {
    const auto r = AffineTransform::rotation(std::numbers::pi / 2);
    const Point p = r.apply(Point{1, 0});
    EXPECT_NEAR(p.x, 0, 1e-9);
    EXPECT_NEAR(p.y, 1, 1e-9);
    EXPECT_NEAR(r.rotationAngle(), std::numbers::pi / 2, 1e-9);
    // The bounding box of a turned rectangle swaps its sides.
    const Rect box = r.apply(Rect{-10, -5, 20, 10});
    EXPECT_TRUE(nearlyEqual(box, Rect{-5, -10, 10, 20}));
}

TEST(GeometryTest, RectOperations) {
    const Rect a{0, 0, 10, 10};
    const Rect b{5, 5, 10, 10};
    EXPECT_EQ(a.intersection(b), (Rect{5, 5, 5, 5}));
    EXPECT_EQ(a.unionWith(b), (Rect{0, 0, 15, 15}));
    EXPECT_TRUE(a.intersection(Rect{20, 20, 1, 1}).isEmpty());
    EXPECT_EQ(a.inset({1, 2, 3, 4}), (Rect{2, 1, 4, 6}));
    EXPECT_TRUE(a.contains({0, 0}));
    EXPECT_FALSE(a.contains({10, 10}));
}

TEST(TextTest, LengthsAreCountedInUtf16Units) {
    struct Case {
        const char* text;
        std::size_t units;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"bl\xC3\xA5", 3},        // å: two bytes, one unit
        {"\xE2\x8C\x9B", 1},      // hourglass: three bytes, one unit
        {"\xF0\x9F\x92\xB0", 2},  // money bag: four bytes, two units
        {"a\xFF"
         "b",
         3},              // an invalid byte counts as one unit
        {"\xF0\x9F", 2},  // a cut-off sequence: each byte one unit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
    }
}

TEST(TextTest, ReplacingRangesKeepsCharactersWhole) {
    const std::string text = "x\xF0\x9F\x92\xB0y";  // x, money bag, y
    EXPECT_EQ(replaceUtf16Range(text, {0, 1}, "A"), "A\xF0\x9F\x92\xB0y");
    EXPECT_EQ(replaceUtf16Range(text, {1, 2}, ""), "xy");
    EXPECT_EQ(replaceUtf16Range(text, {4, 0}, "!"), text + "!");
    // Ranges past the end are clamped, not trusted.
    EXPECT_EQ(replaceUtf16Range(text, {100, 5}, "!"), text + "!");
    EXPECT_EQ(prefixUtf16(text, 2), "x");  // half of the emoji is not taken
    EXPECT_EQ(prefixUtf16(text, 3), "x\xF0\x9F\x92\xB0");
    EXPECT_EQ(fromUtf16(toUtf16(text)), text);
}

TEST(TextTest, FixedAdvanceMeasurerWrapsWords) {
    const FixedAdvanceTextMeasurer m;  // 0.5 x size per character, 1.2 x size per line
    const Font font = Font::systemFont(10);
    EXPECT_DOUBLE_EQ(m.widthOf("abcd", font), 20);
    EXPECT_DOUBLE_EQ(m.lineHeight(font), 12);
    // 10 characters fit in 50 points.
    EXPECT_EQ(m.lineCount("aaaa bbbb", font, 50), 1u);
    EXPECT_EQ(m.lineCount("aaaa bbbb cccc", font, 50), 2u);
    EXPECT_EQ(m.lineCount("aaaaaaaaaaaaaaaaaaaaaaaaa", font, 50), 3u);  // a long word breaks inside
    EXPECT_EQ(m.lineCount("a\n\nb", font, 50), 3u);
    EXPECT_DOUBLE_EQ(m.heightOf("", font, 50, 6), 12);
    EXPECT_DOUBLE_EQ(m.heightOf("aaaa bbbb cccc", font, 50, 6), 12 * 2 + 6);
}

}  // namespace
}  // namespace ridenear::ui
