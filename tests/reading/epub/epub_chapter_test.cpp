// Whole chapters of the classics read back: every character of every
// paragraph once, in order, with headings, pictures and anchors where the
// XHTML puts them.

#include "EpubExpect.h"
#include "reading/epub/EpubBook.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

using namespace pw::test;

// Each test gets its own temporary folder, and every book generated below is written inside it.
class EpubChapterTest : public ::testing::Test {
protected:
    TempDir m_dir{"pw-epub-chapter"};
};

// The two cases differ only in EPUB version, contents kind and whether source lines wrap. Anchors,
// pictures and a tall picture are on in both, so each spine item's text, title, bold run, anchor
// offsets and picture marks are checked against what expectedChapter derives from the generated
// item.
TEST_F(EpubChapterTest, EveryChapterReadsAsItsXhtmlSays) {
    struct Case {
        const char* name;
        EpubVersion version;
        bool wrapped;
    };
    for (const Case& c : {Case{"EPUB 3, source lines wrapped", EpubVersion::Three, true},
                          Case{"EPUB 2, one line a paragraph", EpubVersion::Two, false}}) {
        SCOPED_TRACE(c.name);
        EpubOptions options;
        options.version = c.version;
        // An EPUB 2 book carries its contents as an NCX, and an EPUB 3 book as a navigation
        // document.
        options.contents = c.version == EpubVersion::Two ? EpubContentsKind::Ncx : EpubContentsKind::Nav;
        options.anchors = true;
        options.pictures = true;
        options.tallPicture = true;
        options.wrapSourceLines = c.wrapped;
        std::string problem;
        const auto made = makeEpub(m_dir / (std::string(c.name) + ".epub"), options, &problem);
        ASSERT_TRUE(made) << problem;
        auto book = EpubBook::openHere(made->path);
        ASSERT_TRUE(book);
        // The spine must match the generated items one to one, because made->items[i] is looked up
        // by spine index below.
        ASSERT_EQ(book->spineCount(), made->items.size());
        for (size_t i = 0; i < book->spineCount(); ++i) {
            SCOPED_TRACE(made->items[i].entry);
            const auto chapter = book->chapter(i);
            ASSERT_TRUE(chapter);
            const ExpectedChapter expected = expectedChapter(made->items[i]);
            EXPECT_TRUE(sameText(chapter->text, expected.text));
            EXPECT_FALSE(chapter->damaged);
            EXPECT_EQ(chapter->title, made->items[i].heading);
            // The heading, and nothing else, in bold.
            const auto heading = static_cast<int64_t>(u16(made->items[i].heading).size());
            ASSERT_EQ(chapter->marks.styles.size(), 1u);
            EXPECT_EQ(chapter->marks.styles[0].start, 0);
            EXPECT_EQ(chapter->marks.styles[0].length, heading);
            EXPECT_EQ(chapter->marks.styles[0].flags, kTextStyleBold);
            for (const auto& [id, at] : expected.anchors) {
                const auto found = chapter->anchors.find(id);
                ASSERT_NE(found, chapter->anchors.end()) << id;
                EXPECT_EQ(found->second, at) << id;
            }
            // The counts are compared first so that marks.pictures[k] stays in range in the loop
            // below.
            ASSERT_EQ(chapter->marks.pictures.size(), expected.pictureIndices.size());
            // k walks the chapter's pictures in step with the generated Picture blocks, so both
            // must be in document order.
            size_t k = 0;
            for (const auto& block : made->items[i].blocks) {
                if (block.kind != MadeEpubBlock::Kind::Picture)
                    continue;
                const TextPicture& picture = chapter->marks.pictures[k];
                EXPECT_EQ(picture.index, expected.pictureIndices[k]);
                EXPECT_EQ(picture.pixelSize, (gfx::Size{double(block.width), double(block.height)}));
                // A picture with no alt text reads as the fixed placeholder instead.
                EXPECT_EQ(picture.alt, block.text.empty() ? u"[图片]" : u16(block.text));
                // Even with tallPicture set, no picture in these books counts as a whole page.
                EXPECT_FALSE(picture.wholePage);
                ++k;
            }
        }
    }
}

// The first two of the three chapters each hold exactly one picture.
TEST_F(EpubChapterTest, PngAndJpegPicturesDecodeAtTheirSize) {
    EpubOptions options;
    options.pictures = true;
    options.chapters = 3;
    std::string problem;
    const auto made = makeEpub(m_dir / "pictures.epub", options, &problem);
    ASSERT_TRUE(made) << problem;
    auto book = EpubBook::openHere(made->path);
    ASSERT_TRUE(book);
    // The PNG, then the JPEG whose name holds a space and Chinese letters.
    for (size_t i : {0u, 1u}) {
        const auto chapter = book->chapter(i);
        ASSERT_TRUE(chapter);
        ASSERT_EQ(chapter->marks.pictures.size(), 1u);
        // When decoded at the size its mark states, the image must come out at exactly that pixel
        // size.
        const auto image = loadAt(chapter->marks.pictures[0], atStatedSize(chapter->marks.pictures[0]));
        ASSERT_TRUE(image) << i;
        EXPECT_EQ(image->pixelWidth(), static_cast<int>(chapter->marks.pictures[0].pixelSize.width));
        EXPECT_EQ(image->pixelHeight(), static_cast<int>(chapter->marks.pictures[0].pixelSize.height));
        // Drawn with its blue triangle at the top left.
        const gfx::Pixel corner = image->pixelAt(1, 1);
        // Blue outweighing red near the corner shows the pixels themselves were decoded as drawn,
        // not only the size.
        EXPECT_GT(corner.b, corner.r);
    }
}

} // namespace
} // namespace pw
