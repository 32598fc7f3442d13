// Every kind of bad file: a word for the user when the book cannot be
// opened; otherwise what can be read, with the damage marked.

#include "EpubExpect.h"
#include "reading/epub/EpubBook.h"
#include "support/CraftedEpubs.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pw {
namespace {

using namespace pw::test;

const char* const kUnreadable = "读取章节失败";
const char16_t* const kDamageNote = u"（此处内容已损坏，无法读取）\n";

class EpubDamageTest : public ::testing::Test {
protected:
    TempDir m_dir{"pw-epub-damage"};
};

// The words a user reads, as they stand: the book's own words come from the
// worker that read it, and pass to the user only as these.
const char* const kSaysNotEpub = "不是有效的 EPUB格式";
const char* const kSaysEncrypted = "该书已加密，无法阅读";
const char* const kSaysTooManyChapters = "该书章节过多，无法阅读";
const char* const kSaysNotRead = "书籍打开失败";

// Each book that cannot be opened says why, read here and read as the
// reader reads it (by a worker, whose word is the only one that may say a
// file is no EPUB book): the same words, but for a file that cannot be
// opened at all, which the reader never hands to a worker.
TEST_F(EpubDamageTest, BooksThatCannotBeOpenedSaySo) {
    struct Case {
        std::string name;
        std::string path;
        const char* word;        // read here
        const char* workersWord; // read by a worker
    };
    std::vector<Case> cases;
    const struct {
        const char* name;
        EpubDamage damage;
        const char* word;
    } damaged[] = {
        {"not a zip", EpubDamage::NotZip, kSaysNotEpub},
        {"cut short", EpubDamage::CutShort, kSaysNotEpub},
        {"no package document", EpubDamage::NoPackage, kSaysNotEpub},
        {"a package outside the book", EpubDamage::PackageOutside, kSaysNotEpub},
        {"encrypted", EpubDamage::Encrypted, kSaysEncrypted},
        {"chapters under zip encryption", EpubDamage::ZipEncrypted, kSaysEncrypted},
        {"no chapter that can be read", EpubDamage::NoReadableChapter, kUnreadable},
    };
    for (const auto& d : damaged) {
        EpubOptions options;
        options.chapters = 4;
        options.damage = d.damage;
        std::string problem;
        const auto made = makeEpub(m_dir / (std::string(d.name) + ".epub"), options, &problem);
        ASSERT_TRUE(made) << problem;
        cases.push_back({d.name, made->path, d.word, d.word});
    }
    // Nothing, the start of a zip, and an empty zip.
    const std::string small[] = {std::string(), std::string("PK\x03\x04", 4),
                                 std::string("PK\x05\x06", 4) + std::string(18, '\0')};
    for (size_t i = 0; i < std::size(small); ++i) {
        const std::string name = "small" + std::to_string(i) + ".epub";
        cases.push_back({name, m_dir.write(name, small[i]), kSaysNotEpub, kSaysNotEpub});
    }
    // A spine naming only what the book lacks: an entry the zip does not
    // hold and an item the manifest does not list.
    {
        ZipWriter zip;
        zip.add("mimetype", "application/epub+zip", true);
        zip.add("META-INF/container.xml",
                "<?xml version=\"1.0\"?><container version=\"1.0\" "
                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
        zip.add("content.opf",
                "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>空</dc:title></metadata>"
                "<manifest><item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
                "<spine><itemref idref=\"a\"/><itemref idref=\"ghost\"/></spine></package>");
        std::string problem;
        ASSERT_TRUE(zip.write(m_dir / "hollow.epub", &problem)) << problem;
        cases.push_back({"hollow", (m_dir / "hollow.epub").string(), kSaysNotEpub, kSaysNotEpub});
    }
    // A package of a million manifest items (62 MB, past what any book's
    // is): the book is refused for the bound it passed, not called no book.
    {
        std::string problem;
        const auto made = makePastBoundsEpub(m_dir / "many.epub", PastBounds::PackageOfAMillionItems, &problem);
        ASSERT_TRUE(made) << problem;
        cases.push_back({"a million items", made->path, kSaysTooManyChapters, kSaysTooManyChapters});
    }
    // A folder opens, and reads as no book; a file that is not there was
    // never read.
    cases.push_back({"a folder", m_dir.path().string(), kSaysNotEpub, kSaysNotEpub});
    cases.push_back({"absent", (m_dir / "absent.epub").string(), kSaysNotEpub, kSaysNotRead});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(EpubBook::openHere(c.path, &error));
        EXPECT_EQ(error, c.word) << "read here";
        error.clear();
        EXPECT_FALSE(EpubBook::open(c.path, &error));
        EXPECT_EQ(error, c.workersWord) << "read by a worker";
    }
}

TEST_F(EpubDamageTest, DamagedBooksReadWhatCanBeRead) {
    struct Case {
        const char* name;
        EpubDamage damage;
    };
    const Case cases[] = {
        {"no container", EpubDamage::NoContainer},
        {"obfuscated fonts only", EpubDamage::ObfuscatedFontsOnly},
        {"a bad CRC", EpubDamage::BadCrc},
        {"spine items missing", EpubDamage::MissingSpineItems},
        {"unclosed tags and HTML entities", EpubDamage::BrokenMarkup},
        {"declared encodings", EpubDamage::DeclaredEncodings},
        {"entries named outside the book", EpubDamage::OutsidePaths},
        {"an entry too large to read", EpubDamage::HugeEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpubOptions options;
        options.chapters = 6;
        options.anchors = true;
        options.damage = c.damage;
        std::string problem;
        const auto made = makeEpub(m_dir / (std::string(c.name) + ".epub"), options, &problem);
        ASSERT_TRUE(made) << problem;
        std::string error;
        auto book = EpubBook::openHere(made->path, &error);
        ASSERT_TRUE(book) << error;
        EXPECT_EQ(book->title(), made->title);

        // Every item the spine names keeps its place: one the book lacks, or
        // refuses to read, answers with the word.
        ASSERT_EQ(book->spineCount(), made->items.size());
        for (size_t i = 0; i < made->items.size(); ++i) {
            const MadeEpubItem& item = made->items[i];
            SCOPED_TRACE(item.entry);
            std::string word;
            const auto chapter = book->chapter(i, &word);
            if (item.refused || item.missing) {
                EXPECT_FALSE(chapter);
                EXPECT_EQ(word, kUnreadable);
                if (item.missing) {
                    EXPECT_EQ(book->spineWeight(i), 0);
                }
                continue;
            }
            ASSERT_TRUE(chapter) << word;
            std::u16string expected = expectedChapter(item).text;
            if (item.damaged)
                expected += kDamageNote;
            EXPECT_TRUE(sameText(chapter->text, expected));
            EXPECT_EQ(chapter->damaged, item.damaged);
        }
        // The contents name every item the book lists, also one it lacks,
        // and nothing outside it.
        std::vector<std::string> titles, expected;
        for (const auto& e : book->contents())
            titles.push_back(e.title + " -> " + std::to_string(e.spineIndex));
        for (const auto& e : made->contents)
            expected.push_back(e.title + " -> " + std::to_string(e.item));
        EXPECT_EQ(titles, expected);
    }
}

TEST_F(EpubDamageTest, NothingOutsideTheBookIsRead) {
    // The book names ../outside.xhtml, whose entry the zip holds, and the
    // system's own files: none of it reaches the text, and the folder the book
    // stands in gains nothing.
    EpubOptions options;
    options.chapters = 3;
    options.damage = EpubDamage::OutsidePaths;
    std::string problem;
    const auto made = makeEpub(m_dir / "outside.epub", options, &problem);
    ASSERT_TRUE(made) << problem;
    auto book = EpubBook::openHere(made->path);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->spineCount(), made->items.size());
    for (size_t i = 0; i < book->spineCount(); ++i) {
        // An item named outside the book keeps its place, unread.
        const auto chapter = book->chapter(i);
        ASSERT_EQ(chapter == nullptr, made->items[i].missing) << i;
        if (!chapter)
            continue;
        EXPECT_EQ(chapter->text.find(u"不应读到"), std::u16string::npos);
        EXPECT_EQ(chapter->text.find(u"root:"), std::u16string::npos);
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(m_dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(EpubDamageTest, MarkupNestedDeeperThanAnyBookReads) {
    // As deep as libxml2 builds a tree, the text reads; tens of thousands
    // deep, what lies below its limit is lost, and nothing else.
    auto nested = [](int depth, const std::string& text) {
        std::string doc = "<html><body>";
        for (int i = 0; i < depth; ++i)
            doc += i % 2 ? "<div>" : "<span>";
        return doc + text + "</body></html>";
    };
    std::string problem;
    ASSERT_TRUE(writeEpubOfDocuments(m_dir / "deep.epub",
                                     {nested(200, "深"), nested(60000, "极深"), "<html><body><p>浅</p></body></html>"},
                                     {}, &problem))
        << problem;
    auto book = EpubBook::openHere((m_dir / "deep.epub").string());
    ASSERT_TRUE(book);
    ASSERT_EQ(book->spineCount(), 3u);
    const auto deep = book->chapter(0);
    ASSERT_TRUE(deep);
    EXPECT_TRUE(sameText(deep->text, u"　　深\n"));
    EXPECT_TRUE(book->chapter(1));
    const auto shallow = book->chapter(2);
    ASSERT_TRUE(shallow);
    EXPECT_TRUE(sameText(shallow->text, u"　　浅\n"));
    // Contents made from the items' words walk them too.
    ASSERT_FALSE(book->contents().empty());
    EXPECT_EQ(book->contents().front().title, "深");
}

} // namespace
} // namespace pw
