#pragma once

// The drawing of an SVG document itself, by librsvg onto Cairo, with no
// limit of its own but the sizes it is asked to keep to: whoever calls it
// bounds its CPU time and memory (a confined reading worker, which draws in
// its own process, holds each job to its CPU seconds and itself to its
// memory limit).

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
    // With no size asked: drawn at its own size, or fitted within this box,
    // its aspect kept (0 x 0: no box); a size it states past the box is then
    // never drawn at.
    int boxWidth = 0, boxHeight = 0;
    // What a drawing at its intrinsic size may be, and the band made.
    uint32_t maxSide = 16384;
    uint64_t maxPixels = 64ull << 20;
    uint64_t maxShownPixels = 64ull << 20;
};

enum class Outcome : int32_t {
    Drawn = 0,
    NotADocument = 1, // librsvg would not read it
    NoSize = 2,       // no size of its own, none asked for
    TooLarge = 3,
    DrawingFailed = 4, // librsvg or Cairo failed (out of memory among others)
    BadJob = 5,
};

struct Result {
    Outcome outcome = Outcome::BadJob;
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
