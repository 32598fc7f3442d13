#pragma once
// How the window's loop sleeps between frames. A still screen costs nothing:
// after a frame the loop sleeps on its run loop until a timer there comes due,
// a call is posted from another thread (a network or a worker's answer), a
// descriptor the loop watches is ready, input arrives on the display's
// connection or a signal comes, and never longer than what the front end
// itself has pending allows.
#include "platform/core/FdWatch.h"

#include <limits>

namespace pw::core {
class RunLoop;
}

namespace pw::app {

// What the front end has pending once a frame is drawn; dates on the loop's clock.
struct FramePending {
    double now = 0;
    // Frames come at the display's pace while a picture waits for the screen
    // to settle and still counts its quiet turns, while an input method is in use (it
    // answers on a connection of its own, which the sleep does not watch) and
    // where input comes on no descriptor the sleep watches.
    bool request = false;
    bool textInput = false;
    bool unwatchedInput = false;
    // Screen areas were marked while the frame was drawn: the next frame is due now.
    bool redraw = false;
    // When a frame is due whatever happens before it (the status bar's clock
    // turning a minute, the start-up picture).
    double dueAt = std::numeric_limits<double>::infinity();
};

// Seconds the loop may sleep after a frame: infinity when only input, a
// timer, a posted call or a signal can bring work.
double sleepAfterFrame(const FramePending& pending);

class FrameWait {
public:
    // Readies the pipe a signal handler writes to; call before the handler is
    // installed. Idempotent.
    static void prepareSignalWake();
    // Safe in a signal handler: ends the sleep in progress, or the next one at once.
    static void wakeFromSignal() noexcept;

    explicit FrameWait(core::RunLoop& loop);
    ~FrameWait();
    FrameWait(const FrameWait&) = delete;
    FrameWait& operator=(const FrameWait&) = delete;

    // A descriptor whose readiness to read ends a sleep (the display's
    // connection). It is watched only while sleeping and never read here: the
    // caller reads what came once the sleep ends.
    void watchInput(int fd);
    // Sleeps until the loop serves something (here, on the loop), the input
    // descriptor is readable, a signal came or `seconds` passed on the loop's
    // clock; answers true when it ended before its time. Work served in the
    // first `paced` seconds keeps the sleep going, serving more, until those
    // have passed: frames drawn for the loop's work come no faster than the
    // display's pace however often work comes. Input and signals end it at once.
    bool sleep(double seconds, double paced = 0);

private:
    core::RunLoop& m_loop;
    core::FdWatch m_input{};
    core::FdWatch m_signal{};
    bool m_inputReady = false;
    bool m_signalled = false;
};

} // namespace pw::app
