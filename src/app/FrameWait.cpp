#include "app/FrameWait.h"

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace pw::app {

namespace {

// The pipe a signal handler writes a byte to, read end first; -1 until made.
// Lock-free atomics: read inside the handler.
std::atomic<int> g_signalReadFd{-1};
std::atomic<int> g_signalWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void drainSignalPipe(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {}
}

} // namespace

double sleepAfterFrame(const FramePending& pending) {
    if (pending.redraw)
        return 0;
    double limit = std::max(0.0, pending.dueAt - pending.now);
    if (pending.request || pending.textInput || pending.unwatchedInput)
        limit = std::min(limit, ui::Application::kFrameInterval);
    return limit;
}

void FrameWait::prepareSignalWake() {
    if (g_signalReadFd.load() >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    g_signalWriteFd.store(fds[1]);
    g_signalReadFd.store(fds[0]);
}

void FrameWait::wakeFromSignal() noexcept {
    const int fd = g_signalWriteFd.load();
    if (fd < 0)
        return;
    const int saved = errno;
    // A full pipe already holds a wake-up.
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    errno = saved;
}

FrameWait::FrameWait(core::RunLoop& loop) : m_loop(loop) {
    const int fd = g_signalReadFd.load();
    if (fd >= 0) {
        m_signal = m_loop.watchFd(fd, core::FdReadable, [this](int readFd, unsigned) {
            drainSignalPipe(readFd);
            m_signalled = true;
        });
    }
}

FrameWait::~FrameWait() = default;

void FrameWait::watchInput(int fd) {
    // Paused outside a sleep: a loop turned inside some call meanwhile must
    // not spin on input only the caller reads.
    m_input = m_loop.watchFd(fd, core::FdNone, [this](int, unsigned) {
        m_inputReady = true;
        m_input.setEvents(core::FdNone);
    });
}

bool FrameWait::sleep(double seconds, double paced) {
    if (!(seconds > 0))
        return false;
    core::Clock& clock = m_loop.clock();
    const double start = clock.monotonic();
    const double deadline = start + seconds;
    const double earliest = start + std::min(std::max(0.0, paced), seconds);
    m_inputReady = false;
    m_signalled = false;
    if (m_input.isActive())
        m_input.setEvents(core::FdReadable);
    bool early = false, served = false;
    for (;;) {
        const double now = clock.monotonic();
        double left = deadline - now;
        if (served)
            left = std::min(left, earliest - now);
        if (!(left > 0)) {
            early = served;
            break;
        }
        // A turn that was woken (a call posted, a timer's date reached)
        // serves nothing; the next one serves what woke it.
        served = m_loop.runOnce(left) > 0 || served;
        if (m_inputReady || m_signalled || (served && clock.monotonic() >= earliest)) {
            early = true;
            break;
        }
    }
    if (m_input.isActive())
        m_input.setEvents(core::FdNone);
    return early;
}

} // namespace pw::app
