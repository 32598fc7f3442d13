// The site going away in the middle of a whole-book download, and coming back.
#include "ClientTest.h"
#include "SilentListener.h"

#include "Catalogue.h"
#include "foundation/db/BookDB.h"
#include "foundation/util/FileHelper.h"
#include "site/DownManager.h"
#include "site/WholeBookDownloader.h"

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
} // namespace

class SiteAwayTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        if (IsSkipped())
            return;
        m_book = m_site->catalogue().book(kBook);
        ASSERT_NE(m_book, nullptr);
        for (size_t i = 0; i < m_book->chapters.size(); ++i)
            if (!Catalogue::isVipIndex(i))
                m_free.push_back(m_book->chapters[i].id);
        logInAsReader();
        m_site->clearRequests();
    }
    size_t storedFree() const {
        size_t n = 0;
        for (int64_t cid : m_free)
            n += BookDB::chapterHasDownloadByRZBookId(kBook, cid) == 1;
        return n;
    }
    size_t ends(const NoticeLog& log) const { return log.count(kAwaySuccess) + log.count(kAwayFailed); }

    static constexpr int64_t kBook = Catalogue::kTangThousand;
    const standin::Book* m_book = nullptr;
    std::vector<int64_t> m_free;
};

// The site stops answering a few dozen chapters in: every chapter after that
// fails and is skipped, the book ends (progress 1.0) and says it ended short,
// the list moves on, the status-bar spinner goes and what was stored opens.
// With the site back, the same download fetches only what is missing.
TEST_F(SiteAwayTest, AWholeBookWhoseSiteGoesAwayEndsShortAndTheSiteBackCompletesIt) {
    ASSERT_GT(m_free.size(), 200u);
    NoticeLog log({kAwaySuccess, kAwayFailed, kAwayBar});
    DownManager dm;
    size_t freeSeen = 0;
    core::ObserverToken watch =
        core::NotificationCenter::defaultCenter().addObserver(kAwayProgress, [&](const core::Notification& n) {
            if (n.payload["progress"].asDouble() == 0.5 && ++freeSeen == 40)
                m_site->goAway();
        });
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(waitPaced([&] { return ends(log) == 1; })) << "the download never ended; free answers " << freeSeen;
    ASSERT_TRUE(m_site->isAway());

    const auto end = log.count(kAwaySuccess) ? log.named(kAwaySuccess)[0] : log.named(kAwayFailed)[0];
    EXPECT_EQ(end.payload["progress"].asDouble(), 1.0);
    const size_t stored = storedFree();
    EXPECT_GE(stored, 40u);
    EXPECT_LT(stored, m_free.size());
    EXPECT_EQ(end.payload["lost"].asInt().value_or(-1), static_cast<int64_t>(m_free.size() - stored));
    EXPECT_TRUE(dm.downloadingBookIds().empty());
    EXPECT_TRUE(dm.wholeBookDownloader().isIdle());
    // The user learns the book ended short, and how many chapters are missing.
    const auto bar = barMessages(log);
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar[0], "《" + m_book->name + "》下载未完成，" + std::to_string(m_free.size() - stored) +
                          "章未能下载");
    EXPECT_EQ(bar.back(), "书籍全部下载完成");
    // The status bar's spinner goes once nothing is on the wire.
    EXPECT_TRUE(waitPaced([] { return !ui::Application::shared().isNetworkActivityIndicatorVisible(); }));
    // What was stored opens.
    std::string title, text;
    EXPECT_EQ(FileHelper::loadRZBookTitleAndChapterContent(kBook, m_free[0], false, core::Value(m_user), title, text),
              1);
    EXPECT_FALSE(text.empty());

    // The site back: the same download asks only for the missing chapters.
    m_site->comeBack();
    m_site->clearRequests();
    log.clear();
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(waitPaced([&] { return ends(log) == 1; }));
    ASSERT_EQ(log.count(kAwaySuccess), 1u);
    EXPECT_EQ(log.named(kAwaySuccess)[0].payload["lost"].asInt(), 0);
    EXPECT_EQ(m_site->requests(Host::File).size(), m_free.size() - stored);
    EXPECT_EQ(storedFree(), m_free.size());
    EXPECT_EQ(barMessages(log).front(), "《" + m_book->name + "》下载完成");
}

// The site stays there but answers nothing (each request waits out its
// 30 s): once a whole batch got no answer the book ends short at once, its
// other chapters counted as lost, instead of every chapter of the book
// waiting out its own time-out.
TEST_F(SiteAwayTest, ASiteThatAnswersNothingEndsTheBookAfterOneBatchOfTimeOuts) {
    NoticeLog log({kAwaySuccess, kAwayFailed, kAwayBar});
    DownManager dm;
    SilentListener silent;
    size_t freeSeen = 0;
    core::ObserverToken watch =
        core::NotificationCenter::defaultCenter().addObserver(kAwayProgress, [&](const core::Notification& n) {
            if (n.payload["progress"].asDouble() == 0.5 && ++freeSeen == 40)
                for (Host h : {Host::File, Host::Interface, Host::Image})
                    SiteHosts::set(h, silent.baseUrl());
        });
    dm.beginToDownloadWithRZBookId(kBook, m_user);
    ASSERT_TRUE(waitPaced([&] { return freeSeen >= 40; }));
    // The clock moves a second a turn; a few batches of time-outs at most.
    double clock = 0;
    ASSERT_TRUE(waitFor([&] {
        advance(1);
        clock += 1;
        return ends(log) == 1 || clock > 20 * 30;
    }));
    ASSERT_EQ(ends(log), 1u) << "still running after " << clock << " s of time-outs";
    const auto end = log.count(kAwaySuccess) ? log.named(kAwaySuccess)[0] : log.named(kAwayFailed)[0];
    const size_t stored = storedFree();
    EXPECT_EQ(end.payload["lost"].asInt().value_or(-1), static_cast<int64_t>(m_free.size() - stored));
    EXPECT_TRUE(dm.downloadingBookIds().empty());
    ASSERT_FALSE(barMessages(log).empty());
    EXPECT_EQ(barMessages(log)[0], "《" + m_book->name + "》下载未完成，" + std::to_string(m_free.size() - stored) +
                                       "章未能下载");
}
