#pragma once

// What the reader and its drawing process (pagewell-pictures) say to each
// other over their socket: a job (this header, then the document's bytes),
// then an answer. A drawing's pixels come beside the answer as a memfd
// (passed with it, SCM_RIGHTS) sealed against shrinking, its rows packed,
// width * 4 bytes each, Cairo's premultiplied ARGB in the machine's byte
// order: a page's pixels cross without being copied through the socket.
// Both ends are built from the same tree, so the layout is simply the
// structs'. A process started takes its first job only once it has drawn a
// small drawing of its own (svg::warm), so a process started before it is
// needed (prestartDrawing) pays librsvg's, fontconfig's and Pango's start-up
// before the first real drawing asks for it.

#include <cstdint>

namespace pw::gfx::protocol {

constexpr uint32_t kJobMagic = 0x50574A42;    // "PWJB"
constexpr uint32_t kAnswerMagic = 0x50574131; // "PWA1"

struct Job {
    uint32_t magic = kJobMagic;
    uint32_t wholeDrawing = 0;
    uint64_t documentBytes = 0;
    // The whole picture as shown; 0 x 0 at its intrinsic size.
    int32_t width = 0, height = 0;
    // The band drawn; toRow 0 is to the bottom.
    int32_t fromRow = 0, toRow = 0;
    // What a drawing at its intrinsic size may be, and the band made.
    uint32_t maxSide = 0;
    uint64_t maxPixels = 0;
    uint64_t maxShownPixels = 0;
    // The process's own limits for this job.
    uint32_t cpuSeconds = 0;
    uint64_t memoryBytes = 0;
};

enum class Outcome : int32_t {
    Drawn = 0,
    NotADocument = 1, // librsvg would not read it
    NoSize = 2,       // no size of its own, none asked for
    TooLarge = 3,
    DrawingFailed = 4, // librsvg or Cairo failed (out of memory among others)
    BadJob = 5,
};

struct Answer {
    uint32_t magic = kAnswerMagic;
    Outcome outcome = Outcome::BadJob;
    // The band's pixels, in the memfd passed with a drawing's answer.
    int32_t width = 0, rows = 0;
    // The picture's own size (drawn whole: the whole drawing's).
    int32_t naturalWidth = 0, naturalHeight = 0;
    // What the process holds once the drawing is done and its memory given
    // back: its data as its memory limit counts it, and the pixels' memfd
    // it keeps for the next drawing. The reader starts a process afresh
    // once this grows past what a fresh one holds by much.
    uint64_t heldBytes = 0;
};

} // namespace pw::gfx::protocol
