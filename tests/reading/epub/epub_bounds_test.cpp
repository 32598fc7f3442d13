// Books made to stop a reader: each crafted spine item is read within a bound
// counted rather than timed (the characters it gives, the times each entry is
// read, the bytes inflated, the heap at its peak), and says what it lost.

#include "EpubExpect.h"
#include "ZipReads.h"
#include "platform/gfx/BitmapContext.h"
#include "reading/epub/EpubBook.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageMarks.h"
#include "support/CraftedEpubs.h"
#include "support/HeapPeak.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

using namespace pw::test;

const char* const kRefusedWord = "读取章节失败";
const std::u16string kCutNote = u"（此处内容已损坏，无法读取）\n";
// First text within 100 MB, as a phone has to spare.
constexpr int64_t kHeapBound = 100ll << 20;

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

class EpubBoundsTest : public ::testing::Test {
protected:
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
        // Ten levels of ten: 10^10 expanded in full; nested ones read as nothing.
        {"nested entities", CraftedEpub::NestedEntities, u"　　笑止\n", false},
        // A 64 KB alt text a doctype gives each of 2,000 pictures that cannot be shown.
        {"an alt text defaulted for every picture", CraftedEpub::DefaultedAltText, u"[图片]\n[图片]\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CraftedBook made = make(c.kind, "entities.epub");
        const HeapPeak heap;
        auto book = EpubBook::open(made.path);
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
        auto book = EpubBook::open(made.path);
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
        const auto decoded = chapter->marks.pictures.back().load(atStatedSize(chapter->marks.pictures.back()));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->pixelWidth(), made.pictureWidth);
        expectPlainNeighbours(*book);
    }
}

TEST_F(EpubBoundsTest, APictureAbsentFromTheBookIsLookedForOncePerChapter) {
    // 2,000 pictures of one name the zip lacks: a name not found is looked
    // for again in any case, through every entry of the zip.
    const CraftedBook made = make(CraftedEpub::DefaultedAltText, "absent.epub");
    auto book = EpubBook::open(made.path);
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
        auto book = EpubBook::open(made.path);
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

} // namespace
} // namespace pw
