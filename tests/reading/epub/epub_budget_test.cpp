// Chapters made to cost whatever a chapter can become, and markup made to
// cost the parser: each crafted book is opened and read through (every item
// read, the crafted one's first page and the page before its end laid out)
// within fixed bounds that are counted, never timed: the units and marks a
// chapter gives, the heap at its peak, the bytes and work the parser is
// handed, the characters the page layout lays out. And each says what it lost.

#include "EpubExpect.h"
#include "MarkupHanded.h"
#include "reading/page/FixedAdvanceTypesetter.h"
#include "platform/gfx/BitmapContext.h"
#include "reading/epub/EpubBook.h"
#include "reading/epub/EpubMarkupGuard.h"
#include "reading/epub/EpubXml.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageMarks.h"
#include "reading/page/PangoPageTypesetter.h"
#include "support/CraftedEpubs.h"
#include "support/HeapPeak.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace pw {
namespace {

using namespace pw::test;
using epub::GuardedMarkup;
using epub::markupWork;
using epub::MarkupWork;

const std::u16string kBudgetDamageNote = u"（此处内容已损坏，无法读取）\n";
// Reading a crafted book's chapter and laying out its pages stays within
// this, well under the 200 MB a phone has to spare for a book.
constexpr int64_t kBudgetHeap = 150ll << 20;
// No chapter becomes more than this many units of text, whatever it holds
// (a whole novel in one file is some 12 million).
constexpr size_t kMostUnits = 17000000;
// The characters laid out for a chapter's two pages.
constexpr size_t kMostLaidOut = 30000;

// The page layout's typesetter, counting the characters it is handed. Past
// many times what the pages may lay out it breaks lines at a fixed advance,
// so a layout without its bound ends in a moment and fails its count.
class CountingTypesetter final : public PageTypesetter {
public:
    std::unique_ptr<TypesetLines> layout(std::u16string_view text, const gfx::Font& font, double width,
                                         std::span<const gfx::TextStyleSpan> styles) const override {
        *m_laidOut += text.size();
        if (*m_laidOut > 10 * kMostLaidOut)
            return m_fixed.layout(text, font, width, styles);
        return m_pango.layout(text, font, width, styles);
    }
    std::shared_ptr<size_t> m_laidOut = std::make_shared<size_t>(0);

private:
    PangoPageTypesetter m_pango;
    FixedAdvanceTypesetter m_fixed;
};

// What reading a crafted item and its pages cost, counted.
struct ReadCost {
    std::shared_ptr<const EpubChapter> chapter;
    std::shared_ptr<PageContent> first, last;
    size_t laidOut = 0; // characters handed to the typesetter for both pages
    MarkupWork parser;  // the parser's work for the read
    int64_t heap = 0;
    bool stoppedByTheTest = false; // the parser's work passed twice every bound
};

// The item read and its first page and the page before its end laid out as
// a phone's reader lays them out.
ReadCost readAndLayOut(const EpubBook& book, size_t item) {
    ReadCost cost;
    const HeapPeak heap;
    ParserWork work;
    std::string word;
    cost.chapter = book.chapter(item, &word, work.stop());
    cost.parser = work.spent();
    cost.stoppedByTheTest = work.stopped();
    if (!cost.chapter)
        return cost;
    auto typesetter = std::make_unique<CountingTypesetter>();
    const auto laidOut = typesetter->m_laidOut;
    auto config = std::make_shared<RZConfig>(DeviceKind::Phone);
    config->setCanvasSize({320, 480});
    ContentManager cm(std::move(typesetter));
    cm.setRzConfig(config);
    cm.setupConfig();
    const PageMarks marks(std::make_shared<const TextMarks>(cost.chapter->marks));
    gfx::BitmapContext ctx({320, 480}, 2, true);
    const auto& text = cost.chapter->text;
    cost.first = cm.getBackwardPageContent(text, -1, ctx, &marks);
    cost.last = cm.getForwardPageContent(text, static_cast<int64_t>(text.size()), ctx, &marks);
    cost.laidOut = *laidOut;
    cost.heap = heap.bytes();
    return cost;
}

struct Expected {
    const char* name;
    CraftedChapter kind;
    std::u16string opening; // what the user sees first
    bool damaged;           // cut where a bound was reached, and said at its end
    // Fixed figures the chapter's marks stay within.
    size_t mostPictures = 0, mostStyles = 0, mostAnchors = 0;
};

class EpubBudgetTest : public ::testing::Test {
protected:
    CraftedBook make(CraftedChapter kind) {
        std::string problem;
        auto made = makeCraftedChapterEpub(m_dir / "crafted.epub", kind, &problem);
        EXPECT_TRUE(made) << problem;
        return made.value_or(CraftedBook{});
    }

    // The book opened and read through; the crafted item within every
    // bound, with what it says.
    void check(const Expected& e) {
        SCOPED_TRACE(e.name);
        const CraftedBook made = make(e.kind);
        auto book = EpubBook::openHere(made.path);
        ASSERT_TRUE(book);
        ASSERT_EQ(book->spineCount(), 3u);
        const auto first = book->chapter(0);
        const auto last = book->chapter(2);
        ASSERT_TRUE(first);
        ASSERT_TRUE(last);
        EXPECT_TRUE(sameText(first->text, kCraftedPlainFirst));
        EXPECT_TRUE(sameText(last->text, kCraftedPlainLast));

        // Before the parser sees it: no start tag it would be handed holds
        // more attributes than any book's, so none costs minutes in one call.
        const size_t handed = mostAttributesHanded(entryBytes(made.path, made.craftedEntry));
        ASSERT_LE(handed, kMostAttributesHanded) << "the guard hands the parser a start tag of " << handed
                                                 << " attributes";
        const ReadCost cost = readAndLayOut(*book, 1);
        ASSERT_FALSE(cost.stoppedByTheTest) << "the parser's work passed every bound: " << cost.parser.bytes
                                            << " bytes, " << cost.parser.endTagSearch << " elements looked through";
        ASSERT_TRUE(cost.chapter);
        const EpubChapter& chapter = *cost.chapter;
        EXPECT_LE(chapter.text.size(), kMostUnits);
        EXPECT_LE(chapter.marks.pictures.size(), e.mostPictures);
        EXPECT_LE(chapter.marks.styles.size(), e.mostStyles);
        EXPECT_LE(chapter.anchors.size(), e.mostAnchors);
        EXPECT_TRUE(sameText(chapter.text.substr(0, e.opening.size()), e.opening));
        EXPECT_EQ(chapter.text.find(u"后文"), std::u16string::npos);
        EXPECT_EQ(chapter.damaged, e.damaged);
        if (e.damaged) {
            ASSERT_GE(chapter.text.size(), kBudgetDamageNote.size());
            EXPECT_EQ(chapter.text.substr(chapter.text.size() - kBudgetDamageNote.size()), kBudgetDamageNote);
        } else {
            EXPECT_EQ(chapter.text.find(kBudgetDamageNote), std::u16string::npos);
        }
        // The parser was handed at most a document's bound and defaulted no
        // attribute anywhere.
        EXPECT_LE(cost.parser.bytes, kMostParsedBytes);
        EXPECT_EQ(cost.parser.defaulted, 0u);
        EXPECT_LE(cost.parser.endTagSearch, 17000000u);
        // Both pages laid out from a few windows of a page's worth each.
        ASSERT_TRUE(cost.first);
        ASSERT_TRUE(cost.last);
        EXPECT_EQ(cost.first->start, 0);
        EXPECT_EQ(cost.last->end, static_cast<int64_t>(chapter.text.size()) - 1);
        EXPECT_LE(cost.laidOut, kMostLaidOut);
        if (HeapPeak::available()) {
            EXPECT_LE(cost.heap, kBudgetHeap);
        }
    }

    TempDir m_dir{"pw-epub-budget"};
};

// Each chapter made to spend its whole budget is a case of its own: the ten
// took over a minute under the sanitizers, more than one case of a
// program's parts should hold (see pw_test's PARTS).
const std::u16string kThreePictures = u"\uFFFC\n\uFFFC\n\uFFFC";
const Expected kSpentBudgets[] = {
    // 100,000 uses of 2,047 units each would make 204,800,000.
    {"a tall PNG named 100,000 times", CraftedChapter::TallPngNamedManyTimes, kThreePictures, true, 8200},
    {"a tall GIF named 20,000 times", CraftedChapter::TallGifNamedManyTimes, kThreePictures, true, 8200},
    {"600,000 empty anchors", CraftedChapter::ManyEmptyAnchors, u"　　锚\n", true, 0, 0, 270000},
    {"400,000 anchored words", CraftedChapter::ManyAnchoredWords, u"　　字字字", true, 0, 0, 270000},
    {"1,000,000 bold letters", CraftedChapter::ManyBoldLetters, u"　　甲乙甲乙", true, 0, 700000},
    {"400,000 styled paragraphs", CraftedChapter::ManyStyledParagraphs, u"　　甲乙丙\n　　甲乙丙\n", true, 0,
     700000},
    // Each row, item and heading weighs a paragraph: the rows and items
    // read whole, the headings (each bold too) and the empty rows do not.
    {"700,000 table rows", CraftedChapter::ManyTableRows, u"格\n格\n", false},
    {"1,000,000 list items", CraftedChapter::ManyListItems, u"　　• 项\n　　• 项\n", false},
    {"1,000,000 headings", CraftedChapter::ManyHeadings, u"题\n\n题\n\n", true, 0, 500000},
    {"3,000,000 empty rows", CraftedChapter::ManyEmptyRows, u"　　表\n", true},
};

class EpubSpentBudgetTest : public EpubBudgetTest, public ::testing::WithParamInterface<Expected> {};

TEST_P(EpubSpentBudgetTest, AChapterEndsWhereItsBudgetIsSpentAndSaysSo) {
    check(GetParam());
}

// "a tall PNG named 100,000 times" as a case's name: ATallPNGNamed100000Times.
std::string spentBudgetName(const ::testing::TestParamInfo<Expected>& info) {
    std::string name;
    bool wordStart = true;
    for (const char* c = info.param.name; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (std::isalnum(u)) {
            name += wordStart ? static_cast<char>(std::toupper(u)) : *c;
            wordStart = false;
        } else if (*c == ' ') {
            wordStart = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Chapters, EpubSpentBudgetTest, ::testing::ValuesIn(kSpentBudgets), spentBudgetName);

TEST_F(EpubBudgetTest, MarkupReachesTheParserWithinABoundOfWork) {
    const Expected cases[] = {
        // Defaults and content models never reach the parser: its work per
        // tag stays what the tag holds.
        {"30,000 attribute defaults", CraftedChapter::AttributeDefaults, u"　　段\n　　段\n", false},
        {"200,000 element declarations", CraftedChapter::ElementDeclarations, u"　　段\n　　段\n", false},
        // Entity declarations past the bound are left out: their uses read
        // as nothing, and the chapter says it lost them.
        {"100,000 entity declarations", CraftedChapter::EntityDeclarations, u"　　字字字", true},
        // A 10 MB default and a 2 MB comment stay out; the entity after
        // them reads.
        {"a subset of 12 MB", CraftedChapter::HugeSubset, u"　　作者孔子\n　　作者孔子\n", false},
        // The document ends before a start tag larger than any book's.
        {"a start tag of 100,000 attributes", CraftedChapter::ManyAttributes, u"　　前文\n", true},
        {"a start tag of 2 MB", CraftedChapter::HugeAttributeValue, u"　　前文\n", true},
        // The HTML parser stops where its end tags that close nothing have
        // looked through more open elements than its bound.
        {"100,000 end tags closing nothing", CraftedChapter::EndTagsClosingNothing, u"　　开头\n", true, 0, 1},
        // However deep, a line is indented nine times at most.
        {"lists nested 100,000 deep", CraftedChapter::DeepNestedLists,
         u"　　浅\n　　　　　　　　　　　　　　　　　　• 深\n", false},
    };
    for (const Expected& e : cases)
        check(e);

    // Of 100,000 entity declarations, 1,024 reach the parser.
    const CraftedBook made = make(CraftedChapter::EntityDeclarations);
    auto book = EpubBook::openHere(made.path);
    ASSERT_TRUE(book);
    const auto chapter = book->chapter(1);
    ASSERT_TRUE(chapter);
    EXPECT_EQ(std::count(chapter->text.begin(), chapter->text.end(), u'字'), 1024);
}

TEST_F(EpubBudgetTest, TheGuardHandsTheParserOnlyEntityDeclarations) {
    std::string subset = "<!DOCTYPE html [";
    for (int i = 0; i < 5000; ++i)
        subset += "<!ATTLIST p a" + std::to_string(i) + " CDATA \"v\"><!ELEMENT e" + std::to_string(i) +
                  " (#PCDATA)><!ENTITY n" + std::to_string(i) + " \"名\"><!-- c --><?pi x?>%pe;";
    subset += "<!ENTITY % pe \"<!ATTLIST p z CDATA 'w'>\">]>";
    const std::string document = "<?xml version=\"1.0\"?>" + subset + "<html><body><p>&n0;</p></body></html>";
    const epub::MarkupText text(document, 1ull << 30);
    const GuardedMarkup guarded(text, epub::MarkupSyntax::Xml);
    const std::string handed = guarded.text();
    const std::string_view head = std::string_view(handed).substr(0, handed.find("<html>"));
    EXPECT_EQ(head.find("ATTLIST"), std::string_view::npos);
    EXPECT_EQ(head.find("ELEMENT"), std::string_view::npos);
    EXPECT_EQ(head.find("<!--"), std::string_view::npos);
    EXPECT_EQ(head.find("<?pi"), std::string_view::npos);
    EXPECT_EQ(head.find('%'), std::string_view::npos);
    size_t entities = 0;
    for (size_t at = head.find("<!ENTITY"); at != std::string_view::npos; at = head.find("<!ENTITY", at + 1))
        ++entities;
    EXPECT_EQ(entities, 1024u);
    EXPECT_LE(head.size(), 256u * 1024u + 64u);
    EXPECT_TRUE(guarded.entitiesLeftOut());
    EXPECT_FALSE(guarded.cut());
    // The document itself follows whole.
    EXPECT_TRUE(std::string_view(handed).substr(head.size()) == "<html><body><p>&n0;</p></body></html>");

    // A hundred declarations of 10 KB each: those within 256 KB reach the
    // parser, and the rest are left out, and said.
    std::string large = "<?xml version=\"1.0\"?><!DOCTYPE html [";
    for (int i = 0; i < 100; ++i)
        large += "<!ENTITY g" + std::to_string(i) + " \"" + std::string(10 * 1024, 'g') + "\">";
    large += "]><html><body><p>&g0;</p></body></html>";
    const epub::MarkupText largeText(large, 1ull << 30);
    const GuardedMarkup largeGuarded(largeText, epub::MarkupSyntax::Xml);
    EXPECT_LE(largeGuarded.size(), 256u * 1024u + 128u);
    EXPECT_TRUE(largeGuarded.entitiesLeftOut());
}

TEST_F(EpubBudgetTest, RunsThatBreakNowhereReadAndLayOutWithinBounds) {
    const Expected cases[] = {
        // 20 MB of letters: cut where the parser's bytes end.
        {"a Latin word of 20 MB", CraftedChapter::HugeLatinWord, u"　　abcdefghijklmnopqrstuvwxyzabc", true},
        {"5,000,000 CJK characters joined", CraftedChapter::JoinedCjkRun, u"　　中\u2060中\u2060", true},
        {"3,000,000 combining marks", CraftedChapter::CombiningMarks, u"　　a\u0301\u0301\u0301", false},
        {"1,000,000 ideographic spaces", CraftedChapter::IdeographicSpaces, u"　　甲\u3000\u3000", false},
    };
    for (const Expected& e : cases)
        check(e);
}

// A navigation document of 100,000 rows, and one of 1,000,000 (45 MB, past
// what a contents document may be): the contents keep their first 65,536
// rows and say they are cut, as a TXT book's list its first chapters; one of
// 1,000 keeps them all.
TEST_F(EpubBudgetTest, ContentsKeepTheirBoundAndSaySo) {
    struct Rows {
        int count;
        size_t kept;
        bool cut;
    };
    for (const Rows& r : {Rows{1000, 1000, false}, Rows{100000, 65536, true}, Rows{1000000, 65536, true}}) {
        SCOPED_TRACE(r.count);
        std::string problem;
        const auto path = m_dir / "rows.epub";
        if (r.count == 1000000) {
            ASSERT_TRUE(makePastBoundsEpub(path, PastBounds::ContentsOfAMillionRows, &problem)) << problem;
        } else {
            std::string nav = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                              "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav epub:type=\"toc\"><ol>";
            for (int i = 0; i < r.count; ++i)
                nav += "<li><a href=\"text/doc" + std::to_string(i % 2 + 1) + ".xhtml\">第" + std::to_string(i) +
                       "</a></li>";
            nav += "</ol></nav></body></html>";
            ASSERT_TRUE(writeEpubOfDocuments(
                path, {"<html><body><p>甲</p></body></html>", "<html><body><p>乙</p></body></html>"},
                {{"OEBPS/nav.xhtml", nav}}, &problem))
                << problem;
        }
        const HeapPeak heap;
        auto book = EpubBook::openHere(path.string());
        ASSERT_TRUE(book);
        const auto& rows = book->contents();
        ASSERT_EQ(rows.size(), r.kept);
        EXPECT_EQ(rows.front().title, "第0");
        EXPECT_EQ(rows.back().title, "第" + std::to_string(r.kept - 1));
        EXPECT_EQ(rows.back().spineIndex, (r.kept - 1) % 2);
        EXPECT_EQ(book->contentsCut(), r.cut);
        if (HeapPeak::available()) {
            EXPECT_LE(heap.bytes(), kBudgetHeap);
        }
    }
}

TEST_F(EpubBudgetTest, ABookOfManyTinyChaptersReadsThroughWithinBounds) {
    const CraftedBook made = make(CraftedChapter::ManyTinyChapters);
    ASSERT_EQ(made.items, 40000u);
    const HeapPeak heap;
    const MarkupWork before = markupWork();
    auto book = EpubBook::openHere(made.path);
    ASSERT_TRUE(book);
    // The spine keeps 32,768 items: what lies past them is no book's.
    ASSERT_EQ(book->spineCount(), 32768u);
    size_t units = 0;
    for (size_t i = 0; i < book->spineCount(); ++i) {
        const auto chapter = book->chapter(i);
        ASSERT_TRUE(chapter) << i;
        ASSERT_FALSE(chapter->damaged) << i;
        ASSERT_EQ(chapter->text, u"　　第" + u16(std::to_string(i + 1)) + u"章\n") << i;
        units += chapter->text.size();
    }
    EXPECT_LE(units, 32768u * 11u);
    // The contents made from the items' words: a row for each, and the
    // items left out said.
    EXPECT_EQ(book->contents().size(), 32768u);
    EXPECT_TRUE(book->contentsCut());
    // Every item and its naming read once, with the package: a few MB.
    EXPECT_LE(markupWork().bytes - before.bytes, 12u << 20);
    if (HeapPeak::available()) {
        EXPECT_LE(heap.bytes(), kBudgetHeap);
    }
}

} // namespace
} // namespace pw
