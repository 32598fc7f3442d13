#pragma once

// Internal to pw_gfx: the decoders behind Image::fromBytes besides PNG and JPEG,
// and the size every decoder refuses to go past. Each answers a new Cairo image
// surface (ARGB32, premultiplied) or null when the bytes are not a picture it
// can read.

#include <cstdint>
#include <optional>
#include <span>

typedef struct _cairo_surface cairo_surface_t;

namespace pw::gfx::detail {

// Pictures beyond this are refused before any pixel memory is taken: a few
// bytes of header must not make the reader allocate gigabytes.
constexpr uint64_t kMaxPictureSide = 16384;
constexpr uint64_t kMaxPicturePixels = 64ull * 1024 * 1024;

inline bool acceptablePictureSize(uint64_t w, uint64_t h) {
    return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

bool isGIF(std::span<const uint8_t> bytes);
// The first frame on the picture's logical screen; what the frame leaves
// uncovered, and its transparent colour, are transparent.
cairo_surface_t* decodeGIF(std::span<const uint8_t> bytes);

// An XML document whose root element is <svg> (after an optional byte-order
// mark, XML declaration, comments and doctype, of any length: the sniff reads
// each byte of them once).
bool isSVG(std::span<const uint8_t> bytes);
struct PixelSize {
    int width = 0;
    int height = 0;
};
// Drawn at its intrinsic size (its width and height, else its view box) or,
// when asked, at that pixel size, scaled to fit it and centred.
cairo_surface_t* decodeSVG(std::span<const uint8_t> bytes, std::optional<PixelSize> size = std::nullopt);
// Drawn whole at its intrinsic scale: the picture also holds what the
// drawing puts past its width and height (the root of a document shown alone
// clips nothing), made smaller where that would pass the size limits.
cairo_surface_t* decodeWholeSVG(std::span<const uint8_t> bytes);

} // namespace pw::gfx::detail
