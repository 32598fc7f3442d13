// Book files of the computer put on the local shelf, as the desktop's ways in
// (a file named on the command line or dropped on the window) put them.
#include "foundation/db/BookTB.h"
#include "foundation/db/MainDB.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/Text.h"
#include "reading/LocalBookWork.h"
#include "reading/txt/TxtFile.h"
#include "transfer/import/LocalBooks.h"

#include "platform/ui/UiTestSupport.h"
#include "reading/local/LocalCovers.h"
#include "reading/umd/UmdWriter.h"
#include "support/CraftedEpubs.h"
#include "support/CraftedLocalBooks.h"
#include "support/EpubBooks.h"
#include "support/HeapPeak.h"
#include "support/TempDir.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

using namespace pw;
namespace fs = std::filesystem;

namespace {

struct LocalBooksTest : ui::test::UiTest {
    test::TempDir elsewhere{"pw-desktop"};
    fs::path docs;

    void SetUp() override {
        UiTest::SetUp();
        for (const auto& f : AppPaths::startupFolders())
            fs::create_directories(core::Paths::home() / f);
        ASSERT_TRUE(MainDB::createMainDBIfNotExists());
        docs = AppPaths::importFolder();
    }
    std::string outside(const std::string& name, const std::string& bytes) const {
        return elsewhere.write(name, bytes);
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in Documents, sorted.
    std::vector<std::string> documents() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(docs))
            if (e.is_regular_file())
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> shelfFiles() {
        std::vector<std::string> files;
        const auto books = BookTB::getAllLocalBooks();
        for (const auto& b : *books)
            files.push_back(b["file"].asString().value_or("?"));
        std::sort(files.begin(), files.end());
        return files;
    }
    static std::string umd() {
        test::UmdWriter w;
        w.chapters = {{u"第一回", u"甄士隐梦幻识通灵"}};
        const auto bytes = w.build();
        return {bytes.begin(), bytes.end()};
    }
};

const std::string kPoem = "关雎\n关关雎鸠，在河之洲。窈窕淑女，君子好逑。\n";
const std::string kOtherPoem = "葛覃\n葛之覃兮，施于中谷，维叶萋萋。\n";

TEST_F(LocalBooksTest, ABookIsCopiedOnceAndAClashingNameKeepsBothFiles) {
    std::string word;
    const auto first = LocalBooks::takeBookFile(outside("诗经.txt", kPoem), &word);
    ASSERT_TRUE(first) << word;
    EXPECT_EQ(first->fileName, "诗经.txt");
    EXPECT_EQ(read(docs / "诗经.txt"), kPoem);
    auto books = BookTB::getAllLocalBooks();
    ASSERT_EQ(books->size(), 1u);
    EXPECT_EQ((*books)[0]["bid"].asInt(), first->bookId);
    EXPECT_EQ((*books)[0]["bname"].asString(), "诗经");
    EXPECT_EQ((*books)[0]["type"].asString(), "TXT");

    // The same file again: no second copy, no second row; its row answers.
    const auto again = LocalBooks::takeBookFile(outside("诗经.txt", kPoem), &word);
    ASSERT_TRUE(again) << word;
    EXPECT_EQ(again->bookId, first->bookId);
    EXPECT_EQ(documents(), (std::vector<std::string>{"诗经.txt"}));
    EXPECT_EQ(BookTB::getAllLocalBooks()->size(), 1u);

    // Another book under that name, in any letter case of it: both stay.
    test::TempDir other{"pw-desktop-2"};
    const auto second = LocalBooks::takeBookFile(other.write("诗经.txt", kOtherPoem), &word);
    ASSERT_TRUE(second) << word;
    EXPECT_EQ(second->fileName, "诗经 (2).txt");
    EXPECT_NE(second->bookId, first->bookId);
    const auto third = LocalBooks::takeBookFile(outside("诗经.TXT", kOtherPoem + "。"), &word);
    ASSERT_TRUE(third) << word;
    EXPECT_EQ(third->fileName, "诗经 (3).TXT");
    EXPECT_EQ(read(docs / "诗经.txt"), kPoem);
    EXPECT_EQ(read(docs / "诗经 (2).txt"), kOtherPoem);
    EXPECT_EQ(shelfFiles(), (std::vector<std::string>{"诗经 (2).txt", "诗经 (3).TXT", "诗经.txt"}));

    // A book already lying in Documents (uploaded over Wi-Fi) and not yet on
    // the shelf goes on it without a copy.
    std::ofstream(docs / "楚辞.txt") << kOtherPoem;
    const auto lying = LocalBooks::takeBookFile(outside("楚辞.txt", kOtherPoem), &word);
    ASSERT_TRUE(lying) << word;
    EXPECT_EQ(lying->fileName, "楚辞.txt");
    const auto inPlace = LocalBooks::takeBookFile(docs / "楚辞.txt", &word);
    ASSERT_TRUE(inPlace) << word;
    EXPECT_EQ(inPlace->bookId, lying->bookId);
    EXPECT_EQ(documents().size(), 4u);
}

TEST_F(LocalBooksTest, AFileThatIsNoReadableBookIsRefusedWithItsWordAndLeavesNothing) {
    std::string notUmd = umd();
    notUmd[0] = 'x';
    std::string pictures = [] {
        test::UmdWriter w;
        w.kind = 2;
        w.chapters = {{u"第一回", u"甄士隐梦幻识通灵"}};
        const auto bytes = w.build();
        return std::string(bytes.begin(), bytes.end());
    }();
    struct Bad {
        const char* name;
        std::string bytes;
        const char* word;
    };
    const Bad bad[] = {
        {"empty.txt", "", "无法读取文件"},
        {"noise.txt", std::string(3000, '\x81') + "\xFF\n", "不支持的编码"},
        {"broken.umd", notUmd, "不是有效的 UMD格式"},
        {"pictures.umd", pictures, "仅支持纯文本的 UMD格式"},
        {"cut.umd", umd().substr(0, 14), "解析 UMD格式 书籍出错"},
        {"book.pdf", "%PDF-1.4", "暂不支持该格式"},
        {"book", kPoem, "暂不支持该格式"},
    };
    for (const Bad& b : bad) {
        std::string word;
        EXPECT_FALSE(LocalBooks::takeBookFile(outside(b.name, b.bytes), &word)) << b.name;
        EXPECT_EQ(word, b.word) << b.name;
    }
    // EPUB books the reading library cannot open, with its words.
    const std::pair<test::EpubDamage, const char*> epubs[] = {
        {test::EpubDamage::NotZip, "不是有效的 EPUB格式"},
        {test::EpubDamage::CutShort, "不是有效的 EPUB格式"},
        {test::EpubDamage::NoPackage, "不是有效的 EPUB格式"},
        {test::EpubDamage::PackageOutside, "不是有效的 EPUB格式"},
        {test::EpubDamage::Encrypted, "该书已加密，无法阅读"},
        {test::EpubDamage::ZipEncrypted, "该书已加密，无法阅读"},
        {test::EpubDamage::NoReadableChapter, "读取章节失败"},
    };
    for (const auto& [damage, expected] : epubs) {
        test::EpubOptions options;
        options.chapters = 2;
        options.damage = damage;
        std::string word;
        ASSERT_TRUE(test::makeEpub(elsewhere / "book.epub", options, &word)) << word;
        EXPECT_FALSE(LocalBooks::takeBookFile(elsewhere / "book.epub", &word)) << expected;
        EXPECT_EQ(word, expected);
    }
    std::string word;
    EXPECT_FALSE(LocalBooks::takeBookFile(elsewhere / "missing.txt", &word));
    EXPECT_EQ(word, "无法读取文件");
    EXPECT_FALSE(LocalBooks::takeBookFile(elsewhere.path(), &word)) << "a folder is no book";
    EXPECT_TRUE(documents().empty());
    EXPECT_TRUE(BookTB::getAllLocalBooks()->empty());
}

TEST_F(LocalBooksTest, AnEpubBookComesWithItsTitleAuthorAndCover) {
    newScreen(768, 1024, 1);
    test::EpubOptions options;
    options.cover = test::EpubCoverKind::Declared;
    options.title = "论语";
    options.author = "孔子";
    options.chapters = 2;
    std::string word;
    ASSERT_TRUE(test::makeEpub(elsewhere / "lunyu.epub", options, &word)) << word;
    const auto taken = LocalBooks::takeBookFile(elsewhere / "lunyu.epub", &word);
    ASSERT_TRUE(taken) << word;
    EXPECT_EQ(taken->fileName, "lunyu.epub");
    const auto books = BookTB::getAllLocalBooks();
    ASSERT_EQ(books->size(), 1u);
    const core::Value& book = (*books)[0];
    EXPECT_EQ(book["bname"].asString(), "论语");
    EXPECT_EQ(book["author"].asString(), "孔子");
    EXPECT_EQ(book["type"].asString(), "EPUB");
    const fs::path cover = AppPaths::epubCoverFolder() / "lunyu.jpg";
    EXPECT_EQ(book["cover"].asString(), cover.string());
    // The 300 x 400 picture, larger than a tablet's tile (120 x 150 points,
    // at this screen's scale of 1), the largest place it is shown.
    const auto image = gfx::Image::fromFile(cover.string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (gfx::Size{120, 150}));
}

TEST_F(LocalBooksTest, AUmdBookComesWithItsTitleAuthorAndCover) {
    newScreen(768, 1024, 1);
    test::UmdWriter w;
    w.chapters = {{u"第一回", u"甄士隐梦幻识通灵"}};
    w.cover = *gfx::Image::filled(600, 800, {200, 30, 30, 255}).encodeJPEG(0.9);
    const auto bytes = w.build();
    std::string word;
    const auto taken = LocalBooks::takeBookFile(outside("hlm.umd", std::string(bytes.begin(), bytes.end())), &word);
    ASSERT_TRUE(taken) << word;
    const auto books = BookTB::getAllLocalBooks();
    ASSERT_EQ(books->size(), 1u);
    const core::Value& book = (*books)[0];
    EXPECT_EQ(book["bname"].asString(), "红楼梦");
    EXPECT_EQ(book["author"].asString(), "曹雪芹");
    EXPECT_EQ(book["type"].asString(), "UMD");
    const fs::path cover = AppPaths::umdCoverFolder() / "hlm.jpg";
    EXPECT_EQ(book["cover"].asString(), cover.string());
    // The tablet's shelf keeps a cover no larger than its tile at the
    // screen's scale.
    const auto image = gfx::Image::fromFile(cover.string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (gfx::Size{120, 150}));
}

// A book whose cover is crafted, taken as every way in takes a book: the
// book goes on the shelf, and the shelf keeps a cover of its own making at
// the size the tablet's shelf keeps (its tile's), or none when the picture is
// past what a book's picture may cost; never the picture's own bytes, and
// never a decode of it in the reader's heap (a 4,000 x 4,000 picture is
// 64 MB of pixels, an 8,000 x 8,000 one 256 MB).
TEST_F(LocalBooksTest, ACraftedCoverLeavesACoverOfTheShelfsMakingOrNone) {
    newScreen(768, 1024, 1);
    enum class Kept { Made, None };
    struct Case {
        const char* file;
        std::function<std::optional<std::string>(const fs::path&, std::string*)> make; // the cover's bytes
        Kept kept;
    };
    auto epub = [](test::CraftedCover kind) {
        return [kind](const fs::path& p, std::string* why) -> std::optional<std::string> {
            auto made = test::makeCraftedCoverEpub(p, kind, why);
            return made ? std::optional(made->coverBytes) : std::nullopt;
        };
    };
    auto umd = [](test::CraftedUmdCover kind) {
        return [kind](const fs::path& p, std::string* why) -> std::optional<std::string> {
            auto made = test::makeCraftedUmdCover(p, kind, why);
            return made ? std::optional(made->coverBytes) : std::nullopt;
        };
    };
    using test::CraftedCover;
    const Case cases[] = {
        {"declared8000.epub", epub(CraftedCover::Png8000Declared), Kept::None},
        {"page8000.epub", epub(CraftedCover::Png8000MetaAndPage), Kept::None},
        {"interlaced8000.epub", epub(CraftedCover::Png8000InterlacedByName), Kept::None},
        {"palette16000.epub", epub(CraftedCover::Png16000x4000Palette), Kept::None},
        {"declared4000.epub", epub(CraftedCover::Png4000Declared), Kept::Made},
        {"export.epub", epub(CraftedCover::SvgExportA4), Kept::Made},
        {"viewbox.epub", epub(CraftedCover::SvgExportViewBoxOnly), Kept::Made},
        {"turbulence.epub", epub(CraftedCover::SvgCostlyTurbulence), Kept::None},
        {"stripes8000.umd", umd(test::CraftedUmdCover::Png8000Stripes), Kept::None},
        {"cover4000.umd", umd(test::CraftedUmdCover::Png4000), Kept::Made},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string problem;
        const fs::path source = elsewhere.path() / c.file;
        const auto coverBytes = c.make(source, &problem);
        ASSERT_TRUE(coverBytes) << problem;
        const test::HeapPeak heap;
        std::string word;
        const auto taken = LocalBooks::takeBookFile(source, &word);
        ASSERT_TRUE(taken) << word;
        if (test::HeapPeak::available())
            EXPECT_LT(heap.bytes(), 24ll << 20) << "the reader's heap held a decode";
        std::optional<core::Value> book;
        const auto shelf = BookTB::getAllLocalBooks();
        ASSERT_TRUE(shelf);
        for (const auto& b : *shelf)
            if (b["bid"].asInt() == taken->bookId)
                book = b;
        ASSERT_TRUE(book);
        EXPECT_EQ((*book)["bname"].asString(), "封面之书");
        const fs::path cover = (*book)["cover"].asString().value_or("");
        if (c.kept == Kept::None) {
            EXPECT_FALSE(fs::exists(cover)) << cover;
            continue;
        }
        ASSERT_TRUE(fs::exists(cover)) << cover;
        EXPECT_TRUE(LocalCovers::isOurs(cover));
        EXPECT_NE(read(cover), *coverBytes);
        // No larger than the tablet's tile at the screen's scale, where it is
        // shown, nor smaller.
        const auto image = gfx::Image::fromFile(cover.string());
        ASSERT_TRUE(image);
        EXPECT_LE(image->size().width, 120);
        EXPECT_LE(image->size().height, 150);
        EXPECT_GE(image->size().width, 120);
        EXPECT_GE(image->size().height, 150);
    }
}

} // namespace

// A TXT book of a gigabyte of NUL bytes with one line of Chinese at its end,
// as a sparse file: its copy keeps the holes (it takes a few kilobytes of the
// device, not a gigabyte), and it reads in the encoding of its text, its last
// line as written, the guess reading a few kilobytes of it.
TEST_F(LocalBooksTest, ABookOfAGigabyteOfNulBytesIsCopiedWithItsHolesAndReadInItsTextsEncoding) {
    constexpr int64_t kHole = int64_t{1} << 30;
    const std::u16string line = u"第一章 关关雎鸠，在河之洲。\n";
    for (TxtFile::Encoding encoding : {TxtFile::Encoding::Gb18030, TxtFile::Encoding::Utf8}) {
        SCOPED_TRACE(TxtFile::charsetName(encoding));
        const std::string name = std::string("sparse-") + TxtFile::charsetName(encoding) + ".txt";
        const std::string text = core::text::encode(line, TxtFile::charsetName(encoding)).value_or("");
        const fs::path source = elsewhere / name;
        {
            std::ofstream out(source, std::ios::binary);
            out.seekp(kHole);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        const auto total = static_cast<int64_t>(fs::file_size(source));
        ASSERT_EQ(total, kHole + static_cast<int64_t>(text.size()));

        std::string word;
        const uint64_t before = localwork::bytesRead();
        const auto taken = LocalBooks::takeBookFile(source, &word);
        ASSERT_TRUE(taken) << word;
        const fs::path copy = docs / taken->fileName;
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, total);
        EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, int64_t{1} << 20) << "the holes were filled";

        TxtFile book;
        book.loadTxtFile(copy.string());
        EXPECT_LT(localwork::bytesRead() - before, uint64_t{1} << 20) << "the guess read the NUL bytes";
        EXPECT_EQ(book.encoding(), encoding);
        ASSERT_TRUE(book.canDecode());
        std::optional<std::u16string> last;
        TxtFile reader;
        reader.getPrevBlockContentWithStart(total - 1, total, copy.string(), last);
        ASSERT_TRUE(last);
        ASSERT_GE(last->size(), line.size());
        EXPECT_EQ(last->substr(last->size() - line.size()), line);
    }
}
