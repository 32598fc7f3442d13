/*
 * Tests the status bar overlay end to end on a manual clock: message queueing and timing, hiding,
 * threading rules, taps, history and detail panels, turned layouts, saved state and the drawn
 * pixels. Each test gets a fresh overlay whose delegate is a Recorder, and `advance` and `settle`
 * move the clock and run animations, so timings are checked in seconds of that clock.
 * `StatusBarOverlayLayout` is also called directly, with tables of inputs and expected rectangles.
 * Several tests change the shared application's orientation or status bar style, and those changes
 * outlast the test unless it undoes them.
 */
#include "platform/ui/UiTestSupport.h"

#include "WidgetPictures.h"
#include "foundation/widgets/StatusBarBackgroundImage.h"
#include "foundation/widgets/StatusBarOverlay.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "support/Patience.h"
#include "support/ThreadWaits.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace pw {
namespace {

using gfx::Rect;
using gfx::Size;
using Layout = StatusBarOverlayLayout;

// Delegate that logs every callback so tests can check their order and timing afterwards. `clock`
// must be set before any message switches, because each switch is stamped with
// `clock->monotonic()`.
struct Recorder : StatusBarOverlayDelegate {
    // One recorded switch: the old text (empty for the first message), the new text, and the clock
    // reading when it happened.
    struct Switch {
        std::optional<std::string> from;
        std::string to;
        double at;
    };
    std::shared_ptr<core::ManualClock> clock;
    std::vector<Switch> switches;
    // Each entry is the list of message records the overlay discarded in one clear.
    std::vector<std::vector<core::Value>> cleared;
    int hidden = 0;
    // Optional hook run inside the clear callback, so a test can act while the overlay is still
    // calling its delegate.
    std::function<void()> onClear;
    void statusBarOverlayDidHide() override { ++hidden; }
    void statusBarOverlayDidSwitchFromOldMessage(const std::optional<std::string>& from,
                                                 const std::string& to) override {
        switches.push_back({from, to, clock->monotonic()});
    }
    void statusBarOverlayDidClearMessageQueue(const std::vector<core::Value>& messages) override {
        cleared.push_back(messages);
        if (onClear)
            onClear();
    }
};

class StatusBarOverlayTest : public ui::test::UiTest {
protected:
    // The recorder shares the fixture's clock. `m_start` is read last, so `elapsed()` counts from
    // the moment the overlay is ready.
    void SetUp() override {
        UiTest::SetUp();
        m_overlay = StatusBarOverlay::create();
        m_recorder = std::make_shared<Recorder>();
        m_recorder->clock = m_clock;
        m_overlay->setDelegate(m_recorder);
        m_start = m_clock->monotonic();
    }
    // The overlay is released before the base teardown, so it goes away while the base fixture's
    // environment still stands.
    void TearDown() override {
        m_overlay.reset();
        UiTest::TearDown();
    }
    double elapsed() const { return m_clock->monotonic() - m_start; }
    std::shared_ptr<StatusBarOverlay> m_overlay;
    std::shared_ptr<Recorder> m_recorder;
    double m_start = 0;
};

// Checks the phone geometry of a new overlay. The small box is 26 wide at the right edge (320 − 26
// = 294), labels leave 30 on each side (320 − 60 = 260), the second label waits one row below, and
// the 145-high detail view sits fully above the screen.
TEST_F(StatusBarOverlayTest, StartsTransparentOverTheStatusBar) {
    EXPECT_EQ(m_overlay->frame(), Rect(0, 0, 320, 20));
    EXPECT_EQ(m_overlay->windowLevel(), ui::kWindowLevelStatusBar + 1);
    EXPECT_TRUE(m_overlay->isReallyHidden());
    EXPECT_FALSE(m_overlay->isKeyWindow());
    EXPECT_EQ(m_overlay->smallFrame(), Rect(294, 0, 26, 20));
    EXPECT_EQ(m_overlay->statusLabel1().frame(), Rect(30, 0, 260, 19));
    EXPECT_EQ(m_overlay->statusLabel2().frame(), Rect(30, 20, 260, 19));
    EXPECT_EQ(&m_overlay->hiddenStatusLabel(), &m_overlay->statusLabel2());
    EXPECT_EQ(m_overlay->detailView().frame(), Rect(20, -145, 280, 145));
    EXPECT_TRUE(m_overlay->isDetailViewHidden());
    EXPECT_FALSE(m_overlay->isActive());
}

// Three posts in a row queue up and are shown one after another. With a 0.6 s slide and 0.4 s gap,
// they switch at about 0.6, 1.6 and 2.6 s, all within the 4 s advanced.
TEST_F(StatusBarOverlayTest, ThreeMessagesComeUpInTurnAndLeaveTwoInTheHistory) {
    m_overlay->postMessage("A");
    m_overlay->postMessage("B");
    m_overlay->postMessage("C");
    EXPECT_TRUE(m_overlay->isActive());
    EXPECT_FALSE(m_overlay->isReallyHidden());
    advance(4);
    ASSERT_EQ(m_recorder->switches.size(), 3u);
    // Each slide takes 0.6 s and the next begins 0.4 s after it ended (give or take a frame).
    const char* texts[] = {"A", "B", "C"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_recorder->switches[i].to, texts[i]);
    EXPECT_NEAR(m_recorder->switches[0].at - m_start, 0.6, 0.04);
    EXPECT_NEAR(m_recorder->switches[1].at - m_recorder->switches[0].at, 1.0, 0.06);
    EXPECT_NEAR(m_recorder->switches[2].at - m_recorder->switches[1].at, 1.0, 0.06);
    EXPECT_EQ(m_recorder->switches[0].from, std::nullopt);
    EXPECT_EQ(m_recorder->switches[2].from, std::optional<std::string>("B"));
    // History holds every message that has left the display, but not the one still showing.
    EXPECT_EQ(m_overlay->messageHistory(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(m_overlay->visibleStatusLabel().text(), "C");
    EXPECT_EQ(m_overlay->visibleStatusLabel().frame().y(), 0);
    EXPECT_EQ(m_overlay->queuedMessageCount(), 0u);
    EXPECT_FALSE(m_overlay->isActive());
    EXPECT_EQ(m_overlay->lastPostedMessage(), "C");
    // An ordinary message keeps the activity indicator visible; the finish test below checks that
    // a finish message hides it.
    EXPECT_FALSE(m_overlay->activityIndicator().isHidden());
}

// A finish message shows a check mark and stops the activity indicator. At 2.9 s of its 3.0 s
// duration nothing has changed, and by 3.05 s alpha is already 0 and the history is cleared. The
// hide callback comes only after the 0.6 s fade ends.
TEST_F(StatusBarOverlayTest, AFinishMessageHidesItselfAfterItsDurationAndClearsTheHistory) {
    m_overlay->postMessage("正在同步", false);
    advance(0.5);
    m_overlay->postFinishMessage("同步完成", 3.0);
    const double shown = elapsed();
    EXPECT_TRUE(m_overlay->isHideInProgress());
    EXPECT_FALSE(m_overlay->finishedLabel().isHidden());
    EXPECT_EQ(m_overlay->finishedLabel().text(), "✓");
    EXPECT_TRUE(m_overlay->activityIndicator().isHidden());
    advance(2.9);
    EXPECT_EQ(m_overlay->alpha(), 1);
    EXPECT_EQ(m_overlay->messageHistory(), std::vector<std::string>{"正在同步"});
    // Steps just past the 3.0 s duration. The 0.02 tolerance allows for the frame on which the
    // timer fires.
    advance(0.15);
    EXPECT_NEAR(elapsed() - shown, 3.05, 0.02);
    EXPECT_EQ(m_overlay->alpha(), 0); // the fade-out has begun
    EXPECT_TRUE(m_overlay->messageHistory().empty());
    EXPECT_EQ(m_recorder->hidden, 0);
    advance(0.6);
    EXPECT_EQ(m_recorder->hidden, 1);
    EXPECT_TRUE(m_overlay->isReallyHidden());
    EXPECT_EQ(m_overlay->visibleStatusLabel().text(), "");
}

// An error message with a 1.0 s duration is replaced at 0.5 s by one lasting 2.0 s. At 1.5 s the
// old timer would already have fired, yet the bar stays up. At 2.6 s the new timer (due at 2.5 s)
// has hidden it.
TEST_F(StatusBarOverlayTest, ANewMessageCancelsTheHideTimerOfTheOneBefore) {
    m_overlay->postErrorMessage("失败", 1.0, false);
    EXPECT_EQ(m_overlay->finishedLabel().text(), "✗");
    advance(0.5);
    m_overlay->postMessage("重试中", 2.0, false);
    advance(1.0);
    EXPECT_FALSE(m_overlay->isReallyHidden());
    EXPECT_FALSE(m_overlay->isHideInProgress());
    advance(1.1);
    EXPECT_TRUE(m_overlay->isReallyHidden());
}

// Posting the text that is already on display neither queues it nor switches. So the shown text
// never moves into the history.
TEST_F(StatusBarOverlayTest, TheTextOnDisplayIsNotShownAgain) {
    m_overlay->postMessage("同一条", false);
    advance(1);
    m_overlay->postMessage("同一条");
    EXPECT_EQ(m_overlay->queuedMessageCount(), 0u);
    advance(1);
    EXPECT_EQ(m_recorder->switches.size(), 1u);
    EXPECT_TRUE(m_overlay->messageHistory().empty());
}

// Runs once per setting of `canRemoveImmediateMessagesFromQueue`, each time with its own overlay
// and recorder so the cases do not share a queue. The second immediate message always clears the
// queue behind "first". With the flag set it also removes the earlier immediate one; without it,
// "early" survives.
TEST_F(StatusBarOverlayTest, ImmediateMessagesDiscardTheQueueButTheOneOnDisplay) {
    struct Case {
        bool canRemoveImmediate;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {true, {"first", "now"}},
        {false, {"first", "early", "now"}},
    };
    for (const auto& c : cases) {
        auto overlay = StatusBarOverlay::create();
        auto rec = std::make_shared<Recorder>();
        // Set before posting, because the first switch reads the recorder's clock.
        rec->clock = m_clock;
        overlay->setDelegate(rec);
        overlay->canRemoveImmediateMessagesFromQueue = c.canRemoveImmediate;
        overlay->postMessage("first");
        overlay->postImmediateMessage("early", 0.0, true);
        overlay->postMessage("plain");
        overlay->postImmediateMessage("now", 0.0, true);
        // Checked before advancing: clearing the queue is reported during the immediate post
        // itself, not on a later frame.
        ASSERT_FALSE(rec->cleared.empty());
        advance(5);
        std::vector<std::string> shown;
        for (auto& s : rec->switches)
            shown.push_back(s.to);
        EXPECT_EQ(shown, c.shown) << c.canRemoveImmediate;
    }
}

// While the delegate is being told of discarded messages, a second thread asks for the queue
// count. If the queue's lock were still held, that thread would block on it. `reachable` records
// only the case where the read got through.
TEST_F(StatusBarOverlayTest, TheDelegateIsToldOfDiscardsOutsideTheQueueLock) {
    m_overlay->postMessage("on display");
    m_overlay->postMessage("queued");
    bool reachable = false;
    std::thread reader;
    std::atomic<bool> read{false};
    std::atomic<pid_t> readerThread{0};
    m_recorder->onClear = [&] {
        // Another thread can read the queue while the delegate runs: it reads
        // it, or sleeps on the queue's lock until the delegate has returned.
        reader = std::thread([&] {
            readerThread = test::threadId();
            m_overlay->queuedMessageCount();
            read = true;
        });
        // Waits until the reader has either finished or is seen sleeping on a lock, whichever
        // comes first. A blocked reader then leaves `reachable` false instead of hanging the test.
        EXPECT_TRUE(test::waitUntilDue([&] { return read || (readerThread && test::waitsOnALock(readerThread)); }));
        reachable = read;
    };
    m_overlay->postImmediateMessage("urgent", 0.0, true);
    // The reader is joined only after the post returns, so a reader blocked on the lock is
    // released before the join.
    if (reader.joinable())
        reader.join();
    EXPECT_TRUE(reachable);
    ASSERT_EQ(m_recorder->cleared.size(), 1u);
    // Only "queued" was discarded; the message already on display is not part of the cleared list.
    EXPECT_EQ(m_recorder->cleared[0][0][kOverlayMessageText].asString(), "queued");
}

// Posts made on a worker thread are handed to the main thread and wait for it. The main thread
// therefore has to keep its run loop turning until the worker finishes, or each post would wait
// (up to the 10 s limit).
TEST_F(StatusBarOverlayTest, PostsFromAWorkerReturnOnlyOnceTheMainThreadHasTakenThem) {
    // What the worker sees right after each post: the main thread has already run it.
    std::vector<size_t> seen; // queued records
    auto done = std::async(std::launch::async, [&] {
        m_overlay->postFinishMessage("后台完成", 3.0);
        seen.push_back(m_overlay->queuedMessageCount());
        m_overlay->postMessageDictionary(
            StatusBarOverlay::messageRecord("字典", OverlayMessageTypeError, 0, false, false));
        seen.push_back(m_overlay->queuedMessageCount());
        m_overlay->postImmediateErrorMessage("立即", 0, false);
        seen.push_back(m_overlay->queuedMessageCount());
    });
    // Runs main-thread work until the worker's future is ready, so every post the worker makes can
    // be taken.
    core::RunLoop::current().runUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 1u); // the first is the one coming on display
    EXPECT_EQ(seen[1], 2u); // the second waits behind it
    EXPECT_EQ(seen[2], 2u); // the immediate one replaced the waiting one
    advance(2);
    ASSERT_GE(m_recorder->switches.size(), 2u);
    EXPECT_EQ(m_recorder->switches[0].to, "后台完成");
    EXPECT_EQ(m_recorder->switches[1].to, "立即");
}

// The resign and become-active handlers can be called directly with an empty notification, and
// they toggle the forced hide.
TEST_F(StatusBarOverlayTest, TheApplicationsActiveTimeIsHeardByNamedMembers) {
    m_overlay->postMessage("前台");
    advance(1);
    m_overlay->applicationWillResignActive(core::Notification{});
    EXPECT_TRUE(m_overlay->isForcedToHide());
    m_overlay->applicationDidBecomeActive(core::Notification{});
    EXPECT_FALSE(m_overlay->isForcedToHide());
}

// Four threads ask for the shared instance at the same time while the main run loop turns. Each
// must get the same object that `sharedOverlay()` returns on the main thread.
TEST_F(StatusBarOverlayTest, TheSharedInstanceIsMadeOnceEvenUnderConcurrentFirstCalls) {
    std::vector<std::future<StatusBarOverlay*>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async, [] { return &StatusBarOverlay::sharedInstance(); }));
    core::RunLoop::current().runUntil(
        [&] {
            return std::all_of(calls.begin(), calls.end(), [](auto& f) {
                return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        },
        10);
    StatusBarOverlay* mine = &StatusBarOverlay::sharedOverlay();
    for (auto& f : calls)
        EXPECT_EQ(f.get(), mine);
}

// While the application is inactive, the bar is forced hidden and new posts only wait in the
// queue; they appear once it becomes active again. With the status bar hidden, a post is dropped
// outright: nothing is queued and the shown text stays.
TEST_F(StatusBarOverlayTest, AnInactiveApplicationOnlyQueuesAndAHiddenBarDropsTheQueue) {
    auto& app = ui::Application::shared();
    app.launch();
    m_overlay->postMessage("前台");
    advance(1);
    app.resignActive();
    EXPECT_TRUE(m_overlay->isForcedToHide());
    // Lets the 0.6 s fade finish before checking that the bar is really hidden.
    advance(0.6);
    EXPECT_TRUE(m_overlay->isReallyHidden());
    m_overlay->postMessage("稍后");
    advance(2);
    EXPECT_EQ(m_overlay->queuedMessageCount(), 1u);
    app.becomeActive();
    advance(2);
    EXPECT_FALSE(m_overlay->isReallyHidden());
    EXPECT_EQ(m_overlay->visibleStatusLabel().text(), "稍后");

    app.setStatusBarHidden(true);
    m_overlay->postMessage("看不见");
    EXPECT_EQ(m_overlay->queuedMessageCount(), 0u);
    EXPECT_FALSE(m_overlay->isActive());
    EXPECT_EQ(m_overlay->visibleStatusLabel().text(), "稍后");
}

// Each step sets a value, runs pending main-thread work, then reads back the stored value and the
// strip's visibility.
TEST_F(StatusBarOverlayTest, ProgressOnlyMovesForwardOrBackToTheStart) {
    m_overlay->postMessage("下载中", false);
    // A new overlay shows no progress; going back to 0 starts it.
    const struct {
        double set;
        double stored;
        bool stripHidden;
    } steps[] = {{0.4, 1.0, true},  {0, 0, false}, {0.5, 0.5, false},
                 {0.3, 0.5, false}, {0, 0, false}, {1.5, 1.0, true}};
    for (const auto& s : steps) {
        m_overlay->setProgress(s.set);
        core::RunLoop::current().runPending();
        EXPECT_EQ(m_overlay->progress(), s.stored) << s.set;
        EXPECT_EQ(m_overlay->progressView().isHidden(), s.stripHidden) << s.set;
    }
}

// Tap animations are switched between taps. Shrink moves the background into the 26-wide small
// frame and hides the label. Any tap on the shrunk box expands it again. The detail panel, with
// history enabled, opens on one tap and closes on the next.
TEST_F(StatusBarOverlayTest, TapsShrinkExpandAndDropThePanel) {
    // Taps the background view, whose first gesture recognizer handles the tap.
    auto tapStrip = [&] {
        auto tapRecognizer = m_overlay->backgroundView().gestureRecognizers().front();
        tapView(&m_overlay->backgroundView());
        return tapRecognizer;
    };
    m_overlay->postMessage("消息", false);
    settle();
    m_overlay->setAnimation(OverlayTapAnimationShrink);
    tapStrip();
    settle();
    EXPECT_TRUE(m_overlay->isShrinked());
    EXPECT_EQ(m_overlay->backgroundView().frame(), Rect(294, 0, 26, 20));
    EXPECT_TRUE(m_overlay->statusLabel1().isHidden());
    // A tap on the shrunk box expands it, whatever the tap animation.
    m_overlay->setAnimation(OverlayTapAnimationNone);
    tapView(&m_overlay->backgroundView());
    settle();
    EXPECT_FALSE(m_overlay->isShrinked());
    EXPECT_EQ(m_overlay->statusLabel1().frame().width(), 260);
    m_overlay->setHistoryEnabled(true);
    m_overlay->setAnimation(OverlayTapAnimationDetailPanel);
    tapStrip();
    settle();
    EXPECT_FALSE(m_overlay->isDetailViewHidden());
    tapStrip();
    settle();
    EXPECT_TRUE(m_overlay->isDetailViewHidden());
}

// Blank entries are skipped: spaces, tabs, U+3000 and U+00A0 all count as blank, so only two of
// four entries are kept. With 2 entries the 145-high panel sits at y = −75, so its bottom is at
// 70. At 6 entries it reaches y = 0.
TEST_F(StatusBarOverlayTest, TheHistoryPanelShowsTheBarAndOneRowPerEntry) {
    m_overlay->setHistoryEnabled(true);
    m_overlay->addMessageToHistory("一");
    m_overlay->addMessageToHistory(" \t ");
    m_overlay->addMessageToHistory("\u3000 \u00a0"); // ideographic and no-break spaces are blank too
    m_overlay->addMessageToHistory("二");
    EXPECT_EQ(m_overlay->messageHistory().size(), 2u);
    m_overlay->setDetailViewHidden(false, false);
    EXPECT_EQ(m_overlay->detailView().frame().y(), -75);
    EXPECT_EQ(m_overlay->historyTableView().frame().y(), 95);
    EXPECT_EQ(m_overlay->detailView().frame().maxY(), 70);
    EXPECT_EQ(m_overlay->numberOfRows(m_overlay->historyTableView(), 0), 2);
    for (const char* t : {"三", "四", "五", "六"})
        m_overlay->addMessageToHistory(t);
    settle();
    EXPECT_EQ(m_overlay->detailView().frame().y(), 0);
    m_overlay->setDetailViewMode(OverlayDetailViewModeDetailText);
    m_overlay->setDetailText("详细说明");
    settle();
    // In detail-text mode the panel is 20 higher than the text view it holds.
    EXPECT_EQ(m_overlay->detailView().frame().height(), m_overlay->detailTextView().frame().height() + 20);
}

// Pure layout functions, checked with tables of inputs and expected outputs.
TEST_F(StatusBarOverlayTest, GeometryTables) {
    struct Creation {
        Rect bar;
        bool pad;
        Rect window;
    };
    // Off the pad, the window is always 320 × 20, whatever the bar's width or height. On the pad
    // it keeps the bar's 768 width.
    const Creation creations[] = {
        {{0, 0, 320, 20}, false, {0, 0, 320, 20}},
        {{0, 0, 320, 40}, false, {0, 0, 320, 20}}, // a call's double-height bar
        {{0, 0, 768, 20}, false, {0, 0, 320, 20}}, // a phone application on a tablet
        {{0, 0, 1024, 20}, false, {0, 0, 320, 20}},
        {{0, 0, 768, 20}, true, {0, 0, 768, 20}},
    };
    for (const auto& c : creations)
        EXPECT_EQ(Layout::creationFrame(c.bar, c.pad), c.window) << c.bar.width() << "x" << c.bar.height();

    struct Turn {
        device::Orientation o;
        Rect frame;
        Rect small;
    };
    const Size s{320, 480};
    // Screen 320 × 480. Landscape windows are 20 wide and run the 480 height, at the right (x =
    // 300) or left edge. The small box then sits at 480 − 26 = 454 along the turned bar.
    const Turn turns[] = {
        {device::Orientation::Portrait, {0, 0, 320, 20}, {294, 0, 26, 20}},
        {device::Orientation::PortraitUpsideDown, {0, 460, 320, 20}, {294, 0, 26, 20}},
        {device::Orientation::LandscapeLeft, {300, 0, 20, 480}, {454, 0, 26, 20}},
        {device::Orientation::LandscapeRight, {0, 0, 20, 480}, {454, 0, 26, 20}},
    };
    for (const auto& t : turns) {
        const auto p = Layout::placementFor(t.o, s);
        EXPECT_EQ(p.frame, t.frame) << static_cast<int>(t.o);
        EXPECT_EQ(p.smallFrame, t.small) << static_cast<int>(t.o);
    }

    const struct {
        size_t n;
        double y;
    } panels[] = {{0, -125}, {2, -75}, {4, -25}, {5, 0}, {9, 0}};
    for (const auto& p : panels)
        EXPECT_EQ(Layout::shownDetailFrame(OverlayDetailViewModeHistory, {20, -145, 280, 145}, p.n, 0).y(), p.y);
    // In detail-text mode, a text height of 40 gives a panel 60 high at y = 0. Hiding it moves it
    // up by its own height.
    EXPECT_EQ(Layout::shownDetailFrame(OverlayDetailViewModeDetailText, {20, -145, 280, 145}, 0, 40),
              Rect(20, 0, 280, 60));
    EXPECT_EQ(Layout::hiddenDetailFrame({20, 0, 280, 60}), Rect(20, -60, 280, 60));

    const struct {
        ui::StatusBarStyle style;
        bool pad;
        Rect bar;
        bool light;
    } schemes[] = {
        {ui::StatusBarStyle::Default, false, {0, 0, 320, 20}, true},
        {ui::StatusBarStyle::BlackOpaque, false, {0, 0, 320, 20}, false},
        {ui::StatusBarStyle::BlackTranslucent, false, {0, 0, 320, 20}, false},
        {ui::StatusBarStyle::Default, true, {0, 0, 768, 20}, false},
        {ui::StatusBarStyle::Default, false, {0, 0, 768, 20}, false},
        {ui::StatusBarStyle::Default, false, {0, 0, 20, 480}, true},
    };
    for (const auto& c : schemes)
        EXPECT_EQ(Layout::usesLightScheme(c.style, c.pad, c.bar), c.light);

    const struct {
        double progress, textWidth, centre;
        bool hidden;
        Rect frame;
    } strips[] = {
        {1.0, 100, 160, true, {0, 0, 320, 20}},
        {0.5, 0, 160, false, {0, 0, 320, 20}}, // no text: the strip stays as it was
        {0.5, 100, 160, false, {160, 0, 160, 20}},
        {0.0, 100, 160, false, {110, 0, 210, 20}},
        {0.9, 200, 160, false, {240, 0, 80, 20}},
    };
    for (const auto& c : strips) {
        const auto r = Layout::progressStrip(c.progress, c.textWidth, c.centre, {0, 0, 320, 20}, 320);
        EXPECT_EQ(r.hidden, c.hidden) << c.progress;
        if (!c.hidden) {
            EXPECT_EQ(r.frame, c.frame) << c.progress << " " << c.textWidth;
        }
    }
}

// Turning to LandscapeLeft moves the window to the right edge and lays its bounds along the
// 480-long bar, keeping the shrunk state. The small box follows to x = 454, the layer is
// transparent during the turn and opaque a second later, and expanding fills the full 480.
TEST_F(StatusBarOverlayTest, TurningReplacesTheWindowAlongTheNewBar) {
    m_overlay->postMessage("横屏", false);
    settle();
    m_overlay->setShrinked(true, false);
    ui::Application::shared().setStatusBarOrientation(device::Orientation::LandscapeLeft);
    advance(0.01);
    // Rounds each edge, so small fractions left by the turn still compare equal to whole numbers.
    auto rounded = [](Rect r) {
        return Rect(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
    };
    EXPECT_EQ(rounded(m_overlay->frame()), Rect(300, 0, 20, 480));
    EXPECT_EQ(m_overlay->bounds().size, (Size{480, 20}));
    EXPECT_EQ(m_overlay->backgroundView().frame(), Rect(454, 0, 26, 20));
    EXPECT_TRUE(m_overlay->isShrinked());
    // Out of sight while the bar turns, back once it has.
    EXPECT_EQ(m_overlay->layer()->presentation().opacity, 0);
    advance(1);
    EXPECT_EQ(m_overlay->layer()->presentation().opacity, 1);
    m_overlay->setShrinked(false, false);
    EXPECT_EQ(m_overlay->backgroundView().frame(), Rect(0, 0, 480, 20));
}

// An overlay first made while the interface is turned lies along the turned
// bar at once, as one turned after its making: its strip and labels run the
// bar's length, so a message posted then can be read.
TEST_F(StatusBarOverlayTest, OneMadeWhileTurnedLiesAlongTheTurnedBar) {
    // Rounds frames for the same reason as in the turning test.
    auto rounded = [](Rect r) {
        return Rect(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
    };
    const struct {
        device::Orientation o;
        Rect frame;
        Size bounds;
    } turns[] = {
        {device::Orientation::LandscapeLeft, {300, 0, 20, 480}, {480, 20}},
        {device::Orientation::LandscapeRight, {0, 0, 20, 480}, {480, 20}},
        {device::Orientation::PortraitUpsideDown, {0, 460, 320, 20}, {320, 20}},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(static_cast<int>(t.o));
        ui::Application::shared().setStatusBarOrientation(t.o);
        // Lets the turn finish before the overlay is made, so it starts in the turned orientation.
        advance(1);
        auto overlay = StatusBarOverlay::create();
        overlay->postErrorMessage("《全唐诗》下载未完成，29882章未能下载", 8, false);
        advance(0.5);
        EXPECT_EQ(rounded(overlay->frame()), t.frame);
        EXPECT_EQ(overlay->bounds().size, t.bounds);
        EXPECT_EQ(overlay->backgroundView().frame(), Rect(0, 0, t.bounds.width, 20));
        // The visible label keeps its 30-wide margins on both sides of the turned length, and the
        // detail view stays centred on it.
        EXPECT_EQ(overlay->visibleStatusLabel().frame(), Rect(30, 0, t.bounds.width - 60, 19));
        EXPECT_EQ(overlay->smallFrame(), Rect(t.bounds.width - 26, 0, 26, 20));
        EXPECT_EQ(overlay->detailView().frame().midX(), t.bounds.width / 2);
        // The whole message fits the strip's label.
        EXPECT_LE(overlay->visibleStatusLabel().sizeThatFits({1000, 19}).width,
                  overlay->visibleStatusLabel().bounds().width());
        EXPECT_FALSE(overlay->isReallyHidden());
    }
    // Puts the shared application back upright so later tests start in portrait.
    ui::Application::shared().setStatusBarOrientation(device::Orientation::Portrait);
}

// Shrinking and saving writes the flag to the standard user defaults. A second overlay restoring
// from them starts shrunk.
TEST_F(StatusBarOverlayTest, TheShrunkStateIsSavedAndRestored) {
    m_overlay->restoreState();
    EXPECT_FALSE(m_overlay->isShrinked());
    m_overlay->setShrinked(true, false);
    m_overlay->saveState();
    EXPECT_EQ(core::UserDefaults::standard().getBool(kStatusBarOverlayStateShrinked), true);
    auto other = StatusBarOverlay::create();
    other->restoreState();
    EXPECT_TRUE(other->isShrinked());
}

// At scale 1 and 2 the drawn background is 5 × 20 points. The samples check the gradient's top and
// bottom inside the strip, its last dark row, and its edge pixels. The shrunk picture is sampled
// at its top corners.
TEST_F(StatusBarOverlayTest, BuiltInBackgroundsAreSilverGradientsWithADarkBottomLine) {
    for (int scale : {1, 2}) {
        const gfx::Image full = StatusBarBackgroundImage::draw(false, scale);
        const gfx::Image small = StatusBarBackgroundImage::draw(true, scale);
        ASSERT_EQ(full.pixelWidth(), 5 * scale);
        ASSERT_EQ(full.pixelHeight(), 20 * scale);
        EXPECT_EQ(full.pixelAt(2 * scale, 0), (gfx::Pixel{239, 246, 249, 255}));
        EXPECT_EQ(full.pixelAt(2 * scale, 19 * scale - 1), (gfx::Pixel{189, 197, 201, 255}));
        EXPECT_EQ(full.pixelAt(2 * scale, 20 * scale - 1), (gfx::Pixel{92, 99, 104, 255}));
        EXPECT_EQ(full.pixelAt(0, 0), (gfx::Pixel{106, 108, 109, 255}));
        EXPECT_EQ(full.pixelAt(5 * scale - 1, scale), (gfx::Pixel{213, 217, 221, 255}));
        EXPECT_EQ(small.pixelAt(0, 0), (gfx::Pixel{239, 246, 249, 255}));
        EXPECT_EQ(small.pixelAt(5 * scale - 1, 0), (gfx::Pixel{106, 108, 109, 255}));
    }
    // The bytes held in the program are those pictures.
    struct Held {
        const unsigned char* bytes;
        unsigned int length;
        bool shrunk;
        int scale;
    };
    // Each held picture is decoded and compared pixel by pixel with the image drawn for the same
    // shrunk flag and scale. The first differing pixel stops that picture with its coordinates.
    for (const Held& h : {Held{Silver_Base_png, Silver_Base_png_len, false, 1},
                          Held{Silver_Base_Shrinked_png, Silver_Base_Shrinked_png_len, true, 1},
                          Held{Silver_Base_2x_png, Silver_Base_2x_png_len, false, 2},
                          Held{Silver_Base_Shrinked_2x_png, Silver_Base_Shrinked_2x_png_len, true, 2}}) {
        const auto decoded = gfx::Image::fromBytes({h.bytes, h.length});
        ASSERT_TRUE(decoded);
        const gfx::Image drawn = StatusBarBackgroundImage::draw(h.shrunk, h.scale);
        ASSERT_EQ(decoded->pixelWidth(), drawn.pixelWidth());
        ASSERT_EQ(decoded->pixelHeight(), drawn.pixelHeight());
        for (int y = 0; y < drawn.pixelHeight(); ++y)
            for (int x = 0; x < drawn.pixelWidth(); ++x)
                ASSERT_EQ(decoded->pixelAt(x, y), drawn.pixelAt(x, y)) << h.shrunk << h.scale << " " << x << "," << y;
    }
    // The non-shrunk data's size matches the length reported for it.
    EXPECT_EQ(StatusBarBackgroundImageData(false).size(), StatusBarBackgroundImageLength(false));
}

// Renders the whole screen after each message has settled and keeps the picture. In the light
// scheme the strip is silver, the text and check mark are dark, and the area left of the centred
// text stays clear. With the BlackOpaque style the strip is black and both the text and the mark
// are drawn in grey.
TEST_F(StatusBarOverlayTest, RendersTheLightAndTheDarkScheme) {
    // A pixel counts as dark when each channel is under 80.
    auto dark = [](gfx::Pixel p) { return p.r < 80 && p.g < 80 && p.b < 80; };
    m_overlay->postFinishMessage("完成", 0);
    advance(1.5);
    gfx::Image img = renderScreen();
    test::keepWidgetPicture(img, "status_bar_overlay_light");
    // The silver strip: light at the top, its dark line at the bottom.
    const gfx::Pixel top = img.pixelAt(160, 0), bottom = img.pixelAt(160, 19);
    EXPECT_GT(top.b, 230);
    EXPECT_EQ(bottom, (gfx::Pixel{92, 99, 104, 255}));
    // Black text and a black check mark on it.
    EXPECT_GT(countPixels(img, {130, 2, 60, 15}, dark), 10);
    EXPECT_GT(countPixels(img, {4, 1, 20, 18}, dark), 10);
    EXPECT_EQ(countPixels(img, {60, 2, 50, 15}, dark), 0); // nothing left of the centred text

    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);
    m_overlay->postErrorMessage("失败", 0, false);
    advance(1.5);
    img = renderScreen();
    test::keepWidgetPicture(img, "status_bar_overlay_dark");
    EXPECT_EQ(img.pixelAt(60, 10), (gfx::Pixel{0, 0, 0, 255}));
    // Grey means equal channels brighter than 120.
    auto grey = [](gfx::Pixel p) { return p.r > 120 && p.r == p.g && p.g == p.b; };
    EXPECT_GT(countPixels(img, {130, 2, 60, 15}, grey), 10);
    EXPECT_GT(countPixels(img, {4, 1, 20, 18}, grey), 5);
}

// A text longer than a phone's strip shows both its start and its end (how
// many files, why one was refused): texts that differ only in their last
// character, or only in their first words, are drawn differently.
TEST_F(StatusBarOverlayTest, ATextLongerThanThePhonesStripShowsItsStartAndItsEnd) {
    const std::string names = "《一.txt》《二.txt》《三.txt》《四.txt》《五.txt》";
    // Posts the text as an error that never hides by itself, waits for the slide, and checks that
    // the label holds the whole text before rendering.
    auto strip = [&](const std::string& text) {
        m_overlay->postErrorMessage(text, 0, false);
        advance(1.5);
        EXPECT_EQ(m_overlay->visibleStatusLabel().text(), text);
        return renderScreen();
    };
    // Counts the pixels that differ in the top 320 × 20 rows, the strip on a phone.
    auto differing = [](const gfx::Image& a, const gfx::Image& b) {
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 320; ++x)
                n += a.pixelAt(x, y) != b.pixelAt(x, y);
        return n;
    };
    const gfx::Image sevenCut = strip("上传已中断：" + names + "等7个文件");
    test::keepWidgetPicture(sevenCut, "status_bar_overlay_long_text");
    // Confirms the pictures come from a phone-width strip, which the long text overflows.
    EXPECT_EQ(m_overlay->frame().width(), 320);
    const gfx::Image eightCut = strip("上传已中断：" + names + "等8个文件");
    const gfx::Image eightRefused = strip("书籍已拒收：" + names + "等8个文件");
    // The first pair differs only near the end and the second only at the start. More than 10
    // changed pixels in each shows both ends are drawn.
    EXPECT_GT(differing(sevenCut, eightCut), 10) << "the end of a long text does not show";
    EXPECT_GT(differing(eightCut, eightRefused), 10) << "the start of a long text does not show";
}

} // namespace
} // namespace pw
