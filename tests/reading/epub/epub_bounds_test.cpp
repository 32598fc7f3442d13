// Books made to stop a reader: each crafted spine item is read within a bound
// counted rather than timed (the characters it gives, the times each entry is
// read, the bytes inflated, the heap at its peak), and says what it lost.

#include "EpubExpect.h"
#include "ZipReads.h"
#include "reading/page/FixedAdvanceTypesetter.h"
#include "platform/gfx/BitmapContext.h"
#include "reading/epub/EpubBook.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageMarks.h"
#include "reading/turn/PageManager.h"
#include "platform/ui/UiTestSupport.h"
#include "support/CraftedEpubs.h"
#include "support/EpubBooks.h"
#include "support/HeapPeak.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

namespace pw {
namespace {

using namespace pw::test;

const char* const kRefusedWord = "读取章节失败";
const std::u16string kCutNote = u"（此处内容已损坏，无法读取）\n";
// First text within 100 MB, as a phone has to spare.
constexpr int64_t kHeapBound = 100ll << 20;
// How long a page's pictures may take to come before the wait says so. They
// are work bounded in CPU seconds (eight a page, spent by workers started
// for them), and the wall time a page may wait on them grows tenfold on a
// loaded machine: a page of costly drawings that comes in 17 s on an idle
// machine under the sanitizers took over 120 s at a load of fourteen to a
// core. Well inside the 1,800 s CTest gives this program's part, so a page
// that never comes is named, not killed with its program.
constexpr double kPagePicturesPatience = 900;

// The chapter's first page as a phone's reader lays it out.
std::shared_ptr<PageContent> firstPage(const EpubChapter& chapter) {
    auto config = std::make_shared<RZConfig>(DeviceKind::Phone);
    config->setCanvasSize({320, 480});
    ContentManager cm;
    cm.setRzConfig(config);
    cm.setupConfig();
    const PageMarks marks(std::make_shared<const TextMarks>(chapter.marks));
    gfx::BitmapContext ctx({320, 480}, 2, true);
    return cm.getBackwardPageContent(chapter.text, -1, ctx, &marks);
}

// Every page of a book as the reader's engine shows it, turned to page after
// page on this thread, the main one; the engine decodes the pixels a page
// lacks on its worker and lays the page out again with them. (Its
// neighbours are not laid out ahead: the pages shown are what is counted.)
// What the pictures' loads were asked is counted, and where they ran.
struct ReadThrough {
    int pages = 0;
    int loads = 0;
    int loadsOnTheMainThread = 0;
    uint64_t pixelsAsked = 0;
    // Rows asked at most at once: a band's, never a whole strip's.
    int mostRows = 0;
    // Pages still lacking pixels once theirs were decoded.
    int stillLacking = 0;
    // Pages that changed when laid out again with their pixels.
    int moved = 0;
};

// A headless screen and a fresh home (with no database: the engine's
// reading place, stored at every page, goes nowhere) for the books read
// through the reader's engine.
class EpubBoundsTest : public ui::test::UiTest {
protected:
    // The reader's engine as a phone shows a book, its lines broken at a
    // fixed advance: thousands of pages in seconds, also under the
    // sanitizers; the pictures are what is counted.
    static std::unique_ptr<PageManager> makeEngine() {
        auto engine = std::make_unique<PageManager>([] { return std::make_unique<FixedAdvanceTypesetter>(); });
        auto config = std::make_shared<RZConfig>(DeviceKind::Phone);
        config->setCanvasSize({320, 480});
        engine->setBookFormat(BookFormat::Epub);
        engine->setRzConfig(config);
        engine->setupPageConfig();
        return engine;
    }
    ReadThrough readThrough(const EpubBook& book, PageManager& engine);

    CraftedBook make(CraftedEpub kind, const char* name) {
        std::string problem;
        auto made = makeCraftedEpub(m_dir / name, kind, &problem);
        EXPECT_TRUE(made) << problem;
        return made.value_or(CraftedBook{});
    }

    // The plain items around the crafted one read as written.
    static void expectPlainNeighbours(const EpubBook& book) {
        const auto first = book.chapter(0);
        const auto last = book.chapter(2);
        ASSERT_TRUE(first);
        ASSERT_TRUE(last);
        EXPECT_TRUE(sameText(first->text, kCraftedPlainFirst));
        EXPECT_TRUE(sameText(last->text, kCraftedPlainLast));
    }

    TempDir m_dir{"pw-epub-bounds"};
};

ReadThrough EpubBoundsTest::readThrough(const EpubBook& book, PageManager& engine) {
    ReadThrough tally;
    std::mutex mutex;
    const auto mainThread = std::this_thread::get_id();
    engine.setPreloadLauncher([](std::function<void()>) {});
    for (size_t i = 0; i < book.spineCount(); ++i) {
        const auto chapter = book.chapter(i);
        if (!chapter)
            continue;
        auto counted = std::make_shared<TextMarks>(chapter->marks);
        for (TextPicture& p : counted->pictures)
            p.load = [inner = p.load, &tally, &mutex, mainThread](const PictureRequest& r, PictureCost& cost) {
                {
                    std::lock_guard lock(mutex);
                    ++tally.loads;
                    tally.loadsOnTheMainThread += std::this_thread::get_id() == mainThread;
                    tally.pixelsAsked += static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.toRow - r.fromRow);
                    tally.mostRows = std::max(tally.mostRows, r.toRow - r.fromRow);
                }
                return inner(r, cost);
            };
        const auto length = static_cast<int64_t>(chapter->text.size());
        engine.setData(chapter->text, counted);
        engine.getPageFromPosition(-1);
        while (const auto page = engine.currPage()) {
            ++tally.pages;
            if (!page->picturesWanted.empty()) {
                // Served here as the main loop serves them.
                EXPECT_TRUE(waitUntilDue(
                    [&] {
                        core::RunLoop::current().runPending();
                        return !engine.awaitsPictures();
                    },
                    kPagePicturesPatience));
                const auto again = engine.currPage();
                tally.stillLacking += !again || !again->picturesWanted.empty();
                tally.moved += !again || again->start != page->start || again->end != page->end;
            }
            if (page->end >= length - 1)
                break;
            engine.getPageFromPosition(page->end);
            if (engine.currPage() == page)
                break; // no page after it
        }
    }
    // The counting loads reach into this call's frame.
    engine.setData(u"", nullptr);
    return tally;
}

TEST_F(EpubBoundsTest, DeclarationsExpandWithinABoundAndACutChapterIsMarked) {
    struct Case {
        const char* name;
        CraftedEpub kind;
        std::u16string opening; // the text's first characters
        bool damaged;
    };
    const Case cases[] = {
        // 100,000 uses of 1 KB: 34 million characters expanded in full.
        {"an entity used 100,000 times", CraftedEpub::EntityUsedManyTimes, u"　　哈哈哈", true},
        // Ten levels of ten: 10^10 expanded in full, read as far as the bound.
        {"nested entities", CraftedEpub::NestedEntities, u"　　笑哈哈哈", true},
        // A 64 KB alt text a doctype gives each of 2,000 pictures that cannot be shown.
        {"an alt text defaulted for every picture", CraftedEpub::DefaultedAltText, u"[图片]\n[图片]\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftedBook made = make(c.kind, "entities.epub");
        const HeapPeak heap;
        auto book = EpubBook::openHere(made.path);
        ASSERT_TRUE(book);
        std::string word;
        const auto chapter = book->chapter(1, &word);
        ASSERT_TRUE(chapter) << word;
        if (HeapPeak::available()) {
            EXPECT_LE(heap.bytes(), kHeapBound);
        }
        // A chapter's worth of text, never one in proportion to the uses.
        EXPECT_LE(chapter->text.size(), 2u << 20);
        EXPECT_EQ(chapter->text.substr(0, c.opening.size()), c.opening);
        EXPECT_EQ(chapter->damaged, c.damaged);
        if (c.damaged) {
            // Cut where the bound was reached, and said.
            ASSERT_GE(chapter->text.size(), kCutNote.size());
            EXPECT_EQ(chapter->text.substr(chapter->text.size() - kCutNote.size()), kCutNote);
        }
        expectPlainNeighbours(*book);
    }
}

TEST_F(EpubBoundsTest, APictureNamedThousandsOfTimesIsReadOncePerBook) {
    struct Case {
        const char* name;
        CraftedEpub kind;
        bool manyToAPage;
    };
    const Case cases[] = {
        {"one small SVG of 600 KB", CraftedEpub::ManyPictures, true},
        {"an SVG whose size lies past its first 64 KB", CraftedEpub::SvgSizeFarIn, false},
        {"a JPEG whose frame header lies past its first 64 KB", CraftedEpub::JpegSizeFarIn, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftedBook made = make(c.kind, "pictures.epub");
        ZipReads::reset();
        const HeapPeak heap;
        auto book = EpubBook::openHere(made.path);
        ASSERT_TRUE(book);
        const auto chapter = book->chapter(1);
        ASSERT_TRUE(chapter);
        if (HeapPeak::available()) {
            EXPECT_LE(heap.bytes(), kHeapBound);
        }
        EXPECT_LE(ZipReads::opens(made.pictureEntry), 1);
        // Every use is a picture paragraph of the picture's own size.
        ASSERT_EQ(chapter->marks.pictures.size(), made.uses);
        for (const auto& p : chapter->marks.pictures) {
            ASSERT_EQ(chapter->text[static_cast<size_t>(p.index)], u'\uFFFC');
            ASSERT_EQ(p.pixelSize.width, made.pictureWidth);
            ASSERT_EQ(p.pixelSize.height, made.pictureHeight);
        }
        // Read again (a chapter let go and come back to): nothing more of the picture.
        EXPECT_TRUE(book->chapter(1));
        EXPECT_LE(ZipReads::opens(made.pictureEntry), 1);
        // The first page decodes the picture once, however many times it
        // stands there.
        const auto page = firstPage(*chapter);
        ASSERT_TRUE(page);
        const auto shown = std::count(page->pageText.begin(), page->pageText.end(), u'\uFFFC');
        EXPECT_GE(shown, c.manyToAPage ? 5 : 1);
        EXPECT_LE(ZipReads::opens(made.pictureEntry), 2);
        const auto decoded = loadAt(chapter->marks.pictures.back(), atStatedSize(chapter->marks.pictures.back()));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->pixelWidth(), made.pictureWidth);
        expectPlainNeighbours(*book);
    }
}

TEST_F(EpubBoundsTest, APictureAbsentFromTheBookIsLookedForOncePerChapter) {
    // 2,000 pictures of one name the zip lacks: a name not found is looked
    // for again in any case, through every entry of the zip.
    const CraftedBook made = make(CraftedEpub::DefaultedAltText, "absent.epub");
    auto book = EpubBook::openHere(made.path);
    ASSERT_TRUE(book);
    ZipReads::reset();
    const auto chapter = book->chapter(1);
    ASSERT_TRUE(chapter);
    EXPECT_TRUE(chapter->marks.pictures.empty());
    EXPECT_LE(ZipReads::lookups("OEBPS/images/none.png"), 2);
}

TEST_F(EpubBoundsTest, AnEntryStatedPastAnyFileIsRefusedUnreadAndWeighsNothing) {
    struct Case {
        const char* name;
        CraftedEpub kind;
    };
    const Case cases[] = {
        {"a size near 2^62", CraftedEpub::StatedNear2To62},
        {"a 4 GiB bomb", CraftedEpub::Bomb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftedBook made = make(c.kind, "stated.epub");
        auto book = EpubBook::openHere(made.path);
        ASSERT_TRUE(book);
        ASSERT_EQ(book->spineCount(), 3u);
        ZipReads::reset();
        std::string word;
        EXPECT_FALSE(book->chapter(1, &word));
        EXPECT_EQ(word, kRefusedWord);
        EXPECT_EQ(ZipReads::bytesInflated(), 0u);
        // The book's share is what can be read: the percent rises through
        // the chapters on either side of the refused one.
        EXPECT_EQ(book->spineWeight(0), static_cast<int64_t>(made.firstBytes));
        EXPECT_EQ(book->spineWeight(1), 0);
        EXPECT_EQ(book->spineWeight(2), static_cast<int64_t>(made.lastBytes));
        EXPECT_EQ(book->totalWeight(), static_cast<int64_t>(made.firstBytes + made.lastBytes));
        expectPlainNeighbours(*book);
    }
}

// A picture is read for its size only as far as its size lies: a chapter
// that names a picture of 4 MB whose size lies in its first bytes inflates
// a few kilobytes of it, not the whole.
TEST_F(EpubBoundsTest, APictureIsReadForItsSizeOnlyAsFarAsItsSizeLies) {
    const std::string tail(4u << 20, '\0'); // what follows the size: 4 MB
    struct Case {
        const char* name;
        std::string bytes;
        int width, height;
    };
    const Case cases[] = {
        {"an SVG, its size in its root", svgPicture(600, 800, 4u << 20), 600, 800},
        {"a JPEG, its frame header past 80 KB of comments", jpegPictureFarIn(640, 480, 80 * 1024) + tail, 640, 480},
        {"a PNG", pngPicture(30, 20) + tail, 30, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chapter = "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                                    "<title>图</title></head><body><p>前</p><p><img src=\"../images/big\"/></p>"
                                    "<p>后</p></body></html>";
        std::string problem;
        ASSERT_TRUE(writeEpubOfDocuments(m_dir / "big.epub", {chapter}, {{"OEBPS/images/big", c.bytes}}, &problem))
            << problem;
        auto book = EpubBook::openHere((m_dir / "big.epub").string());
        ASSERT_TRUE(book);
        ZipReads::reset();
        const auto read = book->chapter(0);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->marks.pictures.size(), 1u);
        EXPECT_EQ(read->marks.pictures[0].pixelSize, (gfx::Size{double(c.width), double(c.height)}));
        EXPECT_LT(ZipReads::bytesInflated(), 256u * 1024);
    }
}

// However many pictures a chapter names whose sizes lie far in, learning
// their sizes inflates a bounded amount: the pictures past it are still laid
// out, each in its place, sized when their page decodes them.
TEST_F(EpubBoundsTest, AChapterLearnsItsPicturesSizesWithinABudget) {
    // Forty pictures, each with its size past 1 MB: 40 MB to inflate in all.
    constexpr int kPictures = 40;
    std::map<std::string, std::string> pictures;
    std::string body;
    for (int k = 0; k < kPictures; ++k) {
        const std::string name = "far" + std::to_string(k) + ".jpg";
        pictures["OEBPS/images/" + name] = jpegPictureFarIn(64 + k, 48, 1u << 20);
        body += "<p><img src=\"../images/" + name + "\"/></p>\n";
    }
    const std::string chapter = "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                                "<title>图</title></head><body>" + body + "</body></html>";
    std::string problem;
    ASSERT_TRUE(writeEpubOfDocuments(m_dir / "many.epub", {chapter}, pictures, &problem)) << problem;
    auto book = EpubBook::openHere((m_dir / "many.epub").string());
    ASSERT_TRUE(book);
    ZipReads::reset();
    const auto read = book->chapter(0);
    ASSERT_TRUE(read);
    EXPECT_LT(ZipReads::bytesInflated(), 12u << 20);
    ASSERT_EQ(read->marks.pictures.size(), static_cast<size_t>(kPictures));
    int sized = 0;
    for (int k = 0; k < kPictures; ++k) {
        const TextPicture& p = read->marks.pictures[static_cast<size_t>(k)];
        ASSERT_EQ(read->text[static_cast<size_t>(p.index)], u'\uFFFC');
        if (p.pixelSize.width > 0) {
            EXPECT_EQ(p.pixelSize, (gfx::Size{double(64 + k), 48})) << k;
            ++sized;
        }
    }
    // The first ones sized before the budget ran out; the last stays unsized,
    // so its page shows its alt text in its place.
    EXPECT_GE(sized, 4);
    EXPECT_EQ(read->marks.pictures.back().pixelSize, gfx::Size{});
}

// A paragraph of 100,000 distinct small pictures: the chapter's first pages
// read no more than a hundred pictures' files for their sizes (the two pages
// a reader lays out first show fewer), the text stopping before the next one;
// the whole chapter, read after, is that text and the rest, its pictures
// sized. A plain chapter's start is the chapter.
TEST_F(EpubBoundsTest, AChapterOfThousandsOfPicturesSizesOnlyItsFirstPagesBeforeItsText) {
    std::string problem;
    const auto made = makeCraftedChapterEpub(m_dir / "distinct.epub", CraftedChapter::ManyDistinctPictures, &problem);
    ASSERT_TRUE(made) << problem;
    auto book = EpubBook::openHere(made->path);
    ASSERT_TRUE(book);
    ZipReads::reset();
    const auto start = book->chapterStart(1);
    ASSERT_TRUE(start);
    int picturesRead = 0;
    for (const auto& [entry, opens] : ZipReads::opensByEntry())
        picturesRead += entry.rfind("OEBPS/images/", 0) == 0 ? opens : 0;
    EXPECT_LE(picturesRead, 100) << "pictures read for their sizes before the first text";
    EXPECT_TRUE(start->continues);
    EXPECT_FALSE(start->damaged);
    EXPECT_GE(start->marks.pictures.size(), 48u) << "a page's pictures at least";
    EXPECT_LE(start->marks.pictures.size(), 100u);
    // The first page shows them as the whole chapter's does.
    const auto page = firstPage(*start);
    ASSERT_TRUE(page);

    const auto whole = book->chapter(1);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->continues);
    ASSERT_GT(whole->marks.pictures.size(), 50000u);
    ASSERT_GT(whole->text.size(), start->text.size());
    EXPECT_EQ(whole->text.substr(0, start->text.size()), start->text);
    for (size_t k = 0; k < start->marks.pictures.size(); ++k) {
        EXPECT_EQ(whole->marks.pictures[k].index, start->marks.pictures[k].index) << k;
        EXPECT_EQ(whole->marks.pictures[k].pixelSize, start->marks.pictures[k].pixelSize) << k;
    }
    // Read again, the start goes on past the pictures the book has sized.
    const auto again = book->chapterStart(1);
    ASSERT_TRUE(again);
    EXPECT_GT(again->marks.pictures.size(), start->marks.pictures.size());

    const auto plain = book->chapterStart(0);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->continues);
    EXPECT_EQ(plain->text, book->chapter(0)->text);
}

TEST_F(EpubBoundsTest, ABookKeepsItsLastEightDecodesWithin8MB) {
    // Twelve small pictures, and one whose pixels at its size (1,500 x 1,500,
    // 9 MB) are more than the book keeps.
    std::map<std::string, std::string> pictures;
    std::string body;
    for (int k = 0; k < 13; ++k) {
        const std::string name = "p" + std::to_string(k) + ".png";
        pictures["OEBPS/images/" + name] = k < 12 ? pngPicture(40 + k, 30) : pngPicture(1500, 1500);
        body += "<p><img src=\"../images/" + name + "\"/></p>\n";
    }
    const std::string document = "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>图</title>"
                                 "</head><body>" + body + "</body></html>\n";
    std::string problem;
    ASSERT_TRUE(writeEpubOfDocuments(m_dir / "kept.epub", {document}, pictures, &problem)) << problem;
    auto book = EpubBook::openHere((m_dir / "kept.epub").string());
    ASSERT_TRUE(book);
    const auto chapter = book->chapter(0);
    ASSERT_TRUE(chapter);
    ASSERT_EQ(chapter->marks.pictures.size(), 13u);
    ZipReads::reset();
    auto decode = [&](int k) {
        const TextPicture& p = chapter->marks.pictures[static_cast<size_t>(k)];
        EXPECT_TRUE(loadAt(p, atStatedSize(p))) << k;
        return ZipReads::opens("OEBPS/images/p" + std::to_string(k) + ".png");
    };
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(decode(k), 1) << k;
    // The last eight are kept: asked again, they are not read again.
    EXPECT_EQ(decode(11), 1);
    EXPECT_EQ(decode(4), 1);
    // The ninth back was let go.
    EXPECT_EQ(decode(3), 2);
    // A decode past 8 MB is never kept, and lets nothing go.
    EXPECT_EQ(decode(12), 1);
    EXPECT_EQ(decode(12), 2);
    EXPECT_EQ(decode(11), 1);
}

// A band of a tall picture is decoded from its entry only as far as the
// band's last row: the top band of a strip of noise (which no deflate
// shrinks) inflates a small part of its file, the bottom band about all of
// it, and each band's pixels are the strip's own rows.
TEST_F(EpubBoundsTest, ABandOfATallPictureInflatesItsEntryOnlyDownToTheBand) {
    constexpr int kWidth = 300, kHeight = 6000, kBand = 300;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    uint32_t seed = 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x] = 0xFF000000u | (seed >> 8);
        }
    cairo_surface_mark_dirty(surface);
    const gfx::Image strip(surface, 1);
    cairo_surface_destroy(surface);
    const auto png = strip.encodePNG();
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), 4u << 20);
    const std::string chapterText = "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                                    "<title>图</title></head><body><p><img src=\"../images/strip.png\"/></p></body></html>";
    std::string problem;
    ASSERT_TRUE(writeEpubOfDocuments(m_dir / "strip.epub", {chapterText},
                                     {{"OEBPS/images/strip.png", std::string(png->begin(), png->end())}}, &problem))
        << problem;
    auto book = EpubBook::openHere((m_dir / "strip.epub").string());
    ASSERT_TRUE(book);
    const auto chapter = book->chapter(0);
    ASSERT_TRUE(chapter);
    ASSERT_EQ(chapter->marks.pictures.size(), 1u);
    const TextPicture& picture = chapter->marks.pictures[0];
    ASSERT_EQ(picture.pixelSize, (gfx::Size{kWidth, kHeight}));
    struct Case {
        int fromRow;
        uint64_t mostInflated, leastInflated;
    };
    const uint64_t file = png->size();
    for (const Case c : {Case{0, file / 8, 0}, Case{kHeight / 2 - kBand / 2, file * 5 / 8, file * 3 / 8},
                         Case{kHeight - kBand, file + (1u << 20), file * 7 / 8}}) {
        SCOPED_TRACE(c.fromRow);
        ZipReads::reset();
        const auto band = loadAt(picture, {kWidth, kHeight, c.fromRow, c.fromRow + kBand});
        ASSERT_TRUE(band);
        EXPECT_LE(ZipReads::bytesInflated(), c.mostInflated);
        EXPECT_GE(ZipReads::bytesInflated(), c.leastInflated);
        ASSERT_EQ(band->pixelWidth(), kWidth);
        ASSERT_EQ(band->pixelHeight(), kBand);
        for (const auto& [x, y] : {std::pair{0, 0}, {kWidth - 1, kBand - 1}, {123, 157}})
            EXPECT_EQ(band->pixelAt(x, y), strip.pixelAt(x, c.fromRow + y)) << x << "," << y;
    }
}

// Each book of crafted pictures read through the reader's engine: a case of
// its own, so that the books, some costly under the sanitizers, are spread
// over the program's parts (see pw_test's PARTS).
struct CraftedPicturesCase {
    const char* name; // the case's name in the test's
    CraftedEpub kind;
    int leastPages;
    int mostLoads;
    uint64_t mostInflated; // bytes, the whole book
    uint64_t mostPixels;   // asked of the loads, the whole book
};
const CraftedPicturesCase kCraftedPictures[] = {
    // Twenty 1 x 1 pictures of 60 MB files: refused unread.
    {"PaddedInside", CraftedEpub::PaddedPictures, 2, 0, 1 << 20, 0},
    // 5,000 uses of one drawing stating 2,000 x 2,000: one a page, drawn
    // once at the page's width (600 x 600 pixels on a phone).
    {"OneLargeDrawing5000Times", CraftedEpub::LargeDrawing, 5000, 1, 4 << 20, 600 * 600},
    // 5,000 uses of one small drawing of 600 KB, many a page.
    {"OneSmallDrawingOf600KB5000Times", CraftedEpub::ManyPictures, 100, 1, 4 << 20, 48 * 48},
    // A strip of 768 x 16,000, shown 600 pixels wide: 12,500 rows, each
    // asked once, as the bands of some fifteen pages. Its file, some
    // 130 KB, is inflated for each band only down to the band's last
    // row: about half the file a band, 1.5 MB with the rest of the book
    // (read whole for every band, it comes to over 2 MB).
    {"ATallStrip", CraftedEpub::TallStrip, 15, 20, 3 << 19, 600 * 12500},
    // A GIF, a PNG and a JPEG stating tens of thousands of pixels a side
    // (refused unread) and an SVG of nested uses (tried once).
    {"ClaimingMoreThanTheyAre", CraftedEpub::ClaimingMore, 1, 1, 1 << 20, 200 * 200},
    // Eight pictures costly to draw or decode (a drawing that aborts the
    // drawing library, runaway filters, 10,000 stops, a million
    // characters, a huge PNG inside, 4,600 JPEG scans), each tried once
    // at the page's width (600 pixels on a phone), the runaways stopped
    // at the drawing's CPU seconds.
    {"CostlyToDraw", CraftedEpub::CostlyPictures, 1, 8, 16 << 20, 8 * 600 * 600},
};

class EpubCraftedPicturesTest : public EpubBoundsTest, public ::testing::WithParamInterface<CraftedPicturesCase> {};

TEST_P(EpubCraftedPicturesTest, ABookReadsThroughWithinCountedBounds) {
    const CraftedPicturesCase& c = GetParam();
    const CraftedBook made = make(c.kind, "crafted.epub");
    ZipReads::reset();
    const HeapPeak heap;
    auto book = EpubBook::openHere(made.path);
    ASSERT_TRUE(book);
    const auto engine = makeEngine();
    const ReadThrough read = readThrough(*book, *engine);
    if (HeapPeak::available()) {
        EXPECT_LE(heap.bytes(), kHeapBound);
    }
    EXPECT_GE(read.pages, c.leastPages);
    EXPECT_LE(read.loads, c.mostLoads);
    EXPECT_EQ(read.loadsOnTheMainThread, 0) << "the main thread's layouts never decode";
    EXPECT_LE(ZipReads::bytesInflated(), c.mostInflated);
    EXPECT_LE(read.pixelsAsked, c.mostPixels);
    EXPECT_EQ(read.stillLacking, 0);
    EXPECT_EQ(read.moved, 0) << "a page keeps its place when its pixels come";
    if (c.kind == CraftedEpub::TallStrip) {
        // A page's band, never the strip.
        EXPECT_LE(read.mostRows, 2 * 430);
    }
    if (c.kind == CraftedEpub::CostlyPictures) {
        // Drawn where the drawing ends within its process's CPU seconds
        // and memory, refused (its alt text in its room) where it does
        // not: a blur costs its pixels at the size shown, whatever its
        // deviation; the convolution that aborts the drawing library,
        // turbulence of a million octaves, a million characters and
        // 4,600 JPEG scans cost past any page's worth. The morphology
        // and the 10,000 stops fall either way with the machine's speed,
        // and the PNG inside, which states 20,000 x 20,000 in a few
        // bytes, leaves a drawing of nothing where it fails: only their
        // size is held.
        const auto chapter = book->chapter(1);
        ASSERT_TRUE(chapter);
        ASSERT_EQ(chapter->marks.pictures.size(), 8u);
        for (const TextPicture& p : chapter->marks.pictures) {
            const std::string name = core::text::toUtf8Lenient(p.alt);
            const auto pixels = loadAt(p, {600, 600, 0, 600});
            if (name == "blurs.svg") {
                EXPECT_TRUE(pixels) << name;
            } else if (name != "morphology.svg" && name != "stops.svg" && name != "inside.svg") {
                EXPECT_FALSE(pixels) << name;
            }
            if (pixels) {
                EXPECT_EQ(pixels->pixelWidth(), 600);
            }
        }
    }
    expectPlainNeighbours(*book);
}

INSTANTIATE_TEST_SUITE_P(Books, EpubCraftedPicturesTest, ::testing::ValuesIn(kCraftedPictures),
                         [](const ::testing::TestParamInfo<CraftedPicturesCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pw
