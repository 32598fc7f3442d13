#include "reading/worker/OutsidePictureWorkers.h"

#include "reading/ReadingLimits.h"
#include "reading/worker/WorkerPictures.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace pw::worker {

namespace {

// Two at once: a store page's pictures come one after another from its
// queue, a cover or a login picture beside them, and one stuck at its CPU
// seconds holds up only itself.
constexpr size_t kOutsideWorkers = 2;
// The CPU seconds a bitmap's decode may take when its limits give a
// drawing fewer: a picture of the largest size allowed decodes in well
// under a second.
constexpr double kLeastOutsideCpuSeconds = 1;
// A picture of at most this many bytes (a cover, an icon: most are) comes
// with its request, no file attached first; a larger one is attached. Under
// the request's bound in the worker (64 KB), with room for the job.
constexpr size_t kInlineBytes = 60 * 1024;

std::atomic<uint64_t> g_outsideDecodes{0}, g_outsideLost{0};

// A picture's bytes as a file the worker may only read: a memfd written
// here and sealed against every change before any worker holds it (what
// it is handed is a read-only descriptor of it, besides).
UniqueFd sealedPictureMemfd(std::string_view bytes) {
    UniqueFd fd(memfd_create("pagewell-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd || !core::FileHandle::writeAll(fd.get(), {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) ||
        fcntl(fd.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return {};
    return fd;
}

class OutsidePool {
public:
    static OutsidePool& shared() {
        // Never destroyed: a picture may still be decoding on another
        // thread while the process ends.
        static auto* pool = new OutsidePool;
        return *pool;
    }

    size_t take() {
        std::unique_lock lock(m_mutex);
        m_free.wait(lock, [&] { return std::find(m_busy.begin(), m_busy.end(), false) != m_busy.end(); });
        const auto i = static_cast<size_t>(std::find(m_busy.begin(), m_busy.end(), false) - m_busy.begin());
        m_busy[i] = true;
        return i;
    }
    void give(size_t i) {
        {
            std::lock_guard lock(m_mutex);
            m_busy[i] = false;
        }
        m_free.notify_one();
    }
    BookWorker& worker(size_t i) { return *m_workers[i]; }

private:
    OutsidePool() : m_busy(kOutsideWorkers, false) {
        // Their memory is their own, apart from any book's: each drawing
        // its share, as a book's are.
        auto memory = std::make_shared<BookMemory>(limits::kOutsideWorkersMemoryBytes);
        // Attached, until a large picture comes, to a file of no picture;
        // their processes ended after a quiet spell (a minute with no
        // picture), the next picture taking a spare.
        for (size_t i = 0; i < kOutsideWorkers; ++i)
            m_workers.push_back(std::make_unique<BookWorker>(
                WorkerFile::adopt(sealedPictureMemfd(" ").release(), "no picture"), false, memory,
                limits::kKeptWorkerQuietSeconds));
    }

    std::vector<std::unique_ptr<BookWorker>> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_free;
    std::vector<bool> m_busy;
};

// One worker of the pool, given back however the caller leaves.
class TakenWorker {
public:
    TakenWorker() : m_index(OutsidePool::shared().take()) {}
    ~TakenWorker() { OutsidePool::shared().give(m_index); }
    TakenWorker(const TakenWorker&) = delete;
    TakenWorker& operator=(const TakenWorker&) = delete;
    BookWorker& operator*() const { return OutsidePool::shared().worker(m_index); }

private:
    size_t m_index;
};

void refuseOutside(gfx::Decoded& out, std::string why) {
    out.image.reset();
    out.refusal = gfx::Refusal::DrawingFailed;
    out.why = std::move(why);
}

// The rows of the band `shown` asks of a picture shown at its size.
int bandRowsOf(const gfx::ShownPicture& shown) {
    const int from = std::min(shown.fromRow, shown.height);
    const int to = shown.toRow > 0 ? std::min(shown.toRow, shown.height) : shown.height;
    return to - from;
}

// Whether pixels of width x rows are what was asked, and within the limits.
bool pixelsAsAsked(int width, int rows, const gfx::ConfinedDecode& ask) {
    const gfx::DecodeLimits& l = ask.limits;
    if (width <= 0 || rows <= 0 || static_cast<uint64_t>(width) > l.maxSide ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(rows) > l.maxShownPixels)
        return false;
    if (ask.shown.width > 0 && ask.shown.height > 0)
        return width == ask.shown.width && rows == bandRowsOf(ask.shown);
    if (ask.shown.boxWidth > 0 && ask.shown.boxHeight > 0)
        return width <= ask.shown.boxWidth && rows <= ask.shown.boxHeight;
    return static_cast<uint64_t>(rows) <= l.maxSide;
}

// The most an answer's pixels may hold: what was asked for.
uint64_t mostPixelBytes(const gfx::ConfinedDecode& ask) {
    uint64_t pixels = ask.limits.maxShownPixels;
    if (ask.shown.width > 0 && ask.shown.height > 0)
        pixels = std::min<uint64_t>(pixels, static_cast<uint64_t>(ask.shown.width) *
                                                static_cast<uint64_t>(std::max(bandRowsOf(ask.shown), 0)));
    else if (ask.shown.boxWidth > 0 && ask.shown.boxHeight > 0)
        pixels = std::min<uint64_t>(pixels,
                                    static_cast<uint64_t>(ask.shown.boxWidth) * static_cast<uint64_t>(ask.shown.boxHeight));
    return pixels * 4;
}

} // namespace

gfx::Decoded decodeOutside(std::span<const uint8_t> bytes, const gfx::ConfinedDecode& ask) {
    gfx::Decoded out;
    out.bytesRead = bytes.size();
    const std::string_view picture(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const bool inline_ = !bytes.empty() && bytes.size() <= kInlineBytes;
    std::shared_ptr<const WorkerFile> file;
    if (!inline_) {
        UniqueFd memfd = sealedPictureMemfd(picture);
        if (!memfd) {
            refuseOutside(out, "no memory for the picture's bytes");
            return out;
        }
        file = WorkerFile::adopt(memfd.release(), "picture");
    }
    PayloadWriter payload;
    OutsideJob job;
    job.shown = ask.shown;
    job.limits = ask.limits;
    payload.put(job);
    payload.putString(inline_ ? picture : std::string_view());
    const gfx::DecodeLimits& l = ask.limits;
    PixelsAnswer a;
    std::optional<gfx::Image> image;
    Job asked;
    asked.kind = Kind::Decode;
    asked.payload = std::move(payload.bytes());
    asked.cpuSeconds = std::max<double>(l.svgCpuSeconds, kLeastOutsideCpuSeconds);
    asked.memoryBytes = limits::kJobMemoryBytes;
    // The answer and its pixels over the socket, read as they come straight
    // into the picture's surface: only pixels of the size asked for (or
    // within the box), sizes within the limits.
    asked.body.most = sizeof(PixelsAnswer) + mostPixelBytes(ask);
    asked.body.take = [&](PayloadReader& in, std::string& why) {
        if (!readPixelsAnswer(in, [&](int w, int r) { return pixelsAsAsked(w, r, ask); }, a, image, why))
            return false;
        if (static_cast<uint64_t>(a.naturalWidth) > l.maxSide || static_cast<uint64_t>(a.naturalHeight) > l.maxSide) {
            why = "an answer past what was asked";
            return false;
        }
        return true;
    };

    // Counted as asked before a worker is free for it: a picture waiting
    // for one has been handed to the workers.
    g_outsideDecodes.fetch_add(1, std::memory_order_relaxed);
    TakenWorker taken;
    BookWorker& worker = *taken;
    if (file)
        worker.setFile(file);
    Reply reply = worker.ask(std::move(asked));
    if (!reply.answered()) {
        // Crashed, stopped at a bound, or an answer that did not hold (a
        // worker that says what was not asked for is not to be trusted): it
        // was ended with the answer.
        const bool lost = reply.waited != Waited::Answered;
        if (lost)
            g_outsideLost.fetch_add(1, std::memory_order_relaxed);
        refuseOutside(out, std::string(lost ? "the decoding worker was lost: " : "the decoding worker failed: ") +
                               (reply.why.empty() ? waitedName(reply.waited) : reply.why));
        return out;
    }
    // A drawing that failed in the worker (librsvg or Cairo out of memory
    // among others) may have left its libraries half set up: the next
    // picture takes a worker started afresh.
    if (!image && a.refusal == static_cast<int32_t>(gfx::Refusal::DrawingFailed))
        worker.end();
    out.naturalWidth = a.naturalWidth;
    out.naturalHeight = a.naturalHeight;
    if (!image) {
        out.refusal = static_cast<gfx::Refusal>(
            std::clamp(a.refusal, static_cast<int32_t>(gfx::Refusal::NotAPicture),
                       static_cast<int32_t>(gfx::Refusal::DrawingFailed)));
        out.why = std::string("refused where it was decoded: ") + gfx::refusalName(out.refusal);
        return out;
    }
    out.image = std::move(image);
    out.pixelsDecoded = std::min<uint64_t>(a.pixelsDecoded, l.maxPixels);
    return out;
}

void decodeOutsidePicturesInWorkers() {
    gfx::setConfinedDecoder(&decodeOutside);
}

OutsideCounts outsideCounts() {
    return {g_outsideDecodes.load(), g_outsideLost.load()};
}

void withOutsideWorkerForTests(const std::function<void(BookWorker&)>& use) {
    const char one[] = "1";
    UniqueFd memfd = sealedPictureMemfd(std::string_view(one, 1));
    TakenWorker taken;
    (*taken).setFile(WorkerFile::adopt(memfd.release(), "picture"));
    use(*taken);
}

} // namespace pw::worker
