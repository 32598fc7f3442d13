#pragma once

// Internal to pw_gfx: what the decoders behind decodePicture share. Each
// format's decoder reads from a PictureReader (the caller's source, counted
// and held to its limit), fills in a Decoded, and makes its pixels through a
// RowScaler (PictureRows.h) at the shown size.

#include "platform/gfx/Picture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pw::gfx::detail {

// The caller's source, counted: reading stops at the limit of bytes, and
// what was looked at to tell the format is read again from the start.
class PictureReader {
public:
    PictureReader(ByteSource& source, uint64_t maxBytes) : m_source(source), m_max(maxBytes) {}

    // Up to `max` bytes; 0 at the end of the source or at the limit.
    size_t read(uint8_t* into, size_t max);
    // Reads and drops n bytes; false when the source or the limit ends first.
    bool skip(uint64_t n);
    // The first n bytes (fewer at the end), kept to be read again.
    std::span<const uint8_t> head(size_t n);

    uint64_t bytesRead() const { return m_read; }
    // Whether a read stopped at the limit rather than at the source's end.
    bool stoppedAtLimit() const { return m_stopped; }

private:
    ByteSource& m_source;
    uint64_t m_max;
    uint64_t m_read = 0;
    bool m_stopped = false;
    std::vector<uint8_t> m_head;
    size_t m_headAt = 0;
};

// What part of the shown picture is made, worked out from the picture's
// natural size once the decoder knows it.
struct Band {
    int width = 0, height = 0; // the whole picture as shown
    int fromRow = 0, toRow = 0;
    int rows() const { return toRow - fromRow; }
};

// The band `shown` asks for of a picture of natural size w x h; false (with
// the refusal set) when the stated or shown size is past the limits.
bool bandOf(const ShownPicture& shown, int naturalWidth, int naturalHeight, const DecodeLimits& limits, Band& band,
            Decoded& out);
// The stated size within the limits?
bool statedSizeAllowed(uint64_t width, uint64_t height, const DecodeLimits& limits);

void refuse(Decoded& out, Refusal why, std::string detail);

struct DecodeJob {
    PictureReader& in;
    const ShownPicture& shown;
    const DecodeLimits& limits;
    Decoded& out;
};

bool isPNG(std::span<const uint8_t> head);
bool isJPEG(std::span<const uint8_t> head);
bool isGIF(std::span<const uint8_t> head);
// An XML document whose root element is <svg> (after an optional byte-order
// mark, XML declaration, comments and doctype, of any length: the sniff reads
// each byte of them once).
bool isSVG(std::span<const uint8_t> bytes);

void decodePNG(DecodeJob& job);
void decodeJPEG(DecodeJob& job);
// The first frame, clipped to the picture's logical screen: the picture is
// what the frame fills, never a screen larger than it; its transparent
// colour is transparent.
void decodeGIF(DecodeJob& job);
// The whole document read (within the limit of bytes), refused only for
// what is known to abort librsvg (SvgCheck.h), then drawn by this process's
// drawer when one is installed, else by a drawing process.
void decodeSVG(DecodeJob& job);

// The drawer setSvgDrawer installed, or nullptr.
SvgDrawer svgDrawer();
// The rows of the band a picture shown at `shown` (a size asked for) holds,
// or 0 when it is past the limits or empty.
int shownBandRows(const ShownPicture& shown, const DecodeLimits& limits);

} // namespace pw::gfx::detail
