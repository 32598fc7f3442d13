#pragma once

// The drawing of an SVG document itself, by librsvg onto Cairo, with no
// limit of its own but the sizes it is asked to keep to: whoever calls it
// bounds its CPU time and memory (the drawing process, pagewell-pictures,
// sets its own before each job; a confined worker that draws in its own
// process sets its own around the call). It knows nothing of pw_gfx's
// types, so the drawing process, built without the sanitizers, compiles it
// alone.

#include "platform/gfx/PictureProtocol.h"

#include <cairo.h>

#include <cstdint>
#include <span>

namespace pw::gfx::svg {

struct Request {
    // The whole picture as shown; 0 x 0 at its intrinsic size.
    int width = 0, height = 0;
    // The band drawn; toRow 0 is to the bottom.
    int fromRow = 0, toRow = 0;
    // The picture also holds what the drawing puts past its edges.
    bool wholeDrawing = false;
    // What a drawing at its intrinsic size may be, and the band made.
    uint32_t maxSide = 16384;
    uint64_t maxPixels = 64ull << 20;
    uint64_t maxShownPixels = 64ull << 20;
};

struct Result {
    protocol::Outcome outcome = protocol::Outcome::BadJob;
    // The band drawn (width x rows), when Drawn.
    int width = 0, rows = 0;
    // The picture's own size (drawn whole: the whole drawing's).
    int naturalWidth = 0, naturalHeight = 0;
};

// Where the band's pixels go: a cleared ARGB32 surface of width x rows,
// which the drawing draws into and the caller keeps; nullptr when there is
// no memory for it (the drawing then fails).
using SurfaceFor = cairo_surface_t* (*)(void* context, int width, int rows);

// Draws `document` as `request` asks into the surface `surfaceFor` gives
// (left in *surface, which the caller destroys, whatever the outcome).
Result render(std::span<const uint8_t> document, const Request& request, SurfaceFor surfaceFor, void* context,
              cairo_surface_t** surface);

// A small drawing with text in the fonts a book's drawings use (Latin and
// Chinese), a gradient, a blur and a picture of each format inside it: what
// librsvg, fontconfig, Pango and the picture loaders set up on their first
// drawing (their configuration read, fonts opened, loaders loaded) is done
// by it, before the process takes its first job or confines itself.
// Returns whether it drew.
bool warm();

} // namespace pw::gfx::svg
