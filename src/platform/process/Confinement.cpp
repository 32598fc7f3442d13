#include "platform/process/Confinement.h"

#include "platform/process/ConfinementSteps.h"
#include "platform/process/ProcessBuild.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <linux/capability.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <ctime>
#include <unistd.h>

namespace pw::process {

namespace {

std::string withErrno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The descriptors open, from /proc; where /proc is not there, every number
// below the limit is tried.
std::optional<std::vector<int>> openDescriptors(std::string& why) {
    std::vector<int> open;
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (dirent* entry = readdir(folder)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == 0 && fd != own)
                open.push_back(static_cast<int>(fd));
        }
        closedir(folder);
        return open;
    }
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) {
        why = withErrno("cannot list its descriptors");
        return std::nullopt;
    }
    const rlim_t top = std::min<rlim_t>(files.rlim_cur, 1u << 20);
    for (rlim_t fd = 0; fd < top; ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) >= 0)
            open.push_back(static_cast<int>(fd));
    return open;
}

// Landlock holds the thread that asks and the threads it starts later; a
// thread already running would stay outside.
bool oneThread(std::string& why) {
    if constexpr (kRuntimeThreadBuild)
        return true; // the sanitizer's own thread, which reads no input
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return true; // no /proc: nothing to look at
    int count = 0;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    if (count != 1) {
        why = std::to_string(count) + " threads running: confinement must come before any thread starts";
        return false;
    }
    return true;
}

bool onlyInherited(const Confinement& c, std::string& why) {
    std::vector<int> allowed = c.inherited;
    if constexpr (kSanitizedBuild)
        allowed.push_back(2); // the caller's standard error, for the sanitizers' reports
    const auto open = openDescriptors(why);
    if (!open)
        return false;
    std::string extra;
    for (int fd : *open)
        if (std::find(allowed.begin(), allowed.end(), fd) == allowed.end())
            extra += (extra.empty() ? "" : ", ") + std::to_string(fd);
    if (!extra.empty()) {
        why = "descriptors open that it was not given: " + extra;
        return false;
    }
    return true;
}

// Dies with its parent; and its parent is still the process that made its
// socket (else that one died before the line above, and it was adopted).
bool diesWithParent(std::string& why) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(0, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        why = withErrno("its descriptor 0 is not the socket it was started with");
        return false;
    }
    int signal = 0;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || prctl(PR_GET_PDEATHSIG, &signal) != 0 || signal != SIGKILL) {
        why = withErrno("cannot be killed with its parent");
        return false;
    }
    if (getppid() != peer.pid) {
        why = "the process that started it has ended";
        return false;
    }
    return true;
}

// No capability left in any set. A process started by root holds them all
// (CapEff 000001ff...); with no_new_privs none comes back by exec, and
// without them it cannot lift a limit, pass a permission check as its owner
// would, or clear what it has not got. The bounding set can be cleared only
// by a process that holds CAP_SETPCAP (root's); an ordinary user's is full
// and stays so, with nothing in the other sets to take from it.
bool noCapabilities(std::string& why) {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held[2] = {};
    if (syscall(SYS_capget, &head, held) != 0) {
        why = withErrno("cannot read its capabilities");
        return false;
    }
    const bool setpcap = (held[CAP_SETPCAP / 32].effective >> (CAP_SETPCAP % 32)) & 1;
    if (setpcap)
        for (int cap = 0; cap <= 63; ++cap)
            if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) {
                why = withErrno("cannot drop capability " + std::to_string(cap) + " from its bounding set");
                return false;
            }
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        why = withErrno("cannot clear its ambient capabilities");
        return false;
    }
    __user_cap_data_struct none[2] = {};
    head = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capset, &head, none) != 0) {
        why = withErrno("cannot drop its capabilities");
        return false;
    }
    head = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capget, &head, held) != 0 || held[0].effective || held[0].permitted || held[0].inheritable ||
        held[1].effective || held[1].permitted || held[1].inheritable) {
        why = "capabilities still held";
        return false;
    }
    if (setpcap)
        for (int cap = 0; cap <= 63; ++cap)
            if (prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1) {
                why = "capability " + std::to_string(cap) + " still in its bounding set";
                return false;
            }
    return true;
}

bool limit(int resource, const char* name, uint64_t value, std::string& why) {
    rlimit now{};
    if (getrlimit(resource, &now) != 0) {
        why = withErrno(std::string("cannot read ") + name);
        return false;
    }
    // Never above what is already the hard limit.
    const rlim_t wanted = now.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(value)
                                                        : std::min<rlim_t>(static_cast<rlim_t>(value), now.rlim_max);
    rlimit set{wanted, wanted};
    rlimit check{};
    if (setrlimit(resource, &set) != 0 || getrlimit(resource, &check) != 0 || check.rlim_cur != wanted ||
        check.rlim_max != wanted) {
        why = withErrno(std::string("cannot set ") + name);
        return false;
    }
    return true;
}

bool limits(const Confinement& c, std::string& why) {
    if (c.memoryBytes > 0 && !kShadowMemoryBuild) {
        // One arena for every thread: each thread's own would reserve 64 MB
        // of address space, as many as the machine has cores.
        mallopt(M_ARENA_MAX, 1);
        const uint64_t mapped = mappedBytesOf(getpid());
        if (mapped == 0) {
            why = "cannot read its address space";
            return false;
        }
        if (!limit(RLIMIT_AS, "RLIMIT_AS", mapped + c.memoryBytes, why))
            return false;
    }
    if (c.cpuSeconds > 0) {
        // SIGXCPU at the limit; should it be caught, SIGKILL a second later.
        rlimit now{};
        getrlimit(RLIMIT_CPU, &now);
        const rlim_t hard = now.rlim_max == RLIM_INFINITY ? c.cpuSeconds + 1ull
                                                          : std::min<rlim_t>(c.cpuSeconds + 1ull, now.rlim_max);
        rlimit set{std::min<rlim_t>(c.cpuSeconds, hard), hard};
        rlimit check{};
        if (setrlimit(RLIMIT_CPU, &set) != 0 || getrlimit(RLIMIT_CPU, &check) != 0 || check.rlim_max != hard) {
            why = withErrno("cannot set RLIMIT_CPU");
            return false;
        }
    }
    if (!kSanitizedBuild && !limit(RLIMIT_FSIZE, "RLIMIT_FSIZE", c.fileBytes, why))
        return false;
    if (!limit(RLIMIT_NOFILE, "RLIMIT_NOFILE", static_cast<uint64_t>(std::max(c.descriptors, 0)), why) ||
        !limit(RLIMIT_CORE, "RLIMIT_CORE", 0, why))
        return false;
    // The limits end it only where their signals keep their default action.
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGXCPU, SIGXFSZ, SIGPROF}) {
        signal(sig, SIG_DFL);
        sigaddset(&ending, sig);
    }
    if (pthread_sigmask(SIG_UNBLOCK, &ending, nullptr) != 0) {
        why = "cannot unblock the limits' signals";
        return false;
    }
    return true;
}

bool standardOutputsFilled(std::string& why) {
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0) {
        why = withErrno("cannot open /dev/null");
        return false;
    }
    for (int fd : {1, 2})
        if (fd != null && fcntl(fd, F_GETFD) < 0 && dup2(null, fd) != fd) {
            why = withErrno("cannot fill descriptor " + std::to_string(fd));
            close(null);
            return false;
        }
    if (null > 2)
        close(null);
    if (fcntl(1, F_GETFD) < 0 || fcntl(2, F_GETFD) < 0) {
        why = "descriptors 1 and 2 not filled";
        return false;
    }
    return true;
}

} // namespace

std::optional<Confined> confineSelf(const Confinement& confinement, std::string* why) {
    std::string reason;
    auto failed = [&](const char* step) -> std::optional<Confined> {
        if (why)
            *why = std::string(step) + ": " + reason;
        return std::nullopt;
    };
    if (!onlyInherited(confinement, reason) || !oneThread(reason))
        return failed("descriptors");
    if (!diesWithParent(reason))
        return failed("parent");
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1) {
        reason = withErrno("not set");
        return failed("no_new_privs");
    }
    if (!noCapabilities(reason))
        return failed("capabilities");
    if (!limits(confinement, reason))
        return failed("limits");
    if (!standardOutputsFilled(reason))
        return failed("standard outputs");
    Confined confined;
    const std::optional<int> abi = detail::restrictWithLandlock(confinement.readable, reason);
    if (!abi)
        return failed("Landlock");
    confined.landlockAbi = *abi;
    confined.landlock = *abi > 0;
    // A process given no folder to read opens no file at all: the filter
    // refuses every open, whether or not Landlock would.
    const bool opens = confined.landlock && !confinement.readable.empty();
    if (!detail::installSyscallFilter(opens, confinement.memfds, reason))
        return failed("system-call filter");
    return confined;
}

namespace {

// A small file of /proc read whole into `text` (its size at most), with a
// call each for open, read and close: the reader asks these of a worker
// around its requests, and a stream's set-up had cost more than the read.
// False where it cannot be read.
bool readProcText(const char* path, char* text, size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n;
    while ((n = ::read(fd, text, size - 1)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = 0;
    return true;
}

// A thread's "<run time> <time waiting for a core> <slices>", nanoseconds.
ThreadTimes schedTimesAt(const char* path) {
    char text[96];
    unsigned long long ran = 0, queued = 0;
    if (!readProcText(path, text, sizeof text) || std::sscanf(text, "%llu %llu", &ran, &queued) != 2)
        return {};
    return {static_cast<double>(ran) / 1e9, static_cast<double>(queued) / 1e9};
}

} // namespace

uint64_t mappedBytesOf(pid_t pid) {
    // statm's first figure: the pages of its address space (VmSize).
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    char text[128];
    if (!readProcText(path, text, sizeof text))
        return 0;
    char* end = nullptr;
    const unsigned long long pages = std::strtoull(text, &end, 10);
    if (end == text)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

double cpuSecondsOf(pid_t pid) {
    clockid_t clock;
    timespec spent{};
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &spent) != 0)
        return -1;
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

double queuedSecondsOf(pid_t pid) {
    if (pid <= 0)
        return 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return 0;
    double queued = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
            queued += schedTimesAt((tasks + "/" + entry->d_name + "/schedstat").c_str()).queued;
    closedir(dir);
    return queued;
}

ThreadTimes thisThreadTimes() {
    return schedTimesAt("/proc/thread-self/schedstat");
}

bool limitMemoryOf(pid_t pid, uint64_t moreBytes) {
    const uint64_t ceiling = memoryCeilingOf(pid);
    const uint64_t mapped = ceiling == 0 ? 0 : mappedBytesOf(pid);
    if (mapped == 0)
        return false;
    return limitMemoryTo(pid, mapped + moreBytes, ceiling);
}

uint64_t memoryCeilingOf(pid_t pid) {
    rlimit now{};
    if (pid <= 0 || prlimit(pid, RLIMIT_AS, nullptr, &now) != 0)
        return 0;
    return now.rlim_max == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(now.rlim_max);
}

bool limitMemoryTo(pid_t pid, uint64_t bytes, uint64_t ceiling) {
    if constexpr (kShadowMemoryBuild)
        return pid > 0 && ::kill(pid, 0) == 0;
    if (pid <= 0 || ceiling == 0)
        return false;
    rlimit set{};
    set.rlim_max = ceiling == UINT64_MAX ? RLIM_INFINITY : static_cast<rlim_t>(ceiling);
    set.rlim_cur = static_cast<rlim_t>(std::min(bytes, ceiling));
    if (ceiling == UINT64_MAX && bytes == UINT64_MAX)
        set.rlim_cur = RLIM_INFINITY;
    return prlimit(pid, RLIMIT_AS, &set, nullptr) == 0;
}

bool forbidNewCode(std::string* why) {
    std::string reason;
    if (detail::installNoNewCodeFilter(reason))
        return true;
    if (why)
        *why = reason;
    return false;
}

void allowCpuFor(double seconds) {
    seconds *= kCpuStretch;
    itimerval timer{};
    if (seconds > 0 && std::isfinite(seconds)) {
        const double whole = std::floor(std::min(seconds, 1e9));
        timer.it_value.tv_sec = static_cast<time_t>(whole);
        timer.it_value.tv_usec = std::max<suseconds_t>(1, static_cast<suseconds_t>((seconds - whole) * 1e6));
    }
    setitimer(ITIMER_PROF, &timer, nullptr);
}

} // namespace pw::process
