#include "platform/gfx/ImageDecode.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

namespace pw::gfx::detail {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Past the end of `close` from `from` on in s, or npos.
size_t skipPast(std::string_view s, std::string_view close, size_t from = 0) {
    const size_t at = s.find(close, from);
    return at == std::string_view::npos ? at : at + close.size();
}

// Past the end of the doctype that starts s, or npos. An internal subset
// ends with "]" and, after spaces, ">".
size_t pastDoctype(std::string_view s) {
    size_t at = s.find_first_of("[>");
    if (at == std::string_view::npos || s[at] == '>')
        return at == std::string_view::npos ? at : at + 1;
    for (at = s.find(']', at); at != std::string_view::npos; at = s.find(']', at)) {
        const size_t close = s.find_first_not_of(" \t\r\n", at + 1);
        if (close == std::string_view::npos)
            return close;
        if (s[close] == '>')
            return close + 1;
        at = close;
    }
    return at;
}

struct HandleRef {
    RsvgHandle* handle;
    ~HandleRef() {
        if (handle)
            g_object_unref(handle);
    }
};

} // namespace

bool isSVG(std::span<const uint8_t> bytes) {
    // The whole prolog, however long (a drawing may open with comments of
    // many kilobytes): each of its bytes is looked at once, so the sniff
    // costs no more than the bytes a decoder reads anyway.
    std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (startsWith(s, "\xEF\xBB\xBF"))
        s.remove_prefix(3);
    for (;;) {
        const size_t first = s.find_first_not_of(" \t\r\n");
        s.remove_prefix(first == std::string_view::npos ? s.size() : first);
        size_t next = std::string_view::npos;
        if (startsWith(s, "<?"))
            next = skipPast(s, "?>", 2);
        else if (startsWith(s, "<!--"))
            next = skipPast(s, "-->", 4);
        else if (startsWith(s, "<!DOCTYPE") || startsWith(s, "<!doctype"))
            next = pastDoctype(s);
        else
            break;
        if (next == std::string_view::npos)
            return false;
        s.remove_prefix(next);
    }
    for (std::string_view root : {"<svg", "<svg:svg"}) {
        if (startsWith(s, root) && s.size() > root.size()) {
            const char c = s[root.size()];
            if (std::isspace(static_cast<unsigned char>(c)) || c == '>' || c == '/')
                return true;
        }
    }
    return false;
}

namespace {

// The handle of an SVG document, its references to other files refused.
RsvgHandle* svgHandle(std::span<const uint8_t> bytes) {
    if (!isSVG(bytes))
        return nullptr;
    GError* error = nullptr;
    // No base file: the document cannot reach other files through its references.
    RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
    if (error)
        g_error_free(error);
    if (handle)
        rsvg_handle_set_dpi(handle, 96);
    return handle;
}

// Its width and height in pixels, else its view box's.
bool intrinsicSize(RsvgHandle* handle, double& width, double& height) {
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
        return true;
    // Sizes in percent: the view box gives the size.
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &box);
    if (!hasViewBox)
        return false;
    width = box.width;
    height = box.height;
    return true;
}

// A surface of w x h pixels with the document drawn by `draw`; null when
// the drawing fails.
cairo_surface_t* drawnSurface(int w, int h, const std::function<bool(cairo_t*)>& draw) {
    if (!acceptablePictureSize(static_cast<uint64_t>(w), static_cast<uint64_t>(h)))
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    const bool drawn = draw(cr);
    cairo_destroy(cr);
    if (!drawn) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    return surface;
}

bool renderDocument(RsvgHandle* handle, cairo_t* cr, const RsvgRectangle& viewport) {
    GError* error = nullptr;
    const gboolean drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error)
        g_error_free(error);
    return drawn;
}

} // namespace

cairo_surface_t* decodeSVG(std::span<const uint8_t> bytes, std::optional<PixelSize> size) {
    HandleRef ref{svgHandle(bytes)};
    if (!ref.handle)
        return nullptr;
    double width = 0, height = 0;
    if (size) {
        width = size->width;
        height = size->height;
    } else if (!intrinsicSize(ref.handle, width, height)) {
        return nullptr;
    }
    if (!(width >= 0.5 && height >= 0.5) || width > kMaxPictureSide || height > kMaxPictureSide)
        return nullptr;
    const int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
    return drawnSurface(w, h, [&](cairo_t* cr) {
        return renderDocument(ref.handle, cr, {0, 0, static_cast<double>(w), static_cast<double>(h)});
    });
}

cairo_surface_t* decodeWholeSVG(std::span<const uint8_t> bytes) {
    HandleRef ref{svgHandle(bytes)};
    if (!ref.handle)
        return nullptr;
    double width = 0, height = 0;
    if (!intrinsicSize(ref.handle, width, height) || !(width >= 0.5 && height >= 0.5) ||
        width > kMaxPictureSide || height > kMaxPictureSide)
        return nullptr;
    // Where the drawing puts ink, drawn in its own place.
    const RsvgRectangle place{0, 0, width, height};
    RsvgRectangle ink{}, logical{};
    GError* error = nullptr;
    if (!rsvg_handle_get_geometry_for_layer(ref.handle, nullptr, &place, &ink, &logical, &error)) {
        if (error)
            g_error_free(error);
        ink = place;
    }
    double x0 = 0, y0 = 0, x1 = width, y1 = height;
    if (ink.width > 0 && ink.height > 0 && std::isfinite(ink.x) && std::isfinite(ink.y) &&
        std::isfinite(ink.width) && std::isfinite(ink.height)) {
        x0 = std::min(x0, ink.x);
        y0 = std::min(y0, ink.y);
        x1 = std::max(x1, ink.x + ink.width);
        y1 = std::max(y1, ink.y + ink.height);
    }
    // The whole of it at the drawing's own scale, made smaller to stay within
    // the size limits.
    const double across = x1 - x0, down = y1 - y0;
    const double side = static_cast<double>(kMaxPictureSide);
    double factor = std::min({1.0, side / across, side / down});
    factor = std::min(factor, std::sqrt(static_cast<double>(kMaxPicturePixels) / (across * down)));
    const int w = std::max(1, static_cast<int>(std::floor(across * factor)));
    const int h = std::max(1, static_cast<int>(std::floor(down * factor)));
    return drawnSurface(w, h, [&](cairo_t* cr) {
        cairo_scale(cr, factor, factor);
        return renderDocument(ref.handle, cr, {-x0, -y0, width, height});
    });
}

} // namespace pw::gfx::detail
