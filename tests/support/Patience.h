#pragma once
// How long a test waits for something due before the wait fails, named by
// what is waited for. What comes in milliseconds on a quiet machine took up
// to half a minute on two busy cores under the sanitizers, where waits of 5
// to 30 s fell short: each limit leaves several times that, and ends well
// inside the 300 s CTest gives one case, so that a wait that fails says so,
// and which wait it was, rather than the case being killed unnamed (or a
// whole program, run as one test, holding the suite for ten minutes).
// A wait shorter than a second is one for what must NOT happen, and ends
// quietly.
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace pw::test {

// Where a wait was called from, for its report: what std::source_location
// gives, from the two built-ins that both compilers here have (the clang of
// the sanitizer build lacks the one std::source_location needs). Used as a
// default argument, each is read where the caller's call stands.
struct CallSite {
    const char* file;
    unsigned lineNumber;
    static constexpr CallSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        return {file, line};
    }
    constexpr const char* file_name() const { return file; }
    constexpr unsigned line() const { return lineNumber; }
};

// An answer over the loopback interface (the stand-in site, a test's own
// server, the web server under test), or work handed to this process's own
// threads (a read, a parse, a queue's operations, another loop's turn).
inline constexpr double kAnswerSeconds = 120;
// A confined helper process started and at its first request (a reading
// worker, a probe), or ended by what ends it (its parent's death, a quit):
// a tenth of a second on an idle machine, seconds at a load of three times
// its cores. A wait for it fails within this rather than a whole answer's.
inline constexpr double kProcessSeconds = 20;
// A whole book of a thousand chapters fetched over the loopback interface,
// five requests at a time.
inline constexpr double kWholeBookSeconds = 240;
// What is sure to come, however long a loaded machine takes (processes
// started one after another under the sanitizers, at a load of fourteen to
// a core): the wait is bounded only by the case's own limit, the 300 s
// CTest gives one case, with time left to say which wait it was.
inline constexpr double kCaseSeconds = 240;

// Says which wait gave up, and after how long; the test's own check of the
// wait's answer then fails.
inline void reportGaveUp(double seconds, const CallSite& where) {
    if (seconds >= 1)
        std::fprintf(stderr, "%s:%u: waited %g s for what is due there, in vain\n", where.file_name(),
                     static_cast<unsigned>(where.line()), seconds);
}

// Polls `done` until it holds, from a thread that serves no run loop (what it
// waits for happens on other threads); false when the limit passed first.
inline bool waitUntilDue(const std::function<bool()>& done, double seconds = kAnswerSeconds,
                         CallSite where = CallSite::current()) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            reportGaveUp(seconds, where);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The same, yielding between looks instead of sleeping: for a thread held at
// a point until another reaches its own, where the moment it is let go
// matters (a race a test means to meet), and for hooks the code under test
// calls on its own threads.
inline bool spinUntilDue(const std::function<bool()>& done, double seconds = kAnswerSeconds,
                         CallSite where = CallSite::current()) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            reportGaveUp(seconds, where);
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

} // namespace pw::test
