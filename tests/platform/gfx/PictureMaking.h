#pragma once

// Pictures made for the decoders' tests, through the formats' own encoders
// (libpng, libjpeg, giflib), and the pieces crafted ones are put together
// from: chunks, scans, frames, and runs of bytes too large to keep.

#include "platform/gfx/Picture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pw::gfxtest {

using Bytes = std::vector<uint8_t>;
using PixelAt = std::function<gfx::Pixel(int x, int y)>;

struct PngShape {
    int colourType = 6; // PNG_COLOR_TYPE_RGB_ALPHA
    int bitDepth = 8;
    bool interlaced = false;
};
// Gray types take the red channel; a palette picture gathers its colours
// (and their alpha, as a tRNS chunk) as they come.
Bytes pngOf(int width, int height, const PixelAt& pixel, PngShape shape = {});
// A gray picture all black, its rows deflated as they are made: a few
// kilobytes stating any size.
Bytes pngOfBlack(int width, int height);
// One chunk, its length and CRC written.
Bytes pngChunk(const std::string& type, const Bytes& data);
// A PNG cut around its image data: the signature and chunks before the
// first IDAT, the IDATs, and what follows them.
struct PngParts {
    Bytes head, imageData, tail;
};
PngParts pngParts(const Bytes& png);

struct JpegShape {
    bool progressive = false;
    int components = 3; // 1 for gray
    int quality = 90;
};
Bytes jpegOf(int width, int height, const PixelAt& pixel, JpegShape shape = {});
// Where each scan (its SOS marker) starts, and where the end marker is.
std::vector<size_t> jpegScanStarts(const Bytes& jpeg);
size_t jpegEnd(const Bytes& jpeg);

struct GifPictureFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int transparent = -1;
    std::function<uint8_t(int x, int y)> index;
};
// A four-colour palette: red, blue, green, white.
Bytes gifOf(int screenWidth, int screenHeight, const std::vector<GifPictureFrame>& frames);

Bytes bytesOf(const std::string& text);
// The bytes in base64, as a data: URL carries them.
std::string base64Of(const Bytes& b);

// A source of pieces, some of them runs of one byte too long to hold.
class PiecesSource final : public gfx::ByteSource {
public:
    PiecesSource& bytes(Bytes b);
    PiecesSource& run(uint8_t value, uint64_t count);
    uint64_t size() const;
    size_t read(uint8_t* into, size_t max) override;

private:
    struct Piece {
        Bytes bytes;
        uint8_t value = 0;
        uint64_t count = 0; // of a run
    };
    std::vector<Piece> m_pieces;
    size_t m_piece = 0;
    uint64_t m_at = 0;
};

// The CRC of a chunk whose type and data are `typeAndData`.
uint32_t pngCrcOf(const Bytes& typeAndData);
// The CRC of a chunk of `count` bytes of `value` after its type, as a PNG
// holds it.
uint32_t pngRunCrc(const std::string& type, uint8_t value, uint64_t count);

} // namespace pw::gfxtest
