// The main thread never waits for a picture: a page laid out there shows its
// pictures' room and names the pixels it lacks, which a worker decodes; the
// page manager then lays the same page out again and swaps it into the page
// view, also in the middle of a turn. Neighbours are preloaded with their
// pixels, and a page turned away from no longer has its pictures decoded.

#include "TurnTestSupport.h"

#include "platform/core/OperationQueue.h"
#include "platform/core/Thread.h"
#include "reading/turn/AutoScrollView.h"
#include "reading/turn/LeafTurnView.h"
#include "reading/turn/RZPageView.h"
#include "support/Patience.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pw::test {
namespace {

constexpr gfx::Point kArriveForward{300, 240};

// A picture's load that says on which threads it ran and, when gated, waits
// until the test releases it (never on the test's own thread, which would
// wait for ever).
struct HeldLoad {
    std::mutex mutex;
    std::condition_variable changed;
    const std::thread::id testThread = std::this_thread::get_id();
    bool gated = false;
    bool entered = false;
    bool released = false;
    int loads = 0;
    std::vector<std::thread::id> threads;

    std::optional<gfx::Image> run(const PictureRequest& r, gfx::Pixel colour) {
        std::unique_lock lock(mutex);
        ++loads;
        threads.push_back(std::this_thread::get_id());
        entered = true;
        changed.notify_all();
        if (gated && std::this_thread::get_id() != testThread)
            changed.wait(lock, [&] { return released; });
        return gfx::Image::filled(r.width, r.toRow - r.fromRow, colour);
    }
    bool waitEntered() {
        return waitUntilDue([&] {
            std::lock_guard lock(mutex);
            return entered;
        });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool ranOn(std::thread::id id) {
        std::lock_guard lock(mutex);
        return std::find(threads.begin(), threads.end(), id) != threads.end();
    }
};

// Lines of text (one a line on the fixed-advance breaker) and pictures.
struct ArrivingChapter {
    std::u16string text;
    std::shared_ptr<TextMarks> marks = std::make_shared<TextMarks>();
    void lines(int n) {
        for (int i = 0; i < n; ++i)
            text += std::u16string(14, u'文') + u'\n';
    }
    void picture(gfx::Size size, gfx::Pixel colour, std::shared_ptr<HeldLoad> load) {
        TextPicture p;
        p.index = static_cast<int64_t>(text.size());
        p.pixelSize = size;
        p.load = [colour, load](const PictureRequest& r, PictureCost&) { return load->run(r, colour); };
        marks->pictures.push_back(std::move(p));
        text += u"\uFFFC\n";
    }
};

constexpr gfx::Pixel kArriveRed{220, 0, 0, 255}, kArriveBlue{0, 0, 220, 255};

bool showsColour(const gfx::Image& img, gfx::Pixel colour) {
    for (int y = 0; y < img.pixelHeight(); y += 2)
        for (int x = 0; x < img.pixelWidth(); x += 2)
            if (img.pixelAt(x, y) == colour)
                return true;
    return false;
}

class PagePicturesArriveTest : public TurnTest {
protected:
    // The lines a phone page holds on the fixed-advance breaker.
    int pageLines() {
        ContentManager probe(std::make_unique<FixedAdvanceTypesetter>());
        probe.setRzConfig(phoneConfig(kTurnSwipeHorizontal));
        probe.setupConfig();
        return probe.totalLines();
    }
    const std::thread::id m_mainThread = std::this_thread::get_id();
};

} // namespace

TEST_F(PagePicturesArriveTest, ThePageShownIsLaidOutWithoutDecodingAndAgainWhenItsPixelsArrive) {
    auto m = makeManager(u"", kTurnSwipeHorizontal);
    auto held = std::make_shared<HeldLoad>();
    held->gated = true;
    ArrivingChapter c;
    c.lines(2);
    c.picture({200, 150}, kArriveRed, held);
    c.lines(3 * pageLines());
    m->setData(c.text, c.marks);
    m->getPageFromPosition(-1);

    // The layout returned with the picture's room and no pixels.
    const auto first = m->currPage();
    ASSERT_TRUE(first);
    EXPECT_GT(first->end, c.marks->pictures[0].index);
    ASSERT_EQ(first->picturesWanted.size(), 1u);
    EXPECT_FALSE(showsColour(first->pageImage, kArriveRed));
    EXPECT_TRUE(m->awaitsPictures());
    // Its load runs elsewhere, held until the test lets it go.
    ASSERT_TRUE(held->waitEntered());
    EXPECT_FALSE(held->ranOn(m_mainThread));
    EXPECT_EQ(m->currPage(), first) << "nothing changes while the pixels are on their way";
    held->release();
    ASSERT_TRUE(picturesArrive(*m));

    // The same page, laid out again with the pixels, in the page view in
    // place of the one without them.
    const auto shown = m->currPage();
    ASSERT_TRUE(shown);
    EXPECT_NE(shown, first);
    EXPECT_EQ(shown->start, first->start);
    EXPECT_EQ(shown->end, first->end);
    EXPECT_TRUE(shown->picturesWanted.empty());
    EXPECT_TRUE(showsColour(shown->pageImage, kArriveRed));
    ASSERT_FALSE(m_fakeView->calls.empty());
    const ViewCall& swap = m_fakeView->calls.back();
    EXPECT_EQ(swap.op, "replacePageImage");
    EXPECT_EQ(swap.image, first->pageImage.surface());
    EXPECT_EQ(swap.image2, shown->pageImage.surface());
    EXPECT_FALSE(held->ranOn(m_mainThread));
    EXPECT_EQ(held->loads, 1);
}

TEST_F(PagePicturesArriveTest, APageFoundBackwardIsLaidOutBackwardAgainWithItsPixels) {
    auto m = makeManager(u"", kTurnSwipeHorizontal);
    ContentManager probe(std::make_unique<FixedAdvanceTypesetter>());
    probe.setRzConfig(phoneConfig(kTurnSwipeHorizontal));
    probe.setupConfig();
    const int lines = probe.totalLines();
    ASSERT_GE(lines, 8);
    // Pictures of so many line slots on the fixed-advance breaker.
    auto slots = [&](int n) { return gfx::Size{100, std::floor((n - 0.5) * probe.lineHeight())}; };
    auto quiet = std::make_shared<HeldLoad>(), shown = std::make_shared<HeldLoad>();
    // A line; a picture too tall to share a page with the next; the picture
    // of the page found backward and two lines; a short picture and the
    // lines that fill the last page with it.
    ArrivingChapter c;
    c.lines(1);
    c.picture(slots(lines - 4), kArriveBlue, quiet);
    c.picture(slots(lines / 2 - 1), kArriveRed, shown);
    c.lines(2);
    c.picture(slots(2), kArriveBlue, quiet);
    c.lines(lines - 2);
    m->setData(c.text, c.marks);
    m->getPageToPosition(static_cast<int64_t>(c.text.size()));
    ASSERT_EQ(m->currPage()->start, c.marks->pictures[2].index) << "the last page starts with the short picture";
    ASSERT_TRUE(picturesArrive(*m));
    // Back: the page ending before it, found backward, starts with the
    // picture; laid out forward from there it would take in the short one.
    m->tapTurning({10, 240});
    const auto back = m->currPage();
    ASSERT_EQ(back->start, c.marks->pictures[1].index);
    ASSERT_EQ(back->end, c.marks->pictures[2].index - 1);
    ASSERT_FALSE(back->picturesWanted.empty());
    ASSERT_TRUE(picturesArrive(*m));
    EXPECT_EQ(m->currPage()->start, back->start);
    EXPECT_EQ(m->currPage()->end, back->end);
    EXPECT_TRUE(showsColour(m->currPage()->pageImage, kArriveRed));
}

TEST_F(PagePicturesArriveTest, NeighboursArePreloadedWithTheirPixels) {
    auto m = makeManager(u"", kTurnSwipeHorizontal);
    // Preloads on threads of their own, as in the reader.
    std::atomic<int> preloadsDone{0};
    m->setPreloadLauncher([&](std::function<void()> job) {
        core::Thread::detach([&preloadsDone, job = std::move(job)] {
            job();
            ++preloadsDone;
        });
    });
    auto load = std::make_shared<HeldLoad>();
    ArrivingChapter c;
    // A page of text, then the picture at the top of the next.
    c.lines(pageLines());
    c.picture({200, 150}, kArriveBlue, load);
    c.lines(3 * pageLines());
    m->setData(c.text, c.marks);
    m->getPageFromPosition(-1);
    ASSERT_TRUE(m->currPage());
    EXPECT_TRUE(m->currPage()->picturesWanted.empty()) << "the first page is text alone";
    EXPECT_FALSE(m->awaitsPictures());
    ASSERT_TRUE(waitUntilDue([&] { return preloadsDone.load() == 1; }));
    const auto next = m->pageContents().find(m->currPage()->end + 1);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->picturesWanted.empty());
    EXPECT_TRUE(showsColour(next->pageImage, kArriveBlue));
    // Turned to, it shows at once with its pixels: nothing is asked.
    m->tapTurning(kArriveForward);
    EXPECT_EQ(m->currPage(), next);
    EXPECT_FALSE(m->awaitsPictures());
    EXPECT_EQ(load->loads, 1);
    EXPECT_FALSE(load->ranOn(m_mainThread));
    ASSERT_TRUE(waitUntilDue([&] { return preloadsDone.load() == 2; }));
}

TEST_F(PagePicturesArriveTest, APageTurnedAwayFromNoLongerGetsItsPictures) {
    auto m = makeManager(u"", kTurnSwipeHorizontal);
    auto held = std::make_shared<HeldLoad>();
    held->gated = true;
    auto other = std::make_shared<HeldLoad>();
    ArrivingChapter c;
    c.lines(2);
    c.picture({200, 150}, kArriveRed, held);
    c.lines(pageLines());
    c.picture({200, 150}, kArriveBlue, other);
    c.lines(3 * pageLines());
    m->setData(c.text, c.marks);
    m->getPageFromPosition(-1);
    ASSERT_TRUE(held->waitEntered());
    // On to the next page (no preload ran: it is laid out here, without its
    // picture) while the first page's picture is still being decoded.
    m->tapTurning(kArriveForward);
    const auto second = m->currPage();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->picturesWanted.size(), 1u);
    EXPECT_EQ(second->picturesWanted[0].picture, 1u);
    ASSERT_TRUE(picturesArrive(*m));
    EXPECT_TRUE(showsColour(m->currPage()->pageImage, kArriveBlue));
    EXPECT_EQ(m->currPage()->start, second->start);
    // The first page's decode ends after all: the page shown stays as it is.
    const auto shown = m->currPage();
    const size_t viewCalls = m_fakeView->calls.size();
    held->release();
    ASSERT_TRUE(waitUntilDue([] { return core::OperationQueue::reads().operationCount() == 0; }));
    core::RunLoop::current().runPending();
    EXPECT_EQ(m->currPage(), shown);
    EXPECT_EQ(m_fakeView->calls.size(), viewCalls);
    EXPECT_FALSE(m->awaitsPictures());
    EXPECT_EQ(held->loads, 1);
}

TEST_F(PagePicturesArriveTest, APageTurnedFromBeforeItsPixelsCameIsPreloadedWithThem) {
    auto m = makeManager(u"", kTurnSwipeHorizontal);
    auto held = std::make_shared<HeldLoad>();
    held->gated = true;
    ArrivingChapter c;
    c.lines(2);
    c.picture({200, 150}, kArriveRed, held);
    c.lines(3 * pageLines());
    m->setData(c.text, c.marks);
    m->getPageFromPosition(-1);
    const auto first = m->currPage();
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->picturesWanted.empty());
    // Turned on before the pixels came: the page turned from is not kept as
    // the neighbour it was, without them, but laid out again by the preload.
    m->tapTurning(kArriveForward);
    ASSERT_NE(m->currPage(), first);
    runPreloads();
    const auto back = m->pageContents().find(m->currPage()->start - 1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, first->start);
    EXPECT_EQ(back->end, first->end);
    EXPECT_TRUE(back->picturesWanted.empty());
    EXPECT_TRUE(showsColour(back->pageImage, kArriveRed));
    held->release();
}

TEST_F(PagePicturesArriveTest, APreloadOfAPageNoLongerWantedDecodesNothingMore) {
    auto m = makeManager(u"", kTurnSwipeHorizontal);
    std::atomic<int> preloadsDone{0};
    m->setPreloadLauncher([&](std::function<void()> job) {
        core::Thread::detach([&preloadsDone, job = std::move(job)] {
            job();
            ++preloadsDone;
        });
    });
    auto held = std::make_shared<HeldLoad>();
    held->gated = true;
    auto second = std::make_shared<HeldLoad>();
    ArrivingChapter c;
    // A page of text, then a page of two pictures, then many more pages.
    c.lines(pageLines());
    c.picture({200, 100}, kArriveRed, held);
    c.picture({200, 100}, kArriveBlue, second);
    c.lines(10 * pageLines());
    m->setData(c.text, c.marks);
    m->getPageFromPosition(-1);
    // The preload of the next page is inside its first picture's decode
    // when the reader jumps far on.
    ASSERT_TRUE(held->waitEntered());
    EXPECT_FALSE(held->ranOn(m_mainThread));
    m->getPageFromPosition(static_cast<int64_t>(c.text.size()) - 3 * 15);
    held->release();
    ASSERT_TRUE(waitUntilDue([&] { return preloadsDone.load() == 2; }));
    EXPECT_EQ(second->loads, 0) << "the page it was for is no longer wanted";
    EXPECT_EQ(m->pageContents().find(c.marks->pictures[0].index), nullptr);
}

TEST_F(PagePicturesArriveTest, EveryPageViewSwapsThePageInPlaceAlsoMidTurn) {
    const gfx::Image before = gfx::Image::filled(320, 480, {10, 10, 10, 255});
    const gfx::Image other = gfx::Image::filled(320, 480, {30, 30, 30, 255});
    const gfx::Image after = gfx::Image::filled(320, 480, {50, 50, 50, 255});
    for (int type = kTurnNone; type <= kTurnAutoScroll; ++type) {
        SCOPED_TRACE(type);
        auto view = PageManager::makePageView(type, {0, 0, 320, 480});
        ASSERT_TRUE(view);
        m_window->addSubview(view);
        // A forward turn under way from another page to the one laid out
        // without its pixels.
        view->setTopImage(other, other);
        view->setLeftImage(other, other);
        view->setTopPage(other, other);
        view->setBottomPageImage(before);
        view->setRightPageImage(before);
        view->setTopPageImage(type == kTurnAutoScroll ? before : other);
        view->setFinalImage(before);
        view->setCanvas(before);
        view->touchesBegan({300, 240});
        view->touchesMoved({200, 240});
        auto* leaf = dynamic_cast<LeafTurnView*>(view.get());
        const double edge = leaf ? leaf->leafEdge() : 0;

        view->replacePageImage(before, after);

        // Nothing shows the old page any more, the other one is left alone,
        // and the turn goes on from where it was.
        int showingAfter = 0, showingOther = 0;
        const std::function<void(const std::shared_ptr<ui::Layer>&)> visit = [&](const std::shared_ptr<ui::Layer>& l) {
            EXPECT_NE(l->contents().surface(), before.surface());
            showingAfter += l->contents().surface() == after.surface();
            showingOther += l->contents().surface() == other.surface();
            for (const auto& sub : l->sublayers())
                visit(sub);
        };
        visit(view->layer());
        if (auto* plain = dynamic_cast<RZPageView*>(view.get())) {
            EXPECT_EQ(plain->canvas().surface(), after.surface());
        } else {
            EXPECT_GE(showingAfter, 1);
            EXPECT_GE(showingOther, type == kTurnAutoScroll ? 0 : 1);
        }
        if (leaf) {
            EXPECT_EQ(leaf->finalImage().surface(), after.surface());
            EXPECT_EQ(leaf->leafEdge(), edge);
        }
        if (auto* scroll = dynamic_cast<AutoScrollView*>(view.get()))
            EXPECT_EQ(scroll->finalImage().surface(), after.surface());
        view->removeFromSuperview();
    }
}

} // namespace pw::test
