// A site book's cover is decoded by a confined worker, which a crafted
// picture keeps for its CPU seconds: the window never waits for it. The
// downloaded bytes go to a background thread, and the shelves hear of the
// cover kept on the main thread.

#include "ClientTest.h"

#include "Catalogue.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/process/Confinement.h"
#include "reading/worker/OutsidePictureWorkers.h"
#include "site/BookCoverDownloader.h"
#include "site/DownManager.h"
#include "support/CraftedDrawings.h"

#include <chrono>
#include <fstream>

using namespace pw;
using namespace pw::test;
using standin::Catalogue;
using standin::Host;
using standin::Reply;

namespace {

// The longest the main thread may take to answer a tap.
constexpr double kAnswerTapSeconds = 0.1;

std::string coverPath(int64_t id) {
    return "/books/" + std::to_string(id) + "/" + std::to_string(id) + ".jpg";
}

class CoversOffMainTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        if (IsSkipped())
            return;
        m_token = core::NotificationCenter::defaultCenter().addObserver(
            "NSNotificationCenter_BookCoverReload", [this](const core::Notification& n) {
                m_covers.push_back(n.payload["rzbid"].asInt().value_or(0));
                m_offMain += !core::RunLoop::isMainThread();
            });
    }
    void TearDown() override {
        m_token = {};
        ClientTest::TearDown();
    }
    // Where the cover's decode stands: 0 not yet asked of a worker, 1 under
    // way, 2 ended (its worker lost at its CPU seconds).
    int decodePhase() const {
        const auto now = worker::outsideCounts();
        return now.lost > m_before.lost ? 2 : now.decodes > m_before.decodes ? 1 : 0;
    }
    // waitFor, timing each turn of the main loop that overlaps the cover's
    // decode: the longest is how long a tap would have waited for it. (The
    // rest of a whole-book download's work on the main thread, before or
    // after, is not the cover's.)
    bool waitTimed(const std::function<bool()>& pred, double seconds = kAnswerSeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        auto& loop = core::RunLoop::current();
        for (;;) {
            const int phaseBefore = decodePhase();
            const double queuedBefore = process::thisThreadTimes().queued;
            const auto began = std::chrono::steady_clock::now();
            loop.runPending();
            // Less the time the thread stood ready for a core the machine's
            // load held from it: what the turn itself took, or waited for.
            const double turn = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() -
                                (process::thisThreadTimes().queued - queuedBefore);
            if (phaseBefore <= 1 && decodePhase() >= 1)
                m_longestTurn = std::max(m_longestTurn, turn);
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The cover's decode has ended: its worker lost at its CPU seconds, and
    // nothing of it left on the queue.
    bool coverDecoded() {
        return decodePhase() == 2 &&
               core::OperationQueue::outsidePictures().operationCount() == 0;
    }

    worker::OutsideCounts m_before;
    std::vector<int64_t> m_covers;
    int m_offMain = 0;
    double m_longestTurn = 0;
    core::ObserverToken m_token;
};

} // namespace

// A drawing that runs to its worker's CPU seconds is served as the cover of
// a book added to the shelf (the chapter list's cover download) and of a
// book downloaded whole (the details page's 下载): the main thread answers
// within a tenth of a second all along; the cover is refused, nothing kept
// or told; the next cover is kept and told on the main thread.
TEST_F(CoversOffMainTest, ACostlyCoverNeverHoldsTheWindow) {
    const std::string costly = costlyDrawings(1).front().svg;
    auto covers = BookCoverDownloader::create();
    DownManager downloads;
    NoticeLog log({"NSNotificationCenter_BookAllDownSuccess", "NSNotificationCenter_BookAllDownFailed"});
    logInAsReader();
    const struct {
        const char* name;
        int64_t id;
        std::function<void()> start;
        std::function<bool()> done;
    } cases[] = {
        {"a book added to the shelf", Catalogue::kShijing,
         [&] { covers->downloadBookCoverWithRZBookId(Catalogue::kShijing); }, [] { return true; }},
        {"a book downloaded whole", Catalogue::kLunyu,
         [&] { downloads.beginToDownloadWithRZBookId(Catalogue::kLunyu, m_user); },
         [&] { return log.all().size() == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_site->script(Host::Image, coverPath(c.id), Reply::text(200, costly, "image/svg+xml"));
        m_covers.clear();
        m_longestTurn = 0;
        m_before = worker::outsideCounts();
        const gfx::DecodesHere here = gfx::decodesHere();
        c.start();
        ASSERT_TRUE(waitTimed([&] { return coverDecoded() && c.done(); }));
        EXPECT_LT(m_longestTurn, kAnswerTapSeconds) << "the window waited " << m_longestTurn << " s";
        EXPECT_EQ(m_site->count(Host::Image, coverPath(c.id)), 1u);
        EXPECT_FALSE(std::filesystem::exists(AppPaths::coverFile(c.id)));
        EXPECT_TRUE(m_covers.empty());
        EXPECT_EQ(gfx::decodesHere().other, here.other) << "decoded in the reader";
    }
    EXPECT_EQ(log.count("NSNotificationCenter_BookAllDownSuccess"), 1u) << "the download held by its cover";

    // The next cover: kept as a picture of the app's own making, and told on
    // the main thread.
    covers->downloadBookCoverWithRZBookId(Catalogue::kChuci);
    ASSERT_TRUE(waitFor([&] { return !m_covers.empty(); }));
    EXPECT_EQ(m_covers, std::vector<int64_t>{Catalogue::kChuci});
    EXPECT_EQ(m_offMain, 0) << "the shelves told off the main thread";
    EXPECT_TRUE(gfx::isOwnPicture(AppPaths::coverFile(Catalogue::kChuci)));
}
