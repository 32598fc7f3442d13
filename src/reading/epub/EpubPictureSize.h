#pragma once

// A picture's size in pixels from the head of its file, without decoding it:
// PNG (its IHDR), GIF (its logical screen), JPEG (its first frame header) and
// SVG (its width and height, else its viewBox).

#include "platform/gfx/Geometry.h"

#include <optional>
#include <string_view>

namespace pw::epub {

enum class PictureKind { Unknown, Png, Gif, Jpeg, Svg };

PictureKind pictureKind(std::string_view head);
// Nullopt when the head does not say (not a picture, or cut before its size).
// An SVG reads whole; its size may be zero when it gives none.
std::optional<gfx::Size> pictureSize(std::string_view head);

} // namespace pw::epub
