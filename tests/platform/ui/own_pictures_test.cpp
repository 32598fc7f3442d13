// The pictures of the program's own making a screen shows are read and
// decoded off the main thread: a view shows its placeholder, then the picture
// once loaded; a reused view never shows what it was asked for before; a
// picture kept decoded shows at once, within a bound of memory.

#include "UiTestSupport.h"

#include "platform/core/OperationQueue.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/OwnPictureLoads.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "support/Patience.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace pw::ui::test {
namespace {

class OwnPictures : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        gfx::OwnPictureLoads::clear();
    }
    void TearDown() override {
        core::OperationQueue::pictures().setSuspended(false);
        gfx::OwnPictureLoads::clear();
        UiTest::TearDown();
    }
    std::string own(const std::string& name, gfx::Pixel colour, int w = 40, int h = 30,
                    gfx::OwnFormat format = gfx::OwnFormat::Png) {
        const auto path = m_home / name;
        EXPECT_TRUE(gfx::writeOwnPicture(gfx::Image::filled(w, h, colour), path, format));
        return path.string();
    }
    // Serves the main loop until pred holds.
    static bool serveUntil(const std::function<bool()>& pred) {
        return pw::test::waitUntilDue([&] {
            core::RunLoop::current().runPending();
            return pred();
        });
    }
    // A few turns of the main loop, for what must not happen.
    static void serveAWhile() {
        for (int i = 0; i < 20; ++i) {
            core::RunLoop::current().runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    static void hold() { core::OperationQueue::pictures().setSuspended(true); }
    static void letGo() { core::OperationQueue::pictures().setSuspended(false); }

    const gfx::Image m_placeholder = gfx::Image::filled(4, 4, {0, 0, 255, 255});
    static constexpr gfx::Pixel kRed{220, 20, 20, 255}, kGreen{20, 200, 20, 255};
};

bool shownNear(gfx::Pixel a, gfx::Pixel b) {
    return std::abs(a.r - b.r) < 12 && std::abs(a.g - b.g) < 12 && std::abs(a.b - b.b) < 12;
}

TEST_F(OwnPictures, AViewShowsItsPlaceholderUntilItsPictureIsLoadedOffTheMainThread) {
    const std::string path = own("red.png", kRed);
    auto view = View::create<ImageView>(gfx::Rect(0, 0, 40, 30));
    std::vector<bool> told;
    const gfx::DecodesHere before = gfx::decodesHere();
    hold();
    view->setOwnPicture(path, m_placeholder, [&](bool shown) { told.push_back(shown); });
    EXPECT_EQ(view->image().surface(), m_placeholder.surface());
    EXPECT_TRUE(view->isLoadingOwnPicture());
    serveAWhile();
    EXPECT_EQ(view->image().surface(), m_placeholder.surface()) << "shown before it was loaded";
    EXPECT_TRUE(told.empty());
    letGo();
    ASSERT_TRUE(serveUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_TRUE(shownNear(view->image().pixelAt(5, 5), kRed));
    EXPECT_EQ(view->ownPicturePath(), path);
    const gfx::DecodesHere after = gfx::decodesHere();
    EXPECT_EQ(after.own, before.own + 1);
    EXPECT_EQ(after.ownOnMain, before.ownOnMain) << "decoded on the main thread";

    // Kept: another view shows it at once, and nothing is read again.
    auto other = View::create<ImageView>(gfx::Rect(0, 0, 40, 30));
    told.clear();
    other->setOwnPicture(path, m_placeholder, [&](bool shown) { told.push_back(shown); });
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_EQ(other->image().surface(), view->image().surface());
    EXPECT_FALSE(other->isLoadingOwnPicture());
    EXPECT_EQ(gfx::decodesHere().own, after.own);

    // A file of another making, or none: the placeholder stays, nothing of it
    // decoded here.
    const auto plain = m_home / "plain.png";
    ASSERT_TRUE(gfx::Image::filled(40, 30, kGreen).writePNG(plain.string()));
    for (const std::string& p : {plain.string(), (m_home / "missing.png").string(), std::string()}) {
        told.clear();
        other->setOwnPicture(p, m_placeholder, [&](bool shown) { told.push_back(shown); });
        ASSERT_TRUE(serveUntil([&] { return !told.empty(); })) << p;
        EXPECT_EQ(told, std::vector<bool>{false}) << p;
        EXPECT_EQ(other->image().surface(), m_placeholder.surface()) << p;
    }
    EXPECT_EQ(gfx::decodesHere().other, after.other);
}

// A picture whose read takes long (a large file, a slow disk, a loaded
// machine) holds no turn of the main loop: while the read is held, a call
// handed to the main loop runs, however loaded the machine; the picture
// shows once it is read.
TEST_F(OwnPictures, TheWindowAnswersWhileAPictureIsRead) {
    const std::string path = own("slow.png", kRed);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> reading{false}, letRead{false}, readOnMain{false};
    const auto slowRead = [&](const std::string& p) -> std::optional<gfx::Image> {
        readOnMain = std::this_thread::get_id() == mainThread;
        reading = true;
        // Held until the watcher below lets it go, as it always does: a read
        // that gave up first would let a loop that waits on it turn again.
        while (!letRead)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return gfx::ownPictureFromFile(p);
    };
    // -1: not run; 1: run while the read was held, the placeholder shown;
    // 0: run after the read, or over the picture.
    std::atomic<int> ranWhileHeld{-1};
    auto view = View::create<ImageView>(gfx::Rect(0, 0, 40, 30));
    core::RunLoop& mainLoop = core::RunLoop::current();
    // Once the read is under way the main loop is handed a call, and the
    // read is let go when the call ran, or at once when the read is the main
    // thread's own: that loop turns no more until the read ends. A loop that
    // waits on a read of another thread shows it only by never turning: the
    // read is let go when a turn of a loop, however loaded the machine, is
    // overdue.
    std::thread watcher([&] {
        if (pw::test::waitUntilDue([&] { return reading.load(); })) {
            mainLoop.post([&] {
                ranWhileHeld = !letRead && view->image().surface() == m_placeholder.surface() ? 1 : 0;
            });
            pw::test::waitUntilDue([&] { return ranWhileHeld >= 0 || readOnMain; });
        }
        letRead = true;
    });
    view->setOwnPicture(path, m_placeholder, {}, slowRead);
    const bool shown = serveUntil([&] { return ranWhileHeld >= 0 && !view->isLoadingOwnPicture(); });
    watcher.join();
    ASSERT_TRUE(shown);
    EXPECT_EQ(ranWhileHeld, 1) << "the window waited for the picture's read";
    EXPECT_TRUE(shownNear(view->image().pixelAt(5, 5), kRed));
}

// A cell reused for another row before its picture came shows the new row's
// picture, never the old one's; a picture set by hand is not replaced by a
// load it superseded. A button's background the same.
TEST_F(OwnPictures, AReusedViewNeverShowsThePictureItWasAskedForBefore) {
    const std::string red = own("red.png", kRed), green = own("green.png", kGreen);
    const gfx::Image byHand = gfx::Image::filled(4, 4, {250, 250, 0, 255});
    auto view = View::create<ImageView>(gfx::Rect(0, 0, 40, 30));
    auto set = View::create<ImageView>(gfx::Rect(0, 0, 40, 30));
    auto button = Button::create();
    hold();
    view->setOwnPicture(red, m_placeholder);
    view->setOwnPicture(green, m_placeholder);
    set->setOwnPicture(red, m_placeholder);
    set->setImage(byHand);
    button->setBackgroundImage(m_placeholder);
    button->setBackgroundOwnPicture(red);
    EXPECT_EQ(button->currentBackgroundImage().surface(), m_placeholder.surface());
    button->setBackgroundOwnPicture(green);
    letGo();
    ASSERT_TRUE(serveUntil([&] { return !view->isLoadingOwnPicture() && !button->isLoadingBackground(); }));
    serveAWhile();
    EXPECT_TRUE(shownNear(view->image().pixelAt(5, 5), kGreen));
    EXPECT_TRUE(shownNear(button->currentBackgroundImage().pixelAt(5, 5), kGreen));
    EXPECT_EQ(set->image().surface(), byHand.surface());
    EXPECT_EQ(set->ownPicturePath(), "");

    // The button's placeholder set again after its picture was asked for.
    hold();
    gfx::OwnPictureLoads::clear();
    button->setBackgroundOwnPicture(red);
    button->setBackgroundImage(m_placeholder);
    letGo();
    ASSERT_TRUE(serveUntil([&] { return !button->isLoadingBackground(); }));
    serveAWhile();
    EXPECT_EQ(button->currentBackgroundImage().surface(), m_placeholder.surface());

    // A load already being read when the view is asked for another picture,
    // and ending after the newer one: its picture never shows. The button's
    // load, nobody's any more, may still wait its turn on the queue: an ask
    // of the same file would join it and be read by its reader, not the
    // held one below.
    ASSERT_TRUE(serveUntil([] { return core::OperationQueue::pictures().operationCount() == 0; }));
    gfx::OwnPictureLoads::clear();
    std::atomic<bool> reading{false}, letRead{false};
    struct LetGo {
        std::atomic<bool>& flag;
        ~LetGo() { flag = true; }
    } letGoOnExit{letRead};
    const auto heldRead = [&](const std::string& p) -> std::optional<gfx::Image> {
        reading = true;
        pw::test::waitUntilDue([&] { return letRead.load(); });
        return gfx::ownPictureFromFile(p);
    };
    auto reused = View::create<ImageView>(gfx::Rect(0, 0, 40, 30));
    reused->setOwnPicture(red, m_placeholder, {}, heldRead);
    ASSERT_TRUE(pw::test::waitUntilDue([&] { return reading.load(); }));
    reused->setOwnPicture(green, m_placeholder);
    ASSERT_TRUE(serveUntil([&] { return !reused->isLoadingOwnPicture(); }));
    EXPECT_TRUE(shownNear(reused->image().pixelAt(5, 5), kGreen));
    letRead = true;
    ASSERT_TRUE(serveUntil([] { return core::OperationQueue::pictures().operationCount() == 0; }));
    serveAWhile();
    EXPECT_TRUE(shownNear(reused->image().pixelAt(5, 5), kGreen)) << "the superseded picture shown";
}

// Rows sharing one file (the store's generic cover) cost one decode; a load
// nobody wants any more by the time its turn comes is not read at all.
TEST_F(OwnPictures, OneFileAskedByManyIsDecodedOnceAndOneNobodyWantsIsNotRead) {
    const std::string shared = own("shared.png", kRed), dropped = own("dropped.png", kGreen);
    std::vector<std::shared_ptr<ImageView>> rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back(View::create<ImageView>(gfx::Rect(0, 0, 40, 30)));
    const gfx::DecodesHere before = gfx::decodesHere();
    hold();
    for (auto& row : rows)
        row->setOwnPicture(shared, m_placeholder);
    for (auto& row : rows) {
        row->setOwnPicture(dropped, m_placeholder);
        row->setImage(m_placeholder);
    }
    for (auto& row : rows)
        row->setOwnPicture(shared, m_placeholder);
    letGo();
    ASSERT_TRUE(serveUntil([&] {
        for (auto& row : rows)
            if (row->isLoadingOwnPicture())
                return false;
        return true;
    }));
    core::OperationQueue::pictures().waitUntilAllOperationsAreFinished();
    for (auto& row : rows)
        EXPECT_TRUE(shownNear(row->image().pixelAt(5, 5), kRed));
    EXPECT_EQ(gfx::decodesHere().own, before.own + 1)
        << "the shared file decoded more than once, or the dropped one read";
    EXPECT_FALSE(gfx::OwnPictureLoads::cached(dropped));
}

// A file written anew (a later download) is loaded again, the picture of the
// file before staying on screen meanwhile; written as a file of another
// making, it shows the placeholder and is not decoded here.
TEST_F(OwnPictures, AFileWrittenAnewIsLoadedAgain) {
    const std::string path = own("cover.png", kRed);
    auto view = View::create<ImageView>(gfx::Rect(0, 0, 40, 30));
    view->setOwnPicture(path, m_placeholder);
    ASSERT_TRUE(serveUntil([&] { return !view->isLoadingOwnPicture(); }));
    ASSERT_TRUE(shownNear(view->image().pixelAt(5, 5), kRed));

    own("cover.png", kGreen);
    EXPECT_FALSE(gfx::OwnPictureLoads::cached(path)) << "the file before kept for the file written anew";
    hold();
    view->setOwnPicture(path, m_placeholder);
    EXPECT_TRUE(shownNear(view->image().pixelAt(5, 5), kRed)) << "the picture shown went before the new one came";
    letGo();
    ASSERT_TRUE(serveUntil([&] { return !view->isLoadingOwnPicture(); }));
    EXPECT_TRUE(shownNear(view->image().pixelAt(5, 5), kGreen));

    const gfx::DecodesHere before = gfx::decodesHere();
    ASSERT_TRUE(gfx::Image::filled(40, 30, kRed).writePNG(path));
    view->setOwnPicture(path, m_placeholder);
    ASSERT_TRUE(serveUntil([&] { return !view->isLoadingOwnPicture(); }));
    EXPECT_EQ(view->image().surface(), m_placeholder.surface());
    EXPECT_EQ(gfx::decodesHere().other, before.other);
}

// What is kept decoded stays within 32 MB, however many pictures were shown;
// a picture of 2,048 a side is shown but not kept.
TEST_F(OwnPictures, KeptPicturesStayWithinTheirMemory) {
    auto view = View::create<ImageView>(gfx::Rect(0, 0, 40, 30));
    for (int i = 0; i < 24; ++i) {
        const std::string path = own("p" + std::to_string(i) + ".jpg", kRed, 700, 700, gfx::OwnFormat::Jpeg);
        view->setOwnPicture(path, m_placeholder);
        ASSERT_TRUE(serveUntil([&] { return !view->isLoadingOwnPicture(); }));
        EXPECT_LE(gfx::OwnPictureLoads::keptBytes(), 32ull << 20) << i;
    }
    EXPECT_GE(gfx::OwnPictureLoads::keptCount(), 8u);
    const std::string large = own("large.jpg", kGreen, 2048, 2048, gfx::OwnFormat::Jpeg);
    view->setOwnPicture(large, m_placeholder);
    ASSERT_TRUE(serveUntil([&] { return !view->isLoadingOwnPicture(); }));
    EXPECT_EQ(view->image().pixelWidth(), 2048);
    EXPECT_FALSE(gfx::OwnPictureLoads::cached(large));
    EXPECT_LE(gfx::OwnPictureLoads::keptBytes(), 32ull << 20);
}

} // namespace
} // namespace pw::ui::test
