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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

using namespace pw;
using namespace pw::test;
using standin::Catalogue;
using standin::Host;
using standin::Reply;

namespace {

// Whether a picture from outside was handed to the decoding workers from the
// main thread: that loop then waits on the decode and turns no more until
// it ends. The workers' own decoder, noting so.
std::atomic<bool> coverDecodeAskedOnMain{false};
gfx::Decoded decodeOutsideNotingTheMainThread(std::span<const uint8_t> bytes, const gfx::ConfinedDecode& ask) {
    if (core::RunLoop::isMainThread())
        coverDecodeAskedOnMain = true;
    return worker::decodeOutside(bytes, ask);
}

std::string coverPath(int64_t id) {
    return "/books/" + std::to_string(id) + "/" + std::to_string(id) + ".jpg";
}

// Both of the workers that decode pictures from outside, held by threads of
// the test until let go: a picture handed to them meanwhile waits for one,
// so its decode stays under way for as long as the test wants, however
// loaded the machine.
class HeldOutsideWorkers {
public:
    static constexpr int kWorkers = 2;
    HeldOutsideWorkers() {
        for (int i = 0; i < kWorkers; ++i)
            m_threads.emplace_back([this] {
                worker::withOutsideWorkerForTests([this](worker::BookWorker&) {
                    std::unique_lock lock(m_mutex);
                    ++m_held;
                    m_changed.notify_all();
                    m_changed.wait(lock, [&] { return m_letGo; });
                });
            });
        // A picture already being decoded has its worker until it ends, at
        // its CPU seconds at the most, which a loaded machine spreads over
        // as long as it takes: the workers are sure to come free.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::duration<double>(kCaseSeconds), [&] { return m_held == kWorkers; });
    }
    bool holdsBoth() {
        std::lock_guard lock(m_mutex);
        return m_held == kWorkers;
    }
    ~HeldOutsideWorkers() {
        letGo();
        for (auto& t : m_threads)
            t.join();
    }
    bool held() {
        std::lock_guard lock(m_mutex);
        return !m_letGo;
    }
    void letGo() {
        std::lock_guard lock(m_mutex);
        m_letGo = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_letGo = false;
    std::vector<std::thread> m_threads;
};

class CoversOffMainTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        coverDecodeAskedOnMain = false;
        gfx::setConfinedDecoder(&decodeOutsideNotingTheMainThread);
        m_token = core::NotificationCenter::defaultCenter().addObserver(
            "NSNotificationCenter_BookCoverReload", [this](const core::Notification& n) {
                m_covers.push_back(n.payload["rzbid"].asInt().value_or(0));
                m_offMain += !core::RunLoop::isMainThread();
            });
    }
    void TearDown() override {
        m_token = {};
        ClientTest::TearDown();
        gfx::setConfinedDecoder(&worker::decodeOutside);
    }
    // Where the cover's decode stands: 0 not yet asked of a worker, 1 under
    // way, 2 ended (its worker lost at its CPU seconds).
    int decodePhase() const {
        const auto now = worker::outsideCounts();
        return now.lost > m_before.lost ? 2 : now.decodes > m_before.decodes ? 1 : 0;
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
    core::ObserverToken m_token;
};

} // namespace

// A drawing that runs to its worker's CPU seconds is served as the cover of
// a book added to the shelf (the chapter list's cover download) and of a
// book downloaded whole (the details page's 下载). While its decode waits
// for a worker (the test holds them both), a call posted to the main loop
// runs: the window never waits for the decode, however long it takes. The
// cover is refused, nothing kept or told; the next cover is kept and told
// on the main thread.
TEST_F(CoversOffMainTest, ACostlyCoverNeverHoldsTheWindow) {
    const std::string costly = costlyDrawings(1).front().svg;
    auto covers = BookCoverDownloader::create();
    DownManager downloads;
    NoticeLog log({"NSNotificationCenter_BookAllDownSuccess", "NSNotificationCenter_BookAllDownFailed"});
    logInAsReader();
    auto& mainLoop = core::RunLoop::current();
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
        m_before = worker::outsideCounts();
        const gfx::DecodesHere here = gfx::decodesHere();
        // -1: not run; 1: run while the decode waited; 0: run after it.
        std::atomic<int> ranWhileHeld{-1};
        {
            HeldOutsideWorkers held;
            ASSERT_TRUE(held.holdsBoth()) << "the workers that decode pictures from outside were never free";
            c.start();
            // Once the decode is asked, the main loop is handed a call, and
            // the workers are let go only when it ran, or at once when the
            // decode was asked on the main thread, whose loop turns no more
            // until it ends. A loop that waits on a decode of another thread
            // shows it only by never turning: the workers are let go when a
            // turn of a loop, however loaded the machine, is overdue.
            std::thread watcher([&] {
                if (waitUntilDue([&] { return decodePhase() >= 1; })) {
                    mainLoop.post([&] { ranWhileHeld = held.held() ? 1 : 0; });
                    waitUntilDue([&] { return ranWhileHeld >= 0 || coverDecodeAskedOnMain; });
                }
                held.letGo();
            });
            // The decode runs to its worker's CPU seconds, spread over as long
            // as a loaded machine takes.
            const bool decoded = waitFor([&] { return coverDecoded() && c.done(); }, kCaseSeconds);
            watcher.join();
            // The call, if it waited past the decode, runs before what it
            // reads is gone.
            waitFor([&] { return ranWhileHeld >= 0; });
            ASSERT_TRUE(decoded);
        }
        EXPECT_EQ(ranWhileHeld, 1) << "the window waited for the cover's decode";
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
