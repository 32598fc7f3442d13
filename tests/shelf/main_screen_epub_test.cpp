// A tap on an EPUB book of the local shelf, with books written by the tests'
// EPUB maker: the reader is pushed at the stored spine item, a new book at
// the first item that shows text or a picture; a book that cannot be opened
// gives the reading library's word and no reader.

#include "MainScreenTestSupport.h"

#include "platform/core/Operation.h"
#include "reading/epub/EpubBook.h"
#include "reading/local/LocalBook.h"
#include "support/CraftedEpubs.h"
#include "support/EpubBooks.h"

namespace pw::test {
namespace {

class MainScreenEpubTest : public MainScreenTest {
protected:
    std::optional<MadeEpub> write(const std::string& name, const EpubOptions& options) {
        std::string problem;
        auto made = makeEpub(m_home / "Documents" / name, options, &problem);
        EXPECT_TRUE(made) << problem;
        return made;
    }
    int64_t shelve(const std::string& name) {
        int64_t id = 0;
        EXPECT_EQ(BookTB::addLocalBookWithBookName(name, "", name, "EPUB", "", &id), 0);
        return id;
    }
    // The book is read off the main thread: its answer is waited for.
    void tapBook(MainViewController& m, int64_t id, const std::string& name) {
        m.openBookWithStatus(BookStatusChapterListStored, id, BookTB::LocalBookSiteId,
                             (m_home / "Documents" / name).string(), "epub");
        until([&] { return !m.isOpeningEpub(); });
        advance(0.7);
    }
    static std::u16string textOfHeading(const MadeEpubItem& item) { return core::text::toUtf16Lenient(item.heading); }
};

TEST_F(MainScreenEpubTest, OpensAtTheStoredItemANewBookAtItsFirstShowingPage) {
    agreeToTerms();
    EpubOptions withCover;
    withCover.coverPage = true;
    withCover.anchors = true;
    const auto covered = write("covered.epub", withCover);
    const auto plain = write("plain.epub", EpubOptions{});
    ASSERT_TRUE(covered && plain);
    const int64_t coveredId = shelve("covered.epub"), plainId = shelve("plain.epub");
    auto& m = launch();
    m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);

    // A new book with a cover page opens at the cover: a page of its picture.
    tapBook(m, coveredId, "covered.epub");
    ASSERT_EQ(openings.size(), 1u);
    const ReaderOpening& cover = openings[0];
    EXPECT_EQ(cover.bookFormat, LocalBook::kEpub);
    EXPECT_EQ(cover.bookId, coveredId);
    EXPECT_EQ(cover.rzBookId, BookTB::LocalBookSiteId);
    EXPECT_EQ(cover.chapterId, 0);
    ASSERT_EQ(cover.contentMarks.pictures.size(), 1u);
    EXPECT_TRUE(cover.contentMarks.pictures[0].wholePage);
    ASSERT_TRUE(cover.localBook);
    EXPECT_EQ(cover.localBook->format(), LocalBook::kEpub);
    EXPECT_EQ(cover.filePath, (m_home / "Documents/covered.epub").string());
    nav().popToRootViewControllerAnimated(false);
    settle();

    // Without one, at the first chapter's heading.
    tapBook(m, plainId, "plain.epub");
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_EQ(openings[1].chapterId, 0);
    EXPECT_EQ(openings[1].contentTitle, plain->items[0].heading);
    EXPECT_EQ(openings[1].content.substr(0, textOfHeading(plain->items[0]).size()), textOfHeading(plain->items[0]));
    nav().popToRootViewControllerAnimated(false);
    settle();

    // A book left in its fourth chapter opens there; a stored item the book
    // no longer has opens the first.
    struct Case {
        int64_t stored;
        int64_t opened;
    };
    for (const Case c : {Case{3, 3}, Case{999, 0}}) {
        ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(plainId, 40, 1700000000, c.stored, "", 12));
        tapBook(m, plainId, "plain.epub");
        ASSERT_FALSE(openings.empty());
        EXPECT_EQ(openings.back().chapterId, c.opened) << c.stored;
        EXPECT_EQ(openings.back().contentTitle, plain->items[static_cast<size_t>(c.opened)].heading) << c.stored;
        nav().popToRootViewControllerAnimated(false);
        settle();
    }
    EXPECT_EQ(openings.size(), 4u);
}

// A book whose spine names an item the manifest lacks (item 1) and an entry
// the zip lacks (item 3): left at either, it opens there (the damage note in
// its place) and the reader is told to say that it could not be read; left
// at an item that reads, or new, it opens there and says nothing.
TEST_F(MainScreenEpubTest, OpenedAtAnItemThatCannotBeReadTheReaderSaysSo) {
    agreeToTerms();
    EpubOptions options;
    options.chapters = 6;
    options.damage = EpubDamage::MissingSpineItems;
    const auto made = write("holes.epub", options);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->items[1].missing && made->items[3].missing);
    const int64_t id = shelve("holes.epub");
    auto& m = launch();
    m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
    struct Case {
        int64_t stored;
        int64_t opened;
        bool passedOver;
    };
    for (const Case c : {Case{-1, 0, false}, Case{1, 1, true}, Case{3, 3, true}, Case{2, 2, false}}) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(id, -1, 1700000000, c.stored, "", 0));
        const size_t before = openings.size();
        tapBook(m, id, "holes.epub");
        ASSERT_EQ(openings.size(), before + 1);
        EXPECT_EQ(openings.back().chapterId, c.opened);
        EXPECT_EQ(openings.back().passedOverUnreadable, c.passedOver);
        nav().popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(MainScreenEpubTest, ABookThatCannotBeOpenedSaysTheLibrarysWordAndPushesNoReader) {
    agreeToTerms();
    struct Case {
        const char* name;
        EpubDamage damage;
        const char* word;
    };
    const Case cases[] = {
        {"notzip.epub", EpubDamage::NotZip, EpubBook::kNotEpub},
        {"cut.epub", EpubDamage::CutShort, EpubBook::kNotEpub},
        {"nopackage.epub", EpubDamage::NoPackage, EpubBook::kNotEpub},
        {"locked.epub", EpubDamage::Encrypted, EpubBook::kEncrypted},
        // Put on the shelf before such books were refused at import.
        {"zip-locked.epub", EpubDamage::ZipEncrypted, EpubBook::kEncrypted},
        {"unreadable.epub", EpubDamage::NoReadableChapter, "读取章节失败"},
    };
    std::vector<int64_t> ids;
    for (const auto& c : cases) {
        EpubOptions options;
        options.damage = c.damage;
        ASSERT_TRUE(write(c.name, options));
        ids.push_back(shelve(c.name));
    }
    // A package of a million items, past any book's: said as such, never as
    // no EPUB book; a file gone since it was shelved could not be read.
    std::string problem;
    ASSERT_TRUE(makePastBoundsEpub(m_home / "Documents" / "many.epub", PastBounds::PackageOfAMillionItems, &problem))
        << problem;
    const std::pair<std::string, std::string> more[] = {{"many.epub", "该书章节过多，无法阅读"},
                                                        {"gone.epub", "书籍打开失败"}};
    std::vector<int64_t> moreIds;
    for (const auto& [name, word] : more)
        moreIds.push_back(shelve(name));
    auto& m = launch();
    m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
    for (size_t i = 0; i < std::size(cases); ++i) {
        tapBook(m, ids[i], cases[i].name);
        EXPECT_EQ(hudText(), cases[i].word) << cases[i].name;
        advance(2.5);
    }
    for (size_t i = 0; i < std::size(more); ++i) {
        tapBook(m, moreIds[i], more[i].first);
        EXPECT_EQ(hudText(), more[i].second) << more[i].first;
        advance(2.5);
    }
    EXPECT_TRUE(openings.empty());
    EXPECT_EQ(nav().viewControllers().size(), 1u);
}

// The book is opened and its chapter read off the main thread: while the
// read is held the shelf shows "正在读取章节" and still answers (a tap on
// 网络书架 shows that shelf, a tap on another book opens that one); a read
// the user left behind is cancelled and pushes no reader; one let go
// brings the reader up.
TEST_F(MainScreenEpubTest, TheShelfAnswersWhileABookIsReadAndWhatTheUserLeftIsCancelled) {
    agreeToTerms();
    ASSERT_TRUE(write("first.epub", EpubOptions{}));
    ASSERT_TRUE(write("second.epub", EpubOptions{}));
    const int64_t first = shelve("first.epub"), second = shelve("second.epub");
    auto& m = launch();
    std::vector<std::shared_ptr<core::Operation>> held;
    m.setReadLauncher([&](std::shared_ptr<core::Operation> op) { held.push_back(std::move(op)); });
    auto open = [&](int64_t id, const std::string& name) {
        m.openBookWithStatus(BookStatusChapterListStored, id, BookTB::LocalBookSiteId,
                             (m_home / "Documents" / name).string(), "epub");
        settle();
    };
    auto release = [&] {
        for (auto& op : std::exchange(held, {}))
            op->start();
    };
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        // The book that opens once every read is let go; none: no reader.
        std::optional<int64_t> opens;
        int selectedTab;
    };
    const Case cases[] = {
        {"nothing", [] {}, first, MainViewController::kTabLocalShelf},
        {"网络书架 tapped", [&] { tapView(m.tabButton(MainViewController::kTabSiteShelf)); },
         std::nullopt, MainViewController::kTabSiteShelf},
        {"another book tapped", [&] { open(second, "second.epub"); }, second, MainViewController::kTabLocalShelf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
        const size_t before = openings.size();
        open(first, "first.epub");
        ASSERT_EQ(held.size(), 1u);
        EXPECT_TRUE(m.isOpeningEpub());
        EXPECT_TRUE(main().progressHUD()->isShown());
        EXPECT_EQ(hudText(), "正在读取章节");
        EXPECT_EQ(openings.size(), before);
        c.meanwhile();
        EXPECT_EQ(m.selectedTab(), c.selectedTab);
        // The first read is let go whenever the user did something else.
        EXPECT_EQ(held.front()->isCancelled(), c.opens != first);
        release();
        ASSERT_TRUE(until([&] { return !m.isOpeningEpub(); }));
        advance(0.7);
        if (!c.opens) {
            EXPECT_EQ(openings.size(), before);
            EXPECT_EQ(nav().viewControllers().size(), 1u);
            continue;
        }
        ASSERT_EQ(openings.size(), before + 1);
        EXPECT_EQ(openings.back().bookId, *c.opens);
        EXPECT_EQ(nav().viewControllers().size(), 2u);
        nav().popToRootViewControllerAnimated(false);
        settle();
    }
}

} // namespace
} // namespace pw::test
