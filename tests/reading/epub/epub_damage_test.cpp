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

TEST_F(EpubDamageTest, BooksThatCannotBeOpenedSaySo) {
    struct Case {
        const char* name;
        EpubDamage damage;
        const char* word;
    };
    const Case cases[] = {
        {"not a zip", EpubDamage::NotZip, EpubBook::kNotEpub},
        {"cut short", EpubDamage::CutShort, EpubBook::kNotEpub},
        {"no package document", EpubDamage::NoPackage, EpubBook::kNotEpub},
        {"a package outside the book", EpubDamage::PackageOutside, EpubBook::kNotEpub},
        {"encrypted", EpubDamage::Encrypted, EpubBook::kEncrypted},
        {"chapters under zip encryption", EpubDamage::ZipEncrypted, EpubBook::kEncrypted},
        {"no chapter that can be read", EpubDamage::NoReadableChapter, kUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpubOptions options;
        options.chapters = 4;
        options.damage = c.damage;
        std::string problem;
        const auto made = makeEpub(m_dir / (std::string(c.name) + ".epub"), options, &problem);
        ASSERT_TRUE(made) << problem;
        std::string error;
        EXPECT_FALSE(EpubBook::openHere(made->path, &error));
        EXPECT_EQ(error, c.word);
    }
    // Nothing, the start of a zip, and an empty zip.
    const std::string small[] = {std::string(), std::string("PK\x03\x04", 4),
                                 std::string("PK\x05\x06", 4) + std::string(18, '\0')};
    for (const std::string& bytes : small) {
        std::string error;
        EXPECT_FALSE(EpubBook::openHere(m_dir.write("small.epub", bytes), &error));
        EXPECT_EQ(error, EpubBook::kNotEpub);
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
        std::string error;
        EXPECT_FALSE(EpubBook::openHere((m_dir / "hollow.epub").string(), &error));
        EXPECT_EQ(error, EpubBook::kNotEpub);
    }
    // A package of a million manifest items (62 MB, past what any book's
    // is): the book is refused for the bound it passed, not called no book.
    {
        std::string problem;
        const auto made = makePastBoundsEpub(m_dir / "many.epub", PastBounds::PackageOfAMillionItems, &problem);
        ASSERT_TRUE(made) << problem;
        std::string error;
        EXPECT_FALSE(EpubBook::openHere(made->path, &error));
        EXPECT_EQ(error, "该书章节过多，无法阅读");
    }
    std::string error;
    EXPECT_FALSE(EpubBook::openHere((m_dir / "absent.epub").string(), &error));
    EXPECT_EQ(error, EpubBook::kNotEpub);
    EXPECT_FALSE(EpubBook::openHere(m_dir.path().string(), &error)); // a folder
    EXPECT_EQ(error, EpubBook::kNotEpub);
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
