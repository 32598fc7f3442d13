// The site hanging, blinking or going away in the middle of a whole-book
// download, and coming back. The site's absence is timed on the test's clock:
// while the stand-in is away or hangs, the clock moves a quarter second a
// turn; while it answers, the clock keeps pace with real time, so no answer
// on its way can time out first.
#include "ClientTest.h"

#include "Catalogue.h"
#include "fakesite/RawServer.h"
#include "foundation/db/BookDB.h"
#include "foundation/db/BookTB.h"
#include "foundation/util/FileHelper.h"
#include "network/Reachability.h"
#include "platform/net/NetworkLoop.h"
#include "site/DownManager.h"
#include "site/WholeBookDownloader.h"
#include "site/WholeBookShortfall.h"

#include <atomic>

using namespace pw;
using namespace pw::test;
using standin::Catalogue;
using standin::Host;

namespace {
// The end of a book the site stopped answering comes within the minute the
// user was promised, counted from the site's last answer.
constexpr double kPromisedMinute = 60;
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
        if (IsSkipped() || HasFatalFailure())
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
    // After the clock moved, lets the network thread see it: a request's
    // time-out on the clock fires before the clock moves on again, however
    // late a busy machine runs that thread (the test had measured its own
    // steps past the time-out, up to 80 s for a minute's silence). Two calls:
    // the loop has served its timers after the move at least once.
    static void seenByTheNetwork() {
        for (int i = 0; i < 2; ++i)
            net::NetworkLoop::shared().runAndWait([] {});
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
                           seenByTheNetwork();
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
    EXPECT_GE(clockReading() - hungAt, WholeBookDownloader::kGiveUpAfterSeconds - 1);
    // The last try's time-out is seen on the client's thread, a few of the
    // test's steps late when the machine is busy: within the minute is the bound.
    const double silence = clockReading() - std::max(hungAt, lastAnswerAt);
    EXPECT_LE(silence, kPromisedMinute);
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
    double lastAnswerAt = 0;
    auto answers = core::NotificationCenter::defaultCenter().addObserver(
        kAwayProgress, [&](const core::Notification&) { lastAnswerAt = clockReading(); });
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(untilOnTheClock(dm, [&] { return ends(log) == 1; })) << "free answers " << m_freeSeen;
    EXPECT_GE(clockReading() - awayAt, WholeBookDownloader::kGiveUpAfterSeconds - 1);
    EXPECT_LE(clockReading() - std::max(awayAt, lastAnswerAt), kPromisedMinute);
    ASSERT_TRUE(m_site->isAway());
    answers.reset();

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

// The site's file host takes each connection and closes it without a word,
// so every try fails as soon as it is sent. The test's clock moves only
// while the download waits to ask again, so each try stands on the clock
// where the download sent it: after the first goes unanswered, the tries
// come 1 s, 2 s, then every 4 s apart, and the book ends short within the
// minute of the site's last answer, every chapter it set out to fetch lost.
TEST_F(SiteAwayTest, TriesComeOneTwoThenEveryFourSecondsApartUntilTheMinuteIsUp) {
    std::mutex sentLock;
    std::vector<std::pair<double, std::string>> sent; // each request the file host took, with the clock
    fakesite::RawServer fileHost([&](const fakesite::RawRequest& r) {
        std::lock_guard lock(sentLock);
        sent.emplace_back(clockReading(), r.target);
        return fakesite::RawReply::bytes("", true);
    });
    SiteHosts::set(SiteHosts::Service::File, "http://127.0.0.1:" + std::to_string(fileHost.port()));
    NoticeLog log({kAwaySuccess, kAwayFailed});
    DownManager dm;
    double lastAnswerAt = clockReading();
    auto answers = core::NotificationCenter::defaultCenter().addObserver(
        kAwayProgress, [&](const core::Notification&) { lastAnswerAt = clockReading(); });
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(waitFor([&] {
        if (dm.wholeBookDownloader().isWaitingForSite()) {
            m_clock->advance(0.25);
            seenByTheNetwork();
        }
        return ends(log) == 1;
    }));
    EXPECT_EQ(log.count(kAwayFailed), 1u);
    EXPECT_LE(clockReading() - lastAnswerAt, kPromisedMinute);
    EXPECT_EQ(endOf(log).payload["lost"].asInt().value_or(-1), static_cast<int64_t>(missing()));
    EXPECT_EQ(storedOf(m_free), 0u);

    // Each try asks again for the chapter that got no answer first. (The
    // engine sends a request once more on a fresh connection when the first
    // closed unanswered, at the same moment; and the chapter queued behind
    // may leave before the download drops it.)
    std::vector<double> tries;
    {
        std::lock_guard lock(sentLock);
        ASSERT_FALSE(sent.empty());
        for (const auto& [at, target] : sent)
            if (target == sent.front().second && (tries.empty() || at != tries.back()))
                tries.push_back(at);
    }
    ASSERT_GE(tries.size(), 6u);
    EXPECT_EQ(tries.front(), lastAnswerAt);
    std::vector<double> gaps;
    for (size_t i = 1; i < tries.size(); ++i)
        gaps.push_back(tries[i] - tries[i - 1]);
    EXPECT_EQ(gaps[0], 1);
    EXPECT_EQ(gaps[1], 2);
    // Every 4 s after that; the last wait may be cut short by the minute.
    for (size_t i = 2; i + 1 < gaps.size(); ++i)
        EXPECT_EQ(gaps[i], 4) << "between tries " << i << " and " << i + 1;
    EXPECT_GT(gaps.back(), 0);
    EXPECT_LE(gaps.back(), 4);
}

// The site's image host alone gives no answer, while the rest of the site
// answers at once: the host takes each connection and closes it without a
// word, or takes it and says nothing. The chapters do not wait for the
// cover: the book comes whole, and says only that, while the test's clock
// stands still, the cover still on its way. The cover then waits for its
// host on its own count, asked again as any request the site did not
// answer, and is left out within the minute of its first ask; nothing more
// is said of the book.
TEST_F(SiteAwayTest, ACoverThatNeverComesLeavesTheBookToComeWholeWithoutIt) {
    const struct {
        const char* host;
        fakesite::RawReply reply;
        int leastAsks;
    } cases[] = {
        {"closes each connection", fakesite::RawReply::bytes("", true), 6},
        {"says nothing", fakesite::RawReply::nothing(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        BookTB::deleteBookWithBookId(BookTB::getBookIdByRZBookId(kBook));
        BookDB::deleteBookDBFileByRZBookId(kBook);
        std::atomic<int> coverAsks = 0;
        fakesite::RawServer imageHost([&](const fakesite::RawRequest&) {
            ++coverAsks;
            return c.reply;
        });
        SiteHosts::set(SiteHosts::Service::Image, "http://127.0.0.1:" + std::to_string(imageHost.port()));
        ASSERT_FALSE(FileHelper::isBookCoverImageExistByRZBookId(kBook));
        NoticeLog log({kAwaySuccess, kAwayFailed, kAwayBar});
        DownManager dm;
        const double start = clockReading();
        dm.beginToDownloadWithRZBookId(kBook, m_user);
        ASSERT_TRUE(waitFor([&] { return ends(log) == 1; }, kWholeBookSeconds));
        EXPECT_EQ(clockReading(), start);
        ASSERT_EQ(log.count(kAwaySuccess), 1u);
        EXPECT_EQ(missing(), 0u);
        EXPECT_EQ(endOf(log).payload["lost"].asInt().value_or(-1), 0);
        EXPECT_EQ(barMessages(log), (std::vector<std::string>{"《" + m_book->name + "》下载完成", "书籍全部下载完成"}));
        EXPECT_TRUE(dm.wholeBookDownloader().isIdle());
        EXPECT_EQ(dm.wholeBookDownloader().coversUnderWay(), 1u);

        // The cover's own wait, on the clock.
        ASSERT_TRUE(waitFor([&] {
            if (dm.wholeBookDownloader().coversUnderWay() == 0)
                return true;
            advance(0.25);
            seenByTheNetwork();
            return false;
        }));
        const double wait = clockReading() - start;
        EXPECT_GE(wait, WholeBookDownloader::kGiveUpAfterSeconds - 1);
        EXPECT_LE(wait, kPromisedMinute);
        // The host counts an ask once it has read it, on a thread of its own,
        // which a loaded machine may run well after the ask was sent.
        EXPECT_TRUE(waitFor([&] { return coverAsks.load() >= c.leastAsks; }))
            << coverAsks.load() << " asks, " << c.leastAsks << " at least";
        EXPECT_FALSE(FileHelper::isBookCoverImageExistByRZBookId(kBook));
        drain();
        EXPECT_EQ(log.all().size(), 3u);
    }
}

// A slow site, every answer taking 0.7 to 1 s of real time, whose picture
// host never answers: the chapters start at once, beside the cover, and the
// book comes whole, the cover's silence costing their requests nothing. The
// test's clock keeps pace with real time, so every time-out runs as it
// would for the user.
TEST_F(SiteAwayTest, ASlowSiteWithASilentPictureHostStillDownloadsTheBookWhole) {
    const int64_t book = Catalogue::kLunyu;
    const standin::Book* lunyu = m_site->catalogue().book(book);
    ASSERT_NE(lunyu, nullptr);
    const auto bought = m_site->purchases(standin::StandinSite::kReaderId, book);
    std::vector<int64_t> readable; // the free chapters and the paid ones the reader owns
    for (size_t i = 0; i < lunyu->chapters.size(); ++i)
        if (!Catalogue::isVipIndex(i) || lunyu->chapters[i].price == 0 || bought.count(lunyu->chapters[i].id))
            readable.push_back(lunyu->chapters[i].id);
    ASSERT_LT(readable.size(), 30u); // small enough to end well inside a minute

    fakesite::RawServer imageHost([](const fakesite::RawRequest&) { return fakesite::RawReply::nothing(); });
    SiteHosts::set(SiteHosts::Service::Image, "http://127.0.0.1:" + std::to_string(imageHost.port()));
    m_site->setAnswerDelay(0.7, 1.0);
    NoticeLog log({kAwaySuccess, kAwayFailed, kAwayBar});
    DownManager dm;
    const double start = clockReading();
    double firstChapterAt = -1;
    size_t coverAsksThen = 0;
    auto first = core::NotificationCenter::defaultCenter().addObserver(
        kAwayProgress, [&](const core::Notification& n) {
            if (n.payload["progress"].asDouble() == 0.5 && firstChapterAt < 0) {
                firstChapterAt = clockReading();
                coverAsksThen = imageHost.requestCount();
            }
        });
    dm.beginToDownloadWithRZBookId(book, m_user);
    ASSERT_TRUE(waitPaced([&] { return ends(log) == 1; }, kWholeBookSeconds));
    // The first chapter came before any request could have timed out: the
    // cover had been asked for once and not answered.
    ASSERT_GE(firstChapterAt, start);
    EXPECT_LT(firstChapterAt - start, WholeBookDownloader::kRequestTimeOutSeconds);
    EXPECT_LE(coverAsksThen, 1u);

    ASSERT_EQ(log.count(kAwaySuccess), 1u);
    const auto end = endOf(log).payload;
    EXPECT_EQ(end["lost"].asInt(), 0);
    EXPECT_EQ(end["asked"].asInt(), static_cast<int64_t>(readable.size()));
    for (int64_t cid : readable)
        EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(book, cid), 1) << cid;
    EXPECT_EQ(barMessages(log), (std::vector<std::string>{"《论语》下载完成", "书籍全部下载完成"}));
    EXPECT_FALSE(WholeBookShortfall::of(book));
    EXPECT_FALSE(FileHelper::isBookCoverImageExistByRZBookId(book));
}

// The whole site hangs as the cover and the bought list are asked for: the
// book ends within the minute of the site's last answer, every free chapter
// lost, and says that the bought chapters, not known before their list
// answers, are missing beside them; the shelf's mark gives no number.
TEST_F(SiteAwayTest, ASiteHungFromTheCoverOnEndsTheBookWithinTheMinute) {
    NoticeLog log({kAwaySuccess, kAwayFailed, kAwayBar});
    DownManager dm;
    double lastAnswerAt = 0;
    auto answers = core::NotificationCenter::defaultCenter().addObserver(
        kAwayProgress, [&](const core::Notification& n) {
            lastAnswerAt = clockReading();
            if (n.payload["progress"].asDouble() == 0.2) // the chapter list stored; the cover next
                m_site->hang();
        });
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(untilOnTheClock(dm, [&] { return ends(log) == 1; }));
    EXPECT_EQ(log.count(kAwayFailed), 1u);
    EXPECT_LE(clockReading() - lastAnswerAt, kPromisedMinute);
    EXPECT_GE(clockReading() - lastAnswerAt, WholeBookDownloader::kGiveUpAfterSeconds - 1);
    EXPECT_EQ(endOf(log).payload["lost"].asInt().value_or(-1), static_cast<int64_t>(m_free.size()));
    EXPECT_EQ(endOf(log).payload["boughtUnchecked"].asBool(), true);
    EXPECT_EQ(barMessages(log), std::vector<std::string>{"《" + m_book->name + "》下载未完成，缺" +
                                                         std::to_string(m_free.size()) + "章及已购章节"});
    const auto mark = WholeBookShortfall::of(kBook);
    ASSERT_TRUE(mark);
    EXPECT_EQ(WholeBookShortfall::text(*mark), "缺章");
    EXPECT_EQ(storedOf(m_free), 0u);
    EXPECT_TRUE(dm.wholeBookDownloader().isIdle());
}
