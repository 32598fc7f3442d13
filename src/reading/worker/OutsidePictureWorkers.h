#pragma once

// Pictures from outside the reader (the store's pictures, covers and the
// login pictures it downloads, and any SVG document the reader's own
// process is handed) decoded by reading workers: the same program, started
// and confined the same way as a book's, so one confinement holds every
// picture byte the reader did not make. The reader keeps only pixels, of
// the size asked for (or within the box asked for), within the limits it
// gave. Two workers, kept between pictures (a store page's twenty pictures
// cost no process start each), each taken from the processes kept ready.

#include "platform/gfx/OutsidePictures.h"
#include "reading/worker/BookWorker.h"

#include <cstdint>
#include <functional>
#include <span>

namespace pw::worker {

// The platform's confined decoder (gfx::setConfinedDecoder): the bytes
// come with the request when they are few, else as a sealed memfd made here
// and attached to a worker (a read-only descriptor of it); decoded there
// within `ask.limits`, the CPU seconds of ask.limits.svgCpuSeconds and a
// drawing's share of memory (kJobMemoryBytes, of the outside workers' own
// kOutsideWorkersMemoryBytes); the pixels come back over its socket, read
// straight into the picture's surface. A worker that crashes, runs past its
// seconds or answers anything but what was asked is ended (the next picture
// takes another), and the picture refused (DrawingFailed).
gfx::Decoded decodeOutside(std::span<const uint8_t> bytes, const gfx::ConfinedDecode& ask);

// Makes decodeOutside the platform's confined decoder: the app calls it
// first thing, before any picture from outside can arrive.
void decodeOutsidePicturesInWorkers();

struct OutsideCounts {
    uint64_t decodes = 0; // pictures asked of the workers (also while one waits for a worker)
    uint64_t lost = 0;    // workers ended in one (crashed, stopped at a bound, or lying)
};
OutsideCounts outsideCounts();

// Tests: runs `use` with one of the workers that decode pictures from
// outside, attached to a small file (started when none runs).
void withOutsideWorkerForTests(const std::function<void(BookWorker&)>& use);

} // namespace pw::worker
