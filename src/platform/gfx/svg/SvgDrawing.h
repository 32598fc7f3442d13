#pragma once

// pw_gfx_svg: SVG drawn in the calling process, for a process that is
// itself confined and bounded (a reading worker: its CPU seconds set for
// each job, its memory limited, seccomp, killed when the reader leaves).
// pw_gfx itself never links librsvg: a process that does not install this
// drawer hands its drawings to the confined decoder it installed
// (OutsidePictures.h), and refuses them without one.

#include "platform/gfx/Picture.h"

#include <cstdint>
#include <span>

namespace pw::gfx {

// Draws the document as `shown` asks (exactly the band asked for, or the
// natural size within limits.maxSide, maxPixels and maxShownPixels) into
// out.image, or sets out's refusal; fills in its natural size and the pixels
// made. Sets no limit of CPU time or memory (svgCpuSeconds and the memory are the caller's to hold), and is not refused what is known to abort
// librsvg: decodePicture is, and calls it.
void drawSvgHere(std::span<const uint8_t> document, const ShownPicture& shown, const DecodeLimits& limits,
                 Decoded& out);

// Makes decodePicture draw SVG in this process from now on (setSvgDrawer).
void drawSvgInThisProcess();

// Sets librsvg, fontconfig, Pango and the picture loaders up with a small
// drawing of text in Latin and Chinese, a gradient, a blur and a picture of
// each format inside it, so the first real drawing does not pay for it, and
// so whatever they read from files (configuration, fonts, loader modules)
// is read before the process confines itself. Also holds librsvg's filters
// to one thread (RAYON_NUM_THREADS), unless the environment says otherwise.
// Call once, early, before other threads start. Returns whether it drew.
bool warmSvgDrawing();

} // namespace pw::gfx
