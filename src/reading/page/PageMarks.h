#pragma once

// A text's marks as the page layout reads them: the bold and italic runs that
// fall in a window of the text, shifted to the window's own indices, and the
// pictures, each given its room from the size its file states and its pixels
// kept scaled to the size a page shows it at.
//
// One per text, shared by the main thread's layouts and the preloads'. The
// room a picture takes (or that it is refused and shows its alt text) follows
// from its stated size alone, so every layout of the text, forward or
// backward, on any thread, at any moment, gives it the same room without
// waiting for pixels. Its pixels are made only for a page that shows it, at
// the size shown (a strip's band alone), within the page's budget; a layout
// that may not decode (the main thread's) leaves the room and names the
// pixels it lacks, which a worker decodes into these marks. Pixels are kept
// for a few pages' worth only, the least recently used going first: reading
// through a book never keeps every picture.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/TextLayout.h"
#include "reading/page/PageContent.h"
#include "reading/page/TextMarks.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

namespace pw {

// The room pictures are fitted into: the page's text area (its width, and the
// height of all its lines) and the screen's pixels per point.
struct PictureFrame {
    double width = 0;
    double height = 0;
    double scale = 1;
    friend bool operator==(const PictureFrame&, const PictureFrame&) = default;
};

// How large a picture of a natural size (its pixels, taken as points) shows
// in the frame, in points on whole device pixels. Never larger than its
// natural size, so a small picture stays sharp; shrunk, its shape kept, to the
// frame's width and height. A whole-page picture fills the frame, enlarged up
// to twice its size (a little picture enlarged further would turn to blocks).
gfx::Size fittedPictureSize(gfx::Size natural, const PictureFrame& frame, bool wholePage);


// One page's layout as it comes by its pictures' pixels: whether it may
// decode them itself (a preload) or only names those it lacks (the main
// thread), and what the page has spent of its budget (limits::kPage...). A
// layout that decodes may say how long the page is wanted: once it is not
// (a preload of a page turned past), it decodes nothing more, its turn among
// the process's decodes given up, and names what it lacks instead.
// What one page's pictures may spend together on their decodes: CPU
// seconds (limits::kPagePicturesCpuSeconds, as the decodes measure them) and
// a wall-clock deadline (limits::kPagePicturesWaitSeconds, only against
// decodes that wait without working). Past either, the page's pictures not
// yet decoded show their alt text. One for a page's layout that decodes,
// and one for the pictures a page names that a worker decodes for it.
class PictureSpend {
public:
    PictureSpend();
    // A page that waits `waitSeconds` for its pictures (tests of the wait).
    explicit PictureSpend(double waitSeconds);
    // What a decode may still spend; 0 once the page's budget is spent.
    double cpuLeft() const;
    void charge(double cpuSeconds) { m_cpuSpent += cpuSeconds > 0 ? cpuSeconds : 0; }
    double cpuSpent() const { return m_cpuSpent; }
    // How long the page still waits for its pictures.
    double secondsLeft() const;

private:
    double m_cpuSpent = 0;
    std::chrono::steady_clock::time_point m_deadline;
};

class PageDecodes {
public:
    explicit PageDecodes(bool decodeHere, std::function<bool()> stillWanted = {})
        : m_decodeHere(decodeHere), m_stillWanted(std::move(stillWanted)) {}
    bool decodeHere() const { return m_decodeHere; }
    bool stillWanted() const { return !m_stillWanted || m_stillWanted(); }
    const std::function<bool()>& wantedCheck() const { return m_stillWanted; }
    PictureSpend& spend() { return m_spend; }
    // What the page's pictures were charged.
    uint64_t bytesCharged() const { return m_bytes; }
    uint64_t pixelsCharged() const { return m_pixels; }
    int picturesCharged() const { return m_pictures; }
    // The pixels the page lacks, in the page's order.
    std::vector<PictureWant>& wanted() { return m_wanted; }

private:
    friend class PageMarks;
    bool m_decodeHere;
    std::function<bool()> m_stillWanted;
    uint64_t m_bytes = 0;
    uint64_t m_pixels = 0;
    int m_pictures = 0;
    // Each picture file charged on this page, and whether it fitted.
    std::vector<std::pair<uint64_t, bool>> m_charged;
    std::vector<PictureWant> m_wanted;
    PictureSpend m_spend;
};

class PageMarks {
public:
    explicit PageMarks(std::shared_ptr<const TextMarks> marks);

    const TextMarks& marks() const { return *m_marks; }
    bool hasStyles() const { return !m_marks->styles.empty(); }

    // The style runs over the characters from `first` through `last`, with
    // indices counted from `first` and cut to that span.
    std::vector<gfx::TextStyleSpan> stylesIn(int64_t first, int64_t last) const;

    // Whether a picture, or a part of one, stands between `first` and `last`
    // (inclusive).
    bool hasPicturesIn(int64_t first, int64_t last) const;
    // The picture one of whose U+FFFC is at the index, with that part's number
    // (0 for the first); null when none is.
    const TextPicture* pictureAt(int64_t index, int* part = nullptr) const;

    // The room a page gives a picture: whether it gets any (else its alt
    // text stands in its place) and its fitted size, in points.
    struct Room {
        bool readable = false;
        gfx::Size size;
    };
    Room room(const TextPicture& picture, const PictureFrame& frame) const;

    // How a picture of several parts stands on the pages of a frame. Shown
    // whole it would shrink to less than half its width at the page's width
    // (it is more than twice the page's height there): then it is `sliced`,
    // shown at the page's width (never enlarged), a run of `perPage` parts a
    // page, each page's run starting at a multiple of `perPage`, so turning
    // either way shows the same bands. Otherwise it is shown whole, as any
    // picture, its parts together. `size` is the whole picture's as shown.
    struct Strip {
        bool readable = false;
        bool sliced = false;
        gfx::Size size;
        int perPage = 1;
    };
    Strip strip(const TextPicture& picture, const PictureFrame& frame) const;
    // The room of parts `first` through `last` of a picture: the band they
    // cover of the picture as shown (whole device pixels, so runs of the same
    // picture meet without a gap).
    Room partsRoom(const TextPicture& picture, const PictureFrame& frame, int first, int last) const;

    // A picture's pixels for a page, at the size its room shows it (parts
    // `first` through `last` of it; 0 and 0 for a picture of one part): kept
    // from before, decoded now where the page may decode, else named in the
    // page's wants and `pending`. No pixels and not pending: the page shows
    // the alt text in the room (the pixels would pass the page's budget, or
    // could not be decoded).
    struct Pixels {
        gfx::Image image;
        bool pending = false;
    };
    Pixels pixels(const TextPicture& picture, const PictureFrame& frame, int first, int last,
                  PageDecodes& page) const;

    // Decodes what a page wanted (on a worker) and keeps it, held against
    // being let go until unpin(pin): the page is laid out again with it.
    // False when it could not be decoded (the page then shows the alt text).
    // The page's wants share `spend`, while `wanted` says so.
    bool decodeWanted(const PictureWant& want, uint64_t pin, PictureSpend* spend = nullptr,
                      const std::function<bool()>& wanted = {}) const;
    void unpin(uint64_t pin) const;

    // What is kept now (for tests and memory checks).
    size_t keptPictures() const;
    size_t keptBytes() const;
    // Decodes of the whole process waiting now for others to end before they
    // begin (tests see one held back).
    static int decodesWaiting();

private:
    struct Kept {
        uint64_t file;
        PictureRequest request;
        gfx::Image image;
        uint64_t pin = 0;
    };
    size_t ordinalOf(const TextPicture& picture) const;
    // The picture's file, shared by every use of it.
    uint64_t fileOf(const TextPicture& picture) const;
    // What a page asks of the parts of a picture, at the frame's scale.
    PictureRequest requestFor(const TextPicture& picture, const PictureFrame& frame, int first, int last) const;
    // Under the lock: the kept pixels, moved to the front; null image when absent.
    gfx::Image findKept(uint64_t file, const PictureRequest& request) const;
    void keep(Kept kept) const;
    // Under the lock: lets go of pixels past the budget.
    void trim() const;
    // Charges the picture's file to the page once; whether it fits.
    static bool charge(const TextPicture& picture, uint64_t file, const PictureRequest& request, PageDecodes& page);
    // Decodes outside the lock (waiting its turn among the process's decodes)
    // and keeps the pixels; null when they could not be made. `given up`,
    // when the page stopped being wanted before the decode began: null,
    // nothing learnt of the picture.
    gfx::Image decode(const TextPicture& picture, const PictureRequest& request, double scale, uint64_t pin,
                      PictureSpend* spend, const std::function<bool()>& wanted, bool* givenUp) const;

    std::shared_ptr<const TextMarks> m_marks;
    mutable std::mutex m_mutex;
    mutable std::list<Kept> m_kept; // most recently used first
    mutable size_t m_keptBytes = 0;
    // What is kept at most: limits::kPagesOfPictures of the last frame's text area.
    mutable size_t m_keptBudget = 0;
    mutable std::unordered_set<uint64_t> m_failed; // files that would not decode
};

} // namespace pw
