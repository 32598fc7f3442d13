#pragma once

// Helper processes the caller starts to do work it does not trust itself to
// do in its own address space: they get an empty environment, the root
// folder, a socket to the caller as their standard input, the descriptors
// the caller hands them and nothing else of it; and they confine themselves
// (Confinement.h) before they read anything they were started for. The
// caller may end one at any moment.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pw::process {

struct Launch {
    std::string program;                // absolute path of the helper program
    std::vector<std::string> arguments; // argv[1...]
    std::vector<int> handed;            // the caller's descriptors the child gets as 3, 4, ... (may be empty)
    // "NAME=value" the child starts with: the caller's own settings for it,
    // never the caller's environment (empty by default).
    std::vector<std::string> environment;
};

struct Child {
    pid_t pid = -1;
    // The caller's end (close-on-exec) of an AF_UNIX SOCK_STREAM socket
    // pair; the child's end is its descriptor 0.
    int socket = -1;
};

// Starts the program with posix_spawn (never fork: the caller is large and
// threaded), an empty environment (but `environment`), "/" as its working folder, no signal
// blocked and every signal at its default action, its socket as descriptor 0,
// the handed ones at 3.. and no other descriptor: 1 and 2 closed too, except
// in the sanitizer builds, where 2 stays the caller's standard error so that
// a sanitizer's report reaches the log (and the sanitizer's own options are
// passed on in its environment, leak checking off: see the .cpp).
//
// Every child is spawned by one thread of this process that lives as long as
// the process (started on first need): a child asks to be killed when its
// parent dies, and the kernel takes the parent's death to be that of the
// *thread* that started it, where callers are short-lived pool threads. This
// call hands the spawn to that thread and waits for it.
//
// Nullopt, with why, when the child cannot be started.
std::optional<Child> launchConfined(const Launch& launch, std::string* why = nullptr);

struct Ending {
    bool signalled = false;
    int signal = 0; // when signalled
    int status = 0; // the exit status otherwise
    // "stopped at its CPU limit", "stopped at its CPU time for the job",
    // "killed", "aborted", "exited with status N"...
    std::string words;
};

// Closes the socket, kills the child first when `kill` (otherwise waits for
// it to end by itself: a child whose socket closes should exit), reaps it and
// says how it ended. The child is left empty (pid -1, socket -1); ending an
// empty one says "never started".
Ending endChild(Child& child, bool kill);

} // namespace pw::process
