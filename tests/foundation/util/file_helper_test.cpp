/*
 * Checks the file helpers against a throwaway home folder: each test builds the app's folder tree,
 * writes files into it, then asks the helpers about covers, deletions, bundle copies and stored
 * chapters. Cover checks are fed three kinds of file: junk bytes, a picture written by the app's
 * own writer, and a plain JPEG from elsewhere. Only the app's own kind counts as present. The
 * fixture points the path roots at the temporary home before each test and clears them after, so
 * every helper resolves under that tree.
 */
#include "foundation/util/FileHelper.h"

#include "foundation/db/BookDB.h"
#include "platform/core/Paths.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/OutsidePictures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using pw::FileHelper;
using pw::core::Value;

namespace {

class FileHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary folder must exist, because an empty path joined with the names below would
        // create the folders relative to the working directory instead.
        ASSERT_FALSE(m_home.empty());
        // These are the folders the helpers look in. They are made up front so each test only has
        // to write files.
        for (const char* dir : {"Documents/torvane/main", "Documents/torvane/book", "Documents/torvane/cover",
                                "Documents/local/cover/umd", "Documents/local/cover/epub", "Library/Caches/Store"})
            fs::create_directories(m_home / dir);
        // Set after the folders exist, so every path a helper builds from the home points into
        // this tree.
        pw::core::Paths::setHome(m_home);
    }
    // Cleared so the next test in the process does not resolve paths into this test's home.
    void TearDown() override { pw::core::Paths::setHome({}); }

    // Truncates and writes raw bytes. It is used for junk and cut-short files that no picture
    // writer would produce.
    static void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    // A picture of the app's own making, as its downloads keep them.
    static void writePicture(const fs::path& p) {
        // The extension picks the encoding, so a name ending in .png holds PNG data.
        const auto format = p.extension() == ".png" ? pw::gfx::OwnFormat::Png : pw::gfx::OwnFormat::Jpeg;
        // A 4 by 4 solid picture at quality 0.8. Its size and colour are irrelevant; only its
        // decodability matters.
        ASSERT_TRUE(pw::gfx::writeOwnPicture(pw::gfx::Image::filled(4, 4, {200, 10, 10, 255}), p, format, 0.8));
    }
    // A plain JPEG of another making (a file left by an older version, or
    // put there by anything else).
    static void writeForeignPicture(const fs::path& p) {
        // Written by the plain JPEG encoder rather than writeOwnPicture, so the helpers should
        // report it as absent.
        ASSERT_TRUE(pw::gfx::Image::filled(4, 4, {200, 10, 10, 255}).writeJPEG(p.string(), 0.8));
    }

    pw::test::TempDir m_dir{"pw-filehelper"};
    // Declared after m_dir because members are built in declaration order. Swapping the two would
    // read the path of a TempDir not yet made.
    fs::path m_home{m_dir.path()};
};

TEST_F(FileHelperTest, CoverPresenceNeedsADecodablePicture) {
    // Nothing has been written for book 7 yet, so its cover file does not exist.
    EXPECT_FALSE(FileHelper::isBookCoverImageExistByRZBookId(7));
    writeFile(m_home / "Documents/torvane/cover/7.jpg", "not a picture");
    // A file with the right name whose bytes are not a picture still reports false.
    EXPECT_FALSE(FileHelper::isBookCoverImageExistByRZBookId(7));
    // Decoded nowhere on the main thread: absent until made again.
    writeForeignPicture(m_home / "Documents/torvane/cover/7.jpg");
    EXPECT_FALSE(FileHelper::isBookCoverImageExistByRZBookId(7));
    writePicture(m_home / "Documents/torvane/cover/7.jpg");
    // Only after the app's own writer replaces the file does the cover count as present.
    EXPECT_TRUE(FileHelper::isBookCoverImageExistByRZBookId(7));

    // The app writes its own whole (by a rename); a file cut short before
    // its mark counts as absent.
    std::ifstream in(m_home / "Documents/torvane/cover/7.jpg", std::ios::binary);
    // Reads the app-written file whole so the next line can keep just its first 8 bytes.
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the first 8 bytes are kept, so the file lacks everything the app's writer puts after
    // them.
    writeFile(m_home / "Library/Caches/Store/8.jpg", whole.substr(0, 8));
    EXPECT_FALSE(FileHelper::isCacheBookCoverImageExistByRZBookId(8));
    writePicture(m_home / "Library/Caches/Store/8.jpg");
    EXPECT_TRUE(FileHelper::isCacheBookCoverImageExistByRZBookId(8));

    // The cache check follows the same rule as the cover folder: a plain JPEG here is absent too.
    writeForeignPicture(m_home / "Library/Caches/Store/8.jpg");
    EXPECT_FALSE(FileHelper::isCacheBookCoverImageExistByRZBookId(8));

    writePicture(m_home / "Library/Caches/Store/banner.png");
    EXPECT_TRUE(FileHelper::isCacheImageExistByName("banner.png"));
    EXPECT_FALSE(FileHelper::isCacheImageExistByName("missing.png"));
    // A name that climbs out of the cache folder must not find the cover written above, even
    // though that file exists.
    EXPECT_FALSE(FileHelper::isCacheImageExistByName("../../Documents/torvane/cover/7.jpg"));
}

TEST_F(FileHelperTest, DeletingCoversAndFiles) {
    // Deleting a cover that was never there counts as success, so callers need not check first.
    EXPECT_TRUE(FileHelper::deleteBookCoverFileByRZBookId(9)); // nothing there
    writePicture(m_home / "Documents/torvane/cover/9.jpg");
    EXPECT_TRUE(FileHelper::deleteBookCoverFileByRZBookId(9));
    EXPECT_FALSE(fs::exists(m_home / "Documents/torvane/cover/9.jpg"));

    fs::path f = m_home / "Documents/x.txt";
    // Any path behaves the same way: a missing file deletes successfully, and an existing one is
    // removed.
    EXPECT_TRUE(FileHelper::deleteFileAtPath(f));
    writeFile(f, "x");
    EXPECT_TRUE(FileHelper::deleteFileAtPath(f));
    EXPECT_FALSE(fs::exists(f));
}

TEST_F(FileHelperTest, DeletingALocalBookRemovesOnlyItsSideFiles) {
    const fs::path docs = m_home / "Documents";
    const fs::path umdCover = m_home / "Documents/local/cover/umd/a.jpg";
    const fs::path epubCover = m_home / "Documents/local/cover/epub/a.jpg";
    struct Row {
        const char* book;
        int format;
        bool indexGone, umdCoverGone, epubCoverGone;
    };
    const Row rows[] = {
        {"book.txt", 3, true, false, false},
        {"a.umd", 2, false, true, false},
        {"a.epub", 4, false, false, true},
        {"book.txt", 1, false, false, false},
    };
    for (const Row& r : rows) {
        const fs::path book = docs / r.book;
        // Each round rewrites every side file, so a row shows only what its own format removed.
        // Format 3 takes the .index beside book.txt, 2 the umd cover named after a.umd, 4 the epub
        // cover, and 1 removes none of them.
        writeFile(book, "content");
        writeFile(docs / "book.txt.index", "index");
        writePicture(umdCover);
        writePicture(epubCover);
        EXPECT_TRUE(FileHelper::deleteLocalBookByFilePath(book.string(), r.format));
        EXPECT_TRUE(fs::exists(book)) << "the book file is the caller's to remove";
        EXPECT_EQ(!fs::exists(docs / "book.txt.index"), r.indexGone) << r.book << " " << r.format;
        EXPECT_EQ(!fs::exists(umdCover), r.umdCoverGone) << r.book << " " << r.format;
        EXPECT_EQ(!fs::exists(epubCover), r.epubCoverGone) << r.book << " " << r.format;
    }
    // Nothing to remove is no failure.
    EXPECT_TRUE(FileHelper::deleteLocalBookByFilePath((docs / "none.umd").string(), 2));
}

TEST_F(FileHelperTest, CopyingABundleResource) {
    const fs::path to = m_home / "Documents/table.txt";
    // Copies the bundled GBKEncode.txt out. A size over 1000 bytes shows real content arrived, not
    // an empty file.
    EXPECT_TRUE(FileHelper::copyResource("GBKEncode", "txt", to));
    EXPECT_GT(fs::file_size(to), 1000u);
    EXPECT_FALSE(FileHelper::copyResource("GBKEncode", "txt", to)) << "an existing destination is kept";
    // A missing resource fails and leaves no file at the destination.
    EXPECT_FALSE(FileHelper::copyResource("no-such-resource", "rz", m_home / "Documents/none.rz"));
    EXPECT_FALSE(fs::exists(m_home / "Documents/none.rz"));
}

TEST_F(FileHelperTest, LoadingAStoredChapter) {
    // An id with no per-book database yet.
    const std::int64_t book = 4242;
    std::string title = "untouched", text = "untouched";
    // The same user value goes to the paid saves and to every load below.
    const Value user(77);

    // No per-book database.
    EXPECT_EQ(FileHelper::loadRZBookTitleAndChapterContent(book, 1, false, user, title, text), -2);

    // Creating the per-book database first means the next -2 comes from the missing chapter text,
    // not from a missing database.
    ASSERT_TRUE(pw::BookDB::createBookDBIfNotExists(book));
    Value::Array chapters;
    // Four rows numbered 1 to 4, titled by number. Rows 3 and 4, later saved and loaded as paid,
    // get 1 under "v".
    for (int c = 1; c <= 4; ++c)
        chapters.push_back(Value::Map{{"c", c},
                                      {"n", "第" + std::to_string(c) + "章"},
                                      {"v", c >= 3 ? 1 : 0},
                                      {"p", 0},
                                      {"t", 1300000000000},
                                      {"w", 3000},
                                      {"vc", 1}});
    ASSERT_TRUE(pw::BookDB::addChapters(chapters, book));

    // The row exists, the text was never saved.
    EXPECT_EQ(FileHelper::loadRZBookTitleAndChapterContent(book, 1, false, user, title, text), -2);
    // A failed load leaves the title as it was.
    EXPECT_EQ(title, "untouched");

    ASSERT_TRUE(pw::BookDB::saveChapterWithRZBookId(book, 1, "风雪夜。"));
    // A result of 1 means success: the title comes from the chapter row and the text from the
    // saved chapter.
    EXPECT_EQ(FileHelper::loadRZBookTitleAndChapterContent(book, 1, false, user, title, text), 1);
    EXPECT_EQ(title, "第1章");
    EXPECT_EQ(text, "风雪夜。");

    const std::string paid = "付费章节";
    // Paid text is saved as bytes together with the user, and read back with the flag set to true.
    ASSERT_TRUE(pw::BookDB::saveVipChapterWithRZBookId(book, 3, pw::core::asByteView(paid), user));
    EXPECT_EQ(FileHelper::loadRZBookTitleAndChapterContent(book, 3, true, user, title, text), 1);
    EXPECT_EQ(title, "第3章");
    EXPECT_EQ(text, paid);

    // Stored bytes that are not UTF-8 cannot be made into text.
    const std::string broken = "\xFF\xFE\xFD";
    ASSERT_TRUE(pw::BookDB::saveVipChapterWithRZBookId(book, 4, pw::core::asByteView(broken), user));
    // Reset so the check below can show that the -3 result writes neither output.
    title = text = "untouched";
    EXPECT_EQ(FileHelper::loadRZBookTitleAndChapterContent(book, 4, true, user, title, text), -3);
    EXPECT_EQ(title, "untouched");
    EXPECT_EQ(text, "untouched");
}

} // namespace
