#pragma once

// How large a picture from outside the reader is kept: at the size of what
// it holds, never more, and no larger than the largest place it is shown at
// the screen's scale (a picture is drawn stretched to its view, so no side
// need be more than the view's). A cover kept on a phone is fitted to the
// shelf's tile as ever, though never drawn larger than it came.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/OutsidePictures.h"

namespace pw {

// A place of this many points on the device's screen, in pixels: the most a
// picture shown there at the largest need be (kOutsidePictureSide at most).
gfx::KeptBox keptBoxFor(gfx::Size points);

// The tile a phone keeps a cover at: 148 x 184 pixels when the screen
// measures exactly 640 x 960 pixels, else 74 x 92.
gfx::Size phoneCoverTile();

// The size a phone keeps a cover of `width` x `height` pixels at: as it is
// when a side is the tile's already, else the tile's, though no side larger
// than the picture's own (one smaller than the tile is drawn up by its view,
// never kept larger than it came).
gfx::Size phoneKeptCoverSize(int width, int height);

// A cover decoded elsewhere, as the device keeps it: on a phone redrawn to
// phoneKeptCoverSize, and encoded at JPEG quality 0.5 when it is kept
// smaller than it came; else as it came, encoded near it (0.9).
struct KeptCover {
    gfx::Image image;
    double jpegQuality = 0.9;
};
KeptCover keptCover(const gfx::OutsideDecoded& picture);

} // namespace pw
