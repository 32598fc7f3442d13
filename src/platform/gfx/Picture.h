#pragma once

// Pictures decoded within bounds of work and size, whoever made them.
//
// A picture's bytes come from a ByteSource, piece by piece, and a decoder
// reads only as far as what it is asked to make needs. It checks the size
// the file states before it takes any memory for it, decodes at most at the
// size the picture is shown at (a band of a tall picture alone, when only a
// band is asked for), and stops at the limits it is given: bytes read,
// metadata passed over, JPEG scans, memory for its own work. PNG, JPEG and
// GIF (its first frame) are decoded here; an SVG is drawn by a confined
// process of its own (setSvgDrawer: a reading worker, under its CPU seconds
// and memory limit) or handed to the confined decoder the program installed
// (OutsidePictures.h), whatever it holds: only a convolution that is known
// to abort librsvg is refused before.
//
// The platform knows nothing of who asks: the caller gives the limits.

#include "platform/gfx/Image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pw::gfx {

// Where a picture's bytes come from, piece by piece: a decoder reads only as
// far as it needs.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `max` bytes into `into`; 0 at the end (or on a failure to read).
    virtual size_t read(uint8_t* into, size_t max) = 0;
};

// Over bytes in memory, which must outlive it.
class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    size_t read(uint8_t* into, size_t max) override;

private:
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
};

struct DecodeLimits {
    // The picture as its file states it: either side, and both together.
    uint32_t maxSide = 16384;
    uint64_t maxPixels = 64ull << 20;
    // The picture as it is made: the shown size (or the natural one) times
    // the rows asked for.
    uint64_t maxShownPixels = 64ull << 20;
    // Bytes read from the source, all told.
    uint64_t maxSourceBytes = 256ull << 20;
    // Bytes passed over before the pixels: a PNG's chunks besides its
    // image's own, a JPEG's application segments and comments, a GIF's
    // extensions.
    uint64_t maxMetadataBytes = 16ull << 20;
    // Memory a decoder may take for its own work besides the picture it
    // makes: libjpeg's (a progressive JPEG keeps every coefficient of the
    // whole picture), the band of an interlaced picture gathered while its
    // passes come in.
    uint64_t maxWorkBytes = 256ull << 20;
    // A progressive JPEG's scans: each goes over the whole picture again.
    uint32_t maxJpegScans = 100;

    // SVG: what drawing one may cost in CPU time (not wall time: the outcome
    // does not depend on the machine's load). It bounds a drawing, not any
    // look at its document: whatever librsvg draws within it is drawn. Held
    // by the confined process that draws (its memory is that process's own
    // limit), and, for a picture decoded elsewhere, any decode's.
    uint32_t svgCpuSeconds = 4;
};

struct ShownPicture {
    // The whole picture as shown, in pixels; either side 0: its natural
    // size (an SVG's intrinsic one). A bitmap is resampled to exactly this size, an
    // SVG drawn to fit it, centred, its aspect kept.
    int width = 0, height = 0;
    // The band of rows wanted; toRow 0 is to the bottom.
    int fromRow = 0, toRow = 0;
    // SVG: the picture also holds what the drawing puts past its edges.
    bool wholeDrawing = false;
    // With no size asked: the most the picture is made at, decided once the
    // decoder knows what the picture holds, never from a size its file only
    // states (a GIF's screen around a smaller frame). A bitmap is made at its
    // own size, a side past the box's made the box's (the screens draw a
    // picture stretched to their view, so no side need be more than the
    // view's); an SVG is drawn at its own size or fitted within the box, its
    // aspect kept (drawn into another shape it would be centred with margins).
    // 0 x 0: no box.
    int boxWidth = 0, boxHeight = 0;
};

enum class Refusal {
    None,
    NotAPicture,    // no format read here (WebP, BMP, TIFF, text...)
    Damaged,        // the decoder failed on the bytes
    TooLarge,       // the stated or shown size is past the limits
    TooManyBytes,   // the source holds more than may be read
    TooMuchWork,    // metadata, scans, work memory past the limits
    SvgAbortsDrawing, // the document holds what is known to abort librsvg
    DrawingFailed,  // the drawing process failed, crashed or was stopped at a limit
};

struct Decoded {
    // Exactly width x (toRow - fromRow) pixels of the shown picture, scale 1.
    std::optional<Image> image;
    // The work done: bytes read from the source, pixels the decoder made
    // (rows decoded times their width, before any resampling).
    uint64_t bytesRead = 0;
    uint64_t pixelsDecoded = 0;
    // The picture's own size, as far as it was learnt (an SVG drawn whole:
    // the whole drawing's).
    int naturalWidth = 0, naturalHeight = 0;
    Refusal refusal = Refusal::None;
    std::string why; // for tests and logs
};

Decoded decodePicture(ByteSource& source, const ShownPicture& shown, const DecodeLimits& limits);

// Who draws an SVG document once decodePicture has read it: by default the
// confined decoder the program installed (OutsidePictures.h: a reading
// worker), refused without one; a process that is itself confined
// and bounded (a book's worker, which sets its own CPU and memory limits
// around each decode) installs an in-process drawer (pw_gfx_svg's
// drawSvgHere, svg/SvgDrawing.h) once, before any decode. It fills in out's
// image (exactly the band asked for) or refusal, and its natural size.
using SvgDrawer = void (*)(std::span<const uint8_t> document, const ShownPicture& shown, const DecodeLimits& limits,
                           Decoded& out);
void setSvgDrawer(SvgDrawer drawer);

const char* refusalName(Refusal refusal);

} // namespace pw::gfx
