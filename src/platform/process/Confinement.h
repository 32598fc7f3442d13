#pragma once

// What a helper process started by launchConfined (ConfinedProcess.h) does
// to itself, first thing in main, before it reads a byte of what it was
// started for: from then on a library that a crafted input takes over can
// read only the folders it was given, write nothing but the descriptors it
// holds, reach no network and start no program, within bounds of memory and
// CPU time; and the process ends when its parent does.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pw::process {

struct Confinement {
    // The descriptors it must hold: 0 (its socket) and the handed ones. Any
    // other one open fails the confinement (in the sanitizer builds 2 is
    // allowed too: the caller's standard error, left for their reports).
    std::vector<int> inherited;
    // The memory it may map past what it has mapped when it confines itself,
    // bytes; 0 none. Held as its address space (RLIMIT_AS), which counts
    // every map: its heap, anonymous maps private or shared, memfds and
    // files mapped, thread stacks (memory it writes to a file without
    // mapping it is held by `fileBytes` and `descriptors`). Malloc keeps one
    // arena for all its threads, so what it reserves for each thread does
    // not grow with the machine's cores. Not applied in the ASan and TSan
    // builds: their shadow memory is terabytes of reserved address space.
    // The caller may lower it from outside (`limitMemoryOf`); the process
    // itself can raise none of its limits.
    uint64_t memoryBytes = 0;
    // CPU seconds for its whole life, all its threads; 0 none. At the limit
    // the kernel stops it (SIGXCPU), a second later kills it (SIGKILL)
    // should it have caught that signal.
    uint32_t cpuSeconds = 0;
    // The size a file it writes may reach, bytes (RLIMIT_FSIZE): answers it
    // passes back in a memfd grow to this at most (past it the kernel ends
    // it, SIGXFSZ). 0: no file of it may grow (a memfd of any size then
    // cannot be made). Not applied in the sanitizer builds, where a report
    // written to the caller's standard error must not be stopped.
    uint64_t fileBytes = 0;
    // RLIMIT_NOFILE: the descriptors it may hold at once.
    int descriptors = 16;
    // Whether it may make memfds (to pass answers back in): what it writes
    // to one is memory outside its address space, bounded only by
    // `fileBytes` for each of `descriptors`. A process that answers over
    // its socket makes none.
    bool memfds = true;
    // Folders (or files) it may still read below, read-only: the system's
    // fonts, fontconfig's configuration and caches, shared libraries loaded
    // late. Nothing else of the file system can be opened. Those that do
    // not exist are passed over. None: the process opens no file at all.
    std::vector<std::string> readable;
};

struct Confined {
    // Whether Landlock holds its reads to `readable` (and denies TCP and
    // signals out of it where the kernel's Landlock has those). Without it,
    // the system-call filter denies every open: the process works only on
    // what it already holds and what it receives over its socket.
    bool landlock = false;
    int landlockAbi = 0; // the kernel's Landlock version, 0 without it
};

// In this order, each step checked: only the inherited descriptors are open
// (looked at, not assumed); PR_SET_PDEATHSIG(SIGKILL), then a check that the
// parent is still the process that started it (whose end of the socket its
// descriptor 0 is); no_new_privs; every capability dropped (effective,
// permitted, inheritable, ambient, and the bounding set where it may be
// cleared: a process started by root keeps none); the limits (memory, CPU, file size, open
// descriptors, no core dumps; SIGXCPU, SIGXFSZ and SIGPROF at their default
// action); descriptors 1 and 2, where closed, filled with /dev/null opened
// read-only (so no later descriptor lands there and a library's stray write
// fails); Landlock where the kernel has it; then the system-call filter
// (SyscallFilter.cpp says what it allows and why).
//
// Nullopt, with why, when any step fails: the caller must then exit.
std::optional<Confined> confineSelf(const Confinement& confinement, std::string* why = nullptr);

// Once the process has loaded and warmed the code it runs (its libraries,
// their modules), a second filter: no memory becomes executable any more,
// neither a map nor a change of protection, of any file or memory (the file
// it was given to read is bytes a crafted input chose, as is whatever it
// writes). A library loaded after it fails to load. False, with why, when
// the filter cannot be installed: the caller must then exit.
bool forbidNewCode(std::string* why = nullptr);

// The caller's side: holds a confined child's address space to what it has
// mapped now and `moreBytes` past it (the soft RLIMIT_AS, under the hard
// limit its confinement set; nothing under the sanitizers). The child cannot
// raise it. False when the child is gone.
bool limitMemoryOf(pid_t pid, uint64_t moreBytes);
// The hard RLIMIT_AS its confinement set (UINT64_MAX for none; 0 when the
// child is gone), read once: `limitMemoryTo` sets the soft limit under it
// in one call.
uint64_t memoryCeilingOf(pid_t pid);
// Holds a child's address space to `bytes` in all (under `ceiling`, its
// hard limit as memoryCeilingOf read it; nothing under the sanitizers).
// False when the child is gone.
bool limitMemoryTo(pid_t pid, uint64_t bytes, uint64_t ceiling);
// The address space a process has mapped, bytes (0 when it is gone).
uint64_t mappedBytesOf(pid_t pid);
// The CPU time a process has spent, all its threads, seconds, as the
// kernel's clock for it counts (the caller's own measure, whatever the
// process says); -1 when it cannot be read (the process is gone).
double cpuSecondsOf(pid_t pid);
// The time a process's threads have stood ready to run but waiting for a
// core, seconds, as the kernel's scheduling statistics count it (0 where
// they cannot be read): what a loaded machine adds to its work's wall time.
double queuedSecondsOf(pid_t pid);
// The calling thread's time on a core and its time waiting for one, seconds
// (0 where the statistics cannot be read).
struct ThreadTimes {
    double ran = 0;
    double queued = 0;
};
ThreadTimes thisThreadTimes();

// From now on the process may spend `seconds` more CPU time (all its
// threads together) before the kernel ends it with SIGPROF, whatever it does
// (millisecond granularity, under the life-long limit). Called before each
// job; 0 removes the job's allowance (the life-long limit stays). The
// allowance is the process's own timer, so it bounds a job taken over by a
// crafted input only together with the life-long limit, which it cannot
// lift. In the sanitizers' builds the allowance is `seconds` stretched by
// kCpuStretch (ProcessBuild.h).
void allowCpuFor(double seconds);

} // namespace pw::process
