#include "platform/gfx/PictureProcesses.h"

#include "platform/gfx/ImageDecode.h"
#include "platform/gfx/PictureProtocol.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pw::gfx {

namespace {

using detail::refuse;

// Two drawings at once: a page and its neighbour's laid out side by side,
// while one stuck at its CPU limit holds up only itself.
constexpr int kDrawingProcesses = 2;
// A process is kept while what it holds between drawings (its data, as its
// memory limit counts it, and the pixels it keeps for the next drawing)
// stays below this; past it, it is started afresh, so what librsvg and
// fontconfig keep from drawing to drawing never grows without end. A fresh
// process holds some 28 MB once set up (its libraries' data, the fonts'
// tables, a thread of librsvg's), and after hundreds of drawings a few MB
// more; each drawing's own memory is counted on top of what it holds.
constexpr uint64_t kHeldBytesMost = 64ull << 20;

std::atomic<uint64_t> g_drawingsStarted{0}, g_drawingsHanded{0}, g_drawingsLost{0};
std::atomic<uint32_t> g_drawingsPerProcess{0};
std::atomic<bool> g_warmFirst{true};

struct DrawingSlot {
    pid_t pid = -1;
    int fd = -1;
    bool busy = false;
    uint32_t drawings = 0;
    uint64_t held = 0; // what the process held after its last drawing
};

class DrawingPool {
public:
    static DrawingPool& shared() {
        // Never destroyed: a drawing may still be under way on another
        // thread while the process ends.
        static auto* pool = new DrawingPool;
        return *pool;
    }

    DrawingSlot& take() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // One with its process running, before one that has to start it.
            DrawingSlot* idle = nullptr;
            for (DrawingSlot& s : m_slots)
                if (!s.busy && (!idle || (idle->pid < 0 && s.pid >= 0)))
                    idle = &s;
            if (idle) {
                idle->busy = true;
                return *idle;
            }
            // Each drawing in hand ends within its own limits.
            m_free.wait(lock);
        }
    }

    // A slot with no process that no drawing holds, taken; nullptr when
    // every slot has its process or is in use.
    DrawingSlot* takeUnstarted() {
        std::lock_guard lock(m_mutex);
        for (DrawingSlot& s : m_slots)
            if (!s.busy && s.pid >= 0)
                return nullptr; // one is running and free: enough for the first drawing
        for (DrawingSlot& s : m_slots)
            if (!s.busy && s.pid < 0) {
                s.busy = true;
                return &s;
            }
        return nullptr;
    }

    void give(DrawingSlot& slot) {
        {
            std::lock_guard lock(m_mutex);
            slot.busy = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    DrawingSlot m_slots[kDrawingProcesses];
};

std::string drawingProgram() {
    if (const char* given = std::getenv("PAGEWELL_PICTURES"); given && *given)
        return given;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "pagewell-pictures";
    self[n] = 0;
    std::string path(self);
    return path.substr(0, path.rfind('/') + 1) + "pagewell-pictures";
}

bool startDrawingProcess(DrawingSlot& slot, std::string& why) {
    const std::string program = drawingProgram();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        why = std::string("no socket for the drawing process: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its end of the socket is its standard input; nothing else of ours leaks in.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, standard;
    sigemptyset(&none);
    sigemptyset(&standard);
    // The CPU limit stops it only where the signal keeps its default action.
    for (int sig : {SIGXCPU, SIGPIPE, SIGSEGV, SIGBUS, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&standard, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &standard);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char cold[] = "--cold";
    char* argv[] = {const_cast<char*>(program.c_str()), g_warmFirst.load() ? nullptr : cold, nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (rc != 0) {
        close(pair[0]);
        why = "no drawing process at " + program + ": " + std::strerror(rc);
        return false;
    }
    slot.pid = pid;
    slot.fd = pair[0];
    slot.drawings = 0;
    slot.held = 0;
    g_drawingsStarted.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Ends a slot's process (killed first when asked) and says how it ended.
std::string endDrawingProcess(DrawingSlot& slot, bool kill) {
    if (slot.fd >= 0)
        close(slot.fd);
    slot.fd = -1;
    if (slot.pid < 0)
        return "never started";
    if (kill)
        ::kill(slot.pid, SIGKILL);
    int status = 0;
    pid_t r;
    while ((r = waitpid(slot.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    slot.pid = -1;
    slot.drawings = 0;
    if (r < 0)
        return "ended";
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU)
            return "stopped at its CPU limit";
        if (sig == SIGABRT)
            return "aborted (a panic, or no memory left under its limit)";
        if (sig == SIGKILL)
            return kill ? "hung, killed" : "killed";
        const char* name = strsignal(sig);
        return "ended by signal " + std::to_string(sig) + " (" + (name ? name : "?") + ")";
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// Waits at most `waitMs` for the socket to be ready each time.
bool sendWhole(int fd, const void* data, size_t size, int waitMs) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            int r;
            while ((r = poll(&ready, 1, waitMs)) < 0 && errno == EINTR) {
            }
            if (r <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// A descriptor passed over the socket, closed with it.
struct PassedFd {
    int fd = -1;
    ~PassedFd() {
        if (fd >= 0)
            close(fd);
    }
    void take(int passed) {
        if (fd < 0)
            fd = passed;
        else
            close(passed); // one is all an answer brings
    }
};

// The answer, and the descriptor that comes with it.
bool receiveAnswer(int fd, protocol::Answer& answer, PassedFd& passed, int waitMs) {
    auto* p = reinterpret_cast<uint8_t*>(&answer);
    size_t size = sizeof answer;
    while (size > 0) {
        iovec part{p, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n > 0) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                    for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                        int received = -1;
                        std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                        passed.take(received);
                    }
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd ready{fd, POLLIN, 0};
        int r;
        while ((r = poll(&ready, 1, waitMs)) < 0 && errno == EINTR) {
        }
        if (r <= 0)
            return false;
    }
    return true;
}

enum class DrawingEnd { Answered, ProcessLost, NotSent };

DrawingEnd drawOnce(DrawingSlot& slot, std::span<const uint8_t> document, const ShownPicture& shown,
                    const DecodeLimits& limits, Decoded& out) {
    protocol::Job job;
    job.wholeDrawing = shown.wholeDrawing ? 1 : 0;
    job.documentBytes = document.size();
    const bool asked = shown.width > 0 && shown.height > 0;
    job.width = asked ? shown.width : 0;
    job.height = asked ? shown.height : 0;
    job.fromRow = shown.fromRow;
    job.toRow = shown.toRow;
    job.maxSide = limits.maxSide;
    job.maxPixels = limits.maxPixels;
    job.maxShownPixels = limits.maxShownPixels;
    job.cpuSeconds = std::max<uint32_t>(1, limits.svgCpuSeconds);
    job.memoryBytes = limits.svgMemoryBytes;
    // Only against a process that hangs without spending CPU: far past what
    // its CPU limit lets it take on any machine.
    const int waitMs = static_cast<int>(std::min<uint64_t>(60 + 10ull * job.cpuSeconds, 1800) * 1000);

    g_drawingsHanded.fetch_add(1, std::memory_order_relaxed);
    if (!sendWhole(slot.fd, &job, sizeof job, waitMs) ||
        !sendWhole(slot.fd, document.data(), document.size(), waitMs)) {
        const std::string how = endDrawingProcess(slot, true);
        refuse(out, Refusal::DrawingFailed, "SVG: the drawing process took no job (" + how + ")");
        return DrawingEnd::NotSent;
    }
    protocol::Answer answer;
    PassedFd pixels;
    auto lost = [&](const char* what) {
        g_drawingsLost.fetch_add(1, std::memory_order_relaxed);
        const std::string how = endDrawingProcess(slot, true);
        refuse(out, Refusal::DrawingFailed, std::string("SVG: ") + what + ": the drawing process " + how);
        return DrawingEnd::ProcessLost;
    };
    if (!receiveAnswer(slot.fd, answer, pixels, waitMs))
        return lost("no answer");
    if (answer.magic != protocol::kAnswerMagic)
        return lost("a garbled answer");
    ++slot.drawings;
    slot.held = answer.heldBytes;
    out.naturalWidth = answer.naturalWidth;
    out.naturalHeight = answer.naturalHeight;
    if (!detail::takeDrawingOutcome(answer.outcome, out))
        return DrawingEnd::Answered;
    const int rows = asked ? detail::shownBandRows(shown, limits) : answer.rows;
    if (answer.width <= 0 || answer.rows <= 0 || answer.rows != rows || (asked && answer.width != shown.width) ||
        static_cast<uint64_t>(answer.width) > limits.maxSide ||
        static_cast<uint64_t>(answer.width) * static_cast<uint64_t>(answer.rows) > limits.maxShownPixels)
        return lost("an answer of another size than asked");
    const size_t rowBytes = static_cast<size_t>(answer.width) * 4;
    const size_t size = rowBytes * static_cast<size_t>(answer.rows);
    // Sealed against shrinking, the memory cannot be cut from under the copy.
    struct stat file {};
    if (pixels.fd < 0 || fstat(pixels.fd, &file) != 0 || static_cast<uint64_t>(file.st_size) < size ||
        (fcntl(pixels.fd, F_GET_SEALS) & F_SEAL_SHRINK) == 0)
        return lost("pixels not passed as agreed");
    void* shared = mmap(nullptr, size, PROT_READ, MAP_SHARED, pixels.fd, 0);
    if (shared == MAP_FAILED)
        return lost("pixels that cannot be mapped");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, answer.width, answer.rows);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        munmap(shared, size);
        cairo_surface_destroy(surface);
        refuse(out, Refusal::DrawingFailed, "SVG: no memory for its pixels");
        return DrawingEnd::Answered;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < answer.rows; ++y)
        std::memcpy(data + static_cast<size_t>(y) * stride, static_cast<const uint8_t*>(shared) + y * rowBytes,
                    rowBytes);
    munmap(shared, size);
    cairo_surface_mark_dirty(surface);
    out.image = Image(surface, 1);
    cairo_surface_destroy(surface);
    out.pixelsDecoded = static_cast<uint64_t>(answer.width) * static_cast<uint64_t>(answer.rows);
    return DrawingEnd::Answered;
}

} // namespace

DrawingProcessCounts drawingProcessCounts() {
    return {g_drawingsStarted.load(), g_drawingsHanded.load(), g_drawingsLost.load()};
}

void prestartDrawing() {
    if (detail::svgDrawer())
        return; // this process draws its own
    DrawingPool& pool = DrawingPool::shared();
    DrawingSlot* slot = pool.takeUnstarted();
    if (!slot)
        return;
    std::string why;
    startDrawingProcess(*slot, why); // a failure is the first drawing's to tell
    pool.give(*slot);
}

namespace detail {

int shownBandRows(const ShownPicture& shown, const DecodeLimits& limits) {
    const int from = std::min(shown.fromRow, shown.height);
    const int to = shown.toRow > 0 ? std::min(shown.toRow, shown.height) : shown.height;
    if (shown.width <= 0 || static_cast<uint64_t>(shown.width) > limits.maxSide || to - from <= 0 ||
        static_cast<uint64_t>(shown.width) * static_cast<uint64_t>(to - from) > limits.maxShownPixels)
        return 0;
    return to - from;
}

void setDrawingPolicy(DrawingPolicy policy) {
    g_drawingsPerProcess.store(policy.drawingsPerProcess);
    g_warmFirst.store(policy.warmFirst);
}

bool takeDrawingOutcome(protocol::Outcome outcome, Decoded& out) {
    switch (outcome) {
    case protocol::Outcome::Drawn:
        return true;
    case protocol::Outcome::TooLarge:
        refuse(out, Refusal::TooLarge, "SVG: past the size limits");
        return false;
    case protocol::Outcome::DrawingFailed:
        refuse(out, Refusal::DrawingFailed, "SVG: the drawing failed");
        return false;
    case protocol::Outcome::NoSize:
        refuse(out, Refusal::Damaged, "SVG: no size of its own");
        return false;
    default:
        refuse(out, Refusal::Damaged, "SVG: not a document librsvg reads");
        return false;
    }
}

void drawInDrawingProcess(std::span<const uint8_t> document, const ShownPicture& shown, const DecodeLimits& limits,
                          Decoded& out) {
    DrawingPool& pool = DrawingPool::shared();
    DrawingSlot& slot = pool.take();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool wasRunning = slot.pid >= 0 && slot.drawings > 0;
        std::string why;
        if (slot.pid < 0 && !startDrawingProcess(slot, why)) {
            refuse(out, Refusal::DrawingFailed, "SVG: " + why);
            break;
        }
        const DrawingEnd end = drawOnce(slot, document, shown, limits, out);
        // A process that went between drawings takes no job: a fresh one
        // takes it, once.
        if (end == DrawingEnd::NotSent && wasRunning)
            continue;
        break;
    }
    const uint32_t most = g_drawingsPerProcess.load(std::memory_order_relaxed);
    if (slot.pid >= 0 && (slot.held > kHeldBytesMost || (most > 0 && slot.drawings >= most)))
        endDrawingProcess(slot, true);
    pool.give(slot);
}

} // namespace detail

} // namespace pw::gfx
