// The main screen's whole-book downloads against a site that goes away: the
// end said once and truly, and the word a book that ended short wears on
// the shelf, until an update completes it or the book is deleted.
#include "MainScreenTestSupport.h"

#include "foundation/widgets/StatusBarOverlay.h"
#include "site/WholeBookDownloader.h"
#include "site/WholeBookShortfall.h"

namespace pw {
namespace {

using standin::Catalogue;
using test::MainScreenTest;

// The site goes away while a whole book downloads and stays away: after a
// minute of waiting for it the book ends short and says so once; its tile's
// bar and the status bar's spinner go, and the tile (and the list's row)
// says how many chapters are missing, in a word of its own, not the badge of
// new chapters, after a restart too; the number is the chapters the reader
// may read and does not have. With the site back, 更新全书 fetches what is
// missing without a restart and the word goes.
TEST_F(MainScreenTest, AWholeBookWhoseSiteGoesAwayEndsShortAndUpdatesOnceTheSiteIsBack) {
    agreeToTerms();
    logInAsReader();
    launch();
    const int64_t book = Catalogue::kTangThousand;
    auto tile = [&]() -> BookcaseBookUnit* {
        for (int p = 0; main().bookcaseController() && p < 3; ++p)
            if (auto* page = main().bookcaseController()->page(p))
                for (auto* t : page->visibleTiles())
                    if (t->rzBookId() == book)
                        return t;
        return nullptr;
    };
    // While the site is away, or the download waits to ask it again, the
    // clock moves a quarter second a turn.
    auto untilOnTheClock = [&](const std::function<bool()>& pred) {
        m_lastPace = std::chrono::steady_clock::now();
        return waitFor(
            [&] {
                if (m_site->isAway() || m_delegate->downManager()->wholeBookDownloader().isWaitingForSite()) {
                    advance(0.25);
                    m_lastPace = std::chrono::steady_clock::now();
                } else {
                    pace();
                }
                return pred();
            },
            test::kWholeBookSeconds);
    };
    size_t freeSeen = 0;
    bool barShown = false;
    core::ObserverToken watch = core::NotificationCenter::defaultCenter().addObserver(
        "NSNotificationCenter_BookAllDownProgress", [&](const core::Notification& n) {
            if (n.payload["progress"].asDouble() != 0.5 || ++freeSeen != 40)
                return;
            barShown = tile() && !tile()->progress()->isHidden();
            m_site->goAway();
        });
    test::NoticeLog bar({"NSNotificationCenter_BarMessage", "NSNotificationCenter_BookAllDownFailed"});
    m_delegate->downManager()->beginToDownloadWithRZBookId(book, m_user);
    ASSERT_TRUE(untilOnTheClock([&] { return bar.count("NSNotificationCenter_BookAllDownFailed") == 1; }));
    drain();
    EXPECT_TRUE(barShown);
    ASSERT_EQ(bar.count("NSNotificationCenter_BarMessage"), 1u);
    const int64_t lost = bar.named("NSNotificationCenter_BookAllDownFailed")[0].payload["lost"].asInt().value_or(0);
    EXPECT_EQ(bar.named("NSNotificationCenter_BarMessage")[0].payload["msg"].asString(),
              "《唐诗一千首》下载未完成，" + std::to_string(lost) + "章未能下载");
    // What the reader's chapter list shows as not downloaded, of what the reader may read.
    const auto bought = m_site->purchases(standin::StandinSite::kReaderId, book);
    int64_t notStored = 0;
    for (const auto& c : m_site->catalogue().book(book)->chapters)
        if (!c.vip || c.price == 0 || bought.count(c.id))
            notStored += BookDB::chapterHasDownloadByRZBookId(book, c.id) != 1;
    EXPECT_EQ(lost, notStored);
    const std::string word = "缺" + std::to_string(lost) + "章";
    EXPECT_FALSE(m_delegate->downManager()->isBookDownloadingNow(book));
    ASSERT_TRUE(until([&] { return tile() != nullptr; }));
    EXPECT_TRUE(tile()->progress()->isHidden());
    EXPECT_TRUE(until([] { return !ui::Application::shared().isNetworkActivityIndicatorVisible(); }));
    // It says how many chapters it lacks; the site has no new ones for it.
    EXPECT_FALSE(tile()->lblShort()->isHidden());
    EXPECT_EQ(tile()->lblShort()->text(), word);
    EXPECT_TRUE(tile()->imgNew()->isHidden());
    m_delegate->navController()->dismissModalViewControllerAnimated(false);
    m_delegate.reset();
    ui::Application::shared().setDelegate(nullptr);
    MainViewController::resetStartUpForTesting();
    auto& again = launch();
    ASSERT_TRUE(until([&] { return tile() != nullptr; }));
    EXPECT_EQ(tile()->lblShort()->text(), word);
    EXPECT_FALSE(tile()->lblShort()->isHidden());
    EXPECT_TRUE(tile()->imgNew()->isHidden());
    EXPECT_TRUE(tile()->progress()->isHidden());
    // The list's row says it too.
    again.btnSwitchBooksLayoutClick();
    settle();
    ASSERT_NE(again.booklistController(), nullptr);
    BooklistCell* row = nullptr;
    for (auto* r : again.booklistController()->booklistTable()->visibleRows())
        if (r->rzBookId() == book)
            row = r;
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->lblShort()->isHidden());
    EXPECT_EQ(row->lblShort()->text(), word);
    EXPECT_TRUE(row->imgNew()->isHidden());
    again.btnSwitchBooksLayoutClick();
    settle();
    // It opens where its first chapter is stored.
    const BookRecord rec = *std::find_if(again.allBooks().begin(), again.allBooks().end(),
                                         [&](const BookRecord& b) { return b.rzId == book; });
    again.handleBookTap(tapOf(rec));
    ASSERT_TRUE(until([&] { return !openings.empty(); }));
    EXPECT_EQ(openings[0].rzBookId, book);
    nav().popToRootViewControllerAnimated(false);
    settle();

    // The site back: 更新全书 of the book passes the login check and completes it.
    m_site->comeBack();
    bar.clear();
    again.btnEditClick();
    again.handleBookTapWhenEditing(tapOf(rec));
    again.checkUpdateSelectedBooks();
    ASSERT_TRUE(until([&] { return bar.count("NSNotificationCenter_BarMessage") == 2; }, test::kWholeBookSeconds));
    EXPECT_EQ(bar.all()[0].payload["msg"].asString(), "《唐诗一千首》下载完成");
    EXPECT_EQ(bar.all()[1].payload["msg"].asString(), "书籍全部下载完成");
    EXPECT_EQ(again.shownAlert(), nullptr);
    ASSERT_TRUE(until([&] { return tile() != nullptr; }));
    EXPECT_TRUE(tile()->lblShort()->isHidden());
    EXPECT_TRUE(tile()->imgNew()->isHidden());
}

// A book that ended short and is then deleted, one way or another, leaves no
// mark behind: added again, it would show chapters to fetch it does not have.
TEST_F(MainScreenTest, ADeletedBookLeavesNoShortDownloadMark) {
    agreeToTerms();
    logInAsReader();
    auto& m = launch();
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_SyncBookcase");
    ASSERT_TRUE(until([&] { return m.allBooks().size() == 4; }));
    for (int way = 0; way < 3; ++way) {
        const BookRecord book = m.allBooks()[0];
        WholeBookShortfall::record(book.rzId, {3, 10});
        if (way == 0) {
            m.doDeleteBook(core::Value(core::Value::Map{
                {"bid", core::Value(book.bid)}, {"rzid", core::Value(book.rzId)}, {"file", core::Value(book.file)}}));
        } else {
            m.btnEditClick();
            m.handleBookTapWhenEditing(tapOf(book));
            m.confirmDelSelectedBooks();
            ASSERT_NE(m.shownAlert(), nullptr) << way;
            m.shownAlert()->dismissWithClickedButtonIndex(way, false);
            ASSERT_TRUE(until([&] { return !m.isEditing() && !m.progressHUD()->isShown(); })) << way;
        }
        ASSERT_TRUE(until([&] { return m.allBooks().size() == 3u - way; })) << way;
        EXPECT_FALSE(WholeBookShortfall::of(book.rzId)) << way;
    }
}

// A book's end comes up in the status bar as what it is: one that ended
// short with the cross, and for 8 s, long enough to read its name and what
// it lacks, all of it in the strip; one that ended whole with the check mark,
// for 3 s. In the reader only the text reaches the page's status line.
TEST_F(MainScreenTest, ABookThatEndedShortComesUpAsAFailureLongEnoughToRead) {
    agreeToTerms();
    auto& m = launch();
    auto& overlay = StatusBarOverlay::sharedInstance();
    struct Case {
        const char* text;
        bool failed;
        const char* sign;
        double stays;
    };
    for (const Case& c : {Case{"《论语》下载未完成，2章未能下载", true, "✗", 8.0},
                          Case{"《全宋词》下载未完成，缺15788章及已购章节", true, "✗", 8.0},
                          Case{"《论语》下载完成", false, "✓", 3.0}}) {
        SCOPED_TRACE(c.text);
        core::Value note = core::Value::map();
        note.set("msg", c.text);
        if (c.failed)
            note.set("failed", true);
        core::NotificationCenter::defaultCenter().post("NSNotificationCenter_BarMessage", note);
        advance(StatusBarOverlay::kSlideDuration);
        settle();
        EXPECT_EQ(overlay.visibleStatusLabel().text(), c.text);
        EXPECT_LE(overlay.visibleStatusLabel().sizeThatFits({1000, 19}).width,
                  overlay.visibleStatusLabel().bounds().width());
        EXPECT_FALSE(overlay.finishedLabel().isHidden());
        EXPECT_EQ(overlay.finishedLabel().text(), c.sign);
        EXPECT_FALSE(overlay.activityIndicator().isAnimating());
        // Up until its time is over (the slide counts), gone after it.
        advance(c.stays - StatusBarOverlay::kSlideDuration - 0.1);
        settle();
        EXPECT_FALSE(overlay.isReallyHidden());
        EXPECT_EQ(overlay.visibleStatusLabel().text(), c.text);
        advance(0.1 + StatusBarOverlay::kFadeDuration + 0.1);
        settle();
        EXPECT_TRUE(overlay.isReallyHidden());
    }

    nav().pushViewController(ui::ViewController::create<test::ReaderStandIn>(), false);
    settle();
    ASSERT_TRUE(m.isReadingBook());
    test::NoticeLog log({"NSNotificationCenter_ReadPageStatusMessage"});
    core::NotificationCenter::defaultCenter().post(
        "NSNotificationCenter_BarMessage",
        core::Value(core::Value::Map{{"msg", core::Value("《论语》下载未完成")}, {"failed", core::Value(true)}}));
    ASSERT_EQ(log.count("NSNotificationCenter_ReadPageStatusMessage"), 1u);
    EXPECT_EQ(log.all()[0].payload, core::Value(core::Value::Map{{"msg", core::Value("《论语》下载未完成")}}));
}

} // namespace
} // namespace pw
