// The table of contents: the navigation document, else the NCX, else one
// entry per spine item named by its heading; nesting, and anchors that land
// on the text they name.

#include "EpubExpect.h"
#include "reading/epub/EpubBook.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

using namespace pw::test;

std::string describe(const std::vector<EpubBook::ContentsEntry>& entries) {
    std::string out;
    for (const auto& e : entries)
        out += std::string(static_cast<size_t>(e.depth) * 2, ' ') + e.title + " -> " + std::to_string(e.spineIndex) +
               (e.anchor.empty() ? "" : "#" + e.anchor) + "\n";
    return out;
}

std::string describe(const std::vector<MadeEpubContentsEntry>& entries) {
    std::string out;
    for (const auto& e : entries)
        out += std::string(static_cast<size_t>(e.depth) * 2, ' ') + e.title + " -> " + std::to_string(e.item) +
               (e.anchor.empty() ? "" : "#" + e.anchor) + "\n";
    return out;
}

class EpubContentsTest : public ::testing::Test {
protected:
    TempDir m_dir{"pw-epub-contents"};
};

TEST_F(EpubContentsTest, TheBooksOwnContentsComeNestedWithTheirAnchors) {
    struct Case {
        const char* name;
        EpubVersion version;
        EpubContentsKind contents;
        bool nested, anchors, coverPage;
    };
    const Case cases[] = {
        {"nav, flat", EpubVersion::Three, EpubContentsKind::Nav, false, false, false},
        {"nav, nested with anchors", EpubVersion::Three, EpubContentsKind::Nav, true, true, true},
        {"NCX, flat with anchors", EpubVersion::Two, EpubContentsKind::Ncx, false, true, false},
        {"NCX, nested with anchors", EpubVersion::Two, EpubContentsKind::Ncx, true, true, true},
        // The flat NCX beside it is passed over.
        {"nav before NCX", EpubVersion::Three, EpubContentsKind::NavAndNcx, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpubOptions options;
        options.version = c.version;
        options.contents = c.contents;
        options.nestedContents = c.nested;
        options.anchors = c.anchors;
        options.coverPage = c.coverPage;
        std::string problem;
        const auto made = makeEpub(m_dir / (std::string(c.name) + ".epub"), options, &problem);
        ASSERT_TRUE(made) << problem;
        auto book = EpubBook::open(made->path);
        ASSERT_TRUE(book);
        ASSERT_FALSE(made->contents.empty());
        EXPECT_EQ(describe(book->contents()), describe(made->contents));

        // Every entry lands on the text it names.
        for (const auto& entry : book->contents()) {
            auto chapter = book->chapter(entry.spineIndex);
            ASSERT_TRUE(chapter);
            if (entry.anchor.empty())
                continue;
            const auto at = chapter->anchors.find(entry.anchor);
            ASSERT_NE(at, chapter->anchors.end()) << entry.anchor;
            const auto expected = expectedChapter(made->items[entry.spineIndex]);
            EXPECT_EQ(at->second, expected.anchors.at(entry.anchor)) << entry.anchor;
        }
    }
}

TEST_F(EpubContentsTest, WithoutContentsEachSpineItemIsNamedByItsHeading) {
    for (EpubVersion version : {EpubVersion::Three, EpubVersion::Two}) {
        EpubOptions options;
        options.version = version;
        options.contents = EpubContentsKind::None;
        options.coverPage = true;
        options.cover = EpubCoverKind::Declared;
        options.pictures = true;
        std::string problem;
        const auto made = makeEpub(m_dir / (version == EpubVersion::Two ? "two.epub" : "three.epub"), options, &problem);
        ASSERT_TRUE(made) << problem;
        auto book = EpubBook::open(made->path);
        ASSERT_TRUE(book);
        const auto& contents = book->contents();
        ASSERT_EQ(contents.size(), made->items.size());
        // The cover page has no heading: its <title> names it.
        EXPECT_EQ(contents[0].title, "封面");
        for (size_t i = 1; i < contents.size(); ++i) {
            EXPECT_EQ(contents[i].title, made->items[i].heading);
            EXPECT_EQ(contents[i].spineIndex, i);
            EXPECT_EQ(contents[i].depth, 0);
            EXPECT_TRUE(contents[i].anchor.empty());
        }
        // Asked again, the same entries (made once).
        EXPECT_EQ(&book->contents(), &contents);
    }
}

} // namespace
} // namespace pw
