#include "reading/worker/WorkerPictures.h"

#include "reading/ReadingLimits.h"

#include <algorithm>

namespace pw::worker {

namespace {

// Two pictures decode at once for a book: the page shown and a neighbour's.
constexpr size_t kPictureWorkers = 2;

} // namespace

PictureAnswer askPixels(BookWorker& worker, Job job, int width, int rows) {
    PictureAnswer out;
    Reply reply = worker.ask(std::move(job));
    out.cpuSpent = std::max(0.0, reply.cpuSpent);
    if (!reply.answered()) {
        out.why = reply.why.empty() ? waitedName(reply.waited) : reply.why;
        out.workerLost = reply.waited != Waited::Answered;
        return out;
    }
    PayloadReader in(reply.payload);
    PixelsAnswer a;
    const bool asked = width > 0 && rows > 0;
    // Sizes past any picture's, pixels of another size than asked for,
    // pixels not asked for: a worker that says so is not to be trusted.
    const bool lies = !in.get(a) || !in.atEnd() || a.naturalWidth < 0 || a.naturalHeight < 0 ||
                      (a.hasPixels && (!asked || a.width != width || a.rows != rows)) || a.hasPixels > 1;
    if (lies) {
        worker.end();
        out.why = "an answer past what was asked";
        out.workerLost = true;
        return out;
    }
    if (a.naturalWidth > 0 && a.naturalHeight > 0)
        out.size = gfx::Size{static_cast<double>(a.naturalWidth), static_cast<double>(a.naturalHeight)};
    if (!a.hasPixels) {
        out.why = gfx::refusalName(static_cast<gfx::Refusal>(std::clamp(a.refusal, 0, 7)));
        return out;
    }
    std::string why;
    out.image = reply.passed ? pixelsFromMemfd(reply.passed.get(), width, rows, &why) : std::nullopt;
    if (!out.image) {
        worker.end();
        out.why = reply.passed ? why : "pixels not passed";
        out.workerLost = true;
    }
    return out;
}

PictureWorkers::PictureWorkers(std::shared_ptr<const WorkerFile> file) : m_busy(kPictureWorkers, false) {
    for (size_t i = 0; i < kPictureWorkers; ++i)
        m_workers.push_back(std::make_unique<BookWorker>(file, false));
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
    const double allowed = cost.cpuSeconds > 0 ? std::min(cost.cpuSeconds, limits::kPictureCpuSeconds)
                                               : limits::kPictureCpuSeconds;
    size_t i = 0;
    {
        std::unique_lock lock(m_mutex);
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
    auto answer = askPixels(*m_workers[i], std::move(job), request.width, request.toRow - request.fromRow);
    // A decode ended at its bound (or lost with its worker) took all it was
    // allowed, whatever the worker had shown of it.
    cost.spent = answer.workerLost ? std::max(allowed, answer.cpuSpent) : answer.cpuSpent;
    {
        std::lock_guard lock(m_mutex);
        m_busy[i] = false;
    }
    m_free.notify_one();
    return std::move(answer.image);
}

PictureAnswer readPictureFile(const std::shared_ptr<const WorkerFile>& file, gfx::Size size) {
    BookWorker worker(file, false);
    SizeJob s;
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
