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

// Renders entries one per line, indented two spaces per depth, as "title -> spine index" plus
// "#anchor" when there is one. For example, depth 1, title 二, spine 1 and anchor x give "  二 ->
// 1#x". Comparing these strings checks titles, targets, nesting and order at once, and a failure
// prints both trees.
std::string describe(const std::vector<EpubBook::ContentsEntry>& entries) {
    std::string out;
    for (const auto& e : entries)
        out += std::string(static_cast<size_t>(e.depth) * 2, ' ') + e.title + " -> " + std::to_string(e.spineIndex) +
               (e.anchor.empty() ? "" : "#" + e.anchor) + "\n";
    return out;
}

// Uses the same format for the generator's expected entries, whose target is e.item, so both sides
// compare as plain strings.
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

// The cases cover nav and NCX, flat and nested, with and without anchors and a cover page. In the
// NavAndNcx case the expected tree is the nested nav, even though a flat NCX sits in the same
// book.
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
        auto book = EpubBook::openHere(made->path);
        ASSERT_TRUE(book);
        // This keeps the comparison below from passing on two empty lists.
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
            // The anchor must land at the same text offset that expectedChapter computes for that
            // item.
            EXPECT_EQ(at->second, expected.anchors.at(entry.anchor)) << entry.anchor;
        }
    }
}

// With no contents document, there is one entry per spine item, at depth 0 and with no anchor. The
// loop starts at 1 because the cover page, at index 0, is named by its <title>.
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
        auto book = EpubBook::openHere(made->path);
        ASSERT_TRUE(book);
        const auto contents = book->contents();
        ASSERT_EQ(contents.size(), made->items.size());
        // The cover page has no heading: its <title> names it.
        EXPECT_EQ(contents[0].title, "封面");
        for (size_t i = 1; i < contents.size(); ++i) {
            EXPECT_EQ(contents[i].title, made->items[i].heading);
            EXPECT_EQ(contents[i].spineIndex, i);
            EXPECT_EQ(contents[i].depth, 0);
            EXPECT_TRUE(contents[i].anchor.empty());
        }
        // Asked again, the same entries.
        const auto again = book->contents();
        ASSERT_EQ(again.size(), contents.size());
        for (size_t i = 0; i < contents.size(); ++i)
            EXPECT_EQ(again[i].title, contents[i].title);
    }
}

TEST_F(EpubContentsTest, ListsAreReadAsTheyNest) {
    // The four documents become spine items 0 to 3, reached as text/doc1.xhtml to text/doc4.xhtml.
    // The second holds id x, so "#x" targets resolve.
    const std::vector<std::string> documents = {
        "<html><body><h1>一</h1></body></html>", "<html><body><h1>二</h1><p id=\"x\">x</p></body></html>",
        "<html><body><h1>三</h1></body></html>", "<html><body><h1>四</h1></body></html>"};
    // This is the shared opening of each nav document; it declares the epub namespace so epub:type
    // attributes are read.
    const std::string nav = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                            "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>";
    struct Case {
        const char* name;
        std::map<std::string, std::string> entries;
        std::string expected;
    };
    // First case: the landmarks nav is skipped. The span heading 第一部 takes spine 0 from its first
    // child. notes.xhtml is not in the book, so that entry is dropped and its child 三 rises to
    // depth 0. The outside link is dropped. The title's whitespace collapses and the bold text
    // joins, giving 四之标题 甲. The second list is ignored. In the NCX case, the targetless group 组 is
    // dropped and its child 一 rises. In the last case, a nav listing nothing in the book falls
    // back to the NCX.
    const Case cases[] = {
        {"a group heading, an entry outside the spine, a second list",
         {{"OEBPS/nav.xhtml",
           nav + "<nav epub:type=\"landmarks\"><ol><li><a href=\"text/doc4.xhtml\">地标</a></li></ol></nav>"
                 "<nav epub:type=\"toc\"><h1>目录</h1><ol>"
                 "<li><span>第一部</span><ol><li><a href=\"text/doc1.xhtml\">一</a></li>"
                 "<li><a href=\"text/doc2.xhtml#x\">二</a></li></ol></li>"
                 "<li><a href=\"notes.xhtml\">注释</a><ol><li><a href=\"text/doc3.xhtml\">三</a></li></ol></li>"
                 "<li><a href=\"../../outside.xhtml\">外</a></li>"
                 "<li><a href=\"text/doc4.xhtml\"> 四之\n   标题 <b>甲</b></a></li>"
                 "</ol><ol><li><a href=\"text/doc1.xhtml\">第二个列表</a></li></ol></nav></body></html>"}},
         "第一部 -> 0\n  一 -> 0\n  二 -> 1#x\n三 -> 2\n四之标题 甲 -> 3\n"},
        {"a nav without a type", {{"OEBPS/nav.xhtml", nav + "<nav><ol><li><a href=\"text/doc2.xhtml\">甲</a></li></ol></nav></body></html>"}},
         "甲 -> 1\n"},
        {"an NCX group without a target",
         {{"OEBPS/toc.ncx",
           "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>"
           "<navPoint><navLabel><text>组</text></navLabel>"
           "<navPoint><navLabel><text>一</text></navLabel><content src=\"text/doc1.xhtml\"/></navPoint></navPoint>"
           "<navPoint><navLabel><text>二</text></navLabel><content src=\"text/doc2.xhtml#x\"/>"
           "<navPoint><navLabel><text>三</text></navLabel><content src=\"text/doc3.xhtml\"/></navPoint></navPoint>"
           "</navMap></ncx>"}},
         "一 -> 0\n二 -> 1#x\n  三 -> 2\n"},
        {"a nav that lists nothing in the book gives way to the NCX",
         {{"OEBPS/nav.xhtml", nav + "<nav epub:type=\"toc\"><ol><li><a href=\"nowhere.xhtml\">无</a></li></ol></nav></body></html>"},
          {"OEBPS/toc.ncx", "<ncx><navMap><navPoint><navLabel><text>四</text></navLabel><content src=\"text/doc4.xhtml\"/>"
                            "</navPoint></navMap></ncx>"}},
         "四 -> 3\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, numbered from 1.
        const auto path = m_dir / ("lists" + std::to_string(++n) + ".epub");
        std::string problem;
        // The case's entries go into the zip beside the four documents.
        ASSERT_TRUE(writeEpubOfDocuments(path, documents, c.entries, &problem)) << problem;
        auto book = EpubBook::openHere(path.string());
        ASSERT_TRUE(book);
        EXPECT_EQ(describe(book->contents()), c.expected);
    }
}

} // namespace
} // namespace pw
