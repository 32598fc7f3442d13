#include "reading/page/PageWindow.h"

#include "FixedAdvanceTypesetter.h"
#include "platform/gfx/BitmapContext.h"
#include "reading/page/ContentManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pw;

TEST(PageWindow, EstimateTable) {
    struct Case {
        int size;
        int phone, tablet;
    } cases[] = {{11, -1, -1},    {12, 1100, 3300}, {13, 900, 2700}, {16, 625, 1875}, {20, 450, 1350},
                 {23, 400, 1200}, {29, 230, 690},   {34, 160, 480},  {39, 150, 450},  {40, 130, 330},
                 {41, 130, 330},  {42, 130, 330},   {43, -1, -1},    {0, -1, -1},     {-5, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(estimatedMaxLengthOfTextWithSize(c.size, DeviceKind::Phone), c.phone) << c.size;
        EXPECT_EQ(estimatedMaxLengthOfTextWithSize(c.size, DeviceKind::Tablet), c.tablet) << c.size;
    }
    // Every size in range but the last three holds three phone pages on a tablet.
    for (int s = 12; s <= 39; ++s)
        EXPECT_EQ(estimatedMaxLengthOfTextWithSize(s, DeviceKind::Tablet),
                  3 * estimatedMaxLengthOfTextWithSize(s, DeviceKind::Phone));
}

TEST(PageWindow, WindowBeforeAndAfterAPosition) {
    struct Case {
        int64_t maxIndex, position, estimate;
        int direction;
        int64_t start, end, result;
    } cases[] = {
        {999, -1, 450, 2, 0, 449, 999},       // first page
        {999, 100, 450, 2, 101, 550, 999},    // after a position
        {999, 800, 450, 2, 801, 999, 999},    // clamped at the end
        {999, 1000, 450, 2, 999, 999, 999},   // at the end: start clamped to the last index
        {999, 1001, 450, 2, 1000, 1000, 999}, // past the end
        {999, -2, 450, 2, -1, -1, -1},        // below -1
        {999, 1000, 450, 1, 550, 999, 999},   // before the end
        {999, 300, 450, 1, 0, 299, 999},      // clamped at the start
        {999, 0, 450, 1, 0, 0, 999},
        {999, 500, -1, 2, 7, 7, 999}, // no estimate: untouched
        {0, -1, 450, 2, 0, 0, 0},     // one character
    };
    for (const auto& c : cases) {
        PageWindow w{7, 7};
        EXPECT_EQ(computePageStartAndEnd(c.maxIndex, c.position, c.estimate, c.direction, false, w), c.result);
        EXPECT_EQ(w.start, c.start) << c.position << " dir " << c.direction;
        EXPECT_EQ(w.end, c.end) << c.position << " dir " << c.direction;
    }
}

TEST(PageWindow, InclusiveCut) {
    const std::u16string text = u"0123456789";
    struct Case {
        int64_t a, b;
        std::u16string want;
    } cases[] = {
        {0, 3, u"0123"}, {3, 0, u"0123"}, {-2, -4, u"234"}, {9, 9, u"9"}, // one character is kept
        {0, 9, text},    {0, 20, text},   {8, 12, u"89"},   {15, 15, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cutStringByRange(text, c.a, c.b), c.want) << c.a << ".." << c.b;
    EXPECT_EQ(cutStringByRange(u"", 0, 0), u"");
}

TEST(PageWindow, LinePitchIsWholeAndGrowsWithSpacing) {
    const gfx::Font font = gfx::Font::systemFont(20);
    const double one = getLineHeightForFont(font, 1.0);
    EXPECT_EQ(one, std::floor(one));
    // No leading in this font: a fifth of the line is added.
    ASSERT_EQ(font.leading(), 0);
    const double h = std::floor(font.ascent() + 0.5) + std::floor(font.descent() + 0.5);
    EXPECT_EQ(one, h + std::floor(0.2 * h + 0.5));
    EXPECT_EQ(getLineHeightForFont(font, 1.5), std::floor(one * 1.5));
    EXPECT_GT(getLineHeightForFont(font, 1.8), getLineHeightForFont(font, 1.5));
}

// Letters so narrow that a page holds far more of them than any window: a
// line of the phone's page takes 6,400, and the run has no line end. The
// window a page is laid out from widens from the estimate, and stops at
// 8,192 characters, a page after a position and a page before one alike;
// the page is then what that window holds. (A window past the bound would
// hand the line breaker a paragraph of any length on the main thread.)
TEST(PageWindow, TheWidestWindowIs8192CharactersEitherWay) {
    constexpr int64_t kWidest = 8192;
    const std::u16string run(100'000, u'a');
    const int64_t length = static_cast<int64_t>(run.size());
    auto config = std::make_shared<RZConfig>(DeviceKind::Phone);
    config->setCanvasSize({320, 480});
    auto setter = std::make_unique<test::FixedAdvanceTypesetter>(0.05);
    const test::FixedAdvanceTypesetter* seen = setter.get();
    ContentManager cm(std::move(setter));
    cm.setRzConfig(config);
    cm.setupConfig();
    gfx::BitmapContext ctx({320, 480}, 1, true);
    struct Case {
        const char* name;
        bool after;            // the page after the position, else before it
        int64_t position;
        int64_t start, end;    // the page
    };
    const Case cases[] = {
        {"after the start", true, -1, 0, kWidest - 1},
        {"after a position inside", true, 40'000, 40'001, 40'000 + kWidest},
        {"before a position inside", false, 60'000, 60'000 - kWidest, 59'999},
        {"before the end", false, length, length - kWidest, length - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = seen->texts().size();
        const auto page = c.after ? cm.getBackwardPageContent(run, c.position, ctx)
                                  : cm.getForwardPageContent(run, c.position, ctx);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->start, c.start);
        EXPECT_EQ(page->end, c.end);
        const auto texts = seen->texts();
        ASSERT_GT(texts.size(), before);
        size_t widest = 0;
        for (size_t k = before; k < texts.size(); ++k)
            widest = std::max(widest, texts[k].size());
        EXPECT_EQ(widest, static_cast<size_t>(kWidest)) << "the windows reached the bound and stopped there";
    }
}
