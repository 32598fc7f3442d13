#pragma once

// SVG pictures are drawn in helper processes (the program pagewell-pictures,
// found beside the running program, or at $PAGEWELL_PICTURES), never in the
// reader's own: librsvg aborts the whole process on a panic, which no caller
// can catch, and its work and memory cannot be bounded from outside a
// process. (A process that is itself confined and bounded, a book's worker,
// draws in its own process instead: setSvgDrawer, Picture.h.) Each process sets its own limits before each drawing, from the
// caller's DecodeLimits: CPU seconds (RLIMIT_CPU, raised from what it has
// used so far; CPU time, so a loaded machine changes nothing) and memory
// (RLIMIT_DATA). One that crashes, aborts or is stopped at a limit fails its
// drawing (the picture is refused) and is started again for the next one.
//
// A few processes, started with posix_spawn on first need (or ahead of it,
// prestartDrawing) and kept while what they hold between drawings stays
// small (measured by each after each drawing), take the drawings of any
// thread, one at a time each; a drawing waits for a free one. The reader waits for a drawing's answer at most a generous wall-clock
// time, only against a process that hangs without spending CPU. A process
// ends when its socket closes (with the reader), not with the thread that
// started it, which may be a page's short-lived preload.

#include "platform/gfx/Picture.h"
#include "platform/gfx/PictureProtocol.h"

#include <cstdint>
#include <span>

namespace pw::gfx {

struct DrawingProcessCounts {
    uint64_t started = 0; // processes started, first ones and those started again
    uint64_t drawings = 0; // jobs handed to them
    uint64_t lost = 0;     // processes that ended in a drawing (crashed, aborted, stopped at a limit)
};
DrawingProcessCounts drawingProcessCounts();

// Starts a drawing process now, unless one is running already (or this
// process draws its own): a reader that opens a book with drawings calls it
// so the first drawing finds the process started and set up (a fresh one
// costs some 7 ms to start and its first drawing 10 to 15 ms more than the
// next). Returns at once; the process sets itself up meanwhile.
void prestartDrawing();

namespace detail {

// Draws a document already looked at in a drawing process; fills in out's
// image or refusal.
void drawInDrawingProcess(std::span<const uint8_t> document, const ShownPicture& shown, const DecodeLimits& limits,
                          Decoded& out);

// For the benchmark that weighs the processes against how they were kept
// before: a process started afresh every `drawingsPerProcess` drawings too
// (0: only once it holds much), and whether a process sets itself up before
// its first job. Taken by processes started from then on.
struct DrawingPolicy {
    uint32_t drawingsPerProcess = 0;
    bool warmFirst = true;
};
void setDrawingPolicy(DrawingPolicy policy);

// A drawing's outcome: true when drawn, else out's refusal set. The same
// words whoever drew it.
bool takeDrawingOutcome(protocol::Outcome outcome, Decoded& out);

} // namespace detail

} // namespace pw::gfx
