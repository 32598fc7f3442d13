// How often one whole-book download flushes the disk: the same few times for
// a book of twenty chapters as for one of a thousand.
#include "ClientTest.h"

#include "Catalogue.h"
#include "foundation/db/BookDB.h"
#include "site/DownManager.h"
#include "support/SyncCountingVfs.h"

using namespace pw;
using namespace pw::test;
using standin::Catalogue;

namespace {
constexpr const char* kSyncsBookDone = "NSNotificationCenter_BookAllDownSuccess";
constexpr const char* kSyncsBookFailed = "NSNotificationCenter_BookAllDownFailed";
} // namespace

class WholeBookSyncsTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        logInAsReader();
    }

    // The flushes of one download of the book, from its start to its end notice.
    int flushesOfDownload(int64_t rzBookId) {
        // Made first, so that it outlives every connection opened under it.
        SyncCountingVfs counting;
        NoticeLog log({kSyncsBookDone, kSyncsBookFailed});
        DownManager dm;
        dm.beginToDownloadWithRZBookId(rzBookId, m_user);
        EXPECT_TRUE(
            waitFor([&] { return log.count(kSyncsBookDone) + log.count(kSyncsBookFailed) > 0; }, kWholeBookSeconds));
        EXPECT_EQ(log.count(kSyncsBookDone), 1u);
        return SyncCountingVfs::syncs();
    }
};

TEST_F(WholeBookSyncsTest, ABooksDownloadFlushesTheDiskAFixedNumberOfTimes) {
    const standin::Book* small = m_site->catalogue().book(Catalogue::kLunyu);
    const standin::Book* large = m_site->catalogue().book(Catalogue::kTangThousand);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_EQ(large->chapters.size(), 1000u);
    ASSERT_LT(small->chapters.size(), 100u);

    const int few = flushesOfDownload(Catalogue::kLunyu);
    const int many = flushesOfDownload(Catalogue::kTangThousand);
    EXPECT_GT(few, 0);
    EXPECT_LE(few, 30);
    EXPECT_EQ(many, few);
    // Every free chapter of both was stored and kept.
    for (int64_t book : {Catalogue::kLunyu, Catalogue::kTangThousand})
        EXPECT_EQ(BookDB::getAllNotDownloadedChapterIdsByRZBookId(book), std::vector<int64_t>{}) << book;
    EXPECT_EQ(BookDB::getAllChapterCountByRZBookId(Catalogue::kTangThousand), 1000);
}
