// What a page may spend on its pictures, and what a layout that may not
// decode (the main thread's) does instead. A picture's room comes from the
// size its file states, so it is the same whether its pixels are at hand, on
// their way or refused; a picture whose file states more than one picture may
// be shows its alt text in lines and is never read; a page spends at most 32 MB
// of files read, 32 M pixels decoded and 48 pictures, each file once, in the
// page's order, and what would pass that shows its alt text in its room.

#include "FixedAdvanceTypesetter.h"

#include "platform/gfx/BitmapContext.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageMarks.h"

#include "support/Patience.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace pw;

namespace {

constexpr double kBudgetScale = 2;
constexpr uint64_t kMB = 1ull << 20;

// What the loads of a chapter's pictures were asked, and on which threads.
struct LoadLog {
    std::mutex mutex;
    int loads = 0;
    std::vector<std::thread::id> threads;
    std::vector<PictureRequest> requests;
};

// A chapter of pictures, each a paragraph of its own after a line of text,
// each stating a size and a file's bytes, each drawn in a colour of its own.
struct BudgetChapter {
    std::u16string text;
    std::shared_ptr<TextMarks> marks = std::make_shared<TextMarks>();
    std::shared_ptr<LoadLog> log = std::make_shared<LoadLog>();

    void line() { text += std::u16string(14, u'文') + u'\n'; }
    // The picture's colour: its number, in red.
    static gfx::Pixel colourOf(size_t k) { return {static_cast<uint8_t>(40 + k), 0, 0, 255}; }
    void picture(gfx::Size stated, uint64_t bytes, bool drawing = false, uint64_t fileId = 0) {
        TextPicture p;
        p.index = static_cast<int64_t>(text.size());
        p.pixelSize = stated;
        p.bytes = bytes;
        p.drawing = drawing;
        p.fileId = fileId;
        p.alt = u"图";
        const gfx::Pixel colour = colourOf(marks->pictures.size());
        p.load = [colour, log = log](const PictureRequest& r, PictureCost&) -> std::optional<gfx::Image> {
            std::lock_guard lock(log->mutex);
            ++log->loads;
            log->threads.push_back(std::this_thread::get_id());
            log->requests.push_back(r);
            return gfx::Image::filled(r.width, r.toRow - r.fromRow, colour);
        };
        marks->pictures.push_back(std::move(p));
        text += u"\uFFFC\n";
    }
    int loads() const {
        std::lock_guard lock(log->mutex);
        return log->loads;
    }
};

struct BudgetPager {
    std::shared_ptr<RZConfig> cfg;
    ContentManager cm{std::make_unique<test::FixedAdvanceTypesetter>()};
    gfx::BitmapContext ctx;
    explicit BudgetPager(DeviceKind kind = DeviceKind::Phone, gfx::Size canvas = {320, 480})
        : cfg(std::make_shared<RZConfig>(kind)), ctx(canvas, kBudgetScale, true) {
        cfg->setCanvasSize(canvas);
        cm.setRzConfig(cfg);
        cm.setupConfig();
    }
    PictureFrame frame() const {
        return {cfg->getPageBounds().width(), cm.totalLines() * cm.lineHeight(), kBudgetScale};
    }
};

bool hasColour(const gfx::Image& img, gfx::Pixel colour) {
    for (int y = 0; y < img.pixelHeight(); y += 2)
        for (int x = 0; x < img.pixelWidth(); x += 2)
            if (img.pixelAt(x, y) == colour)
                return true;
    return false;
}

} // namespace

TEST(PictureBudget, APagesPicturesSpendItsBudgetInTheirOrderEachFileOnce) {
    struct Picture {
        gfx::Size stated;
        uint64_t bytes;
        uint64_t fileId;
    };
    struct Case {
        const char* name;
        std::vector<Picture> pictures;
        std::vector<bool> shown; // which get pixels
        int loads;
    };
    const Picture twelveMB{{100, 60}, 12 * kMB, 0};
    const Picture twelveMillion{{6000, 2000}, 100000, 0};
    const Case cases[] = {
        {"files: two of 12 MB in a page's 32 MB, not a third", {twelveMB, twelveMB, twelveMB}, {true, true, false}, 2},
        {"pixels: two bitmaps of 12 M in a page's 32 M, not a third",
         {twelveMillion, twelveMillion, twelveMillion},
         {true, true, false},
         2},
        {"a small one after the one refused still fits", {twelveMB, twelveMB, twelveMB, {{10, 10}, 1000, 0}},
         {true, true, false, true},
         3},
        {"one file shown many times is charged once",
         {{{100, 60}, 12 * kMB, 7}, {{100, 60}, 12 * kMB, 7}, {{100, 60}, 12 * kMB, 7}, {{100, 60}, 12 * kMB, 7}},
         {true, true, true, true},
         1},
    };
    BudgetPager p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BudgetChapter chapter;
        for (const Picture& picture : c.pictures)
            chapter.picture(picture.stated, picture.bytes, false, picture.fileId);
        PageMarks marks(chapter.marks);
        // Laid out twice, as a page is (forward, then again back from its
        // neighbour): the second time the pixels are kept, yet the same
        // pictures show.
        for (int round = 0; round < 2; ++round) {
            PageDecodes page(true);
            std::vector<bool> shown;
            for (const TextPicture& picture : chapter.marks->pictures) {
                ASSERT_TRUE(marks.room(picture, p.frame()).readable);
                const PageMarks::Pixels px = marks.pixels(picture, p.frame(), 0, 0, page);
                EXPECT_FALSE(px.pending);
                shown.push_back(!px.image.isNull());
            }
            EXPECT_EQ(shown, c.shown) << "round " << round;
            EXPECT_LE(page.bytesCharged(), 32 * kMB);
            EXPECT_LE(page.pixelsCharged(), 32ull << 20);
        }
        EXPECT_EQ(chapter.loads(), c.loads);
    }
}

TEST(PictureBudget, APageShowsAtMost48PicturesAndTheRestAsAltTextInTheirRoom) {
    // Sixty small pictures, each of a file of its own, one line slot each.
    BudgetChapter chapter;
    for (int k = 0; k < 60; ++k)
        chapter.picture({20, 8}, 100);
    PageMarks marks(chapter.marks);
    BudgetPager p;
    PageDecodes page(true);
    int shown = 0, refused = 0;
    for (const TextPicture& picture : chapter.marks->pictures) {
        const PageMarks::Pixels px = marks.pixels(picture, p.frame(), 0, 0, page);
        (px.image.isNull() ? refused : shown) += 1;
    }
    EXPECT_EQ(shown, 48);
    EXPECT_EQ(refused, 12);
    EXPECT_EQ(chapter.loads(), 48);
}

TEST(PictureBudget, APicturePastThePagesBudgetShowsItsAltTextInItsRoom) {
    BudgetPager p;
    // Three pictures of 12 MB files, 60 points high: the third passes the
    // page's 32 MB. The same page with pictures of small files is the same
    // page, line for line: the room comes from the size alone.
    auto chapterOf = [](uint64_t bytes) {
        BudgetChapter c;
        for (int k = 0; k < 3; ++k) {
            c.line();
            c.picture({100, 60}, bytes);
        }
        for (int k = 0; k < 30; ++k)
            c.line();
        return c;
    };
    BudgetChapter heavy = chapterOf(12 * kMB), light = chapterOf(1000);
    PageMarks heavyMarks(heavy.marks), lightMarks(light.marks);
    auto page = p.cm.getBackwardPageContent(heavy.text, -1, p.ctx, &heavyMarks);
    ASSERT_TRUE(page);
    auto lightPage = p.cm.getBackwardPageContent(light.text, -1, p.ctx, &lightMarks);
    ASSERT_TRUE(lightPage);
    EXPECT_EQ(page->end, lightPage->end);
    ASSERT_GT(page->end, heavy.marks->pictures[2].index) << "all three on the first page";
    EXPECT_TRUE(hasColour(page->pageImage, BudgetChapter::colourOf(0)));
    EXPECT_TRUE(hasColour(page->pageImage, BudgetChapter::colourOf(1)));
    EXPECT_FALSE(hasColour(page->pageImage, BudgetChapter::colourOf(2)));
    EXPECT_TRUE(hasColour(lightPage->pageImage, BudgetChapter::colourOf(2)));
    // Where the light page shows the third picture, the heavy one shows ink:
    // its alt text, in the picture's room.
    const gfx::Color ink = *p.cfg->fontColor();
    const gfx::Pixel inkPixel{static_cast<uint8_t>(std::lround(ink.r() * 255)), static_cast<uint8_t>(std::lround(ink.g() * 255)),
                              static_cast<uint8_t>(std::lround(ink.b() * 255)), 255};
    int top = -1, bottom = -1;
    const gfx::Image& lightImage = lightPage->pageImage;
    for (int y = 0; y < lightImage.pixelHeight(); ++y)
        for (int x = 0; x < lightImage.pixelWidth(); x += 2)
            if (lightImage.pixelAt(x, y) == BudgetChapter::colourOf(2)) {
                top = top < 0 ? y : top;
                bottom = y;
            }
    ASSERT_GE(top, 0);
    bool altInk = false;
    for (int y = top; y <= bottom && !altInk; ++y)
        for (int x = 0; x < page->pageImage.pixelWidth() && !altInk; ++x)
            altInk = page->pageImage.pixelAt(x, y) == inkPixel;
    EXPECT_TRUE(altInk);
    EXPECT_EQ(heavy.loads(), 2);
}

TEST(PictureBudget, APictureStatingMoreThanOnePictureMayBeIsRefusedUnread) {
    struct Case {
        const char* name;
        gfx::Size stated;
        uint64_t bytes;
        bool drawing;
        bool admitted;
    };
    const Case cases[] = {
        {"a file of 16 MB", {100, 100}, 16 * kMB, false, true},
        {"a file past 16 MB", {100, 100}, 16 * kMB + 1, false, false},
        {"a bitmap of 4,096 x 4,096", {4096, 4096}, 1000, false, true},
        {"a bitmap of 4,097 x 4,096", {4097, 4096}, 1000, false, false},
        {"a GIF's screen of 65535 x 65535", {65535, 65535}, 20000, false, false},
        {"a drawing stating 65535 x 65535: drawn at the size shown", {65535, 65535}, 1000, true, true},
        {"no size known", {0, 0}, 1000, false, false},
        {"a size that is no number", {std::nan(""), 10}, 1000, false, false},
    };
    BudgetPager p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BudgetChapter chapter;
        chapter.line();
        chapter.picture(c.stated, c.bytes, c.drawing);
        for (int k = 0; k < 30; ++k)
            chapter.line();
        PageMarks marks(chapter.marks);
        EXPECT_EQ(pictureAdmitted(chapter.marks->pictures[0]), c.admitted);
        auto page = p.cm.getBackwardPageContent(chapter.text, -1, p.ctx, &marks);
        ASSERT_TRUE(page);
        EXPECT_EQ(chapter.loads(), c.admitted ? 1 : 0);
        EXPECT_EQ(hasColour(page->pageImage, BudgetChapter::colourOf(0)), c.admitted);
        if (c.admitted) {
            // Asked for at the size it shows: a drawing never at what it states.
            std::lock_guard lock(chapter.log->mutex);
            ASSERT_EQ(chapter.log->requests.size(), 1u);
            EXPECT_LE(chapter.log->requests[0].width, p.frame().width * kBudgetScale);
            EXPECT_LE(chapter.log->requests[0].height, p.frame().height * kBudgetScale);
        }
    }
}

TEST(PictureBudget, ALayoutThatMayNotDecodeLeavesTheRoomAndNamesWhatItLacks) {
    BudgetPager p;
    p.cm.setDecodesPictures(false);
    BudgetChapter chapter;
    chapter.line();
    chapter.picture({200, 120}, 5000);
    chapter.line();
    chapter.picture({300, 90}, 5000);
    for (int k = 0; k < 30; ++k)
        chapter.line();
    PageMarks marks(chapter.marks);
    auto page = p.cm.getBackwardPageContent(chapter.text, -1, p.ctx, &marks);
    ASSERT_TRUE(page);
    EXPECT_EQ(chapter.loads(), 0) << "no picture decoded by the layout";
    ASSERT_EQ(page->picturesWanted.size(), 2u);
    EXPECT_EQ(page->picturesWanted[0].picture, 0u);
    EXPECT_EQ(page->picturesWanted[1].picture, 1u);
    EXPECT_FALSE(hasColour(page->pageImage, BudgetChapter::colourOf(0)));
    // Decoded elsewhere (a worker), then laid out again: the same page, now
    // with the pixels, and nothing more wanted.
    std::thread worker([&] {
        for (const PictureWant& want : page->picturesWanted)
            EXPECT_TRUE(marks.decodeWanted(want, 1));
    });
    worker.join();
    auto again = p.cm.getBackwardPageContent(chapter.text, -1, p.ctx, &marks);
    marks.unpin(1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->start, page->start);
    EXPECT_EQ(again->end, page->end);
    EXPECT_TRUE(again->picturesWanted.empty());
    EXPECT_TRUE(hasColour(again->pageImage, BudgetChapter::colourOf(0)));
    EXPECT_TRUE(hasColour(again->pageImage, BudgetChapter::colourOf(1)));
    std::lock_guard lock(chapter.log->mutex);
    EXPECT_EQ(chapter.log->loads, 2);
    for (const auto& id : chapter.log->threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(PictureBudget, DecodesUnderWayHoldAtMost96MBTogether) {
    // Two layouts decode at once (two preloads, or a preload and the worker
    // of the page shown). Pictures of a 16 MB file and 16 M pixels (80 MB
    // while they decode) take turns; small ones go side by side.
    struct Inside {
        std::mutex mutex;
        std::condition_variable changed;
        int now = 0, most = 0, entered = 0;
        bool released = false;
    };
    struct Case {
        const char* name;
        gfx::Size stated;
        uint64_t bytes;
        int together;
    };
    const Case cases[] = {
        {"two of 80 MB", {4096, 4096}, 16 * kMB, 1},
        {"two small ones", {100, 100}, 1000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto inside = std::make_shared<Inside>();
        auto marksOf = [&] {
            auto marks = std::make_shared<TextMarks>();
            TextPicture p;
            p.pixelSize = c.stated;
            p.bytes = c.bytes;
            p.load = [inside](const PictureRequest& r, PictureCost&) -> std::optional<gfx::Image> {
                std::unique_lock lock(inside->mutex);
                ++inside->entered;
                inside->most = std::max(inside->most, ++inside->now);
                inside->changed.notify_all();
                inside->changed.wait(lock, [&] { return inside->released; });
                --inside->now;
                return gfx::Image::filled(r.width, r.toRow - r.fromRow, {1, 2, 3, 255});
            };
            marks->pictures.push_back(std::move(p));
            return std::make_shared<PageMarks>(marks);
        };
        const auto first = marksOf(), second = marksOf();
        const PictureFrame frame{300, 400, 2};
        auto decodeOn = [&frame](std::shared_ptr<PageMarks> marks) {
            return std::thread([marks, frame] {
                PageDecodes page(true);
                EXPECT_FALSE(marks->pixels(marks->marks().pictures[0], frame, 0, 0, page).image.isNull());
            });
        };
        std::thread a = decodeOn(first), b = decodeOn(second);
        auto entered = [&](int n) {
            std::lock_guard lock(inside->mutex);
            return inside->entered >= n;
        };
        EXPECT_TRUE(test::waitUntilDue([&] { return entered(1); }));
        if (c.together == 2) {
            EXPECT_TRUE(test::waitUntilDue([&] { return entered(2); }));
        } else {
            // The first is held in its load: the second is held back before
            // its own, waiting for the first to end, and never starts beside it.
            EXPECT_TRUE(test::waitUntilDue([&] { return PageMarks::decodesWaiting() == 1 || entered(2); }));
            EXPECT_FALSE(entered(2)) << "the second decode started beside the first";
            EXPECT_EQ(PageMarks::decodesWaiting(), 1);
        }
        {
            std::lock_guard lock(inside->mutex);
            inside->released = true;
            inside->changed.notify_all();
        }
        a.join();
        b.join();
        EXPECT_EQ(inside->entered, 2);
        EXPECT_EQ(inside->most, c.together);
    }
}
