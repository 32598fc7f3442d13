// The parser reads exactly what the markup guard read: markup inside XHTML's
// <style> and <script> (markup in XML, raw text in HTML), chapters in UTF-16,
// UTF-7 and an EBCDIC page (converted to UTF-8 before anything reads them),
// and entities cut or left out, each said. Every crafted chapter is read
// through the book within counted bounds (the bytes and work the parser is
// handed, the text it becomes), never timed: before any read, what libxml2
// itself gets of the document as the reading hands it is looked at, its own
// callbacks counting, so a guard that lets a tag of hundreds of thousands of
// attributes through, or a conversion left out, fails here, not in a parser
// call of minutes; and the read's stop check ends it once the parser's work
// passes a fixed figure.

#include "EpubExpect.h"
#include "MarkupHanded.h"
#include "reading/epub/EpubBook.h"
#include "reading/epub/EpubMarkupGuard.h"
#include "reading/epub/EpubXml.h"
#include "support/CraftedEpubs.h"
#include "support/TempDir.h"
#include "support/XhtmlReference.h"

#include <gtest/gtest.h>


namespace pw {
namespace {

using namespace pw::test;
using epub::markupWork;
using epub::MarkupWork;

const std::u16string kDamageLine = u"（此处内容已损坏，无法读取）\n";
// A chapter's text, whatever its entities expand to.
constexpr size_t kMostEntityUnits = 2u << 20;

struct Read {
    std::shared_ptr<const EpubChapter> chapter;
    std::string word;
    MarkupWork parser;
    bool stoppedByTheTest = false;
};

// The item read through the book, the parser's work counted; the read is
// stopped once that work passes twice what any bound lets through.
Read readCounted(const std::string& path, size_t item) {
    Read read;
    const auto book = EpubBook::openHere(path, &read.word);
    if (!book)
        return read;
    ParserWork work;
    read.chapter = book->chapter(item, &read.word, work.stop());
    read.parser = work.spent();
    read.stoppedByTheTest = work.stopped();
    return read;
}

struct Case {
    const char* name;
    CraftedChapter kind;
    std::u16string opening; // what the reader sees first
    bool damaged;
    std::u16string whole = {}; // the whole text, when it is known
};

class EpubGuardTest : public ::testing::Test {
protected:
    CraftedBook make(CraftedChapter kind) {
        std::string problem;
        auto made = makeCraftedChapterEpub(m_dir / "guarded.epub", kind, &problem);
        EXPECT_TRUE(made) << problem;
        return made.value_or(CraftedBook{});
    }

    // The crafted item read within every bound, with what it says.
    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        const CraftedBook made = make(c.kind);
        ASSERT_FALSE(made.path.empty());
        const size_t handed = mostAttributesHanded(entryBytes(made.path, made.craftedEntry));
        ASSERT_LE(handed, kMostAttributesHanded) << "the guard hands the parser a start tag of " << handed
                                                 << " attributes";
        const Read read = readCounted(made.path, 1);
        ASSERT_FALSE(read.stoppedByTheTest) << "the parser's work passed every bound: " << read.parser.bytes
                                            << " bytes, " << read.parser.endTagSearch << " elements looked through";
        ASSERT_TRUE(read.chapter) << read.word;
        const EpubChapter& chapter = *read.chapter;
        EXPECT_LE(read.parser.bytes, kMostParsedBytes);
        EXPECT_EQ(read.parser.defaulted, 0u);
        EXPECT_LE(chapter.text.size(), kMostEntityUnits);
        EXPECT_TRUE(sameText(chapter.text.substr(0, c.opening.size()), c.opening));
        if (!c.whole.empty()) {
            EXPECT_TRUE(sameText(chapter.text, c.whole));
        }
        EXPECT_EQ(chapter.damaged, c.damaged);
        const bool marked = chapter.text.size() >= kDamageLine.size() &&
                            chapter.text.substr(chapter.text.size() - kDamageLine.size()) == kDamageLine;
        EXPECT_EQ(marked, c.damaged) << "the damage mark ends the text where the chapter is cut, and only then";
        // What follows the crafted tag is never read past a cut.
        if (c.damaged) {
            EXPECT_EQ(chapter.text.find(u"后文"), std::u16string::npos);
        }
    }

    TempDir m_dir{"pw-epub-guard"};
};

TEST_F(EpubGuardTest, InXhtmlAStyleOrAScriptHoldsMarkupAndIsReadAsTheParserReadsIt) {
    const Case cases[] = {
        // The document ends before the tag, as it does anywhere else.
        {"a tag of 300,000 attributes in a style", CraftedChapter::StyleTagOf300kAttributes, u"　　前文\n", true,
         u"　　前文\n" + kDamageLine},
        {"a tag of 80,000 attributes in a style", CraftedChapter::StyleTagOf80kAttributes, u"　　前文\n", true,
         u"　　前文\n" + kDamageLine},
        {"a tag of 100,000 attributes nested in a script", CraftedChapter::ScriptNestedTagOfManyAttributes,
         u"　　前文\n", true, u"　　前文\n" + kDamageLine},
        // A comment and a CDATA section hold no markup for the parser: the
        // same tag inside them costs nothing, and the chapter reads whole.
        {"the tag in a comment of a style", CraftedChapter::StyleCommentOfATag, u"　　前文\n", false,
         u"　　前文\n　　后文\n"},
        {"the tag in a CDATA section of a script", CraftedChapter::ScriptCdataOfATag, u"　　前文\n", false,
         u"　　前文\n　　后文\n"},
        // Unless a character XML rejects ends the section before its end.
        {"the tag after a control character in a CDATA section", CraftedChapter::ScriptCdataLeftAtAControl,
         u"　　前文\n", true, u"　　前文\n" + kDamageLine},
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(EpubGuardTest, ChaptersInOtherEncodingsReadAsTheirText) {
    const std::pair<const char*, CraftedChapter> cases[] = {
        {"UTF-16LE with its mark", CraftedChapter::Utf16LeWithMark},
        {"UTF-16BE with its mark", CraftedChapter::Utf16BeWithMark},
        {"UTF-16LE without", CraftedChapter::Utf16LeUnmarked},
        {"UTF-16BE without", CraftedChapter::Utf16BeUnmarked},
        {"UTF-7, its markup in base64", CraftedChapter::Utf7},
        {"an EBCDIC page (IBM037)", CraftedChapter::Ebcdic037},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        const CraftedBook made = make(kind);
        std::string problem;
        const auto expected = referenceChapterText(made.path, made.craftedEntry, &problem);
        ASSERT_TRUE(expected) << problem;
        ASSERT_GT(expected->size(), 20u);
        const Read read = readCounted(made.path, 1);
        ASSERT_TRUE(read.chapter) << read.word;
        EXPECT_TRUE(sameText(read.chapter->text, *expected));
        EXPECT_FALSE(read.chapter->damaged);
        EXPECT_EQ(read.chapter->title, kind == CraftedChapter::Ebcdic037 ? "Chapter Two" : "第二章");
    }
}

TEST_F(EpubGuardTest, CraftedChaptersInOtherEncodingsAreHeldAsInUtf8) {
    const Case cases[] = {
        {"UTF-16LE", CraftedChapter::Utf16LeCrafted, u"　　前文\n", true, u"　　前文\n" + kDamageLine},
        {"UTF-16BE without its mark", CraftedChapter::Utf16BeUnmarkedCrafted, u"　　前文\n", true,
         u"　　前文\n" + kDamageLine},
        {"UTF-7, its markup in base64", CraftedChapter::Utf7Crafted, u"　　前文\n", true, u"　　前文\n" + kDamageLine},
        {"an EBCDIC page", CraftedChapter::Ebcdic037Crafted, u"　　Before\n", true, u"　　Before\n" + kDamageLine},
        // Nothing is parsed undecoded: the chapter says it cannot be read.
        {"an encoding none knows", CraftedChapter::UnknownEncoding, kDamageLine, true, kDamageLine},
    };
    // First, before any read: each parser gets the document decoded, as
    // libxml2's own callbacks tell: its markup and its text before the
    // crafted tag, cut before the tag; of an encoding none knows, nothing at
    // all. A conversion left out fails here, never in a read of minutes.
    const std::pair<CraftedChapter, const char*> words[] = {
        {CraftedChapter::Utf16LeCrafted, "前文"}, {CraftedChapter::Utf16BeUnmarkedCrafted, "前文"},
        {CraftedChapter::Utf7Crafted, "前文"},    {CraftedChapter::Ebcdic037Crafted, "Before"},
        {CraftedChapter::UnknownEncoding, nullptr},
    };
    for (const auto& [kind, word] : words) {
        const CraftedBook made = make(kind);
        const std::string bytes = entryBytes(made.path, made.craftedEntry);
        for (const auto syntax : {epub::MarkupSyntax::Xml, epub::MarkupSyntax::Html}) {
            SCOPED_TRACE(std::string(word ? word : "nothing") + (syntax == epub::MarkupSyntax::Xml ? ", XML" : ", HTML"));
            const ParserGot got = parserGot(bytes, syntax);
            ASSERT_FALSE(got.tagPastTheBound);
            ASSERT_LE(got.mostAttributes, kMostAttributesHanded);
            if (!word) {
                ASSERT_EQ(got.startTags, 0u);
                ASSERT_EQ(got.text, "");
                continue;
            }
            ASSERT_GE(got.startTags, 3u) << "the document's markup: html, body and the paragraph";
            ASSERT_NE(got.text.find(word), std::string::npos) << "the text the parser got: " << got.text.substr(0, 80);
            ASSERT_EQ(got.text.find("后文"), std::string::npos) << "nothing after the tag";
        }
    }
    for (const Case& c : cases)
        check(c);
}

TEST_F(EpubGuardTest, EntitiesCutAtTheirBoundSaySo) {
    const std::u16string laughter(8, u'哈');
    const Case cases[] = {
        // 10^10 characters: the first of them within the bound, then the mark.
        {"one entity nested ten deep", CraftedChapter::EntityNestedTenDeep, u"第二章\n\n　　" + laughter, true},
        {"100,000 uses of 100 KB", CraftedChapter::EntityOf100KbUsedOften, u"　　" + laughter, true},
    };
    for (const Case& c : cases)
        check(c);
    // Cut where the bound was reached: 1 MB of text, not a character of the
    // next use or level past it.
    const CraftedBook made = make(CraftedChapter::EntityNestedTenDeep);
    const Read read = readCounted(made.path, 1);
    ASSERT_TRUE(read.chapter);
    const size_t laughs = static_cast<size_t>(std::count(read.chapter->text.begin(), read.chapter->text.end(), u'哈'));
    // (Each reference followed counts too: one for every ten characters.)
    EXPECT_GE(laughs, (1u << 20) / 3 * 9 / 10);
    EXPECT_LE(laughs, (1u << 20) / 3);
}

// Entities whose text cannot be read whole keep what can, and say what they
// lost; entities within their bound read whole and say nothing.
TEST_F(EpubGuardTest, EntitiesLeftOutSaySoAndKeepWhatTheyCan) {
    auto document = [](const std::string& declarations, const std::string& body,
                       const std::string& external = "") {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE html" + external + " [" + declarations +
               "]>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" + body +
               "</body></html>";
    };
    struct Entities {
        const char* name;
        std::string document;
        std::u16string text;
        bool damaged;
    };
    const std::string xhtmlDtd = " PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\"";
    const Entities cases[] = {
        {"nested three deep, within the bound",
         document("<!ENTITY a \"甲乙\"><!ENTITY b \"&a;&a;丙\"><!ENTITY c \"&b;&amp;&b;&#x4E01;\">",
                  "<p>&c;</p>"),
         u"　　甲乙甲乙丙&甲乙甲乙丙丁\n", false},
        {"markup in an entity: its text reads", document("<!ENTITY m \"前<b>中</b>后\">", "<p>&m;</p>"),
         u"　　前中后\n", true},
        {"an entity from outside the book", document("<!ENTITY x SYSTEM \"file:///etc/passwd\">", "<p>甲&x;乙</p>"),
         u"　　甲乙\n", true},
        {"an entity naming itself", document("<!ENTITY a \"甲&b;\"><!ENTITY b \"乙&a;\">", "<p>&a;</p>"),
         u"　　甲乙\n", true},
        {"a name nothing declares, under a DTD not read", document("", "<p>甲&unknown;乙</p>", xhtmlDtd),
         u"　　甲乙\n", true},
    };
    std::vector<std::string> documents;
    for (const Entities& c : cases)
        documents.push_back(c.document);
    std::string problem;
    const auto path = m_dir / "entities.epub";
    ASSERT_TRUE(writeEpubOfDocuments(path, documents, {}, &problem)) << problem;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Read read = readCounted(path.string(), i);
        ASSERT_TRUE(read.chapter) << read.word;
        EXPECT_TRUE(sameText(read.chapter->text, cases[i].damaged ? cases[i].text + kDamageLine : cases[i].text));
        EXPECT_EQ(read.chapter->damaged, cases[i].damaged);
    }
}

} // namespace
} // namespace pw
