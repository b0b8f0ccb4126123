/*
 * Draws single views or text into small canvases through the fixture's `draw` and inspects the
 * pixels. The cases check that label text stays in its frame, that clipping and corner radii cut
 * children, and that points scale to pixels. Further cases cover template tinting, button state
 * shading, a button drawing its title once, caret and selection in fields, text range rectangles,
 * and switches. Table-driven tests loop over cases under `SCOPED_TRACE`, building a fresh white
 * root and canvas for each. This way one case's drawing cannot leak into the next. Field tests
 * draw the whole screen instead, because focus needs the window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "ui/Controls.h"
#include "ui/TextInput.h"

namespace ridenear::render::testing {
namespace {

using ui::Color;
using ui::LineBreakMode;
using ui::Point;
using ui::Rect;
using ui::Size;
using ui::TextAlignment;

// A picture made at run time: a square of `side` pixels in `color`, with
// a clear border of one pixel.
ui::Image squarePicture(int side, const Color& color, double scale = 1) {
    // Each colour component is scaled to 0–255 and truncated, so 0.9 gives 229. The rows are
    // stored top to bottom as RGBA bytes.
    auto bitmap = std::make_shared<ui::Bitmap>();
    bitmap->width = side;
    bitmap->height = side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool edge = x == 0 || y == 0 || x == side - 1 || y == side - 1;
            bitmap->rgba.push_back(static_cast<std::uint8_t>(color.red * 255));
            bitmap->rgba.push_back(static_cast<std::uint8_t>(color.green * 255));
            bitmap->rgba.push_back(static_cast<std::uint8_t>(color.blue * 255));
            // Border pixels get alpha 0 while keeping the colour bytes, so only the interior is
            // visible.
            bitmap->rgba.push_back(edge ? 0 : 255);
        }
    }
    // The size is in points: 20 pixels at scale 2 give a 10 × 10 point picture, and at scale 1 a
    // 20 × 20 one.
    return ui::Image::withSize({side / scale, side / scale}, scale, std::move(bitmap));
}

class ViewDrawingTest : public RenderTest {};

struct LabelCase {
    const char* name;
    std::string text;
    int lines;
    LineBreakMode mode;
    TextAlignment alignment;
    Rect frame;
    // Checked only for the truncated and clipped cases, where the text is longer than the frame.
    bool fillsWidth;                // truncated: the text runs up to the right edge
    std::optional<double> middleX;  // where a short text's ink is centred
    // The ink height must exceed `maxLines − 1` line heights and stay within `maxLines` of them,
    // so exactly this many lines are drawn.
    int maxLines;                   // the most lines of ink
};

TEST_F(ViewDrawingTest, LabelTextStaysInsideItsFrame) {
    const std::string longText =
        "A driver is on the way to the pick-up point and will arrive in about four minutes from now";
    const std::vector<LabelCase> cases = {
        {"short", "Oslo", 1, LineBreakMode::TruncateTail, TextAlignment::Left, {20, 20, 200, 30}, false, {}, 1},
        {"one long line is truncated", longText, 1, LineBreakMode::TruncateTail, TextAlignment::Left,
         {20, 20, 150, 30}, true, {}, 1},
        {"one long line is clipped", longText, 1, LineBreakMode::Clip, TextAlignment::Left, {20, 20, 150, 30},
         true, {}, 1},
        {"centred", "Oslo", 1, LineBreakMode::TruncateTail, TextAlignment::Center, {20, 20, 200, 30}, false,
         120, 1},
        {"right", "Oslo", 1, LineBreakMode::TruncateTail, TextAlignment::Right, {20, 20, 200, 30}, false, {}, 1},
        {"two lines at most", longText, 2, LineBreakMode::WordWrap, TextAlignment::Left, {20, 20, 150, 150},
         false, {}, 2},
        // Room for two lines of 17 points and a bit: only whole lines show.
        {"wrapped in a short frame", longText, 0, LineBreakMode::WordWrap, TextAlignment::Left,
         {20, 20, 150, 60}, false, {}, 2},
        {"truncated in a short frame", longText, 0, LineBreakMode::TruncateTail, TextAlignment::Left,
         {20, 20, 150, 60}, false, {}, 2},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The 260 × 200 root leaves room around every frame, so ink past a frame edge would still
        // be caught.
        auto root = makeRoot({260, 200});
        auto label = std::make_shared<ui::Label>(c.frame);
        label->setFont(ui::Font::systemFont(17));
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(c.mode);
        label->setTextAlignment(c.alignment);
        label->setText(c.text);
        root->addSubview(label);
        Canvas canvas({260, 200}, 2);
        draw(*root, canvas);
        // All non-white pixels on the canvas, which here can only come from the label.
        const Rect ink = canvas.inkBounds(notWhite);
        ASSERT_FALSE(ink.isEmpty());
        // Half a point of slack on each side for antialiased glyph edges.
        EXPECT_GE(ink.minX(), c.frame.minX() - 0.5);
        EXPECT_LE(ink.maxX(), c.frame.maxX() + 0.5);
        EXPECT_GE(ink.minY(), c.frame.minY() - 0.5);
        EXPECT_LE(ink.maxY(), c.frame.maxY() + 0.5);
        if (c.fillsWidth) {
            // Cut-off text must reach within 12 points of the right edge, so a truncation mark or
            // clipped glyph is drawn near the edge.
            EXPECT_GT(ink.maxX(), c.frame.maxX() - 12);
        }
        if (c.middleX) {
            // The frame spans x 20–220, so centred text should have its ink centred at 120, give
            // or take 2 points.
            EXPECT_NEAR(ink.midX(), *c.middleX, 2);
        }
        if (c.alignment == TextAlignment::Right) {
            EXPECT_GT(ink.maxX(), c.frame.maxX() - 3);
        }
        // The line height comes from the same measurer the renderer installed, so the bounds
        // follow the real font.
        const double line = ui::TextMeasurer::current().lineHeight(label->font());
        EXPECT_LE(ink.height(), c.maxLines * line + 1);
        EXPECT_GT(ink.height(), (c.maxLines - 1) * line);
    }
}

TEST_F(ViewDrawingTest, ClippingAndRoundedCornersCutWhatLiesOutside) {
    struct Case {
        const char* name;
        bool clips;
        double radius;
        bool outsideShows;  // the child where it reaches past the parent
        bool cornerShows;   // the child in the parent's corner
    };
    const std::vector<Case> cases = {
        {"no clipping", false, 0, true, true},
        {"clipping", true, 0, false, true},
        {"clipping a rounded view", true, 12, false, false},
        {"a rounded view that does not clip", false, 12, true, true},
    };
    const Color blue{0, 0, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = makeRoot({100, 100});
        auto parent = std::make_shared<ui::View>(Rect{20, 20, 60, 60});
        parent->setClipsToBounds(c.clips);
        parent->layer().setCornerRadius(c.radius);
        // The child reaches 10 points past the parent on every side: it covers root x 10–90, while
        // the parent covers 20–80.
        auto child = std::make_shared<ui::View>(Rect{-10, -10, 80, 80});
        child->setBackgroundColor(blue);
        parent->addSubview(child);
        root->addSubview(parent);
        Canvas canvas({100, 100}, 2);
        draw(*root, canvas);
        EXPECT_TRUE(canvas.at({50, 50}).near(blue));
        // (15, 15) is inside the child but outside the parent, so it shows only when the parent
        // does not clip.
        EXPECT_EQ(canvas.at({15, 15}).near(blue), c.outsideShows);
        // (20.5, 20.5) is inside the parent's corner. A 12-point clipping radius leaves it outside
        // the rounded shape.
        EXPECT_EQ(canvas.at({20.5, 20.5}).near(blue), c.cornerShows);
        // That corner pixel is wholly one colour or the other, not a blend, so the checks above
        // cannot depend on partial coverage.
        EXPECT_TRUE(canvas.at({20.5, 20.5}).near(blue) || canvas.at({20.5, 20.5}).near(Color::whiteColor()));
    }
}

TEST_F(ViewDrawingTest, RoundedBackgroundLeavesTheCornersOut) {
    auto root = makeRoot({60, 60});
    auto view = std::make_shared<ui::View>(Rect{10, 10, 40, 40});
    view->setBackgroundColor(Color{1, 0, 0, 1});
    view->layer().setCornerRadius(10);
    root->addSubview(view);
    Canvas canvas({60, 60}, 2);
    draw(*root, canvas);
    // Both corner samples lie outside a 10-point radius, so they stay white.
    EXPECT_TRUE(canvas.at({10.5, 10.5}).near(Color::whiteColor()));
    EXPECT_TRUE(canvas.at({49.5, 49.5}).near(Color::whiteColor()));
    EXPECT_TRUE(canvas.at({30, 30}).near(Color{1, 0, 0, 1}));
    // (30, 10.5) is on the straight middle of the top edge, which the rounding leaves filled.
    EXPECT_TRUE(canvas.at({30, 10.5}).near(Color{1, 0, 0, 1}));
}

TEST_F(ViewDrawingTest, PointsBecomeAsManyPixelsAsTheScaleSays) {
    const Color red{1, 0, 0, 1};
    for (const double scale : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        auto root = makeRoot({30, 30});
        auto square = std::make_shared<ui::View>(Rect{5, 5, 10, 10});
        square->setBackgroundColor(red);
        root->addSubview(square);
        Canvas canvas({30, 30}, scale);
        draw(*root, canvas);
        const int side = static_cast<int>(10 * scale);
        // A 10-point square is `10 × scale` pixels on a side: 100, 400 and 900 pixels at scales 1,
        // 2 and 3. An exact count means its edges fall on whole pixels.
        EXPECT_EQ(canvas.count([&](const Pixel& p) { return p.near(red); }), side * side);
        const Rect ink = canvas.inkBounds([&](const Pixel& p) { return p.near(red); });
        // `inkBounds` divides by the scale again, so the box comes back as the same points at
        // every scale.
        EXPECT_EQ(ink, (Rect{5, 5, 10, 10}));
    }
}

TEST_F(ViewDrawingTest, TemplatePicturesTakeTheTint) {
    struct Case {
        const char* name;
        ui::ImageRenderingMode mode;
        Color expected;
    };
    const Color red{1, 0, 0, 1};
    const Color black{0, 0, 0, 1};
    const std::vector<Case> cases = {
        {"template", ui::ImageRenderingMode::AlwaysTemplate, red},
        {"own colours", ui::ImageRenderingMode::AlwaysOriginal, black},
        {"automatic is its own colours outside bars", ui::ImageRenderingMode::Automatic, black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = makeRoot({40, 40});
        auto imageView = std::make_shared<ui::ImageView>(Rect{10, 10, 20, 20});
        // A 20-pixel picture at scale 1 is 20 points, filling the image view at x and y 10–30.
        // (20, 20) is its centre.
        imageView->setImage(squarePicture(20, black).withRenderingMode(c.mode));
        imageView->setTintColor(red);
        root->addSubview(imageView);
        Canvas canvas({40, 40}, 2);
        draw(*root, canvas);
        EXPECT_TRUE(canvas.at({20, 20}).near(c.expected)) << canvas.at({20, 20}).r;
        // The clear border of the picture stays clear.
        EXPECT_TRUE(canvas.at({10.2, 20}).near(Color::whiteColor(), 0.3));
    }
}

TEST_F(ViewDrawingTest, ButtonsArePaleWhenDisabledAndDarkWhenPressed) {
    enum class Expect { Same, Darker, Lighter };
    struct Case {
        const char* name;
        bool backgroundImage;
        bool enabled;
        bool highlighted;
        Expect expect;
    };
    const std::vector<Case> cases = {
        {"normal", false, true, false, Expect::Same},
        {"pressed", false, true, true, Expect::Darker},
        {"disabled", false, false, false, Expect::Lighter},
        {"pressed picture", true, true, true, Expect::Darker},
        {"disabled picture", true, false, false, Expect::Lighter},
    };
    const Color blue{0.1, 0.3, 0.9, 1};
    // Each call draws a new button and returns the brightness at (20, 20), inside the button but
    // well left of the centred "Go" title.
    auto drawButton = [&](bool picture, bool enabled, bool highlighted) {
        auto root = makeRoot({120, 60});
        auto button = std::make_shared<ui::Button>(Rect{10, 8, 100, 44});
        button->setTitle("Go", ui::ControlState::Normal);
        button->setTitleColor(Color::whiteColor(), ui::ControlState::Normal);
        if (picture) {
            // The 12-pixel square is stretched with 2-point caps, so the border stays at the edges
            // and the blue fills the sample point.
            button->setBackgroundImage(squarePicture(12, blue).resizableWithCapInsets({2, 2, 2, 2}),
                                       ui::ControlState::Normal);
        } else {
            button->setBackgroundColor(blue);
        }
        button->setEnabled(enabled);
        button->setHighlighted(highlighted);
        root->addSubview(button);
        Canvas canvas({120, 60}, 2);
        draw(*root, canvas);
        return canvas.at({20, 20}).brightness();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is judged against a normal button of the same kind drawn just before, not
        // against fixed values.
        const double normal = drawButton(c.backgroundImage, true, false);
        const double now = drawButton(c.backgroundImage, c.enabled, c.highlighted);
        switch (c.expect) {
            case Expect::Same:
                EXPECT_NEAR(now, normal, 0.01);
                break;
            case Expect::Darker:
                // Pressed must darken by more than 0.05, and disabled must lighten by more than
                // 0.1.
                EXPECT_LT(now, normal - 0.05);
                break;
            case Expect::Lighter:
                EXPECT_GT(now, normal + 0.1);
                break;
        }
    }
}

TEST_F(ViewDrawingTest, AButtonDrawsItsTitleOnce) {
    auto root = makeRoot({200, 60});
    auto button = std::make_shared<ui::Button>(Rect{0, 0, 200, 60});
    button->setTitle("Request", ui::ControlState::Normal);
    button->setTitleColor(Color::black(), ui::ControlState::Normal);
    root->addSubview(button);
    Canvas once({200, 60}, 2);
    draw(*root, once);
    // The title label is not a subview that would draw it a second time.
    EXPECT_TRUE(button->subviews().empty());
    auto label = std::make_shared<ui::Label>(Rect{0, 0, 200, 60});
    label->setText("Request");
    label->setFont(button->titleLabel().font());
    label->setTextAlignment(TextAlignment::Center);
    auto single = makeRoot({200, 60});
    single->addSubview(label);
    Canvas reference({200, 60}, 2);
    draw(*single, reference);
    // The number of dark pixels must equal that of a lone centred label with the same text and
    // font. A title drawn twice would not match it.
    const int dark = once.count([](const Pixel& p) { return p.brightness() < 0.5; });
    EXPECT_GT(dark, 0);
    EXPECT_EQ(dark, reference.count([](const Pixel& p) { return p.brightness() < 0.5; }));
}

TEST_F(ViewDrawingTest, FieldsShowACaretOrSelectionOnlyWhileEditing) {
    struct Case {
        const char* name;
        bool focused;
        std::optional<ui::TextRange> selection;
        bool caret;
        bool selectionShows;
    };
    const std::vector<Case> cases = {
        {"not editing", false, std::nullopt, false, false},
        {"editing", true, std::nullopt, true, false},
        {"editing with a selection", true, ui::TextRange{0, 4}, false, true},
    };
    const Color tint{0, 0, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = driver.window();
        auto field = std::make_shared<ui::TextField>(Rect{10, 100, 200, 36});
        field->setText("Oslo S");
        field->setTintColor(tint);
        window->addSubview(field);
        if (c.focused) {
            // Focus needs the field to be in the window, which is why these cases draw the whole
            // screen.
            ASSERT_TRUE(field->becomeFirstResponder());
        }
        if (c.selection) {
            field->setSelectedRange(*c.selection);
        }
        Canvas canvas({320, 568}, 2);
        drawScreen(canvas);
        const Rect area{10, 100, 200, 36};
        // The caret is drawn in the exact tint, so a tight tolerance of 0.05 tells it from the
        // text.
        const Rect caret = canvas.inkBounds([&](const Pixel& p) { return p.near(tint, 0.05); }, area);
        const Rect selected = canvas.inkBounds(
            [](const Pixel& p) { return p.b > 0.9 && p.r > 0.6 && p.r < 0.85 && p.g > 0.6 && p.g < 0.85; }, area);
        EXPECT_EQ(!caret.isEmpty(), c.caret);
        // (The caret's soft edges have the selection's pale tint too, but
        // only a pixel wide.)
        EXPECT_EQ(selected.width() > 5, c.selectionShows);
        if (c.caret) {
            // After the text, a line high.
            const double width = ui::TextMeasurer::current().widthOf("Oslo S", field->font());
            // The caret should sit right after "Oslo S", measured from the field's left edge at x
            // 10, within 2 points.
            EXPECT_NEAR(caret.midX(), 10 + width, 2);
            EXPECT_LT(caret.width(), 3);
            EXPECT_GT(caret.height(), 15);
        }
        // Focus and the field are removed so the next case starts with no field being edited.
        field->resignFirstResponder();
        field->removeFromSuperview();
    }
}

TEST_F(ViewDrawingTest, TextRangesLieWhereTheTextIsDrawn) {
    Canvas canvas({300, 200}, 2);
    // Draws straight onto the canvas at scale 2, with no view tree, to test the context's text
    // functions on their own.
    CairoGraphicsContext gc(canvas.cr(), 2, renderer.text(), renderer.images(), bitmaps);
    ui::TextStyle style;
    style.font = ui::Font::systemFont(17);
    style.numberOfLines = 0;
    style.lineBreakMode = LineBreakMode::WordWrap;
    // Top-aligned, so the first line starts at the box's top, y 20.
    style.centerVertically = false;
    const std::string text = "Pick me up at the station entrance by the taxi rank please";
    const Rect box{10, 20, 150, 150};
    // The caret at the start sits at the box's corner; at the end, on the last line.
    const auto start = gc.textRangeRects(text, box, style, 0, 0);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_NEAR(start[0].minX(), 10, 0.5);
    EXPECT_NEAR(start[0].minY(), 20, 0.5);
    EXPECT_EQ(start[0].width(), 0);
    // The end caret's bottom should equal the box top plus the height of the whole wrapped text at
    // the box's width.
    const double height = gc.measureText(text, style, box.width()).height;
    const auto end = gc.textRangeRects(text, box, style, text.size(), text.size());
    ASSERT_EQ(end.size(), 1u);
    EXPECT_NEAR(end[0].maxY(), 20 + height, 0.5);
    // A range across a line break covers both lines.
    const auto all = gc.textRangeRects(text, box, style, 0, text.size());
    // The text wraps at 150 points, so the full range should yield at least three rectangles, each
    // within the box's width.
    EXPECT_GE(all.size(), 3u);
    for (const Rect& r : all) {
        EXPECT_GE(r.minX(), box.minX() - 0.5);
        EXPECT_LE(r.maxX(), box.maxX() + 0.5);
    }
    // Drawn, the ink lies within those rectangles' rows.
    gc.drawText(text, box, style);
    const Rect ink = canvas.inkBounds(notWhite);
    // The first and last rectangles are taken as the top and bottom rows, and the drawn ink must
    // lie between them.
    EXPECT_GE(ink.minY(), all.front().minY() - 0.5);
    EXPECT_LE(ink.maxY(), all.back().maxY() + 0.5);
}

TEST_F(ViewDrawingTest, SwitchShowsItsValue) {
    const Color on{0, 0, 1, 1};
    for (const bool value : {false, true}) {
        SCOPED_TRACE(value);
        auto root = makeRoot({60, 40});
        // The switch covers x 5–56 and y 5–36, so 20.5 is its middle height.
        auto control = std::make_shared<ui::Switch>(Rect{5, 5, 51, 31});
        control->setOnTintColor(on);
        control->setOn(value);
        root->addSubview(control);
        Canvas canvas({60, 40}, 2);
        draw(*root, canvas);
        // The track's colour away from the thumb, and the thumb at the value's end.
        const Point trackPoint = value ? Point{14, 20.5} : Point{46, 20.5};
        const Point thumbPoint = value ? Point{40, 20.5} : Point{20, 20.5};
        EXPECT_EQ(canvas.at(trackPoint).near(on), value);
        EXPECT_TRUE(canvas.at(thumbPoint).near(Color::whiteColor()));
    }
}

}  // namespace
}  // namespace ridenear::render::testing
