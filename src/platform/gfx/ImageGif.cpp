#include "platform/gfx/ImageDecode.h"

#include <cairo.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pw::gfx::detail {

namespace {

struct GifCursor {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int readGif(GifFileType* gif, GifByteType* out, int length) {
    auto* c = static_cast<GifCursor*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), c->size - c->pos);
    std::memcpy(out, c->data + c->pos, n);
    c->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

// Skips the sub-blocks of an extension; takes the transparent colour from a
// graphics control block.
bool readExtension(GifFileType* gif, int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
        transparent = (block[1] & 1) ? block[4] : -1;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    }
    return true;
}

} // namespace

bool isGIF(std::span<const uint8_t> b) {
    return b.size() >= 6 && (std::memcmp(b.data(), GIF87_STAMP, 6) == 0 || std::memcmp(b.data(), GIF89_STAMP, 6) == 0);
}

cairo_surface_t* decodeGIF(std::span<const uint8_t> bytes) {
    if (!isGIF(bytes))
        return nullptr;
    GifCursor cursor{bytes.data(), bytes.size(), 0};
    int error = 0;
    GifCloser file{DGifOpen(&cursor, readGif, &error)};
    GifFileType* gif = file.gif;
    if (!gif)
        return nullptr;
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            return nullptr;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readExtension(gif, transparent))
                return nullptr;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return nullptr; // the end, or garbage, before any frame
        break;
    }
    if (DGifGetImageDesc(gif) != GIF_OK)
        return nullptr;
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || frame.Width <= 0 || frame.Height <= 0 ||
        !acceptablePictureSize(static_cast<uint64_t>(frame.Width), static_cast<uint64_t>(frame.Height)))
        return nullptr;
    // A logical screen of no size (or a broken one) is the frame's own.
    int width = gif->SWidth, height = gif->SHeight;
    if (width <= 0 || height <= 0 || !acceptablePictureSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        width = frame.Left + frame.Width, height = frame.Top + frame.Height;
    if (!acceptablePictureSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return nullptr;

    std::vector<GifPixelType> rows(static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height));
    if (frame.Interlace) {
        static const int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = offsets[pass]; y < frame.Height; y += steps[pass])
                if (DGifGetLine(gif, &rows[static_cast<size_t>(y) * frame.Width], frame.Width) != GIF_OK)
                    return nullptr;
    } else {
        for (int y = 0; y < frame.Height; ++y)
            if (DGifGetLine(gif, &rows[static_cast<size_t>(y) * frame.Width], frame.Width) != GIF_OK)
                return nullptr;
    }

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::memset(data, 0, static_cast<size_t>(stride) * static_cast<size_t>(height));
    for (int y = 0; y < frame.Height; ++y) {
        const int sy = frame.Top + y;
        if (sy < 0 || sy >= height)
            continue;
        auto* px = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(sy) * stride);
        for (int x = 0; x < frame.Width; ++x) {
            const int sx = frame.Left + x;
            const int index = rows[static_cast<size_t>(y) * frame.Width + x];
            // An index past the colour table stays transparent.
            if (sx < 0 || sx >= width || index == transparent || index >= colours->ColorCount)
                continue;
            const GifColorType& c = colours->Colors[index];
            px[sx] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | uint32_t(c.Blue);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace pw::gfx::detail
