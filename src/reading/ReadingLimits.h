#pragma once

// Every bound a book file is held to, in one place: whatever a book holds
// (crafted, broken or only large), reading it costs what its page shows.
// Each limit says why it stands where it does. The platform's decoders know
// nothing of books: they take their limits as parameters, and the values a
// book's pictures get are the ones here.

#include "platform/gfx/Picture.h"

#include <cstddef>
#include <cstdint>

namespace pw::limits {

// ---- The zip archive of an EPUB book ----

// ---- Markup (XHTML, the package, the contents) ----

// ---- One chapter: what its text and marks may become ----

// ---- Pictures: a page's budget and the decoders' ----

// What a book's picture may state and become, and what decoding it may cost.
constexpr gfx::DecodeLimits bookPictureLimits() {
    gfx::DecodeLimits l;
    // A strip taller than this is no book's picture; a tall one is made a band at a time.
    l.maxSide = 16384;
    // A PNG's rows above a band are all decoded: 64 MP is about a second of it.
    l.maxPixels = 64ull << 20;
    // Made at once: a page of the largest screen at scale 2 (1536 x 2048) with room to spare.
    l.maxShownPixels = 8ull << 20;
    // The largest picture a book holds reads whole (a strip of 16,384 rows is ~30 MB as PNG).
    l.maxSourceBytes = 64ull << 20;
    // ICC profiles and EXIF stay under 1 MB; more before the pixels is a file made to be read.
    l.maxMetadataBytes = 4ull << 20;
    // A progressive photo of 20 MP keeps 60 MB of coefficients; more would pass the reader's 200 MB.
    l.maxWorkBytes = 64ull << 20;
    // libjpeg's progressive script has 10 scans, the most thorough encoders under 20.
    l.maxJpegScans = 32;
    // An illustration with a photo inside; librsvg took 10 s over a 10 MB data: picture.
    l.maxSvgBytes = 4ull << 20;
    // A detailed map or chart draws a few thousand elements; <use> ten deep of ten draws 10^10.
    l.maxSvgElements = 20000;
    // librsvg lays out 1,000 characters of one line in about 0.3 s, 10,000 in 4.5 s.
    l.maxSvgTextCharacters = 4000;
    // A drop shadow is five primitives; a dozen shadowed shapes stay within.
    l.maxSvgFilterPrimitives = 64;
    // Real gradients have a handful of stops; 10,000 took 13 s.
    l.maxSvgGradientStops = 1000;
    // Per pixel: a 7 x 7 convolution (librsvg panics from 30 x 30), a radius of 5 pixels, 8 octaves.
    l.maxSvgKernelCells = 49;
    l.maxSvgMorphologyCells = 121;
    l.maxSvgTurbulenceOctaves = 8;
    // A page-sized photo inside an illustration; librsvg decodes it past every limit of ours.
    l.maxSvgEmbeddedPixels = 4ull << 20;
    // A page's drawing takes a tenth of a second; a runaway stops here, CPU time not wall time.
    l.svgCpuSeconds = 2;
    // Its pixels at a page's size and a few filters' surfaces, apart from the reader's own 200 MB.
    l.svgMemoryBytes = 128ull << 20;
    return l;
}

// ---- TXT and UMD books ----

} // namespace pw::limits
