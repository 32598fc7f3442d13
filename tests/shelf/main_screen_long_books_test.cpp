// A tap on a local book whose first text is longer than a reader holds: a UMD
// book whose first chapter spans 3 GB of text opens on its first two million
// characters and the damage note, the reader told to say the chapter could not
// be read whole; a TXT book of a line of 8 MB opens on the first piece of it,
// a few megabytes, and one whose line holds 300 MB of NUL bytes (a sparse
// file's hole, no text) on the text before them, and nothing is said, as
// nothing is lost.

#include "MainScreenTestSupport.h"

#include "reading/local/LocalBook.h"
#include "support/CraftedLocalBooks.h"

namespace pw::test {
namespace {

constexpr size_t kMB = 1 << 20;

class MainScreenLongBooksTest : public MainScreenTest {
protected:
    int64_t shelve(const std::string& name, const std::string& type) {
        int64_t id = 0;
        EXPECT_EQ(BookTB::addLocalBookWithBookName(name, "", name, type, "", &id), 0);
        return id;
    }
    void tapBook(MainViewController& m, int64_t id, const std::string& name, const std::string& type) {
        m.openBookWithStatus(BookStatusChapterListStored, id, BookTB::LocalBookSiteId,
                             (m_home / "Documents" / name).string(), type);
        advance(0.7);
    }
};

TEST_F(MainScreenLongBooksTest, AChapterLongerThanAReaderHoldsOpensCutAndSaysSo) {
    agreeToTerms();
    const auto umd =
        makeCraftedUmd(m_home / "Documents" / "blocks.umd", CraftedUmd::TinyBlocksOneChapter, 100'000);
    const auto txt = makeCraftedLine(m_home / "Documents" / "line.txt", CraftedLine::FewLineBreaks,
                                     CraftedEncoding::Utf8, 24 * kMB);
    const auto sparse = makeCraftedLine(m_home / "Documents" / "sparse.txt", CraftedLine::SparseLine,
                                        CraftedEncoding::Utf8, 300 * kMB);
    ASSERT_TRUE(umd && txt && sparse);
    const int64_t umdId = shelve("blocks.umd", "UMD"), txtId = shelve("line.txt", "TXT");
    const int64_t sparseId = shelve("sparse.txt", "TXT");
    auto& m = launch();
    m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);

    tapBook(m, umdId, "blocks.umd", "umd");
    ASSERT_EQ(openings.size(), 1u);
    const std::u16string note = u"\n（此处内容已损坏，无法读取）\n";
    const std::u16string& chapter = openings[0].content;
    EXPECT_EQ(openings[0].bookFormat, LocalBook::kUmd);
    EXPECT_TRUE(openings[0].passedOverUnreadable);
    ASSERT_EQ(chapter.size(), std::u16string(u"第1章\n\n").size() + 2'097'152 + note.size());
    EXPECT_EQ(chapter.substr(chapter.size() - note.size()), note);
    nav().popToRootViewControllerAnimated(false);
    settle();

    tapBook(m, txtId, "line.txt", "txt");
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_EQ(openings[1].bookFormat, LocalBook::kTxt);
    EXPECT_FALSE(openings[1].passedOverUnreadable);
    EXPECT_EQ(openings[1].txtContentTotalLength, static_cast<int64_t>(txt->bytes));
    EXPECT_LE(openings[1].content.size(), 5 * kMB);
    EXPECT_GE(openings[1].content.size(), kMB);
    EXPECT_EQ(openings[1].content.substr(0, txt->head.size()), txt->head);
    nav().popToRootViewControllerAnimated(false);
    settle();

    tapBook(m, sparseId, "sparse.txt", "txt");
    ASSERT_EQ(openings.size(), 3u);
    EXPECT_FALSE(openings[2].passedOverUnreadable);
    EXPECT_EQ(openings[2].txtContentTotalLength, static_cast<int64_t>(sparse->bytes));
    // The line's 40,960 characters before the hole, and no NUL.
    EXPECT_EQ(openings[2].content.size(), 40960u);
    EXPECT_EQ(openings[2].content.find(u'\0'), std::u16string::npos);
    EXPECT_EQ(openings[2].content.substr(0, sparse->head.size()), sparse->head);
}

} // namespace
} // namespace pw::test
