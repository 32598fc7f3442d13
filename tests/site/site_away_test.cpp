// The site hanging, blinking or going away in the middle of a whole-book
// download, and coming back. The site's absence is timed on the test's clock:
// while the stand-in is away or hangs, the clock moves a quarter second a
// turn; while it answers, the clock keeps pace with real time, so no answer
// on its way can time out first.
#include "ClientTest.h"

#include "Catalogue.h"
#include "foundation/db/BookDB.h"
#include "foundation/util/FileHelper.h"
#include "network/Reachability.h"
#include "site/DownManager.h"
#include "site/WholeBookDownloader.h"
#include "site/WholeBookShortfall.h"

using namespace pw;
using namespace pw::test;
using standin::Catalogue;
using standin::Host;

namespace {
constexpr const char* kAwayProgress = "NSNotificationCenter_BookAllDownProgress";
constexpr const char* kAwaySuccess = "NSNotificationCenter_BookAllDownSuccess";
constexpr const char* kAwayFailed = "NSNotificationCenter_BookAllDownFailed";
constexpr const char* kAwayBar = "NSNotificationCenter_BarMessage";

std::vector<std::string> barMessages(const NoticeLog& log) {
    std::vector<std::string> out;
    for (const auto& n : log.named(kAwayBar))
        out.push_back(n.payload["msg"].asString().value_or(""));
    return out;
}

double clockReading() {
    return core::Clock::shared().monotonic();
}
} // namespace

class SiteAwayTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        if (IsSkipped())
            return;
        m_book = m_site->catalogue().book(kBook);
        ASSERT_NE(m_book, nullptr);
        const auto bought = m_site->purchases(standin::StandinSite::kReaderId, kBook);
        for (size_t i = 0; i < m_book->chapters.size(); ++i) {
            const auto& c = m_book->chapters[i];
            if (!Catalogue::isVipIndex(i))
                m_free.push_back(c.id);
            else if (c.price == 0 || bought.count(c.id))
                m_ownedPaid.push_back(c.id);
        }
        logInAsReader();
        m_site->clearRequests();
    }
    void TearDown() override {
        Reachability::setSnapshotProvider(nullptr);
        ClientTest::TearDown();
    }
    static size_t storedOf(const std::vector<int64_t>& ids) {
        size_t n = 0;
        for (int64_t cid : ids)
            n += BookDB::chapterHasDownloadByRZBookId(kBook, cid) == 1;
        return n;
    }
    // What the reader can read of the book and does not have: its free
    // chapters and the paid ones the reader owns, not stored.
    size_t missing() const { return m_free.size() - storedOf(m_free) + m_ownedPaid.size() - storedOf(m_ownedPaid); }
    size_t ends(const NoticeLog& log) const { return log.count(kAwaySuccess) + log.count(kAwayFailed); }
    core::Notification endOf(const NoticeLog& log) const {
        return log.count(kAwaySuccess) ? log.named(kAwaySuccess)[0] : log.named(kAwayFailed)[0];
    }
    // Runs until pred holds: the clock moves a quarter second a turn while
    // the site is away or hangs, or the download waits to ask again, and
    // keeps pace with real time otherwise.
    bool untilOnTheClock(DownManager& dm, const std::function<bool()>& pred, double clockLimit = 600) {
        const double start = clockReading();
        m_lastPace = std::chrono::steady_clock::now();
        return waitFor(
                   [&] {
                       if (m_site->isAway() || m_site->isHanging() || dm.wholeBookDownloader().isWaitingForSite()) {
                           advance(0.25);
                           m_lastPace = std::chrono::steady_clock::now();
                       } else {
                           pace();
                       }
                       return pred() || clockReading() - start > clockLimit;
                   },
                   kWholeBookSeconds) &&
               pred();
    }
    // The moment the 40th free chapter arrives, `then` runs once.
    core::ObserverToken at40thChapter(std::function<void()> then) {
        return core::NotificationCenter::defaultCenter().addObserver(
            kAwayProgress, [this, then = std::move(then)](const core::Notification& n) {
                if (n.payload["progress"].asDouble() == 0.5 && ++m_freeSeen == 40)
                    then();
            });
    }

    static constexpr int64_t kBook = Catalogue::kTangThousand;
    const standin::Book* m_book = nullptr;
    std::vector<int64_t> m_free, m_ownedPaid;
    size_t m_freeSeen = 0;
};

// The site hangs (it takes connections and answers nothing) a few dozen
// chapters in: the download ends short within a minute of its last answer,
// not after every chapter of a batch has waited out its own time-out, and
// says so once, counting every chapter the reader may read and lacks, the
// paid ones the reader owns among them.
TEST_F(SiteAwayTest, AHungSiteEndsTheBookWithinAMinuteWithOneTrueWord) {
    ASSERT_FALSE(m_ownedPaid.empty());
    NoticeLog log({kAwaySuccess, kAwayFailed, kAwayBar});
    DownManager dm;
    double hungAt = 0;
    auto watch = at40thChapter([&] {
        hungAt = clockReading();
        m_site->hang();
    });
    // Answers already on their way when the site hung still arrive: the
    // silence the download waits out starts at the last of them.
    double lastAnswerAt = 0;
    auto answers = core::NotificationCenter::defaultCenter().addObserver(
        kAwayProgress, [&](const core::Notification&) { lastAnswerAt = clockReading(); });
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(untilOnTheClock(dm, [&] { return ends(log) == 1; })) << "free answers " << m_freeSeen;
    const double endedAfter = clockReading() - hungAt;
    EXPECT_LT(endedAfter, 60);
    EXPECT_GE(endedAfter, WholeBookDownloader::kGiveUpAfterSeconds - 1);
    // The last try's time-out is seen on the client's thread, a few of the
    // test's steps late when the machine is busy: within a minute is the bound.
    const double silence = clockReading() - std::max(hungAt, lastAnswerAt);
    EXPECT_LE(silence, WholeBookDownloader::kGiveUpAfterSeconds + 4);
    EXPECT_GE(silence, WholeBookDownloader::kGiveUpAfterSeconds - 1);

    const auto end = endOf(log);
    EXPECT_EQ(end.payload["progress"].asDouble(), 1.0);
    const int64_t lost = end.payload["lost"].asInt().value_or(-1);
    EXPECT_EQ(lost, static_cast<int64_t>(missing()));
    EXPECT_GT(storedOf(m_free), 39u);
    EXPECT_EQ(end.payload["asked"].asInt().value_or(-1) - lost, static_cast<int64_t>(storedOf(m_free)));
    EXPECT_EQ(barMessages(log),
              std::vector<std::string>{"《" + m_book->name + "》下载未完成，" + std::to_string(lost) + "章未能下载"});
    EXPECT_TRUE(dm.downloadingBookIds().empty());
    EXPECT_TRUE(dm.wholeBookDownloader().isIdle());
    // The shelf's mark counts the same chapters.
    const auto mark = WholeBookShortfall::of(kBook);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->missing, lost);
    EXPECT_EQ(WholeBookShortfall::text(*mark), "缺" + std::to_string(lost) + "章");
}

// A blink: the site refuses every connection for five seconds and comes
// back. The download waits through it and ends whole, each chapter stored
// once, and says only that it finished.
TEST_F(SiteAwayTest, ADownloadWaitsThroughABlinkAndEndsWhole) {
    NoticeLog log({kAwaySuccess, kAwayFailed, kAwayBar});
    DownManager dm;
    double awayAt = 0;
    auto watch = at40thChapter([&] {
        awayAt = clockReading();
        m_site->blink(5);
    });
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(untilOnTheClock(dm, [&] { return ends(log) == 1; })) << "free answers " << m_freeSeen;
    EXPECT_GT(awayAt, 0);
    EXPECT_FALSE(m_site->isAway());
    ASSERT_EQ(log.count(kAwaySuccess), 1u);
    EXPECT_EQ(endOf(log).payload["lost"].asInt(), 0);
    EXPECT_EQ(missing(), 0u);
    // Each chapter file was asked for once, but for one in the air when the site went.
    EXPECT_GE(m_site->requests(Host::File).size(), m_free.size());
    EXPECT_LE(m_site->requests(Host::File).size(), m_free.size() + 1);
    EXPECT_EQ(barMessages(log),
              (std::vector<std::string>{"《" + m_book->name + "》下载完成", "书籍全部下载完成"}));
    EXPECT_FALSE(WholeBookShortfall::of(kBook));
}

// The site goes away and stays away: the download waits for it about a minute of
// clock, no less, then ends short and says so once; the status bar's spinner
// goes and what was stored opens. With the site back, the same download
// fetches only what is missing and the book's mark goes.
TEST_F(SiteAwayTest, ASiteThatStaysAwayEndsTheBookAfterAMinuteAndTheSiteBackCompletesIt) {
    NoticeLog log({kAwaySuccess, kAwayFailed, kAwayBar});
    DownManager dm;
    double awayAt = 0;
    auto watch = at40thChapter([&] {
        awayAt = clockReading();
        m_site->goAway();
    });
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(untilOnTheClock(dm, [&] { return ends(log) == 1; })) << "free answers " << m_freeSeen;
    const double waited = clockReading() - awayAt;
    EXPECT_GE(waited, WholeBookDownloader::kGiveUpAfterSeconds - 1);
    EXPECT_LE(waited, WholeBookDownloader::kGiveUpAfterSeconds + 1);
    ASSERT_TRUE(m_site->isAway());

    const auto end = endOf(log);
    const int64_t lost = end.payload["lost"].asInt().value_or(-1);
    EXPECT_EQ(lost, static_cast<int64_t>(missing()));
    const size_t stored = storedOf(m_free);
    EXPECT_GE(stored, 40u);
    EXPECT_LT(stored, m_free.size());
    EXPECT_EQ(barMessages(log),
              std::vector<std::string>{"《" + m_book->name + "》下载未完成，" + std::to_string(lost) + "章未能下载"});
    EXPECT_TRUE(dm.downloadingBookIds().empty());
    EXPECT_TRUE(waitPaced([] { return !ui::Application::shared().isNetworkActivityIndicatorVisible(); }));
    std::string title, text;
    EXPECT_EQ(FileHelper::loadRZBookTitleAndChapterContent(kBook, m_free[0], false, core::Value(m_user), title, text),
              1);
    EXPECT_FALSE(text.empty());

    m_site->comeBack();
    m_site->clearRequests();
    log.clear();
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(untilOnTheClock(dm, [&] { return ends(log) == 1; }));
    ASSERT_EQ(log.count(kAwaySuccess), 1u);
    EXPECT_EQ(endOf(log).payload["lost"].asInt(), 0);
    EXPECT_EQ(m_site->requests(Host::File).size(), m_free.size() - stored);
    EXPECT_EQ(missing(), 0u);
    EXPECT_EQ(barMessages(log).front(), "《" + m_book->name + "》下载完成");
    EXPECT_FALSE(WholeBookShortfall::of(kBook));
}

// With no way to the site at all (the network down), the waiting download
// sends nothing, even once the site itself is back; the network's return
// sends the waiting request at once, without waiting for the next try, and
// so it does after tries that got no answer while the network came and went.
TEST_F(SiteAwayTest, TheNetworksReturnResumesTheDownloadAtOnce) {
    NoticeLog log({kAwaySuccess, kAwayFailed});
    DownManager dm;
    int changes = 0;
    const auto observer = Reachability::observeChanges([&](Reachability&) { ++changes; });
    auto networkDown = [](bool down) {
        if (down)
            Reachability::setSnapshotProvider([] { return NetworkSnapshot{}; });
        else
            Reachability::setSnapshotProvider(nullptr);
    };
    auto watch = at40thChapter([&] { m_site->goAway(); });
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(untilOnTheClock(dm, [&] { return dm.wholeBookDownloader().isWaitingForSite(); }));

    // The network goes and comes back while the site hangs: the try the
    // return sends reaches the site and gets no answer either.
    m_site->comeBack();
    m_site->hang();
    m_site->clearRequests();
    networkDown(true);
    ASSERT_TRUE(waitFor([&] { return changes == 1; }));
    networkDown(false);
    ASSERT_TRUE(waitFor([&] { return changes == 2 && !m_site->requests(Host::File).empty(); }));
    ASSERT_TRUE(untilOnTheClock(dm, [&] { return dm.wholeBookDownloader().isWaitingForSite(); }));
    m_site->goAway();

    // No way to the site, though the site is back: ten seconds of clock, and
    // the tries that fall due send nothing.
    networkDown(true);
    ASSERT_TRUE(waitFor([&] { return changes == 3; }));
    m_site->comeBack();
    m_site->clearRequests();
    for (int i = 0; i < 40; ++i)
        advance(0.25);
    drain();
    EXPECT_TRUE(m_site->requests().empty());
    ASSERT_EQ(ends(log), 0u);

    // The network back: the waiting chapters go at once, on the same clock.
    const double before = clockReading();
    networkDown(false);
    ASSERT_TRUE(waitFor([&] { return !m_site->requests(Host::File).empty(); }));
    EXPECT_EQ(clockReading(), before);
    ASSERT_TRUE(untilOnTheClock(dm, [&] { return ends(log) == 1; }));
    EXPECT_EQ(log.count(kAwaySuccess), 1u);
    EXPECT_EQ(missing(), 0u);
    Reachability::removeObserver(observer);
}
