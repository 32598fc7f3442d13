// Pages of a Latin script: an English story holds about twice the letters to
// a line that Chinese does, more than the window the page layout starts from.
// Every page but the last is full, forward and backward give the same pages,
// every character is read back once; Chinese pages are laid out as before,
// one window of the estimate per page.

#include "FixedAdvanceTypesetter.h"

#include "platform/core/Text.h"
#include "platform/gfx/BitmapContext.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageMarks.h"
#include "reading/page/PageWindow.h"
#include "reading/page/PangoPageTypesetter.h"
#include "support/EnglishText.h"
#include "support/PoetryBooks.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

using namespace pw;

namespace {

std::u16string utf16(const std::string& utf8) {
    return core::text::decodeLenient(utf8, "UTF-8").value_or(std::u16string());
}

// The reading settings a page is laid out at, on a device's canvas.
struct Setting {
    const char* name;
    DeviceKind kind;
    float size;
    float spacing = 1.5f;
};

std::shared_ptr<RZConfig> configFor(const Setting& s) {
    auto cfg = std::make_shared<RZConfig>(s.kind);
    cfg->setCanvasSize(s.kind == DeviceKind::Tablet ? gfx::Size{768, 1024} : gfx::Size{320, 480});
    cfg->setReadingFont(s.size);
    cfg->setLineSpace(s.spacing);
    return cfg;
}

// Pango's lines, or the fixed-advance breaker at half an em a letter, as a
// Latin script's letters run.
std::shared_ptr<PageTypesetter> latinSetter(bool pango, float size) {
    if (pango)
        return std::make_shared<PangoPageTypesetter>();
    return std::make_shared<test::FixedAdvanceTypesetter>(size / 2);
}

// The page layout's typesetter, shared with the test (which lays the whole
// text out with it too), telling the length of each text it is handed.
class SharedSetter : public PageTypesetter {
public:
    explicit SharedSetter(std::shared_ptr<PageTypesetter> setter) : m_setter(std::move(setter)) {}
    std::unique_ptr<TypesetLines> layout(std::u16string_view text, const gfx::Font& font, double width,
                                         std::span<const gfx::TextStyleSpan> styles) const override {
        {
            std::lock_guard lock(m_mutex);
            m_windows.push_back(text.size());
        }
        return m_setter->layout(text, font, width, styles);
    }
    // The length of every text handed over since the last call.
    std::vector<size_t> takeWindows() const {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_windows, {});
    }

private:
    std::shared_ptr<PageTypesetter> m_setter;
    mutable std::mutex m_mutex;
    mutable std::vector<size_t> m_windows;
};

// Pages are drawn at half a pixel a point: the pictures of a few hundred
// tablet pages at full size cost most of the tests' time.
constexpr double kScale = 0.5;

struct Pager {
    std::shared_ptr<RZConfig> cfg;
    std::shared_ptr<PageTypesetter> setter;
    SharedSetter* seen = nullptr;
    ContentManager cm;
    gfx::BitmapContext ctx;
    Pager(const Setting& s, std::shared_ptr<PageTypesetter> typesetter)
        : cfg(configFor(s)), setter(typesetter), cm(watched(typesetter, seen)),
          ctx(cfg->canvasSize(), kScale, true) {
        cm.setRzConfig(cfg);
        cm.setupConfig();
    }
    static std::unique_ptr<PageTypesetter> watched(std::shared_ptr<PageTypesetter> setter, SharedSetter*& seen) {
        auto out = std::make_unique<SharedSetter>(std::move(setter));
        seen = out.get();
        return out;
    }
    // Where the text's lines break when it is laid out in one piece.
    std::vector<gfx::TextRange> linesOf(const std::u16string& text) const {
        auto lines = setter->layout(text, *cm.attributedStringSetting().font, cfg->getPageBounds().width(), {});
        std::vector<gfx::TextRange> out;
        for (size_t i = 0; i < lines->count(); ++i)
            out.push_back(lines->range(i));
        return out;
    }
};

bool samePixels(const gfx::Image& a, const gfx::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight() || !a.surface() || !b.surface())
        return false;
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    const int stride = cairo_image_surface_get_stride(a.surface());
    if (stride != cairo_image_surface_get_stride(b.surface()))
        return false;
    const unsigned char* pa = cairo_image_surface_get_data(a.surface());
    const unsigned char* pb = cairo_image_surface_get_data(b.surface());
    const size_t row = static_cast<size_t>(a.pixelWidth()) * 4;
    for (int y = 0; y < a.pixelHeight(); ++y)
        if (std::memcmp(pa + static_cast<size_t>(y) * stride, pb + static_cast<size_t>(y) * stride, row) != 0)
            return false;
    return true;
}

const Setting kSettings[] = {
    {"tablet 20", DeviceKind::Tablet, 20},
    {"tablet 12", DeviceKind::Tablet, 12},
    {"tablet 42", DeviceKind::Tablet, 42},
    {"tablet 16 wide spacing", DeviceKind::Tablet, 16, 2.5f},
    {"phone 20", DeviceKind::Phone, 20},
};

class LatinPages : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(LatinPages, EveryPageButTheLastHoldsAFullPageOfLines) {
    // A page begins where a line of the text laid out in one piece begins and
    // holds as many of its lines as the page has room for.
    const std::u16string text = utf16(test::englishBook(2));
    ASSERT_GT(text.size(), 9000u);
    for (const Setting& s : kSettings) {
        Pager p(s, latinSetter(GetParam(), s.size));
        const auto lines = p.linesOf(text);
        const size_t perPage = static_cast<size_t>(p.cm.totalLines());
        ASSERT_GT(perPage, 0u) << s.name;
        size_t line = 0;
        int64_t position = -1;
        while (auto page = p.cm.getBackwardPageContent(text, position, p.ctx)) {
            ASSERT_LT(line, lines.size()) << s.name;
            ASSERT_EQ(page->start, lines[line].location) << s.name << ": page at line " << line;
            line = std::min(line + perPage, lines.size());
            ASSERT_EQ(page->end, lines[line - 1].end() - 1)
                << s.name << ": page from " << page->start << " holds fewer lines than the page has";
            ASSERT_EQ(page->pageText, text.substr(page->start, page->end - page->start + 1)) << s.name;
            position = page->end;
        }
        EXPECT_EQ(line, lines.size()) << s.name;
        EXPECT_EQ(position, static_cast<int64_t>(text.size()) - 1) << s.name;
    }
}

TEST_P(LatinPages, TurningBackGivesThePagesTurnedForward) {
    // Turned back from each page, the reader sees the page before it, pixel
    // for pixel, never the chapter's first page; every character is read
    // once either way.
    const std::u16string text = utf16(test::englishBook(2));
    for (const Setting& s : kSettings) {
        Pager p(s, latinSetter(GetParam(), s.size));
        auto shown = p.cm.getBackwardPageContent(text, -1, p.ctx);
        ASSERT_TRUE(shown) << s.name;
        std::u16string forward = shown->pageText, backward;
        int pages = 1;
        while (auto next = p.cm.getBackwardPageContent(text, shown->end, p.ctx)) {
            auto before = p.cm.getForwardPageContent(text, next->start, p.ctx);
            ASSERT_TRUE(before) << s.name;
            ASSERT_EQ(before->start, shown->start) << s.name << ": the page before page " << pages;
            ASSERT_EQ(before->end, shown->end) << s.name << ": the page before page " << pages;
            EXPECT_TRUE(samePixels(before->pageImage, shown->pageImage)) << s.name << ": page " << pages - 1;
            backward += before->pageText;
            forward += next->pageText;
            shown = next;
            ++pages;
        }
        backward += shown->pageText;
        EXPECT_GT(pages, 2) << s.name;
        EXPECT_TRUE(forward == text) << s.name;
        EXPECT_TRUE(backward == text) << s.name;
    }
}

TEST_P(LatinPages, PagesFoundBackwardFromTheEndAreFull) {
    // From the last page (a jump to the end), each page before ends one
    // before the next begins and holds a full page of lines; the first page
    // starts the text.
    const std::u16string text = utf16(test::englishBook(1));
    const int64_t length = static_cast<int64_t>(text.size());
    for (const Setting& s : kSettings) {
        Pager p(s, latinSetter(GetParam(), s.size));
        const auto lines = p.linesOf(text);
        const size_t perPage = static_cast<size_t>(p.cm.totalLines());
        auto page = p.cm.getForwardPageContent(text, length, p.ctx);
        ASSERT_TRUE(page) << s.name;
        size_t line = lines.size();
        for (int guard = 0;; ++guard) {
            ASSERT_LT(guard, 1000);
            ASSERT_EQ(page->end, lines[line - 1].end() - 1) << s.name;
            if (page->start == 0)
                break;
            ASSERT_GE(line, perPage) << s.name;
            line -= perPage;
            ASSERT_EQ(page->start, lines[line].location) << s.name << ": page ending at " << page->end;
            auto before = p.cm.getForwardPageContent(text, page->start, p.ctx);
            ASSERT_TRUE(before) << s.name;
            if (before->start == 0 && line < perPage) {
                // Less than a page before: the first page, full, as far as it reaches.
                ASSERT_EQ(before->end, lines[std::min(perPage, lines.size()) - 1].end() - 1) << s.name;
                break;
            }
            page = before;
        }
    }
}

TEST_P(LatinPages, PicturesAmongLatinTextPageBothWays) {
    // A chapter of English paragraphs and pictures. No page ends inside a
    // line; turned back from any page, the page before ends right before it
    // and holds at least what the page turned from held (the room a picture
    // left at a page's foot is filled from above); from the end, every page
    // ends one before the next begins.
    const std::u16string story = utf16(test::englishBook(2));
    std::u16string text;
    auto marks = std::make_shared<TextMarks>();
    int n = 0;
    for (size_t at = 0; at < story.size();) {
        const size_t end = story.find(u'\n', at);
        text += story.substr(at, end + 1 - at);
        at = end + 1;
        if (++n % 4 == 0) {
            TextPicture picture;
            picture.index = static_cast<int64_t>(text.size());
            // Mostly a line high; every third most of a page, which seldom fits.
            const int height = n % 12 == 0 ? 320 : 20;
            picture.pixelSize = {200, static_cast<double>(height)};
            picture.load = [height](const PictureRequest&, PictureCost&) { return gfx::Image::filled(200, height, {200, 40, 40, 255}); };
            marks->pictures.push_back(std::move(picture));
            text += u"\uFFFC\n";
        }
    }
    const int64_t length = static_cast<int64_t>(text.size());
    for (const Setting& s : kSettings) {
        Pager p(s, latinSetter(GetParam(), s.size));
        PageMarks pageMarks(marks);
        std::vector<int64_t> lineEnds;
        for (const auto& r : p.linesOf(text))
            lineEnds.push_back(r.end() - 1);
        std::vector<std::shared_ptr<PageContent>> pages;
        std::u16string forward;
        int64_t position = -1;
        while (auto page = p.cm.getBackwardPageContent(text, position, p.ctx, &pageMarks)) {
            ASSERT_TRUE(std::binary_search(lineEnds.begin(), lineEnds.end(), page->end))
                << s.name << ": page " << pages.size() << " ends inside a line";
            forward += page->pageText;
            pages.push_back(page);
            position = page->end;
            ASSERT_LT(pages.size(), 1000u);
        }
        EXPECT_TRUE(forward == text) << s.name;
        ASSERT_GT(pages.size(), 2u) << s.name;
        for (size_t i = 1; i < pages.size(); ++i) {
            auto before = p.cm.getForwardPageContent(text, pages[i]->start, p.ctx, &pageMarks);
            ASSERT_TRUE(before) << s.name;
            ASSERT_EQ(before->end, pages[i]->start - 1) << s.name << ": the page before page " << i;
            ASSERT_LE(before->start, pages[i - 1]->start) << s.name << ": the page before page " << i;
        }
        auto page = p.cm.getForwardPageContent(text, length, p.ctx, &pageMarks);
        ASSERT_TRUE(page);
        while (page->start > 0) {
            auto before = p.cm.getForwardPageContent(text, page->start, p.ctx, &pageMarks);
            ASSERT_TRUE(before) << s.name;
            if (before->start > 0)
                ASSERT_EQ(before->end, page->start - 1) << s.name << ": the page before " << page->start;
            else // less than a page before it: the first page, as far as it reaches
                ASSERT_GE(before->end, page->start - 1) << s.name;
            page = before;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Typesetters, LatinPages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pango" : "FixedAdvance"; });

TEST(ChinesePages, EachPageIsOneWindowOfTheEstimate) {
    // Chinese fills a page from the estimate's window: each page, forward or
    // backward, is laid out once from that window, as it always was, at every
    // size, spacing and window size.
    auto chapters = test::poetryChapters();
    std::string problem;
    ASSERT_TRUE(chapters) << (test::poetryChapters(&problem), problem);
    const std::u16string book = utf16(test::poetryBookText(*chapters));
    ASSERT_GT(book.size(), 32000u);
    const std::u16string text = book.substr(20000, 10000);
    const int64_t length = static_cast<int64_t>(text.size());
    const Setting settings[] = {
        {"phone 20", DeviceKind::Phone, 20},         {"phone 42 wide", DeviceKind::Phone, 42, 2.5f},
        {"tablet 12", DeviceKind::Tablet, 12},       {"tablet 20", DeviceKind::Tablet, 20},
        {"tablet 41", DeviceKind::Tablet, 41},       {"tablet 30 wide", DeviceKind::Tablet, 30, 2.0f},
    };
    for (const Setting& s : settings) {
        Pager p(s, std::make_shared<PangoPageTypesetter>());
        const int64_t e = estimatedMaxLengthOfTextWithSize(static_cast<int>(s.size), s.kind);
        int64_t position = -1;
        int pages = 0;
        while (auto page = p.cm.getBackwardPageContent(text, position, p.ctx)) {
            const auto laidOut = p.seen->takeWindows();
            ASSERT_EQ(laidOut.size(), 1u) << s.name << ": page from " << page->start;
            const int64_t window = std::min(e, length - 1 - position);
            EXPECT_EQ(static_cast<int64_t>(laidOut[0]), window) << s.name;
            if (pages % 5 == 1) {
                // The page before this one, as a turn back lays it out.
                auto before = p.cm.getForwardPageContent(text, page->start, p.ctx);
                ASSERT_TRUE(before);
                const auto back = p.seen->takeWindows();
                ASSERT_EQ(back.size(), 1u) << s.name << ": page before " << page->start;
                int64_t lineStart = 0;
                for (int64_t i = std::max<int64_t>(page->start - e, 0); i >= 0; --i)
                    if (text[i] == u'\n') {
                        lineStart = i + 1;
                        break;
                    }
                EXPECT_EQ(static_cast<int64_t>(back[0]), page->start - lineStart) << s.name;
            }
            position = page->end;
            ++pages;
        }
        EXPECT_GT(pages, 5) << s.name;
    }
}
