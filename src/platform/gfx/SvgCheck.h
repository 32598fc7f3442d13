#pragma once

// Internal to pw_gfx: a look at an SVG document before it is drawn, through
// libxml2's reader (no entity expanded, nothing fetched), that refuses what
// can be seen to cost past the limits: elements drawn (each reached through
// references counted every time it is reached, a marker at every vertex),
// characters of text, filter primitives applied and the work of each,
// gradient stops, and the pictures it carries inside it, which must be PNG,
// JPEG or GIF of a stated size within bounds. What cannot be seen here (the
// area a filter covers, say) is held by the drawing process's own limits.

#include "platform/gfx/Picture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pw::gfx::detail {

// Empty when the document may be drawn at `shown`; otherwise why not.
std::string svgRefusal(std::span<const uint8_t> document, const ShownPicture& shown, const DecodeLimits& limits);

struct StatedSize {
    uint64_t width = 0, height = 0;
    uint64_t frames = 1; // a GIF's
};
// The size a PNG, JPEG or GIF states in its header, read from bytes in
// memory; nullopt for anything else or a header cut short.
std::optional<StatedSize> statedPictureSize(std::span<const uint8_t> bytes);

} // namespace pw::gfx::detail
