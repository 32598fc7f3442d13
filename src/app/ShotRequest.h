#pragma once
// A picture of the window asked for from outside the app (a driver writes a
// request file and sends SIGUSR1), and when it may be taken.
//
// A driver that taps and then looks must not look before the screen has
// answered the tap; one that waits a fixed time instead passes or fails with
// the machine's load. So a picture is taken, unless the request says "now",
// once the screen has settled: nothing animated that will end (what repeats
// for ever never does) and no pixel changed (a view drawn again as it was, a
// clock or status line redrawn every second, changes none), no input read and
// no request on the network for a quiet stretch, counted from the
// request's arrival and over at least two turns of the loop after it (the
// driver's own input, sent before the request, is read in the first).
#include <string>
#include <string_view>

namespace pw::app {

struct ShotRequest {
    // Where the picture goes; empty: no picture, only the wait for the screen
    // to settle.
    std::string path;
    // Taken at the end of the next turn of the loop, whatever moves (a
    // picture of a motion), once the input sent before it has been read.
    bool now = false;
    // Seconds with nothing happening before the picture is taken: longer than
    // the delays after which screens act on a tap by themselves.
    double quiet = 0.8;
    // Seconds after which a screen that never settles is shot anyway, and the
    // picture marked as taken unsettled.
    double limit = 60;

    // The request file: the path on its first line ("-" or nothing for none),
    // then, optionally, "now" or "settled [quiet] [limit]".
    static ShotRequest parse(std::string_view text);
};

// Follows the front end's loop turn by turn while a request waits.
class SettleWatch {
public:
    // What one turn of the loop did.
    struct Turn {
        bool animating = false; // animations with an end, tickers or animation work running
        bool drew = false;      // a frame changed some of the screen's pixels (a redraw as it was is none)
        bool input = false;     // an event of the user (or the driver) was read
        bool network = false;   // a request on the network (its indicator shown)
    };

    // A request arrived at `now`; the quiet stretch starts here.
    void start(double now, double quiet);
    // One turn ended at `now`.
    void note(double now, const Turn& turn);
    // Whether the screen has settled since start().
    bool settled(double now) const;
    // Whether it still counts the loop's quiet turns (it needs two): the
    // loop turns at the display's pace until it has them.
    bool countsTurns() const { return m_quietTurns < 2; }
    // When settled() answers yes if no turn moves before it: the end of the
    // quiet stretch. Once the turns are counted, a loop with nothing else to
    // do sleeps until then, whatever comes waking it sooner.
    double settlesAt() const { return m_since + m_quiet; }
    // What moved last, for a picture taken unsettled ("animating", "drawing",
    // "input", "network"; several joined by commas).
    const std::string& lastActivity() const { return m_last; }

private:
    double m_quiet = 0;
    double m_since = 0; // the start of the current quiet stretch
    int m_quietTurns = 0;
    std::string m_last;
};

} // namespace pw::app
