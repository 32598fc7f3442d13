/*
 * Turns a reading worker's answer to a picture, cover or picture file into a checked result.
 * askPixels bounds the answer's body by the size asked, and readPixelsAnswer copies rows into a
 * Cairo surface only after the head and byte count match that size. PictureWorkers keeps two
 * workers on one file and one shared memory. picture() claims a free worker under m_mutex, asks
 * outside the lock, then frees it and wakes a waiter, so at most two decodes run at once.
 * readPictureFile makes a worker for a single ask and ends it on return.
 */
#include "reading/worker/WorkerPictures.h"

#include "reading/ReadingLimits.h"

#include <cairo.h>

#include <algorithm>

namespace pw::worker {

bool readPixelsAnswer(PayloadReader& in, const std::function<bool(int, int)>& asAsked, PixelsAnswer& a,
                      std::optional<gfx::Image>& image, std::string& why) {
    // Sizes past any picture's, pixels of another size than asked for,
    // pixels not asked for: a worker that says so is not to be trusted.
    if (!in.get(a) || a.naturalWidth < 0 || a.naturalHeight < 0 || a.hasPixels > 1 ||
        (a.hasPixels && !asAsked(a.width, a.rows))) {
        why = "an answer past what was asked";
        return false;
    }
    // With no pixels the head alone is the answer; the caller still reads its natural size and
    // refusal from `a`.
    if (!a.hasPixels)
        return true;
    // Computed in 64 bits: for a width of 1000 and 300 rows, 4000 bytes a row and 1200000 in all
    // must be exactly what is left, so a body that is short or long is refused before any surface
    // is made.
    const uint64_t rowBytes = static_cast<uint64_t>(a.width) * 4;
    if (in.left() != rowBytes * static_cast<uint64_t>(a.rows)) {
        why = "pixels of another size than they say";
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, a.width, a.rows);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        why = "no memory for the pixels";
        return false;
    }
    // Cairo needs a flush before its image data is written directly and mark_dirty afterwards, so
    // its own state sees the new pixels.
    cairo_surface_flush(surface);
    auto* data = reinterpret_cast<char*>(cairo_image_surface_get_data(surface));
    const auto stride = static_cast<uint64_t>(cairo_image_surface_get_stride(surface));
    bool read = true;
    // Cairo may pad rows out to its stride; when it does not, all rows come in one read, else each
    // row lands at its own stride offset.
    if (stride == rowBytes)
        read = in.getBytes(data, rowBytes * static_cast<uint64_t>(a.rows));
    else
        for (int y = 0; read && y < a.rows; ++y)
            read = in.getBytes(data + static_cast<uint64_t>(y) * stride, rowBytes);
    if (!read) {
        cairo_surface_destroy(surface);
        why = "pixels cut short";
        return false;
    }
    cairo_surface_mark_dirty(surface);
    image = gfx::Image(surface, 1);
    cairo_surface_destroy(surface);
    return true;
}

namespace {

// Two pictures decode at once for a book: the page shown and a neighbour's.
constexpr size_t kPictureWorkers = 2;

// Pixels exactly `width` x `rows` when asked for, none when not.
bool exactlyAsAsked(int width, int rows, int askedWidth, int askedRows) {
    // Both asked sizes must be positive, so a 0 x 0 ask (size only) refuses any answer that
    // carries pixels.
    return askedWidth > 0 && askedRows > 0 && width == askedWidth && rows == askedRows;
}

bool readPixels(PayloadReader& in, int width, int rows, PixelsAnswer& a, std::optional<gfx::Image>& image,
                std::string& why) {
    return readPixelsAnswer(
        in, [&](int w, int r) { return exactlyAsAsked(w, r, width, rows); }, a, image, why);
}

} // namespace

PictureAnswer askPixels(BookWorker& worker, Job job, int width, int rows) {
    PictureAnswer out;
    PixelsAnswer a;
    std::optional<gfx::Image> image;
    job.memoryBytes = limits::kJobMemoryBytes;
    // Negative sizes count as zero: 200 x 100 allows the head plus 80000 bytes, and 0 x 0 allows
    // the head alone.
    job.body.most = sizeof(PixelsAnswer) + static_cast<uint64_t>(std::max(width, 0)) * 4 * std::max(rows, 0);
    job.body.take = [&](PayloadReader& in, std::string& why) { return readPixels(in, width, rows, a, image, why); };
    Reply reply = worker.ask(std::move(job));
    out.cpuSpent = std::max(0.0, reply.cpuSpent);
    if (!reply.answered()) {
        // A worker whose answer did not hold was ended with it.
        out.why = reply.why.empty() ? waitedName(reply.waited) : reply.why;
        // An answer that came but was not taken (a Failed word, a body refused) leaves workerLost
        // false; any other outcome of the wait counts as lost.
        out.workerLost = reply.waited != Waited::Answered;
        out.heldBack = reply.heldBack;
        return out;
    }
    // A natural size is kept only when both sides are positive.
    if (a.naturalWidth > 0 && a.naturalHeight > 0)
        out.size = gfx::Size{static_cast<double>(a.naturalWidth), static_cast<double>(a.naturalHeight)};
    if (!a.hasPixels) {
        // The worker's integer is clamped into 0..7 before the cast, so no value outside that
        // range reaches refusalName.
        out.why = gfx::refusalName(static_cast<gfx::Refusal>(std::clamp(a.refusal, 0, 7)));
        return out;
    }
    out.image = std::move(image);
    return out;
}

PictureWorkers::PictureWorkers(std::shared_ptr<const WorkerFile> file, std::shared_ptr<BookMemory> memory)
    : m_busy(kPictureWorkers, false) {
    for (size_t i = 0; i < kPictureWorkers; ++i)
        m_workers.push_back(std::make_unique<BookWorker>(file, false, memory));
}

PictureWorkers::~PictureWorkers() {
    close();
}

void PictureWorkers::close() {
    for (auto& w : m_workers)
        w->close();
}

std::optional<gfx::Image> PictureWorkers::picture(uint64_t entry, const PictureRequest& request, bool drawing,
                                                  bool wholeDrawing, PictureCost& cost) {
    // A page's positive budget can lower the limit but never raise it; a budget of 0 means the
    // whole limit.
    const double allowed = cost.cpuSeconds > 0 ? std::min(cost.cpuSeconds, limits::kPictureCpuSeconds)
                                               : limits::kPictureCpuSeconds;
    size_t i = 0;
    {
        std::unique_lock lock(m_mutex);
        // Blocks while both workers are busy; the first free slot is then taken and marked before
        // the lock is released.
        m_free.wait(lock, [&] { return std::find(m_busy.begin(), m_busy.end(), false) != m_busy.end(); });
        i = static_cast<size_t>(std::find(m_busy.begin(), m_busy.end(), false) - m_busy.begin());
        m_busy[i] = true;
    }
    PictureJob p;
    p.entry = entry;
    p.width = request.width;
    p.height = request.height;
    p.fromRow = request.fromRow;
    p.toRow = request.toRow;
    p.drawing = drawing ? 1 : 0;
    p.wholeDrawing = wholeDrawing ? 1 : 0;
    PayloadWriter payload;
    payload.put(p);
    Job job;
    job.kind = Kind::Picture;
    job.payload = std::move(payload.bytes());
    job.cpuSeconds = allowed;
    job.wanted = cost.wanted;
    job.waitSeconds = cost.waitSeconds;
    // The rows asked are the band from fromRow up to toRow, so the pixels must be width x (toRow -
    // fromRow).
    auto answer = askPixels(*m_workers[i], std::move(job), request.width, request.toRow - request.fromRow);
    // A decode ended at its bound (or lost with its worker) took all it was
    // allowed, whatever the worker had shown of it.
    cost.spent = answer.workerLost ? std::max(allowed, answer.cpuSpent) : answer.cpuSpent;
    {
        std::lock_guard lock(m_mutex);
        m_busy[i] = false;
    }
    // Notified after the lock is released, so a woken waiter can claim the freed slot at once.
    m_free.notify_one();
    return std::move(answer.image);
}

PictureAnswer readPictureFile(const std::shared_ptr<const WorkerFile>& file, gfx::Size size) {
    BookWorker worker(file, false);
    SizeJob s;
    // Sizes are truncated to whole pixels; 0 x 0 asks for the picture's size alone.
    s.width = static_cast<int32_t>(size.width);
    s.height = static_cast<int32_t>(size.height);
    PayloadWriter payload;
    payload.put(s);
    Job job;
    job.kind = Kind::PictureFile;
    job.payload = std::move(payload.bytes());
    job.cpuSeconds = limits::kCoverCpuSeconds;
    return askPixels(worker, std::move(job), s.width, s.height);
}

} // namespace pw::worker
