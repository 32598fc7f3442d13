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

    // Whether a picture stands between `first` and `last` (inclusive).
    bool hasPicturesIn(int64_t first, int64_t last) const;
    // The picture whose U+FFFC is at the index; null when none is.
    const TextPicture* pictureAt(int64_t index) const;

    // A picture as a page shows it: whether it can be read, the room it takes
    // (its fitted size, in points) and its pixels at that size and the frame's
    // scale (none when it cannot be read, or failed to be read again).
    struct Shown {
        bool readable = false;
        gfx::Size size;
        gfx::Image image;
    };
    Shown show(const TextPicture& picture, const PictureFrame& frame) const;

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
    };
    size_t ordinalOf(const TextPicture& picture) const;
    // Under the lock: the kept pixels, moved to the front; null image when absent.
    gfx::Image findKept(size_t ordinal, int pixelWidth, int pixelHeight) const;
    void keep(Kept kept, size_t budget) const;

    std::shared_ptr<const TextMarks> m_marks;
    mutable std::mutex m_mutex;
    mutable std::vector<Outcome> m_outcomes; // by the picture's place in the marks
    mutable std::list<Kept> m_kept;          // most recently used first
    mutable size_t m_keptBytes = 0;
};

} // namespace pw
