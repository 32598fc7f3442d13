// A text with marks (an EPUB chapter's): bold and italic runs reach the line
// breaker in the window's own indices and are drawn on the lines plain text
// would take.

#include "FixedAdvanceTypesetter.h"

#include "platform/gfx/BitmapContext.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageMarks.h"

#include <gtest/gtest.h>

using namespace pw;

namespace {

constexpr gfx::Size kMarkedCanvas{320, 480};

std::shared_ptr<RZConfig> markedPhoneConfig() {
    auto cfg = std::make_shared<RZConfig>(DeviceKind::Phone);
    cfg->setCanvasSize(kMarkedCanvas);
    return cfg;
}

// A text whose every character tells its index: U+4E00 + i, a line break every
// 40 characters.
std::u16string indexedText(int length) {
    std::u16string s;
    for (int i = 0; i < length; ++i)
        s += i % 40 == 39 ? u'\n' : static_cast<char16_t>(0x4E00 + i);
    return s;
}

// Where a window handed to the line breaker starts in the indexed text.
int64_t windowStart(const std::u16string& window) {
    for (size_t k = 0; k < window.size(); ++k)
        if (window[k] != u'\n')
            return static_cast<int64_t>(window[k] - 0x4E00) - static_cast<int64_t>(k);
    return -1;
}

std::shared_ptr<TextMarks> marksOf(std::vector<TextStyleRun> runs) {
    auto m = std::make_shared<TextMarks>();
    m->styles = std::move(runs);
    return m;
}

// The runs a window [first, last] should carry, from the text's runs.
std::vector<gfx::TextStyleSpan> expectedSpans(const TextMarks& marks, int64_t first, int64_t last) {
    std::vector<gfx::TextStyleSpan> out;
    for (const auto& r : marks.styles) {
        const int64_t from = std::max(r.start, first), to = std::min(r.start + r.length, last + 1);
        if (from < to)
            out.push_back({{from - first, to - from}, (r.flags & kTextStyleBold) != 0, (r.flags & kTextStyleItalic) != 0});
    }
    return out;
}

bool sameSpans(const std::vector<gfx::TextStyleSpan>& a, const std::vector<gfx::TextStyleSpan>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].range == b[i].range) || a[i].bold != b[i].bold || a[i].italic != b[i].italic)
            return false;
    return true;
}

} // namespace

TEST(MarkedText, RunsReachTheLineBreakerInTheWindowsIndices) {
    const std::u16string text = indexedText(3000);
    // Runs before, across and inside windows, one across a window's start.
    PageMarks marks(marksOf({{5, 3, kTextStyleBold},
                             {120, 400, kTextStyleItalic},
                             {700, 2, kTextStyleBold | kTextStyleItalic},
                             {1290, 60, kTextStyleBold},
                             {2990, 10, kTextStyleItalic}}));
    auto setter = std::make_unique<test::FixedAdvanceTypesetter>();
    auto* seen = setter.get();
    ContentManager cm(std::move(setter));
    cm.setRzConfig(markedPhoneConfig());
    cm.setupConfig();
    gfx::BitmapContext ctx(kMarkedCanvas, 1, true);
    // Forward through the text, then backward from its end.
    int64_t position = -1;
    while (auto page = cm.getBackwardPageContent(text, position, ctx, &marks))
        position = page->end;
    auto page = cm.getForwardPageContent(text, static_cast<int64_t>(text.size()), ctx, &marks);
    while (page && page->start > 0)
        page = cm.getForwardPageContent(text, page->start, ctx, &marks);

    const auto texts = seen->texts();
    const auto styles = seen->styles();
    ASSERT_EQ(texts.size(), styles.size());
    ASSERT_GT(texts.size(), 10u);
    int withRuns = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        const int64_t first = windowStart(texts[i]);
        const int64_t last = first + static_cast<int64_t>(texts[i].size()) - 1;
        const auto expected = expectedSpans(marks.marks(), first, last);
        EXPECT_TRUE(sameSpans(styles[i], expected)) << "window " << first << ".." << last;
        withRuns += !expected.empty();
    }
    EXPECT_GT(withRuns, 3);
}

TEST(MarkedText, AnUnmarkedTextGivesTheLineBreakerNoRuns) {
    const std::u16string text = indexedText(2000);
    auto setter = std::make_unique<test::FixedAdvanceTypesetter>();
    auto* seen = setter.get();
    ContentManager cm(std::move(setter));
    cm.setRzConfig(markedPhoneConfig());
    cm.setupConfig();
    gfx::BitmapContext ctx(kMarkedCanvas, 1, true);
    PageMarks empty(std::make_shared<TextMarks>());
    PageMarks elsewhere(marksOf({{1900, 50, kTextStyleBold}}));
    const PageMarks* cases[] = {nullptr, &empty, &elsewhere};
    std::vector<std::pair<int64_t, int64_t>> pages[3];
    for (int c = 0; c < 3; ++c) {
        int64_t position = -1;
        for (int i = 0; i < 3; ++i) {
            auto page = cm.getBackwardPageContent(text, position, ctx, cases[c]);
            ASSERT_TRUE(page);
            pages[c].emplace_back(page->start, page->end);
            position = page->end;
        }
    }
    for (const auto& s : seen->styles())
        EXPECT_TRUE(s.empty());
    EXPECT_EQ(pages[0], pages[1]);
    EXPECT_EQ(pages[0], pages[2]);
}

namespace {

// Rows of pixels that differ between two images of one size, as a mask per row.
std::vector<bool> differingRows(const gfx::Image& a, const gfx::Image& b) {
    std::vector<bool> rows(static_cast<size_t>(a.pixelHeight()), false);
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (!(a.pixelAt(x, y) == b.pixelAt(x, y))) {
                rows[static_cast<size_t>(y)] = true;
                break;
            }
    return rows;
}

int inkIn(const gfx::Image& img, int fromRow, int toRow, const gfx::Pixel& page) {
    int ink = 0;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < img.pixelWidth(); ++x) {
            const gfx::Pixel p = img.pixelAt(x, y);
            ink += std::abs(p.r - page.r) + std::abs(p.g - page.g) + std::abs(p.b - page.b) > 60;
        }
    return ink;
}

} // namespace

TEST(MarkedText, BoldAndItalicAreDrawnInTheirOwnLinesOnly) {
    // Short paragraphs, one line each: the second bold, the fourth italic.
    const std::u16string line = u"满纸荒唐言一把辛酸泪\n";
    std::u16string text;
    for (int i = 0; i < 12; ++i)
        text += line;
    const int64_t len = static_cast<int64_t>(line.size());
    auto cfg = markedPhoneConfig();
    ContentManager cm;
    cm.setRzConfig(cfg);
    cm.setupConfig();
    PageMarks marks(marksOf({{len, len - 1, kTextStyleBold}, {3 * len, len - 1, kTextStyleItalic}}));
    gfx::BitmapContext ctx(kMarkedCanvas, 2, true);
    auto plain = cm.getBackwardPageContent(text, -1, ctx);
    auto marked = cm.getBackwardPageContent(text, -1, ctx, &marks);
    ASSERT_TRUE(plain && marked);
    EXPECT_EQ(marked->start, plain->start);
    EXPECT_EQ(marked->end, plain->end);
    EXPECT_EQ(marked->pageText, plain->pageText);

    // Line k stands on the baseline (k + 1) pitches below the top margin, and
    // owns the band of one pitch from three quarters above it to a quarter below.
    const double pitch = cm.lineHeight(), top = cfg->paddings().top, scale = 2;
    auto band = [&](int k) {
        const double baseline = top + (k + 1) * pitch;
        return std::pair<int, int>{static_cast<int>((baseline - 0.75 * pitch) * scale),
                                   static_cast<int>((baseline + 0.25 * pitch) * scale)};
    };
    const auto rows = differingRows(plain->pageImage, marked->pageImage);
    for (size_t y = 0; y < rows.size(); ++y) {
        const int row = static_cast<int>(y);
        const bool inMarked =
            (row >= band(1).first && row < band(1).second) || (row >= band(3).first && row < band(3).second);
        if (rows[y]) {
            EXPECT_TRUE(inMarked) << "row " << y << " changed outside the marked lines";
        }
    }
    int changedInBold = 0, changedInItalic = 0;
    for (int y = band(1).first; y < band(1).second; ++y)
        changedInBold += rows[static_cast<size_t>(y)];
    for (int y = band(3).first; y < band(3).second; ++y)
        changedInItalic += rows[static_cast<size_t>(y)];
    EXPECT_GT(changedInBold, 10);
    EXPECT_GT(changedInItalic, 10);
    // Bold lays more ink on its line.
    const gfx::Color bg = *cfg->pageBgColor();
    const gfx::Pixel page{static_cast<uint8_t>(bg.r() * 255 + 0.5), static_cast<uint8_t>(bg.g() * 255 + 0.5),
                          static_cast<uint8_t>(bg.b() * 255 + 0.5), 255};
    EXPECT_GT(inkIn(marked->pageImage, band(1).first, band(1).second, page),
              inkIn(plain->pageImage, band(1).first, band(1).second, page) * 5 / 4);
}
