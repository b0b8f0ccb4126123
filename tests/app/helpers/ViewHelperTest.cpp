/*
 * Tests ViewHelper's layout helpers on a 320 x 568 scale-2 screen with a fixed-advance text
 * measurer, so text sizes are exact. Border strips are added as subviews and follow their edges
 * when the view resizes. Cell padding puts a tagged inset card behind the content and replaces it
 * on reuse. Other tests cover heights computed from text, bounce-area fillers a screen tall beyond
 * a table's ends, text-field padding views and a text-less back button.
 */
#include "app/helpers/ViewHelper.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/helpers/StyleHelper.h"
#include "platform/fake/TestServices.h"
#include "ui/Kit.h"

namespace ridenear::app {
namespace {

using ui::Color;
using ui::Rect;

const Color kPadding = Color::rgb255(229, 229, 234);

std::vector<Rect> framesOf(const ui::View& view) {
    // Frames of the direct subviews, in subview order, so strip order matters.
    std::vector<Rect> frames;
    for (const auto& sub : view.subviews()) {
        frames.push_back(sub->frame());
    }
    return frames;
}

class ViewHelperTest : public ::testing::Test {
  protected:
    ViewHelperTest() {
        // Text is measured by the fixed-advance measurer: at 10 points every
        // character is 5 points wide and a line is 12 points high.
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedAdvanceTextMeasurer>());
        ui::Screen::mainScreen().configure({320, 568}, 2);
    }
    platform::fake::TestServices services;
};

TEST_F(ViewHelperTest, BordersHugTheirEdgesAndTheBottomOneIsOptional) {
    ui::View three(Rect{0, 0, 100, 50});
    ViewHelper::addBorders(three, 1, 2, 3, kPadding);
    // Strip order is top, left, right: 2 high, 1 wide, and 3 wide at x = 100 - 3 = 97.
    EXPECT_EQ(framesOf(three), (std::vector<Rect>{{0, 0, 100, 2}, {0, 0, 1, 50}, {97, 0, 3, 50}}));

    auto four = std::make_shared<ui::View>(Rect{0, 0, 100, 50});
    ViewHelper::addBorders(*four, 1, 2, 3, 4, kPadding);
    ASSERT_EQ(four->subviews().size(), 4u);
    for (const auto& strip : four->subviews()) {
        EXPECT_EQ(strip->backgroundColor(), kPadding);
    }
    four->setFrame({0, 0, 200, 80});
    // After the resize to 200 x 80, the right strip sits at 197 and the bottom one, 4 high, at 80
    // - 4 = 76.
    EXPECT_EQ(framesOf(*four),
              (std::vector<Rect>{{0, 0, 200, 2}, {0, 0, 1, 80}, {197, 0, 3, 80}, {0, 76, 200, 4}}));
}

TEST_F(ViewHelperTest, CellPaddingInsetsACardBehindTheContentOnce) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "Person");
    auto content = cell->contentViewPointer();
    auto label = std::make_shared<ui::Label>(Rect{10, 10, 100, 20});
    content->addSubview(label);

    ViewHelper::addCellPadding(*cell, Color::whiteColor(), StyleHelper::colorDarkGray(), kPadding, 7);
    ASSERT_EQ(content->subviews().size(), 2u);
    auto inset = content->subviews().front();
    EXPECT_EQ(inset->tag(), ViewHelper::kInsetViewTag);
    // One padding of 7 insets the left, top and right but not the bottom of the 320 x 44 cell: 320
    // - 14 = 306 wide and 44 - 7 = 37 high.
    EXPECT_EQ(inset->frame(), (Rect{7, 7, 306, 37}));
    EXPECT_EQ(inset->backgroundColor(), Color::whiteColor());
    // The card is the first subview, so it lies behind the label, which stays last.
    EXPECT_EQ(content->subviews().back(), label);
    ASSERT_TRUE(cell->backgroundView());
    EXPECT_EQ(cell->backgroundView()->frame(), cell->bounds());
    EXPECT_EQ(cell->backgroundView()->backgroundColor(), Color::whiteColor());
    // The background view matches that: three grey strips of 7 and no bottom strip.
    EXPECT_EQ(framesOf(*cell->backgroundView()),
              (std::vector<Rect>{{0, 0, 320, 7}, {0, 0, 7, 44}, {313, 0, 7, 44}}));
    ASSERT_TRUE(cell->selectedBackgroundView());
    EXPECT_EQ(cell->selectedBackgroundView()->backgroundColor(), StyleHelper::colorDarkGray());

    // Again with other widths (a reused cell): the old card goes, one new one is there.
    ViewHelper::addCellPadding(*cell, Color::whiteColor(), StyleHelper::colorDarkGray(), kPadding, 7, 1.5, 7,
                               3);
    ASSERT_EQ(content->subviews().size(), 2u);
    EXPECT_NE(content->subviews().front(), inset);
    // With widths 7, 1.5, 7 and 3, the card is 320 - 14 = 306 wide and 44 - 1.5 - 3 = 39.5 high.
    // The background now has four strips.
    EXPECT_EQ(content->subviews().front()->frame(), (Rect{7, 1.5, 306, 39.5}));
    EXPECT_EQ(content->viewWithTag(ViewHelper::kInsetViewTag), content->subviews().front());
    EXPECT_EQ(cell->backgroundView()->subviews().size(), 4u);

    // The card grows with the cell.
    content->setFrame({0, 0, 320, 100});
    // Its height follows the content: 100 - 1.5 - 3 = 95.5.
    EXPECT_EQ(content->subviews().front()->frame(), (Rect{7, 1.5, 306, 95.5}));
}

TEST_F(ViewHelperTest, HeightsFollowTheTextRoundingEachPartUp) {
    // A text view 110 wide has 100 points for text (no side insets, two
    // paddings of 5): 20 characters a line at 10 points.
    ui::View container(Rect{0, 0, 320, 100.4});
    auto textView = std::make_shared<ui::TextView>(Rect{0, 0, 110, 30});
    textView->setFont({"HaasGrotDisp-55Roman", 10});
    container.addSubview(textView);
    // 45 characters at 20 a line make 3 lines. The 70.4 in the sum below is the container's 100.4
    // minus the text view's 30.
    StyleHelper::setText(std::string(45, 'a'), 6.0, *textView);
    // 3 lines (36) + 2 spacings (12) + insets 8 and 8 = 64; ceil(70.4) + 1 + 64.
    EXPECT_EQ(ViewHelper::calculateHeightOf(container, *textView), 136.0f);

    ui::View cell(Rect{0, 0, 320, 80});
    auto label = std::make_shared<ui::Label>(Rect{0, 0, 50, 20.5});
    label->setFont({"HaasGrotDisp-55Roman", 10});
    label->setNumberOfLines(0);
    label->setText(std::string(21, 'b'));
    // Plain text: 3 lines of 12 at 10 characters a line.
    EXPECT_EQ(ViewHelper::calculateRectToFitTextFor(*label), (Rect{0, 0, 50, 36}));
    // For a label, the rest is 80 - 20.5 = 59.5, rounded up to 60 with no extra point added.
    EXPECT_EQ(ViewHelper::calculateHeightOf(cell, *label), 60.0f + 36.0f);
    // Styled text with its line spacing.
    StyleHelper::setText(std::string(21, 'b'), 4.5, *label);
    // Two line spacings of 4.5 on top of 36 make 45.
    EXPECT_EQ(ViewHelper::calculateRectToFitTextFor(*label).height(), 45);
    EXPECT_EQ(ViewHelper::calculateHeightOf(cell, *label), 60.0f + 45.0f);
    // A short text takes only its own width; no text takes no room.
    label->setText("abc");
    EXPECT_EQ(ViewHelper::calculateRectToFitTextFor(*label), (Rect{0, 0, 15, 12}));
    label->setText("");
    EXPECT_EQ(ViewHelper::calculateRectToFitTextFor(*label), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(ViewHelper::calculateHeightOf(cell, *label), 60.0f);
}

TEST_F(ViewHelperTest, BounceAreasFillTheScreenBeyondTheTablesEnds) {
    // The table is 400 high, and the bounce area below is one whole screen height, 568, above its
    // top.
    auto table = std::make_shared<ui::TableView>(Rect{0, 64, 320, 400});
    auto refresh = std::make_shared<ui::View>(Rect{0, -60, 320, 60});
    auto other = std::make_shared<ui::View>(Rect{0, 0, 10, 10});
    table->addSubview(refresh);
    table->addSubview(other);

    ViewHelper::addTopBounceAreaColor(StyleHelper::colorVomo(), *table, refresh);
    // Given a view to go under, the area is inserted just below it rather than appended.
    auto below = std::find(table->subviews().begin(), table->subviews().end(), refresh);
    ASSERT_NE(below, table->subviews().begin());
    const auto& area = *(below - 1);
    EXPECT_EQ(area->frame(), (Rect{0, -568, 320, 568}));
    EXPECT_EQ(area->backgroundColor(), StyleHelper::colorVomo());

    ViewHelper::addTopBounceAreaColor(StyleHelper::colorGray(), *table);
    // Without one, it is added as the last subview.
    EXPECT_EQ(table->subviews().back()->backgroundColor(), StyleHelper::colorGray());

    auto header = std::make_shared<ui::View>(Rect{0, 0, 320, 120});
    ViewHelper::addTopBounceAreaColor(Color::whiteColor(), *header, *table);
    ASSERT_EQ(header->subviews().size(), 1u);
    // For a header, the area covers one screen height above the header's own top.
    EXPECT_EQ(header->subviews()[0]->frame(), (Rect{0, -568, 320, 568}));

    auto footer = std::make_shared<ui::View>(Rect{0, 0, 320, 30});
    ViewHelper::addBottomBounceAreaColor(Color::whiteColor(), *footer, *table);
    ASSERT_EQ(footer->subviews().size(), 1u);
    // For a footer, it starts at the footer's bottom, y = 30.
    EXPECT_EQ(footer->subviews()[0]->frame(), (Rect{0, 30, 320, 568}));
}

TEST_F(ViewHelperTest, TextFieldPaddingShowsAtBothEndsInTheFieldsColour) {
    ui::TextField field(Rect{0, 0, 200, 40});
    field.setBackgroundColor(Color::whiteColor());
    ViewHelper::addPadding(15, field);
    // Each end gets its own 15 x 15 view in the field's colour, always shown.
    for (const auto& [view, mode] : {std::pair{field.leftView(), field.leftViewMode()},
                                     std::pair{field.rightView(), field.rightViewMode()}}) {
        ASSERT_TRUE(view);
        EXPECT_EQ(view->frame(), (Rect{0, 0, 15, 15}));
        EXPECT_EQ(view->backgroundColor(), Color::whiteColor());
        EXPECT_EQ(mode, ui::TextFieldViewMode::Always);
    }
    EXPECT_NE(field.leftView(), field.rightView());
}

TEST_F(ViewHelperTest, TheCustomBackButtonShowsNoTextAndTheAppsArrow) {
    // The back arrow is registered under the name the helper is expected to use.
    ui::ImageCatalog::shared().registerImage("BarIcon_Back.png", {13, 21});
    auto first = std::make_shared<ui::ViewController>();
    auto navigation = ui::NavigationController::withRoot(first);
    navigation->view();
    first->navigationItem().setTitle("Nearby");
    // The button is set on the first controller, so it shows once the second one is pushed on top.
    ViewHelper::setCustomBackButton(*first);
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);

    const ui::NavigationBar& bar = navigation->navigationBar();
    EXPECT_TRUE(bar.showsBackButton());
    EXPECT_EQ(bar.backButtonTitle(), "");
    // The arrow serves as both the back indicator and its transition mask, beside an empty title.
    EXPECT_EQ(bar.backIndicatorImage().name(), "BarIcon_Back.png");
    EXPECT_EQ(bar.backIndicatorTransitionMaskImage().name(), "BarIcon_Back.png");
}

}  // namespace
}  // namespace ridenear::app
