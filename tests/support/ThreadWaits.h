#pragma once
// What a thread of this process is doing, as the kernel sees it. A test that
// means to see one thread wait for another looks there: a count of turns or
// a while given to the other thread is stretched without end by a loaded
// machine, and a thread that waits sleeps in its wait however loaded the
// machine.
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace pw::test {

// The calling thread's id, as /proc/self/task names it.
inline pid_t threadId() {
    return ::gettid();
}

// The kernel wait the thread sleeps in (its wchan: "futex_do_wait" or the
// like for a lock or a condition variable, "fifo_open" for a pipe's open);
// empty while it runs or waits for a core, and once it has gone.
inline std::string kernelWaitOf(pid_t tid) {
    std::string wchan;
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/wchan");
    std::getline(in, wchan);
    return wchan == "0" ? std::string() : wchan;
}

// Whether the thread sleeps on a lock or a condition variable (a futex).
inline bool waitsOnALock(pid_t tid) {
    return kernelWaitOf(tid).starts_with("futex");
}

// Whether the thread has ended: gone from the kernel's view of this process,
// whatever it handed on before it ended handed on.
inline bool threadGone(pid_t tid) {
    return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) != 0;
}

} // namespace pw::test
