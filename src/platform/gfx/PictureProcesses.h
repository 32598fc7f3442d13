#pragma once

// SVG pictures are drawn in helper processes (the program pagewell-pictures,
// found beside the running program, or at $PAGEWELL_PICTURES), never in the
// reader's own: librsvg aborts the whole process on a panic, which no caller
// can catch, and its work and memory cannot be bounded from outside a
// process. Each process sets its own limits before each drawing, from the
// caller's DecodeLimits: CPU seconds (RLIMIT_CPU, raised from what it has
// used so far; CPU time, so a loaded machine changes nothing) and memory
// (RLIMIT_DATA). One that crashes, aborts or is stopped at a limit fails its
// drawing (the picture is refused) and is started again for the next one.
//
// A few processes, started with posix_spawn on first need and kept, take
// the drawings of any thread, one at a time each; a drawing waits for a free
// one. The reader waits for a drawing's answer at most a generous wall-clock
// time, only against a process that hangs without spending CPU. A process
// ends when its socket closes (with the reader), not with the thread that
// started it, which may be a page's short-lived preload.

#include "platform/gfx/Picture.h"

#include <cstdint>
#include <span>

namespace pw::gfx {

struct DrawingProcessCounts {
    uint64_t started = 0; // processes started, first ones and those started again
    uint64_t drawings = 0; // jobs handed to them
    uint64_t lost = 0;     // processes that ended in a drawing (crashed, aborted, stopped at a limit)
};
DrawingProcessCounts drawingProcessCounts();

namespace detail {

// Draws a document already looked at; fills in out's image or refusal.
void drawInProcess(std::span<const uint8_t> document, const ShownPicture& shown, const DecodeLimits& limits,
                   Decoded& out);

} // namespace detail

} // namespace pw::gfx
