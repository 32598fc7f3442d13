// The system calls a confined process may make, through libseccomp.
//
// Allowed: what the libraries a helper runs need to do their work on
// descriptors the process already holds or receives over its socket
// (SCM_RIGHTS): zlib, libxml2, ICU (its data linked in), libpng, libjpeg,
// giflib, cairo, pango with fontconfig and freetype, and librsvg, which
// starts threads (rayon's, glib's) and waits on them; and memfd_create,
// ftruncate, mmap and fcntl(F_ADD_SEALS) for answers passed back sealed.
//
// Everything else fails with EPERM rather than ending the process, so that a
// library that tries something else (isatty's ioctl, naming a thread through
// /proc) fails softly: sockets of any kind made or reached (socket, connect,
// bind, listen, accept, socketpair), programs started (execve, execveat, a
// clone that is not a thread), other processes looked into (ptrace,
// process_vm_*) or signalled (kill and tgkill of any process but itself),
// namespaces and mounts, bpf, ioctl, setting limits, and opening a file for
// writing or creating one: the open flags are checked here, Landlock holding
// reads to the readable folders. Where there is no Landlock, no file may be
// opened at all. clone3 and openat2 answer ENOSYS: their arguments are in
// memory a filter cannot read, and ENOSYS sends the C library back to clone
// and openat, whose arguments are checked.
//
// W^X: no memory is ever writable and executable at once, and no anonymous
// memory becomes executable: code comes only from files mapped privately
// (the shared libraries loaded late). Once the process has loaded its code,
// forbidNewCode stacks a second filter on this one under which nothing
// becomes executable at all: not a memfd or a file it was handed (a book is
// bytes a crafted input chose), not memory it wrote. Memfds are made only by
// a process that passes answers in them (`Confinement::memfds`): memory it
// writes to a file it does not map is not held by its address space.

#include "platform/process/ConfinementSteps.h"
#include "platform/process/ProcessBuild.h"

#include <seccomp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#ifndef PR_SET_VMA
#define PR_SET_VMA 0x53564d41 // naming anonymous maps (Linux 5.17)
#endif

namespace pw::process::detail {

namespace {

// Allowed whatever their arguments.
constexpr const char* kAllowed[] = {
    // Descriptors held or received.
    "read", "write", "readv", "writev", "pread64", "pwrite64", "preadv", "pwritev", "preadv2", "pwritev2", "lseek",
    "close", "close_range", "dup", "dup2", "dup3", "fstat", "fstatfs", "fadvise64", "ftruncate",
    "fallocate", "getdents64",
    "recvmsg", "sendmsg", "recvfrom", "sendto", "recvmmsg", "sendmmsg", "shutdown", "getsockopt", "setsockopt",
    "getsockname", "getpeername",
    "poll", "ppoll", "select", "pselect6", "epoll_create", "epoll_create1", "epoll_ctl", "epoll_wait", "epoll_pwait",
    "epoll_pwait2", "eventfd", "eventfd2", "pipe", "pipe2", "timerfd_create", "timerfd_settime", "timerfd_gettime",
    // Looking at paths (what exists can be learnt; nothing outside the
    // readable folders can be opened).
    "stat", "lstat", "newfstatat", "statx", "statfs", "access", "faccessat", "faccessat2", "readlink", "readlinkat",
    "getcwd", "umask",
    // Memory (mmap and mprotect by their protection, below).
    "brk", "munmap", "mremap", "madvise", "mincore", "msync", "membarrier",
    // Threads and waiting.
    "futex", "futex_waitv", "set_robust_list", "get_robust_list", "rseq", "set_tid_address", "sched_yield",
    "sched_getaffinity", "sched_getparam", "sched_getscheduler", "sched_get_priority_max", "sched_get_priority_min",
    "nanosleep", "clock_nanosleep", "arch_prctl",
    // Signals to itself, and its own.
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "rt_sigsuspend", "rt_sigtimedwait", "rt_sigpending",
    "sigaltstack", "restart_syscall", "pause",
    // Time, and facts about itself and the machine.
    "clock_gettime", "clock_getres", "gettimeofday", "time", "getitimer", "setitimer", "getrusage", "times",
    "getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid", "getresuid", "getresgid", "getgroups",
    "getpgrp", "getpgid", "getsid", "getcpu", "uname", "sysinfo", "getrandom", "getrlimit", "ugetrlimit",
    "exit", "exit_group",
};

struct Filter {
    scmp_filter_ctx context = nullptr;
    ~Filter() {
        if (context)
            seccomp_release(context);
    }
};

// What a stacked filter may be loaded with: on every thread (and failing,
// rather than half applied, where a thread cannot take it).
#ifndef SECCOMP_FILTER_FLAG_TSYNC_ESRCH
#define SECCOMP_FILTER_FLAG_TSYNC_ESRCH (1UL << 4)
#endif
constexpr scmp_datum_t kStackedFlags = SECCOMP_FILTER_FLAG_TSYNC | SECCOMP_FILTER_FLAG_TSYNC_ESRCH;

std::string failedOn(const char* what, int rc) { return std::string("seccomp: ") + what + ": " + std::strerror(-rc); }

} // namespace

bool installSyscallFilter(bool opens, bool memfds, std::string& why) {
    // libseccomp asks the kernel what it supports once, before a filter
    // would deny the asking; forbidNewCode's filter relies on the answer.
    (void)seccomp_api_get();
    Filter filter;
    filter.context = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter.context) {
        why = "seccomp: no filter";
        return false;
    }
    scmp_filter_ctx ctx = filter.context;
    // On every thread (the caller's no_new_privs with it); a call of another
    // architecture's numbering (i386's int 0x80) ends the process.
    int rc = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
    if (rc == 0)
        rc = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    if (rc != 0) {
        why = failedOn("attributes", rc);
        return false;
    }
    for (const char* name : kAllowed) {
        const int nr = seccomp_syscall_resolve_name(name);
        if (nr < 0)
            continue; // not a call of this architecture
        if ((rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 0)) != 0) {
            why = failedOn(name, rc);
            return false;
        }
    }

    struct Rule {
        const char* what;
        uint32_t action;
        int nr;
        std::vector<scmp_arg_cmp> conditions;
    };
    const scmp_datum_t self = static_cast<scmp_datum_t>(getpid());
    // Opens for reading only: none of writing, creating, truncating,
    // appending or an unnamed temporary file (O_TMPFILE holds O_DIRECTORY's bit,
    // which opendir sets: only its own is looked at).
    const scmp_datum_t writing = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);
    // Threads only: a clone sharing the address space and thread group, in
    // no new namespace.
    const scmp_datum_t namespaces =
        CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
    const scmp_datum_t thread = CLONE_VM | CLONE_THREAD;
    std::vector<Rule> rules = {
        {"clone", SCMP_ACT_ALLOW, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, thread | namespaces, thread)}},
        {"clone3", SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), {}},
        {"openat2", SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), {}},
        // Memory that is not executable, or a private map of a file that is
        // not writable: a shared library's code.
        {"mmap", SCMP_ACT_ALLOW, SCMP_SYS(mmap), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)}},
        {"mmap",
         SCMP_ACT_ALLOW,
         SCMP_SYS(mmap),
         {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_WRITE | PROT_EXEC, PROT_EXEC),
          SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_ANONYMOUS | MAP_SHARED, 0)}},
        {"mprotect", SCMP_ACT_ALLOW, SCMP_SYS(mprotect), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)}},
        {"pkey_mprotect", SCMP_ACT_ALLOW, SCMP_SYS(pkey_mprotect), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)}},
        // Signals to itself only (raise, abort).
        {"kill", SCMP_ACT_ALLOW, SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_EQ, self)}},
        {"tgkill", SCMP_ACT_ALLOW, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, self)}},
        {"rt_sigqueueinfo", SCMP_ACT_ALLOW, SCMP_SYS(rt_sigqueueinfo), {SCMP_A0(SCMP_CMP_EQ, self)}},
        {"rt_tgsigqueueinfo", SCMP_ACT_ALLOW, SCMP_SYS(rt_tgsigqueueinfo), {SCMP_A0(SCMP_CMP_EQ, self)}},
        // Its limits read, never set.
        {"prlimit64", SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), {SCMP_A2(SCMP_CMP_EQ, 0)}},
        // More filters stacked on this one (forbidNewCode's), which can only
        // deny more; on every thread at most, with no listener of its own.
        {"seccomp",
         SCMP_ACT_ALLOW,
         SCMP_SYS(seccomp),
         {SCMP_A0(SCMP_CMP_EQ, SECCOMP_SET_MODE_FILTER), SCMP_A1(SCMP_CMP_MASKED_EQ, ~scmp_datum_t{kStackedFlags}, 0)}},
    };
    if (memfds)
        rules.push_back({"memfd_create", SCMP_ACT_ALLOW, SCMP_SYS(memfd_create), {}});
    // A descriptor's flags, locks and seals; not its owner (F_SETOWN,
    // F_SETSIG), which would have the kernel signal another process.
    for (scmp_datum_t command : {F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_GETLK, F_SETLK,
                                 F_SETLKW, F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW, F_ADD_SEALS, F_GET_SEALS,
                                 F_GETPIPE_SZ, F_GETOWN})
        rules.push_back({"fcntl", SCMP_ACT_ALLOW, SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, command)}});
    // Naming its threads, and reading what it is.
    for (scmp_datum_t option : {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE, PR_GET_NO_NEW_PRIVS, PR_GET_PDEATHSIG,
                                PR_GET_SECCOMP, PR_GET_TIMERSLACK, PR_CAPBSET_READ, PR_SET_VMA})
        rules.push_back({"prctl", SCMP_ACT_ALLOW, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, option)}});
    if (opens) {
        rules.push_back({"openat", SCMP_ACT_ALLOW, SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0)}});
        rules.push_back({"open", SCMP_ACT_ALLOW, SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0)}});
    }
    for (const Rule& rule : rules) {
        if (rule.nr < 0)
            continue; // not a call of this architecture
        rc = seccomp_rule_add_array(ctx, rule.action, rule.nr, static_cast<unsigned>(rule.conditions.size()),
                                    rule.conditions.data());
        if (rc != 0) {
            why = failedOn(rule.what, rc);
            return false;
        }
    }
    if ((rc = seccomp_load(ctx)) != 0) {
        why = failedOn("loading the filter", rc);
        return false;
    }
    return true;
}

bool installNoNewCodeFilter(std::string& why) {
    Filter filter;
    filter.context = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter.context) {
        why = "seccomp: no filter";
        return false;
    }
    scmp_filter_ctx ctx = filter.context;
    // no_new_privs is set already (and setting it again is not allowed).
    int rc = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
    if (rc == 0)
        rc = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_NNP, 0);
    if (rc != 0) {
        why = failedOn("attributes", rc);
        return false;
    }
    const struct {
        const char* what;
        int nr;
    } calls[] = {{"mmap", SCMP_SYS(mmap)}, {"mprotect", SCMP_SYS(mprotect)}, {"pkey_mprotect", SCMP_SYS(pkey_mprotect)}};
    for (const auto& call : calls) {
        if (call.nr < 0)
            continue;
        const scmp_arg_cmp executable = SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC);
        if ((rc = seccomp_rule_add_array(ctx, SCMP_ACT_ERRNO(EPERM), call.nr, 1, &executable)) != 0) {
            why = failedOn(call.what, rc);
            return false;
        }
    }
    if ((rc = seccomp_load(ctx)) != 0) {
        why = failedOn("loading the filter", rc);
        return false;
    }
    return true;
}

} // namespace pw::process::detail
