#pragma once

// Starts of confined processes, paced after starts that failed. A keeper
// that holds processes ready ahead of need starts another as soon as one is
// lost; when each one ends as it starts (a program that stops, kills or
// spins itself at once, a machine that kills every new process), that is
// hundreds of starts a minute for nothing. So a process that ended before it
// was given any work (it never said it was ready, or was found ended,
// stopped or spinning while it waited for its first job) counts as a failed
// start; after a few of them in a row, each further one holds the starts
// back for a pause that doubles with each, up to a longest, on the shared
// clock (core::Clock, which tests step); once a pause is over, and every
// process started before is known to have failed, one is started, and no
// other until it is known to have lived or failed. What a keeper is asked for meanwhile fails as a lost process's
// work does, and says so; asked again later, it may be answered. A process
// that lived until it was given work forgets the failures before it, as do
// failures further apart than twice the longest pause (a spare killed now
// and then over a long session is no run of them).
//
// Thread-safe. The common case, no failure in a row past the free ones,
// costs a lock and no reading of the clock.

#include <memory>
#include <mutex>

namespace pw::core {
class Clock;
}

namespace pw::process {

struct PacingRule {
    // Failed starts in a row started again at once (every process kept
    // ready lost at once is replaced at once).
    int freeFailures = 3;
    // The pause after the first failure past them, doubled for each after.
    double firstPauseSeconds = 1;
    double longestPauseSeconds = 60;
};

class StartPacing {
public:
    explicit StartPacing(PacingRule rule = {});

    // Whether a process may be started now, counted as started when so:
    // each is then told as failed() or lived() (or forgotten with all). Once
    // the starts are paced, none is while one is not yet told of.
    bool startNow();
    // How long, in seconds of the shared clock from now, a pause holds the
    // starts back (0: none; a start may still wait for the one made).
    double heldFor() const;
    // A process started ended before it was given any work.
    void failed();
    // A process started lived until it was given work: starts go on at once.
    void lived();
    // Everything before forgotten (another program).
    void forget();
    // Failed starts in a row now.
    int failuresInARow() const;

private:
    // Under m_mutex: a reading of the clock shared now. One replaced since
    // (tests do) says nothing of the times kept: a pause under way is served
    // again whole on it, from now.
    double nowOnClock() const;

    const PacingRule m_rule;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<core::Clock> m_clock; // the clock the times below are on
    int m_inARow = 0;
    mutable double m_lastFailure = 0;
    mutable double m_heldUntil = 0; // 0: no pause under way
    double m_pause = 0;             // the pause the last failure began
    int m_outstanding = 0;          // starts made not yet known to have failed (or lived)
};

} // namespace pw::process
