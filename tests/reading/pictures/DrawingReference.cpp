/*
 * Draws an SVG document with librsvg into a cairo ARGB32 surface of the asked size, viewport
 * covering the whole surface, and copies it out row by row with the calling thread's CPU time.
 * pixelsDiffering then holds a decoded image to that drawing, one pixel at a time.
 */
#include "DrawingReference.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace pw::test {

namespace {

// The thread's own CPU clock, so work done by other threads is not counted in cpuSeconds.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

ReferenceDrawing referenceDrawing(std::span<const uint8_t> document, int width, int height) {
    ReferenceDrawing out;
    const double start = threadCpuSeconds();
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(document.data(), document.size(), &error);
    if (error)
        g_error_free(error);
    error = nullptr;
    // An unreadable document returns an empty drawing, with zero size and zero cpuSeconds.
    if (!handle)
        return out;
    rsvg_handle_set_dpi(handle, 96);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error)
        g_error_free(error);
    cairo_destroy(cr);
    // Flushed after the context is gone, so every drawn pixel is in the surface's data before it
    // is read.
    cairo_surface_flush(surface);
    g_object_unref(handle);
    if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        out.width = width;
        out.height = height;
        out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // Cairo may pad each row, so stride can exceed width * 4; only width * 4 bytes of each row
        // are copied into the packed vector.
        for (int y = 0; y < height; ++y)
            std::memcpy(&out.pixels[static_cast<size_t>(y) * static_cast<size_t>(width)], data + y * stride,
                        static_cast<size_t>(width) * 4);
    }
    cairo_surface_destroy(surface);
    out.cpuSeconds = threadCpuSeconds() - start;
    return out;
}

int pixelsDiffering(const gfx::Image& image, const ReferenceDrawing& reference, int tolerance) {
    if (image.pixelWidth() != reference.width || image.pixelHeight() != reference.height)
        return -1;
    int differing = 0;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const uint32_t r = reference.pixels[static_cast<size_t>(y) * static_cast<size_t>(reference.width) +
                                                static_cast<size_t>(x)];
            const int a = static_cast<int>(r >> 24);
            // pixelAt gives straight colours: compare as they would be shown.
            const gfx::Pixel p = image.pixelAt(x, y);
            // Undoes premultiplication with rounding: a premultiplied 64 at alpha 128 gives (16320
            // + 64) / 128 = 128; a transparent pixel's colour is 0.
            auto straight = [&](int premultiplied) { return a == 0 ? 0 : (premultiplied * 255 + a / 2) / a; };
            const int want[4] = {straight(static_cast<int>((r >> 16) & 0xFF)), straight(static_cast<int>((r >> 8) & 0xFF)),
                                 straight(static_cast<int>(r & 0xFF)), a};
            const int got[4] = {p.r, p.g, p.b, p.a};
            bool differs = false;
            for (int k = 0; k < 4; ++k)
                // A colour barely there is rounded coarsely either way.
                if (std::abs(want[k] - got[k]) > (k < 3 && a < 32 ? 255 : tolerance))
                    differs = true;
            differing += differs ? 1 : 0;
        }
    return differing;
}

} // namespace pw::test
