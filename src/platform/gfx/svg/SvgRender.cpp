/*
 * Draws an SVG document with librsvg onto a Cairo surface that the caller supplies, keeping to the
 * sizes it is asked to keep. render reads the bytes into a handle and fixes 96 DPI. It then asks
 * place for the picture size, the viewport and a scale and shift, checks the requested band of
 * rows against the limits, takes a surface of width x band rows from the callback and draws with
 * the origin moved up by the first row. place chooses between an asked size, a fit within a box,
 * the natural size, or the whole drawing with ink past its edges. warm draws a fixed built-in
 * document once, so the libraries' first-use setup happens before real work.
 */
#include "platform/gfx/svg/SvgRender.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace pw::gfx::svg {

namespace {


// Drops the handle's reference on every return path of render.
struct RsvgDocument {
    RsvgHandle* handle = nullptr;
    ~RsvgDocument() {
        if (handle)
            g_object_unref(handle);
    }
};

// Its width and height in pixels, else its view box's.
bool intrinsicSize(RsvgHandle* handle, double& width, double& height) {
    // This fails when width or height cannot be resolved to pixels, for instance when missing or
    // given in percent; the view box's size is then used. A zero or negative size counts as none.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
        return width > 0 && height > 0;
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &box);
    if (!hasViewBox)
        return false;
    width = box.width;
    height = box.height;
    return width > 0 && height > 0;
}

// At least half a pixel per side so that rounding gives at least 1. With the defaults (16384, 64
// << 20 = 67108864), 10000 x 7000 = 70000000 is too large even though each side fits.
bool fits(double width, double height, const Request& r) {
    return width >= 0.5 && height >= 0.5 && width <= r.maxSide && height <= r.maxSide &&
           width * height <= static_cast<double>(r.maxPixels);
}

// How the drawing is placed on the picture: its viewport, and a scale and
// shift of the picture's coordinates before it.
struct Placement {
    int width = 0, height = 0; // the whole picture
    RsvgRectangle viewport{};
    double scale = 1, dx = 0, dy = 0;
    int naturalWidth = 0, naturalHeight = 0;
};

// Without wholeDrawing the picture equals the viewport: an asked size as given, a box fit that
// never enlarges, or the natural size within fits. When the document has no size of its own, an
// asked size stands in for it.
Outcome place(RsvgHandle* handle, const Request& r, Placement& p) {
    double width = 0, height = 0;
    const bool asked = r.width > 0 && r.height > 0;
    const bool intrinsic = intrinsicSize(handle, width, height);
    if (!intrinsic) {
        if (!asked)
            return Outcome::NoSize;
        width = r.width;
        height = r.height;
    }
    const bool boxed = !asked && r.boxWidth > 0 && r.boxHeight > 0;
    if (!r.wholeDrawing) {
        if (asked) {
            p.width = r.width;
            p.height = r.height;
        } else if (boxed) {
            if (!(width >= 0.5 && height >= 0.5))
                return Outcome::TooLarge;
            // E.g. 2000 x 1000 in a 500 x 500 box: f = min(1, 0.25, 0.5) = 0.25, giving 500 x 250.
            const double f = std::min({1.0, r.boxWidth / width, r.boxHeight / height});
            p.width = std::max(1, static_cast<int>(std::lround(width * f)));
            p.height = std::max(1, static_cast<int>(std::lround(height * f)));
        } else {
            if (!fits(width, height, r))
                return Outcome::TooLarge;
            p.width = static_cast<int>(std::lround(width));
            p.height = static_cast<int>(std::lround(height));
        }
        p.viewport = {0, 0, static_cast<double>(p.width), static_cast<double>(p.height)};
        // Capped at 1e9 before converting, so a huge stated size cannot overflow int.
        p.naturalWidth = static_cast<int>(std::lround(std::min(width, 1e9)));
        p.naturalHeight = static_cast<int>(std::lround(std::min(height, 1e9)));
        return Outcome::Drawn;
    }
    // Whole drawing: the document's own size must be at least half a pixel and within maxSide,
    // even when a size is asked.
    if (!(width >= 0.5 && height >= 0.5) || width > r.maxSide || height > r.maxSide)
        return Outcome::TooLarge;
    // Where the drawing puts ink, drawn in its own place.
    const RsvgRectangle own{0, 0, width, height};
    RsvgRectangle ink{}, logical{};
    GError* error = nullptr;
    if (!rsvg_handle_get_geometry_for_layer(handle, nullptr, &own, &ink, &logical, &error)) {
        if (error)
            g_error_free(error);
        // Without a geometry, only the document's own rectangle is drawn.
        ink = own;
    }
    // The union of the own rectangle and the ink box. E.g. width 100 with ink from x = -20, 150
    // wide: x0 = -20, x1 = 130, across = 150.
    double x0 = 0, y0 = 0, x1 = width, y1 = height;
    if (ink.width > 0 && ink.height > 0 && std::isfinite(ink.x) && std::isfinite(ink.y) && std::isfinite(ink.width) &&
        std::isfinite(ink.height)) {
        x0 = std::min(x0, ink.x);
        y0 = std::min(y0, ink.y);
        x1 = std::max(x1, ink.x + ink.width);
        y1 = std::max(y1, ink.y + ink.height);
    }
    const double across = x1 - x0, down = y1 - y0;
    // Moving the viewport by -x0, -y0 brings ink at negative coordinates to 0. With x0 = -20 the
    // viewport starts at x = 20.
    p.viewport = {-x0, -y0, width, height};
    if (asked) {
        // The whole of it fitted into the size asked for, centred.
        p.width = r.width;
        p.height = r.height;
        // E.g. across 150 and down 100 into 300 x 300: scale = min(2, 3) = 2, dx = 0, dy = (300 -
        // 200) / 2 = 50.
        p.scale = std::min(r.width / across, r.height / down);
        p.dx = (r.width - across * p.scale) / 2;
        p.dy = (r.height - down * p.scale) / 2;
        p.naturalWidth = static_cast<int>(std::min(std::ceil(across), 1e9));
        p.naturalHeight = static_cast<int>(std::min(std::ceil(down), 1e9));
        return Outcome::Drawn;
    }
    // The whole of it at its own scale, made smaller to stay within the
    // limits, and within the box when one is given.
    const double side = r.maxSide;
    // E.g. 20000 x 10000 with maxSide 16384 and maxPixels 67108864: the side factor is 0.8192, the
    // pixel factor sqrt(0.3355) ≈ 0.5793, giving 11585 x 5792.
    double factor = std::min({1.0, side / across, side / down});
    factor = std::min(factor, std::sqrt(static_cast<double>(r.maxPixels) / (across * down)));
    if (boxed)
        factor = std::min({factor, r.boxWidth / across, r.boxHeight / down});
    p.scale = factor;
    // Rounding down keeps the result within the limits, and at least one pixel survives.
    p.width = std::max(1, static_cast<int>(std::floor(across * factor)));
    p.height = std::max(1, static_cast<int>(std::floor(down * factor)));
    // Under a box, the natural size is the unscaled extent; otherwise it is the picture as made,
    // which may be shrunk.
    p.naturalWidth = boxed ? static_cast<int>(std::min(std::ceil(across), 1e9)) : p.width;
    p.naturalHeight = boxed ? static_cast<int>(std::min(std::ceil(down), 1e9)) : p.height;
    return Outcome::Drawn;
}

} // namespace

Result render(std::span<const uint8_t> document, const Request& r, SurfaceFor surfaceFor, void* context,
              cairo_surface_t** surface) {
    *surface = nullptr;
    Result result;
    GError* error = nullptr;
    // No base file: the document reaches no other file through its references.
    RsvgDocument d{rsvg_handle_new_from_data(document.data(), document.size(), &error)};
    // The error is only freed: whether a handle came back decides the outcome.
    if (error)
        g_error_free(error);
    error = nullptr;
    if (!d.handle) {
        result.outcome = Outcome::NotADocument;
        return result;
    }
    // Fixed so that physical units resolve the same on every machine (1in = 96px).
    rsvg_handle_set_dpi(d.handle, 96);
    Placement p;
    result.outcome = place(d.handle, r, p);
    result.naturalWidth = p.naturalWidth;
    result.naturalHeight = p.naturalHeight;
    if (result.outcome != Outcome::Drawn)
        return result;
    // fromRow is clamped to [0, height], and a toRow of 0 or less means the bottom. E.g. height
    // 1000 with fromRow 400 gives 600 rows. An empty band counts as TooLarge. The width check also
    // covers asked sizes, which place does not check against maxSide.
    const int from = std::clamp(r.fromRow, 0, p.height);
    const int to = r.toRow > 0 ? std::min(r.toRow, p.height) : p.height;
    if (to <= from || static_cast<uint64_t>(p.width) > r.maxSide ||
        static_cast<uint64_t>(p.width) * static_cast<uint64_t>(to - from) > r.maxShownPixels) {
        result.outcome = Outcome::TooLarge;
        return result;
    }
    *surface = surfaceFor(context, p.width, to - from);
    if (!*surface) {
        result.outcome = Outcome::DrawingFailed;
        return result;
    }
    cairo_t* cr = cairo_create(*surface);
    // Translating before scaling keeps dx, dy and the row shift in pixels; subtracting `from` puts
    // that row at the surface's row 0.
    cairo_translate(cr, p.dx, p.dy - from);
    cairo_scale(cr, p.scale, p.scale);
    const gboolean drawn = rsvg_handle_render_document(d.handle, cr, &p.viewport, &error);
    if (error)
        g_error_free(error);
    cairo_destroy(cr);
    // Flushed before the status is read and before the caller reaches the pixels.
    cairo_surface_flush(*surface);
    if (!drawn || cairo_surface_status(*surface) != CAIRO_STATUS_SUCCESS) {
        result.outcome = Outcome::DrawingFailed;
        return result;
    }
    // Width and rows are set only on success; they stay 0 on every other outcome.
    result.width = p.width;
    result.rows = to - from;
    return result;
}

namespace {

// Same as the drawer's surface callback: a failed creation becomes nullptr.
cairo_surface_t* warmSurface(void*, int width, int rows) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, rows);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

// A PNG, a JPEG and a GIF of a pixel or four: their loaders (the GIF's a
// module of its own) are found and loaded by the first drawing that shows one.
constexpr std::string_view kWarmDrawing =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="64" height="32">)~"
    R"~(<style>.t{font-family:sans-serif;font-size:10px;fill:url(#g)}</style>)~"
    R"~(<linearGradient id="g"><stop offset="0" stop-color="#000"/><stop offset="1" stop-color="#36c"/></linearGradient>)~"
    R"~(<filter id="b"><feGaussianBlur stdDeviation="1"/></filter>)~"
    R"~(<rect width="64" height="32" fill="#fff" filter="url(#b)"/>)~"
    R"~(<text class="t" x="1" y="10">Aa 字文</text><text x="1" y="20" font-family="serif" font-size="8">Bb 书</text>)~"
    R"~(<image x="40" y="20" width="2" height="2" xlink:href="data:image/png;base64,)~"
    R"~(iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="/>)~"
    R"~(<image x="44" y="20" width="2" height="2" xlink:href="data:image/jpeg;base64,)~"
    R"~(/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19i)~"
    R"~(Z2hnPk1xeXBkeFxlZ2P/wAALCAACAAIBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAABf/EABoQAAAHAAAAAAAAAAAAAAAAAAACAwQ0)~"
    R"~(c7H/2gAIAQEAAD8AeZQkKy4P/9k="/>)~"
    R"~(<image x="48" y="20" width="2" height="2" xlink:href="data:image/gif;base64,)~"
    R"~(R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="/>)~"
    R"~(</svg>)~";

} // namespace

bool warm() {
    Request r;
    // The asked size matches the document's own 64 x 32, so nothing is scaled; the default limits
    // apply.
    r.width = 64;
    r.height = 32;
    cairo_surface_t* surface = nullptr;
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(kWarmDrawing.data()), kWarmDrawing.size());
    const Result result = render(bytes, r, warmSurface, nullptr, &surface);
    // The pixels are not wanted; only whether the drawing went through matters.
    if (surface)
        cairo_surface_destroy(surface);
    return result.outcome == Outcome::Drawn;
}

} // namespace pw::gfx::svg
