#pragma once

// What a book's chapter marks beyond its characters, for the page layout: runs
// set in bold or italic, and pictures that stand in the text as one U+FFFC each,
// or a picture much taller than wide as several (its parts, one paragraph
// each). A plain text (TXT, UMD, site chapters) has no marks and is laid out as
// before.
//
// Indices are UTF-16 units of the text the marks belong to. Styles are sorted by
// start and never overlap; pictures are sorted by index.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "reading/ReadingLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pw {

enum TextStyleFlags : uint8_t {
    kTextStyleBold = 1,
    kTextStyleItalic = 2,
};

struct TextStyleRun {
    int64_t start = 0;
    int64_t length = 0;
    uint8_t flags = 0; // TextStyleFlags
};

// What a page asks of a picture: the whole picture at the size it is shown,
// in pixels, and the rows of it wanted, from `fromRow` up to `toRow` (not
// included): all of them, or the band of a strip a page shows. The answer is
// exactly those pixels, `width` x (`toRow` - `fromRow`).
struct PictureRequest {
    int width = 0;
    int height = 0;
    int fromRow = 0;
    int toRow = 0;
    friend bool operator==(const PictureRequest&, const PictureRequest&) = default;
};

// What one picture's decode may spend, and what it spent: the pictures of a
// page share one budget of CPU time (limits::kPagePicturesCpuSeconds).
struct PictureCost {
    // CPU seconds the decode may spend; 0: its own bound alone
    // (limits::kPictureCpuSeconds).
    double cpuSeconds = 0;
    // Whether the page still wants the pixels: a decode no longer wanted is
    // ended where it stands. Empty: wanted to the end.
    std::function<bool()> wanted;
    // How long the page still waits for it, in seconds (what is left of the
    // page's wait for its pictures); 0: the decode's own bound alone.
    double waitSeconds = 0;
    // Out: the CPU seconds it took (all it was allowed, when it was ended at
    // its bound), for the page's budget.
    double spent = 0;
};

struct TextPicture {
    // The UTF-16 index of its U+FFFC in the text.
    int64_t index = 0;
    // Its size in pixels as its file's header gives it; zero when unknown.
    // The room a page gives it comes from this alone, never from its pixels:
    // every layout, on any thread, at any moment, gives it the same room. A
    // picture of unknown size shows its alt text instead.
    gfx::Size pixelSize;
    // Decodes the pixels a page asks for, within what the page lets it
    // spend; called on preload threads and a worker of the reader, never on
    // the main thread, so it must be safe from any thread. Nullopt when it
    // cannot be read.
    std::function<std::optional<gfx::Image>(const PictureRequest&, PictureCost&)> load;
    // Shown in the picture's place when it cannot be read.
    std::u16string alt;
    // The chapter is this picture alone (a cover page, an illustration): it
    // fills a page of its own.
    bool wholePage = false;
    // How many paragraphs of one U+FFFC the picture stands in the text as,
    // the first at `index`, each of the others two units after the one
    // before (pictureCharacters). Each stands for an equal band of the
    // picture, top to bottom: a page that cannot show the picture whole at
    // its width shows it at that width, a run of whole bands a page, over as
    // many pages as it needs, and every band has a place in the text to turn,
    // jump and be kept at.
    int parts = 1;
    // The bytes of its file as stated (zero for one held in memory): what a
    // decode reads.
    uint64_t bytes = 0;
    // Pictures of one file share a number other than zero: a page decodes
    // such a picture once for a size, however many times it shows it.
    uint64_t fileId = 0;
    // A drawing (SVG): drawn at the size shown, whatever size it states.
    bool drawing = false;
};

// A picture is made of parts when it is at least twice as tall as it is wide
// and too tall to show whole at its width on some page (no page is less than
// kStripMinHeight / 2 points high): a strip, a long infographic. A band is a
// sixteenth of its width high, so a page of bands leaves little of the page
// unused; there are never more than limits::kMaxPictureParts.
constexpr double kStripMinHeight = 480;
inline int picturePartsFor(gfx::Size pixelSize) {
    if (!(pixelSize.width > 0) || pixelSize.height < 2 * pixelSize.width || pixelSize.height < kStripMinHeight)
        return 1;
    const double parts = std::ceil(16 * pixelSize.height / pixelSize.width);
    return static_cast<int>(std::min<double>(parts, limits::kMaxPictureParts));
}

// The characters a picture of `parts` parts stands in the text as: one
// U+FFFC, and before each further one a line break (the text's paragraph
// break after the last is the caller's).
inline std::u16string pictureCharacters(int parts) {
    std::u16string out = u"\uFFFC";
    for (int k = 1; k < parts; ++k)
        out += u"\n\uFFFC";
    return out;
}

// Whether a picture gets room at all: its size is known and what its file
// states is within the bounds of one picture (limits::kMaxPictureBytes, and
// for a bitmap limits::kMaxPicturePixels). One that does not shows its alt
// text, wherever and whenever it is laid out.
inline bool pictureAdmitted(const TextPicture& picture) {
    const double w = picture.pixelSize.width, h = picture.pixelSize.height;
    // (Written so that a size that is no number is refused too.)
    if (!(w > 0 && h > 0) || !std::isfinite(w * h))
        return false;
    if (picture.bytes > limits::kMaxPictureBytes)
        return false;
    return picture.drawing || w * h <= static_cast<double>(limits::kMaxPicturePixels);
}

struct TextMarks {
    std::vector<TextStyleRun> styles;
    std::vector<TextPicture> pictures;

    bool empty() const { return styles.empty() && pictures.empty(); }
};

} // namespace pw
