#pragma once

// Confined processes kept between their jobs (ready for the next one, or
// kept for a later job of the same kind) watched while they have none. A
// process whose code a crafted input took over may go on after it answered:
// spinning threads, with no job whose CPU seconds or answer the caller would
// measure, it would run until its next job or its life's CPU limit. So while
// it is idle the watch looks at it a few times a second and ends it
// (SIGKILL) when it spends CPU time past what an idle process spends, when
// it is found stopped (it would answer no job), or, where its keeper asks,
// once it has been idle for a quiet spell on the shared clock; and it says
// when one is found gone. The caller reaps it as always (endChild).
//
// The contract that keeps a pid from being mistaken for another's: a
// watched process is reaped only once it is no longer watched
// (unwatchIdle first), so the watch never signals a pid the kernel may have
// given to another process.

#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace pw::process {

struct IdleBounds {
    // CPU seconds it may spend while idle, all its threads together, counted
    // from the watch's first look at it (a fraction of a second after the
    // watch began). A process waiting for its next job spends none; what it
    // does right after a job (its heap given back and written again) costs
    // a few milliseconds, a tenth of a second on a loaded machine. A process
    // spinning one thread is ended within about this much of its CPU time
    // and two looks (half a second) after it began.
    // Stretched by kCpuStretch in the sanitizers' builds, as a job's are.
    double cpuSeconds = 1;
    // Ended once idle this long on the shared clock (core::Clock); 0: kept
    // however long it is idle.
    double quietSeconds = 0;
};

enum class IdleEnd {
    Alive,   // watched, and as it should be
    Spent,   // ended: it spent CPU time past its bound while idle
    Quiet,   // ended: idle past its quiet spell
    Stopped, // ended: found stopped (SIGSTOP or the like)
    Gone,    // found ended (killed from outside, or exited)
};
const char* idleEndName(IdleEnd end);

// Watches `pid`, a child of this process not yet reaped, from now until
// unwatchIdle. When the watch ends it or finds it gone, `ended` is called
// once, on the watch's own thread (so it must not wait for anything that
// waits for the watch: it may unwatch this process, which then returns at
// once, and reap it). A ticket for unwatchIdle (0 for no pid). It costs the
// caller a lock and no system call: the watch's own thread reads the rest.
uint64_t watchIdle(pid_t pid, IdleBounds bounds, std::function<void(IdleEnd)> ended = {});

// Stops watching, before the process is given a job, reaped or forgotten:
// whether it is alive and not stopped (Alive, looked at once more now: one
// system call), or how the watch ended it or found it (Stopped or Gone found
// at this look: not ended by the watch; the caller ends it). Waits for its
// `ended` call when one is under way on another thread, so that what the
// call uses may be destroyed once this returns. An unknown ticket (0, or
// already unwatched) says Gone.
IdleEnd unwatchIdle(uint64_t ticket);

// Tests: while held, the watch looks at nothing (a process ended meanwhile
// is found by unwatchIdle, or at the watch's first look once let go), so a
// test may end a watched process and see what its keeper does before the
// watch would have.
void holdIdleWatchForTests(bool held);
// Tests: the watch looks at every process it watches now, as it does a few
// times a second, and this returns once it has, the calls for those it
// ended or found gone made (at once when it is held or watches none), so a
// test knows what the watch has seen without waiting for its next look.
void lookNowForTests();

} // namespace pw::process
