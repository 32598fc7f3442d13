/*
 * Checks the percent slider menu on a 320 by 480 screen: each book format gets its own frame, and
 * only formats 1 and 2 get the chapter buttons. The step, title and jump functions are then
 * checked against one another.
 */
#include "reader/PageSliderMenuLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pw {
namespace {

TEST(PageSliderMenu, PlacementPerFormat) {
    struct Case {
        int format;
        gfx::Rect frame;
        bool nav;
    };
    // Format 3 drops the chapter row, so its frame starts 41 points lower and is 36 points
    // shorter.
    const Case cases[] = {
        {1, {10, 340, 300, 125}, true},
        {2, {10, 340, 300, 125}, true},
        {3, {10, 381, 300, 89}, false},
    };
    for (const auto& c : cases) {
        const auto l = pageSliderMenuLayout(320, 480, c.format);
        EXPECT_EQ(l.frame, c.frame) << c.format;
        EXPECT_EQ(l.showChapterNav, c.nav) << c.format;
        EXPECT_EQ(l.prevChapter.has_value(), c.nav) << c.format;
    }
    const auto site = pageSliderMenuLayout(320, 480, 1);
    // The two chapter buttons are 143.5 and 142.5 wide, with a one-point gap from 149.5 to 150.5.
    EXPECT_EQ(*site.prevChapter, gfx::Rect(6, 80, 143.5, 38));
    EXPECT_EQ(*site.nextChapter, gfx::Rect(150.5, 80, 142.5, 38));
}

TEST(PageSliderMenu, StepsClampAndTitles) {
    EXPECT_EQ(pageSliderStep(0, -1), 0);
    EXPECT_EQ(pageSliderStep(100, 1), 100);
    // A step keeps fractions (41.6 becomes 42.6) but is clamped at 0 and 100.
    EXPECT_EQ(pageSliderStep(41.6, 1), 42.6);
    EXPECT_EQ(pageSliderTitle(0), "全文跳转：0%");
    EXPECT_EQ(pageSliderTitle(42.6), "全文跳转：43%");
    // A jump goes where the title says, halves included.
    for (double value : {0.0, 0.4, 42.6, 48.5, 49.5, 98.99, 99.6, 100.0, -3.0, 104.0}) {
        // Values are clamped before titling, so -3 and 104 must jump to 0 and 100 percent.
        const int percent = pageSliderJumpPercent(value);
        EXPECT_EQ(pageSliderTitle(std::clamp(value, 0.0, 100.0)), "全文跳转：" + std::to_string(percent) + "%")
            << value;
    }
}

} // namespace
} // namespace pw
