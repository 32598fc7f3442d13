// The test books' pictures, drawn here: a diagonal of two colours, so a
// decoded picture shows which way up it came out.

#include "support/EpubBooks.h"

#include "platform/gfx/Image.h"

#include <cairo.h>
#include <gif_lib.h>

#include <vector>

namespace pw::test {

namespace {

// Fills the picture red, then paints blue the triangle whose corners are top-left, top-right and
// bottom-left, so the blue half always touches the top edge. The surface is flushed after drawing
// so that cairo's work reaches the pixels before an encoder reads them.
gfx::Image drawn(int width, int height) {
    gfx::Image image = gfx::Image::filled(width, height, {200, 40, 40, 255});
    cairo_surface_t* surface = image.surface();
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.15, 0.3, 0.8);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, width, 0);
    cairo_line_to(cr, 0, height);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return image;
}

// An encoder that fails gives nullopt, which becomes an empty string.
std::string asString(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// giflib's output callback: appends each chunk to the string passed to EGifOpen and reports every
// byte as written.
int appendGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::string*>(gif->UserData);
    out->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}

} // namespace

std::string pngPicture(int width, int height) {
    return asString(drawn(width, height).encodePNG());
}

std::string jpegPicture(int width, int height) {
    return asString(drawn(width, height).encodeJPEG(0.9));
}

std::string gifPicture(int width, int height) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGif, &error);
    if (!gif)
        return {};
    // Index 0 is the red and index 1 the blue of the cairo pictures, so all three formats show the
    // same diagonal.
    GifColorType colours[2] = {{200, 40, 40}, {40, 75, 200}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    bool ok = EGifPutScreenDesc(gif, width, height, 1, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; ok && y < height; ++y) {
        for (int x = 0; x < width; ++x)
            line[static_cast<size_t>(x)] = x * height + y * width < width * height ? 1 : 0;
        ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    // Any failed step leaves ok false, and the picture comes back empty.
    return ok ? out : std::string();
}

} // namespace pw::test
