#pragma once

// Pictures read by reading workers: a book's, for the pages that show them,
// and a picture file's (a cover the shelf keeps, a UMD book's cover), for a
// size. What comes back is taken only as exactly the pixels asked for.

#include "reading/page/TextMarks.h"
#include "reading/worker/BookWorker.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pw::worker {

// What a worker made of a picture: its size as its file states it, and its
// pixels when they were asked for and could be made (else why not).
struct PictureAnswer {
    std::optional<gfx::Size> size;
    std::optional<gfx::Image> image;
    std::string why;
    // CPU seconds the worker spent on it, as the reader measured them, and
    // whether the worker was lost in it (ended at a bound, or crashed).
    double cpuSpent = 0;
    bool workerLost = false;
    // No worker was had for it (Reply::heldBack): the picture said nothing.
    bool heldBack = false;
};

// Reads the answer to a job for pixels (a PixelsAnswer, then its rows) as it
// comes, its rows straight into a surface of their own: taken only when
// `asAsked(width, rows)` says pixels of that size were asked for (checked
// before any memory is taken for them), and when exactly those rows follow.
// False, `why` saying what did not hold, when anything does not.
bool readPixelsAnswer(PayloadReader& in, const std::function<bool(int, int)>& asAsked, PixelsAnswer& a,
                      std::optional<gfx::Image>& image, std::string& why);

// Sends a job for pixels (Picture, Cover, PictureFile) and checks its
// answer: pixels exactly `width` x `rows` when asked for (0 x 0: the size
// alone). A worker that answers anything else is ended.
PictureAnswer askPixels(BookWorker& worker, Job job, int width, int rows);

// A book's pictures, decoded by workers of their own: two, so the page shown
// and a neighbour's decode side by side, neither held up by the book's
// chapter reads. A picture's loader holds them, so they may outlive the book.
class PictureWorkers {
public:
    // `memory`: the book's workers' (null: their own).
    PictureWorkers(std::shared_ptr<const WorkerFile> file, std::shared_ptr<BookMemory> memory = nullptr);
    ~PictureWorkers();

    // The pixels a page asks of the picture in a zip entry, within what the
    // page lets it spend (cost.spent says what it took: all it was allowed
    // when it was ended at its bound).
    std::optional<gfx::Image> picture(uint64_t entry, const PictureRequest& request, bool drawing, bool wholeDrawing,
                                      PictureCost& cost);
    // Ends them for good (the book was left).
    void close();

private:
    std::vector<std::unique_ptr<BookWorker>> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_free;
    std::vector<bool> m_busy;
};

// A picture file read by a worker of its own: its size (`size` 0 x 0), or its
// pixels at exactly `size` (a drawing drawn whole to fit it).
PictureAnswer readPictureFile(const std::shared_ptr<const WorkerFile>& file, gfx::Size size);

} // namespace pw::worker
