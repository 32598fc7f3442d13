/*
 * Connects picture decoding to the librsvg renderer in this process. drawSvgHere turns a
 * ShownPicture and DecodeLimits into an svg::Request, has svg::render draw into a Cairo image
 * surface made here, and turns the outcome into either an image in Decoded or a refusal.
 * drawSvgInThisProcess installs drawSvgHere as the SVG drawer. warmSvgDrawing caps librsvg's
 * filter threads through the environment and then runs one warm-up drawing.
 */
#include "platform/gfx/svg/SvgDrawing.h"

#include "platform/gfx/ImageDecode.h"
#include "platform/gfx/svg/SvgRender.h"

#include <cairo.h>

#include <cstdlib>

namespace pw::gfx {

namespace {

// The context is ignored. Cairo answers a surface object even when creation fails, so a failed
// status is turned into nullptr here, which render reports as DrawingFailed.
cairo_surface_t* surfaceHere(void*, int width, int rows) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, rows);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

// A drawing's outcome: true when drawn, else out's refusal set.
bool takeDrawingOutcome(svg::Outcome outcome, Decoded& out) {
    // Any outcome not listed, NotADocument and BadJob among them, is refused as damaged.
    switch (outcome) {
    case svg::Outcome::Drawn:
        return true;
    case svg::Outcome::TooLarge:
        detail::refuse(out, Refusal::TooLarge, "SVG: past the size limits");
        return false;
    case svg::Outcome::DrawingFailed:
        detail::refuse(out, Refusal::DrawingFailed, "SVG: the drawing failed");
        return false;
    case svg::Outcome::NoSize:
        detail::refuse(out, Refusal::Damaged, "SVG: no size of its own");
        return false;
    default:
        detail::refuse(out, Refusal::Damaged, "SVG: not a document librsvg reads");
        return false;
    }
}

} // namespace

void drawSvgHere(std::span<const uint8_t> document, const ShownPicture& shown, const DecodeLimits& limits,
                 Decoded& out) {
    svg::Request request;
    // A size counts as asked only when both sides are positive: 300 x 0 asks for none, and the
    // drawing then takes its natural size or the box.
    const bool asked = shown.width > 0 && shown.height > 0;
    request.width = asked ? shown.width : 0;
    request.height = asked ? shown.height : 0;
    request.fromRow = shown.fromRow;
    request.toRow = shown.toRow;
    request.wholeDrawing = shown.wholeDrawing;
    request.boxWidth = shown.boxWidth;
    request.boxHeight = shown.boxHeight;
    request.maxSide = limits.maxSide;
    request.maxPixels = limits.maxPixels;
    request.maxShownPixels = limits.maxShownPixels;
    cairo_surface_t* surface = nullptr;
    const svg::Result result = svg::render(document, request, surfaceHere, nullptr, &surface);
    out.naturalWidth = result.naturalWidth;
    out.naturalHeight = result.naturalHeight;
    // On a false outcome the refusal is already set, yet a surface may exist (a failed drawing
    // after allocation); it is released below either way.
    if (takeDrawingOutcome(result.outcome, out) && surface) {
        cairo_surface_mark_dirty(surface);
        out.image = Image(surface, 1);
        // The band's area, not the whole picture's: a band 800 wide and 200 rows gives 160000; the
        // 64-bit product cannot overflow.
        out.pixelsDecoded = static_cast<uint64_t>(result.width) * static_cast<uint64_t>(result.rows);
    }
    // render leaves the surface to the caller on every outcome, so it is released here once the
    // image has been made from it.
    if (surface)
        cairo_surface_destroy(surface);
}

void drawSvgInThisProcess() {
    setSvgDrawer(&drawSvgHere);
}

bool warmSvgDrawing() {
    // librsvg's filters would otherwise start a thread for every processor.
    setenv("RAYON_NUM_THREADS", "1", 0);
    return svg::warm();
}

} // namespace pw::gfx
