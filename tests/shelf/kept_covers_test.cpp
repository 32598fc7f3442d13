// Covers of the user's own books lying in the covers' folders as files of
// another making (kept before covers were made by reading workers, or laid
// there through the shared Documents folder): the shelf never decodes one on
// the main thread; a reading worker makes it again off the main thread.
#include "foundation/paths/AppPaths.h"
#include "platform/core/NotificationCenter.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/PictureMaking.h"
#include "platform/process/ProcessBuild.h"
#include "reading/local/LocalCovers.h"
#include "reading/worker/BookWorker.h"
#include "shelf/ShelfCoverCache.h"

#include "platform/ui/UiTestSupport.h"
#include "support/ChildProcesses.h"
#include "support/CraftedEpubs.h"
#include "support/Patience.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace pw {
namespace {

namespace fs = std::filesystem;

using test::besideMe;
using test::stoppedChild;

// A cover's worker, let go, is done within the few CPU seconds a user gives
// a cover, four (stretched in the sanitizers' builds), and two more: one
// that spends more (a drawing that runs for ever, or one allowed more than a
// cover's worth) fails the test at once. The wall clock bounds it only by the
// case's own limit: a loaded machine stretches a worker's few CPU seconds to
// minutes.
constexpr double kCoverMostCpuSeconds = (4 + 2) * process::kCpuStretch;

struct KeptCoversTest : ui::test::UiTest {
    std::vector<std::string> remade;
    core::ObserverToken token;

    void SetUp() override {
        UiTest::SetUp();
        device::Device::current().setScreen({320, 480, 2}); // a 640 x 960 phone: tiles of 148 x 184
        fs::create_directories(AppPaths::epubCoverFolder());
        fs::create_directories(AppPaths::umdCoverFolder());
        ShelfCoverCache::clear();
        token = core::NotificationCenter::defaultCenter().addObserver(
            "NSNotificationCenter_BookCoverReload", [this](const core::Notification& n) {
                remade.push_back(n.payload["cover"].asString().value_or(""));
            });
        // The worker stops at each picture file it is asked to read, until let go.
        worker::setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {"stop", "file"});
    }
    void TearDown() override {
        pw::test::waitUntilDue([] {
            if (const pid_t w = stoppedChild())
                ::kill(w, SIGCONT);
            return stoppedChild() == 0;
        });
        // A worker still at work past its bounds (they failed the test) is
        // ended, so that the reads it holds end too.
        if (core::OperationQueue::reads().operationCount() != 0)
            test::killChildrenNamed("pw_test_misbehaving_worker");
        core::OperationQueue::drainReads();
        worker::setWorkerProgramForTests("");
        token = {};
        ShelfCoverCache::clear();
        UiTest::TearDown();
    }
    static fs::path lay(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(KeptCoversTest, ALegacyCoverIsRemadeByAWorkerAndNeverDecodedOnTheMainThread) {
    const std::string png = test::largePng({8000, 8000, 6, false, test::PngFill::Stripes});
    std::string problem;
    const auto drawing = test::makeCraftedCoverEpub(m_home / "a4.epub", test::CraftedCover::SvgExportA4, &problem);
    ASSERT_TRUE(drawing) << problem;
    const auto costly =
        test::makeCraftedCoverEpub(m_home / "costly.epub", test::CraftedCover::SvgCostlyTurbulence, &problem);
    ASSERT_TRUE(costly) << problem;
    // A cover under the shelf's earlier mark, fixed words anyone could write
    // after a JPEG's start: no cover of the shelf's making any more.
    auto marked = gfxtest::jpegOf(300, 400, [](int x, int y) { return gfx::Pixel{uint8_t(x), uint8_t(y), 90, 255}; });
    const std::string words = "pagewell cover 1";
    std::vector<uint8_t> comment{0xFF, 0xFE, 0, static_cast<uint8_t>(words.size() + 2)};
    comment.insert(comment.end(), words.begin(), words.end());
    marked.insert(marked.begin() + 2, comment.begin(), comment.end());
    struct Case {
        fs::path path;
        bool remade; // a picture a worker can make a cover of
    };
    const Case cases[] = {
        {lay(AppPaths::umdCoverFolder() / "marked.jpg", std::string(marked.begin(), marked.end())), true},
        // A raw 8,000 x 8,000 PNG, past what a book's picture may state.
        {lay(AppPaths::umdCoverFolder() / "huge.jpg", png), false},
        // A drawing program's page, drawn to the shelf's size.
        {lay(AppPaths::epubCoverFolder() / "drawn.jpg", drawing->coverBytes), true},
        // A drawing that runs to its CPU seconds.
        {lay(AppPaths::epubCoverFolder() / "costly.jpg", costly->coverBytes), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        remade.clear();
        // Nothing of the file is decoded in this process: only the cover a
        // worker made of it, a file of the app's own making, is.
        const gfx::DecodesHere before = gfx::decodesHere();
        ASSERT_FALSE(LocalCovers::isOurs(c.path));
        // The worker asked to remake it is held stopped: the shelf shows no
        // cover meanwhile, and has neither decoded it nor waited.
        auto tile = ui::View::create<ui::ImageView>(gfx::Rect(0, 0, 74, 92));
        ShelfCoverCache::show(*tile, c.path.string(), gfx::Image());
        EXPECT_TRUE(tile->image().isNull());
        EXPECT_TRUE(ShelfCoverCache::coverAt(c.path.string()).isNull());
        // Until a worker is asked (its start, on a loaded machine, as late as
        // it comes), this process decodes the file itself, or the tile's
        // read is done with no remake under way: none was asked.
        ASSERT_TRUE(pw::test::waitUntilDue(
            [&] {
                core::RunLoop::current().runPending();
                return stoppedChild() != 0 || gfx::decodesHere().other != before.other ||
                       (!tile->isLoadingOwnPicture() && core::OperationQueue::reads().operationCount() == 0);
            },
            pw::test::kCaseSeconds));
        ASSERT_EQ(gfx::decodesHere().other, before.other) << "decoded in the app's own process";
        ASSERT_NE(stoppedChild(), 0) << "no worker was asked";
        EXPECT_TRUE(ShelfCoverCache::coverAt(c.path.string()).isNull());
        // Let go, it makes the cover or is ended within its few CPU seconds
        // (on a machine at load three times its cores, some ten seconds).
        pw::test::ChildCpuWatch cpu("pw_test_misbehaving_worker", kCoverMostCpuSeconds);
        ASSERT_TRUE(pw::test::waitUntilDue(
            [&] {
                core::RunLoop::current().runPending();
                if (const pid_t w = stoppedChild())
                    ::kill(w, SIGCONT);
                return cpu.look() || core::OperationQueue::reads().operationCount() == 0;
            },
            pw::test::kCaseSeconds) &&
                    !cpu.passed())
            << "the cover's worker ran past its CPU seconds (" << cpu.spent() << " CPU s)";
        core::RunLoop::current().runPending();
        if (!c.remade) {
            EXPECT_FALSE(fs::exists(c.path)) << "a picture no cover can be made of is let go";
            EXPECT_TRUE(ShelfCoverCache::coverAt(c.path.string()).isNull());
            EXPECT_EQ(gfx::decodesHere().other, before.other) << "decoded in the app's own process";
            EXPECT_EQ(gfx::decodesHere().own, before.own);
            continue;
        }
        ASSERT_TRUE(fs::exists(c.path)) << "not remade";
        ASSERT_EQ(remade.size(), 1u);
        EXPECT_EQ(remade.back(), c.path.string());
        EXPECT_TRUE(LocalCovers::isOurs(c.path));
        // Told, the shelf reads it again, off the main thread.
        ShelfCoverCache::show(*tile, c.path.string(), gfx::Image());
        ASSERT_TRUE(pw::test::waitUntilDue([&] {
            core::RunLoop::current().runPending();
            return !tile->isLoadingOwnPicture();
        }));
        const gfx::Image shown = tile->image();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ((gfx::Size{static_cast<double>(shown.pixelWidth()), static_cast<double>(shown.pixelHeight())}), (gfx::Size{148, 184}));
        EXPECT_EQ(gfx::decodesHere().other, before.other) << "decoded in the app's own process";
        EXPECT_EQ(gfx::decodesHere().own, before.own + 1) << "the cover made, as the shelf draws it";
        EXPECT_EQ(gfx::decodesHere().ownOnMain, before.ownOnMain) << "decoded on the main thread";
    }
}

// A cover to be made again while the workers' starts are held back (every
// worker started had ended as it started, and the reader's clock has not
// yet moved past the pause): no worker is started for it, the file is kept
// and the shelf shows the placeholder. Once workers start again, the cover
// is made when next shown; it had been asked for once a process, and the
// placeholder stayed for good though the file was kept.
TEST_F(KeptCoversTest, ACoverNotMadeWhileTheWorkersStartsAreHeldBackIsMadeWhenNextShown) {
    worker::setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {"die", "ready"});
    worker::prepareWorker();
    ASSERT_TRUE(pw::test::waitUntilDue([] { return worker::startsHeldFor() > 0; }, pw::test::kCaseSeconds))
        << "the starts were never held back";
    const auto jpeg =
        gfxtest::jpegOf(300, 400, [](int x, int y) { return gfx::Pixel{uint8_t(x), uint8_t(y), 40, 255}; });
    const fs::path path = lay(AppPaths::umdCoverFolder() / "paused.jpg", std::string(jpeg.begin(), jpeg.end()));
    auto tile = ui::View::create<ui::ImageView>(gfx::Rect(0, 0, 74, 92));
    // Shown, and its reading done: the tile's load, and any remake it asked.
    const auto showAndSettle = [&] {
        ShelfCoverCache::show(*tile, path.string(), gfx::Image());
        return pw::test::waitUntilDue(
            [&] {
                core::RunLoop::current().runPending();
                return !tile->isLoadingOwnPicture() && core::OperationQueue::reads().operationCount() == 0;
            },
            pw::test::kCaseSeconds);
    };
    const worker::WorkerCounts before = worker::workerCounts();
    ASSERT_TRUE(showAndSettle());
    EXPECT_EQ(worker::workerCounts().heldBack, before.heldBack + 1) << "no worker was asked, or one was had";
    ASSERT_TRUE(fs::exists(path)) << "a cover no worker read was removed";
    EXPECT_FALSE(LocalCovers::isOurs(path));
    EXPECT_TRUE(tile->image().isNull());
    EXPECT_TRUE(remade.empty());
    // Workers that start.
    worker::setWorkerProgramForTests("");
    ASSERT_TRUE(showAndSettle());
    core::RunLoop::current().runPending();
    ASSERT_TRUE(LocalCovers::isOurs(path)) << "not made when next shown";
    ASSERT_EQ(remade.size(), 1u);
    EXPECT_EQ(remade.back(), path.string());
    // Told, the shelf reads it again.
    ASSERT_TRUE(showAndSettle());
    EXPECT_FALSE(tile->image().isNull());
}

} // namespace
} // namespace pw
