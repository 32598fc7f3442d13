#pragma once

// A plain librsvg drawing of a document at a size, in the test's own
// process, to hold the pictures' path to: the same document drawn at the
// same size by decodePicture must come out the same.

#include "platform/gfx/Picture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pw::test {

struct ReferenceDrawing {
    // Cairo's premultiplied ARGB, width * height of them; empty when
    // librsvg would not read or draw it.
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    double cpuSeconds = 0; // what drawing it took this thread
};

// The document drawn into width x height, fitted as a picture asked for at
// that size is (its viewport the whole picture).
ReferenceDrawing referenceDrawing(std::span<const uint8_t> document, int width, int height);

// How many pixels of `image` differ from the reference by more than
// `tolerance` in any channel (premultiplied), or -1 when the sizes differ.
int pixelsDiffering(const gfx::Image& image, const ReferenceDrawing& reference, int tolerance);

} // namespace pw::test
