// A read a tour holds inside the running app, as the unit tests hold a read
// with a worker they step: preloaded into the app (LD_PRELOAD), it holds each
// open of the file named PW_HOLD_OPEN (by its name alone) for as long as the
// gate file PW_HOLD_GATE exists, whichever thread opens it, and writes
// "<gate>.held" as a hold begins, so the tour knows the app is inside that
// read before it acts. Removing the gate lets the read go on. Without the
// two variables, or without the gate, every open goes through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using OpenFn = int (*)(const char*, int, ...);

OpenFn realOpen(const char* name) {
    return reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, name));
}

bool heldName(const char* path) {
    const char* wanted = std::getenv("PW_HOLD_OPEN");
    if (!wanted || !path)
        return false;
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, wanted) == 0;
}

void holdWhileGated(const char* path) {
    const char* gate = std::getenv("PW_HOLD_GATE");
    if (!gate || !heldName(path) || access(gate, F_OK) != 0)
        return;
    char held[4096];
    std::snprintf(held, sizeof held, "%s.held", gate);
    const int fd = realOpen("open")(held, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    const timespec step{0, 10 * 1000 * 1000};
    while (access(gate, F_OK) == 0)
        nanosleep(&step, nullptr);
}

mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdWhileGated(path);
    return realOpen("open")(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdWhileGated(path);
    return realOpen("open64")(path, flags, mode);
}
