#include "platform/gfx/ImageDecode.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

namespace pw::gfx::detail {

namespace {

// How far into a file its root element is looked for.
constexpr size_t kSniffLength = 4096;

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Past the end of `close` from the start of s, or npos.
size_t skipPast(std::string_view s, std::string_view close) {
    const size_t at = s.find(close);
    return at == std::string_view::npos ? at : at + close.size();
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
    std::string_view s(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kSniffLength));
    if (startsWith(s, "\xEF\xBB\xBF"))
        s.remove_prefix(3);
    for (;;) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
            s.remove_prefix(1);
        size_t next = std::string_view::npos;
        if (startsWith(s, "<?"))
            next = skipPast(s, "?>");
        else if (startsWith(s, "<!--"))
            next = skipPast(s, "-->");
        else if (startsWith(s, "<!DOCTYPE") || startsWith(s, "<!doctype")) {
            // An internal subset ends with "]>".
            const size_t bracket = s.find('['), close = s.find('>');
            next = bracket != std::string_view::npos && bracket < close ? skipPast(s, "]>") : skipPast(s, ">");
        } else {
            break;
        }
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

cairo_surface_t* decodeSVG(std::span<const uint8_t> bytes, std::optional<PixelSize> size) {
    if (!isSVG(bytes))
        return nullptr;
    GError* error = nullptr;
    // No base file: the document cannot reach other files through its references.
    HandleRef ref{rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error)};
    if (error)
        g_error_free(error);
    if (!ref.handle)
        return nullptr;
    rsvg_handle_set_dpi(ref.handle, 96);
    double width = 0, height = 0;
    if (size) {
        width = size->width;
        height = size->height;
    } else if (!rsvg_handle_get_intrinsic_size_in_pixels(ref.handle, &width, &height)) {
        // Sizes in percent: the view box gives the size.
        gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
        RsvgLength w{}, h{};
        RsvgRectangle box{};
        rsvg_handle_get_intrinsic_dimensions(ref.handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &box);
        if (!hasViewBox)
            return nullptr;
        width = box.width;
        height = box.height;
    }
    if (!(width >= 0.5 && height >= 0.5) || width > kMaxPictureSide || height > kMaxPictureSide)
        return nullptr;
    const int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
    if (!acceptablePictureSize(static_cast<uint64_t>(w), static_cast<uint64_t>(h)))
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
    const gboolean drawn = rsvg_handle_render_document(ref.handle, cr, &viewport, &error);
    cairo_destroy(cr);
    if (error)
        g_error_free(error);
    if (!drawn) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    return surface;
}

} // namespace pw::gfx::detail
