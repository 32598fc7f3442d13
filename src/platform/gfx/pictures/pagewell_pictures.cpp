// pagewell-pictures: draws SVG documents for the reader, one after another,
// as its socket (standard input) brings them, each under limits this process
// sets on itself before it starts: CPU seconds and memory. Whatever a
// document does to librsvg (a panic, which aborts, or a runaway stopped at a
// limit) ends this process, never the reader, which starts another.
//
// Job and answer: platform/gfx/PictureProtocol.h.

#include "platform/gfx/PictureProtocol.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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
    limitData(job.memoryBytes);
}

struct Handle {
    RsvgHandle* handle = nullptr;
    ~Handle() {
        if (handle)
            g_object_unref(handle);
    }
};

// Its width and height in pixels, else its view box's.
bool intrinsicSize(RsvgHandle* handle, double& width, double& height) {
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
        return width > 0 && height > 0;
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &box);
    if (!hasViewBox)
        return false;
    width = box.width;
    height = box.height;
    return width > 0 && height > 0;
}

bool fits(double width, double height, const Job& job) {
    return width >= 0.5 && height >= 0.5 && width <= job.maxSide && height <= job.maxSide &&
           width * height <= static_cast<double>(job.maxPixels);
}

// How the drawing is placed on the picture: its viewport, and a scale and
// shift of the picture's coordinates before it.
struct Placement {
    int width = 0, height = 0; // the whole picture
    RsvgRectangle viewport{};
    double scale = 1, dx = 0, dy = 0;
    int naturalWidth = 0, naturalHeight = 0;
};

Outcome place(RsvgHandle* handle, const Job& job, Placement& p) {
    double width = 0, height = 0;
    const bool asked = job.width > 0 && job.height > 0;
    const bool intrinsic = intrinsicSize(handle, width, height);
    if (!intrinsic) {
        if (!asked)
            return Outcome::NoSize;
        width = job.width;
        height = job.height;
    }
    if (!job.wholeDrawing) {
        if (asked) {
            p.width = job.width;
            p.height = job.height;
        } else {
            if (!fits(width, height, job))
                return Outcome::TooLarge;
            p.width = static_cast<int>(std::lround(width));
            p.height = static_cast<int>(std::lround(height));
        }
        p.viewport = {0, 0, static_cast<double>(p.width), static_cast<double>(p.height)};
        p.naturalWidth = static_cast<int>(std::lround(width));
        p.naturalHeight = static_cast<int>(std::lround(height));
        return Outcome::Drawn;
    }
    if (!(width >= 0.5 && height >= 0.5) || width > job.maxSide || height > job.maxSide)
        return Outcome::TooLarge;
    // Where the drawing puts ink, drawn in its own place.
    const RsvgRectangle own{0, 0, width, height};
    RsvgRectangle ink{}, logical{};
    GError* error = nullptr;
    if (!rsvg_handle_get_geometry_for_layer(handle, nullptr, &own, &ink, &logical, &error)) {
        if (error)
            g_error_free(error);
        ink = own;
    }
    double x0 = 0, y0 = 0, x1 = width, y1 = height;
    if (ink.width > 0 && ink.height > 0 && std::isfinite(ink.x) && std::isfinite(ink.y) && std::isfinite(ink.width) &&
        std::isfinite(ink.height)) {
        x0 = std::min(x0, ink.x);
        y0 = std::min(y0, ink.y);
        x1 = std::max(x1, ink.x + ink.width);
        y1 = std::max(y1, ink.y + ink.height);
    }
    const double across = x1 - x0, down = y1 - y0;
    p.viewport = {-x0, -y0, width, height};
    if (asked) {
        // The whole of it fitted into the size asked for, centred.
        p.width = job.width;
        p.height = job.height;
        p.scale = std::min(job.width / across, job.height / down);
        p.dx = (job.width - across * p.scale) / 2;
        p.dy = (job.height - down * p.scale) / 2;
        p.naturalWidth = static_cast<int>(std::min(std::ceil(across), 1e9));
        p.naturalHeight = static_cast<int>(std::min(std::ceil(down), 1e9));
        return Outcome::Drawn;
    }
    // The whole of it at its own scale, made smaller to stay within the limits.
    const double side = job.maxSide;
    double factor = std::min({1.0, side / across, side / down});
    factor = std::min(factor, std::sqrt(static_cast<double>(job.maxPixels) / (across * down)));
    p.scale = factor;
    p.width = std::max(1, static_cast<int>(std::floor(across * factor)));
    p.height = std::max(1, static_cast<int>(std::floor(down * factor)));
    p.naturalWidth = p.width;
    p.naturalHeight = p.height;
    return Outcome::Drawn;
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

// After a large drawing its pages go (the memfd cannot shrink: a new one
// takes its place next time).
void afterDrawing() {
    if (g_pixels.mapped > kKeptPixelBytes) {
        munmap(g_pixels.data, g_pixels.mapped);
        close(g_pixels.fd);
        g_pixels = {};
    }
    // What the drawing freed goes back once it is much (it would count
    // against the next drawing's limit); kept otherwise, so the next
    // drawing does not fault its memory in again.
    if (mallinfo2().fordblks > (16u << 20))
        malloc_trim(0);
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

// Draws one job; the surface holds the band when the answer says Drawn.
Answer draw(const std::vector<uint8_t>& document, const Job& job, cairo_surface_t*& surface) {
    Answer answer;
    GError* error = nullptr;
    // No base file: the document reaches no other file through its references.
    Handle h{rsvg_handle_new_from_data(document.data(), document.size(), &error)};
    if (error)
        g_error_free(error);
    if (!h.handle) {
        answer.outcome = Outcome::NotADocument;
        return answer;
    }
    rsvg_handle_set_dpi(h.handle, 96);
    Placement p;
    answer.outcome = place(h.handle, job, p);
    answer.naturalWidth = p.naturalWidth;
    answer.naturalHeight = p.naturalHeight;
    if (answer.outcome != Outcome::Drawn)
        return answer;
    const int from = std::clamp(job.fromRow, 0, p.height);
    const int to = job.toRow > 0 ? std::min(job.toRow, p.height) : p.height;
    if (to <= from || static_cast<uint64_t>(p.width) > job.maxSide ||
        static_cast<uint64_t>(p.width) * static_cast<uint64_t>(to - from) > job.maxShownPixels) {
        answer.outcome = Outcome::TooLarge;
        return answer;
    }
    // The pixels lie in shared memory, which the limit on data does not
    // see: they count against the job's memory here.
    const uint64_t pixelBytes = static_cast<uint64_t>(p.width) * 4 * static_cast<uint64_t>(to - from);
    if (pixelBytes >= job.memoryBytes) {
        answer.outcome = Outcome::DrawingFailed;
        return answer;
    }
    limitData(job.memoryBytes - pixelBytes);
    surface = pixelsSurface(p.width, to - from);
    if (!surface) {
        answer.outcome = Outcome::DrawingFailed;
        return answer;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, p.dx, p.dy - from);
    cairo_scale(cr, p.scale, p.scale);
    const gboolean drawn = rsvg_handle_render_document(h.handle, cr, &p.viewport, &error);
    if (error)
        g_error_free(error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (!drawn || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        answer.outcome = Outcome::DrawingFailed;
        return answer;
    }
    answer.width = p.width;
    answer.rows = to - from;
    return answer;
}

} // namespace

int main() {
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
        const Answer answer = draw(document, job, surface);
        document = {};
        if (surface)
            cairo_surface_destroy(surface);
        const bool written = sendAnswer(answer);
        afterDrawing();
        if (!written)
            return 0;
    }
}
