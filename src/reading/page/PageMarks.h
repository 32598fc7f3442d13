#pragma once

// A text's marks as the page layout reads them: the bold and italic runs that
// fall in a window of the text, shifted to the window's own indices, and the
// pictures, each measured once and kept scaled to the size a page shows it at.
//
// One per text, shared by the main thread's layouts and the preloads'. A
// picture's outcome (its size, or that it cannot be read) is found the first
// time any layout asks and kept for the text's life, so every layout of the
// text, forward or backward, on any thread, gives it the same room. Its pixels
// are kept for a few pages' worth only, the least recently used going first:
// reading through a book never keeps every picture.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/TextLayout.h"
#include "reading/page/TextMarks.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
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

class PageMarks {
public:
    // How many text areas' worth of picture pixels are kept.
    static constexpr double kPagesOfPictures = 3;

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

    // A picture as a page shows it: whether it can be read, the room it takes
    // (its fitted size, in points) and its pixels at that size and the frame's
    // scale (none when it cannot be read, or failed to be read again).
    struct Shown {
        bool readable = false;
        gfx::Size size;
        gfx::Image image;
    };
    Shown show(const TextPicture& picture, const PictureFrame& frame) const;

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
    // The parts `first` through `last` of a picture as a page shows them: the
    // band they cover of the picture as shown (whole device pixels, so runs
    // of the same picture meet without a gap) and, when asked, its pixels.
    Shown showParts(const TextPicture& picture, const PictureFrame& frame, int first, int last,
                    bool withPixels = true) const;

    // What is kept now (for tests and memory checks).
    size_t keptPictures() const;
    size_t keptBytes() const;

private:
    struct Outcome {
        bool known = false;
        bool readable = false;
        gfx::Size natural;
    };
    struct Kept {
        size_t ordinal;
        int pixelWidth;
        int pixelHeight;
        gfx::Image image;
        // The band's first pixel row in the picture as shown, for parts.
        int fromRow = 0;
    };
    size_t ordinalOf(const TextPicture& picture) const;
    // Under the lock: the kept pixels, moved to the front; null image when absent.
    gfx::Image findKept(size_t ordinal, int pixelWidth, int pixelHeight, int fromRow = 0) const;
    void keep(Kept kept, size_t budget) const;
    // Decodes the picture (outside the lock) and records the first answer
    // of whether it reads and how large it is; the outcome that stands.
    Outcome decode(const TextPicture& picture, size_t ordinal, std::optional<gfx::Image>* pixels) const;
    // The outcome, decoding the picture the first time.
    Outcome outcomeOf(const TextPicture& picture, size_t ordinal) const;
    static size_t budgetOf(const PictureFrame& frame);

    std::shared_ptr<const TextMarks> m_marks;
    mutable std::mutex m_mutex;
    mutable std::vector<Outcome> m_outcomes; // by the picture's place in the marks
    mutable std::list<Kept> m_kept;          // most recently used first
    mutable size_t m_keptBytes = 0;
};

} // namespace pw
