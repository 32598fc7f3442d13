// pagewell-pictures: draws SVG documents for the reader, one after another,
// as its socket (standard input) brings them, each under limits this process
// sets on itself before it starts: CPU seconds and memory. Whatever a
// document does to librsvg (a panic, which aborts, or a runaway stopped at a
// limit) ends this process, never the reader, which starts another.
//
// Job and answer: platform/gfx/PictureProtocol.h; the drawing itself:
// platform/gfx/svg/SvgRender.h, which a confined worker also calls in its
// own process.

#include "platform/gfx/PictureProtocol.h"
#include "platform/gfx/svg/SvgRender.h"

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using pw::gfx::protocol::Answer;
using pw::gfx::protocol::Job;
using pw::gfx::protocol::Outcome;

constexpr int kIn = 0;

bool readWhole(void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = read(kIn, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeWhole(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(kIn, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// This job's limits: CPU seconds from what the process has used so far
// (past them the kernel stops it with SIGXCPU), and its memory as a whole.
void limitData(uint64_t bytes) {
    rlimit data{};
    getrlimit(RLIMIT_DATA, &data);
    data.rlim_cur = static_cast<rlim_t>(bytes);
    if (data.rlim_max != RLIM_INFINITY)
        data.rlim_cur = std::min(data.rlim_cur, data.rlim_max);
    setrlimit(RLIMIT_DATA, &data);
}

// The data this process holds, as its memory limit counts it (private
// writable mappings and the heap: /proc/self/statm's data, less the stack).
uint64_t dataBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    const int n = std::fscanf(f, "%lu %lu %lu %lu %lu %lu", &size, &resident, &shared, &text, &lib, &data);
    std::fclose(f);
    return n == 6 ? static_cast<uint64_t>(data) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// What the process held before this job: the job's memory is counted on
// top of it, so a drawing has the same room in a fresh process as in one
// that has drawn for hours (the reader starts it afresh once it holds much).
uint64_t g_heldBefore = 0;

void limitThisJob(const Job& job) {
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    const double seconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                           static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    rlimit cpu{};
    getrlimit(RLIMIT_CPU, &cpu);
    cpu.rlim_cur = static_cast<rlim_t>(std::ceil(seconds + job.cpuSeconds));
    if (cpu.rlim_max != RLIM_INFINITY)
        cpu.rlim_cur = std::min(cpu.rlim_cur, cpu.rlim_max);
    setrlimit(RLIMIT_CPU, &cpu);
    g_heldBefore = dataBytes();
    limitData(g_heldBefore + job.memoryBytes);
}

// The pixels of the drawings, in memory the reader maps. One memfd serves
// every drawing, grown as a drawing needs (never shrunk: it is sealed
// against that, so the reader may trust its size), its pages kept from one
// drawing to the next rather than faulted in afresh for each. The reader
// has copied a drawing's pixels before it sends the next job.
struct SharedPixels {
    int fd = -1;
    void* data = nullptr;
    size_t mapped = 0; // the mapping, the memfd's size
};
SharedPixels g_pixels;

// A drawing larger than this lets its memory go after it.
constexpr size_t kKeptPixelBytes = 16u << 20;

cairo_surface_t* pixelsSurface(int width, int rows) {
    const size_t size = static_cast<size_t>(width) * 4 * static_cast<size_t>(rows);
    if (g_pixels.fd < 0) {
        g_pixels.fd = memfd_create("pagewell-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (g_pixels.fd < 0 || fcntl(g_pixels.fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0)
            return nullptr;
    }
    if (size > g_pixels.mapped) {
        // Growing keeps what the last drawing left in the memfd's first
        // bytes; only what is new comes zeroed.
        const size_t left = g_pixels.mapped;
        if (g_pixels.data)
            munmap(g_pixels.data, g_pixels.mapped);
        g_pixels.data = nullptr;
        g_pixels.mapped = 0;
        if (ftruncate(g_pixels.fd, static_cast<off_t>(size)) != 0)
            return nullptr;
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, g_pixels.fd, 0);
        if (data == MAP_FAILED)
            return nullptr;
        g_pixels.data = data;
        g_pixels.mapped = size;
        std::memset(data, 0, left);
    } else {
        std::memset(g_pixels.data, 0, size); // what the last drawing left
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(g_pixels.data),
                                                                   CAIRO_FORMAT_ARGB32, width, rows, width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// What the drawing freed goes back once it is much (it would count against
// the next drawing's limit); kept otherwise, so the next drawing does not
// fault its memory in again.
void trimHeap() {
    if (mallinfo2().fordblks > (16u << 20))
        malloc_trim(0);
}

// What the process holds between drawings, for the reader to measure it by.
uint64_t heldBytes() {
    return dataBytes() + (g_pixels.mapped <= kKeptPixelBytes ? g_pixels.mapped : 0);
}

// After a large drawing (sent) its pages go: the memfd cannot shrink, so a
// new one takes its place next time.
void dropLargePixels() {
    if (g_pixels.mapped > kKeptPixelBytes) {
        munmap(g_pixels.data, g_pixels.mapped);
        close(g_pixels.fd);
        g_pixels = {};
    }
}

// The answer, and with a drawing its pixels' memfd.
bool sendAnswer(const Answer& answer) {
    if (answer.outcome != Outcome::Drawn || g_pixels.fd < 0)
        return writeWhole(&answer, sizeof answer);
    iovec part{const_cast<Answer*>(&answer), sizeof answer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &g_pixels.fd, sizeof(int));
    ssize_t n;
    while ((n = sendmsg(kIn, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof answer);
}

// The pixels lie in shared memory, which the limit on data does not see:
// they count against the job's memory here.
cairo_surface_t* jobSurface(void* context, int width, int rows) {
    const Job& job = *static_cast<const Job*>(context);
    const uint64_t pixelBytes = static_cast<uint64_t>(width) * 4 * static_cast<uint64_t>(rows);
    if (pixelBytes >= job.memoryBytes)
        return nullptr;
    limitData(g_heldBefore + job.memoryBytes - pixelBytes);
    return pixelsSurface(width, rows);
}

// Draws one job; the surface holds the band when the answer says Drawn.
Answer draw(const std::vector<uint8_t>& document, const Job& job, cairo_surface_t*& surface) {
    pw::gfx::svg::Request request;
    request.width = job.width;
    request.height = job.height;
    request.fromRow = job.fromRow;
    request.toRow = job.toRow;
    request.wholeDrawing = job.wholeDrawing != 0;
    request.maxSide = job.maxSide;
    request.maxPixels = job.maxPixels;
    request.maxShownPixels = job.maxShownPixels;
    const auto result =
        pw::gfx::svg::render(document, request, jobSurface, const_cast<Job*>(&job), &surface);
    Answer answer;
    answer.outcome = result.outcome;
    answer.width = result.width;
    answer.rows = result.rows;
    answer.naturalWidth = result.naturalWidth;
    answer.naturalHeight = result.naturalHeight;
    return answer;
}

} // namespace

int main(int argc, char** argv) {
    // librsvg's filters would otherwise start a thread for every processor,
    // each with its own stack inside the memory limit.
    setenv("RAYON_NUM_THREADS", "1", 1);
    // Stopped at a limit it leaves no core behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGPIPE, SIG_IGN);
    // A drawing's large blocks come from the heap and stay there for the
    // next, rather than each mapped and faulted in afresh.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    // Its libraries set up (fonts configured and opened, picture loaders
    // loaded) before the first job, which a reader that started it ahead of
    // need then finds done. A failure here is the first job's to tell.
    // (--cold: not, for the benchmark that weighs what it saves.)
    if (!(argc > 1 && std::strcmp(argv[1], "--cold") == 0))
        pw::gfx::svg::warm();
    trimHeap();

    for (;;) {
        Job job;
        if (!readWhole(&job, sizeof job))
            return 0; // the reader let go
        if (job.magic != pw::gfx::protocol::kJobMagic || job.documentBytes > (1ull << 31))
            return 2;
        limitThisJob(job);
        std::vector<uint8_t> document(static_cast<size_t>(job.documentBytes));
        if (!readWhole(document.data(), document.size()))
            return 0;
        cairo_surface_t* surface = nullptr;
        Answer answer = draw(document, job, surface);
        document = {};
        if (surface)
            cairo_surface_destroy(surface);
        trimHeap();
        answer.heldBytes = heldBytes();
        const bool written = sendAnswer(answer);
        dropLargePixels();
        if (!written)
            return 0;
    }
}
