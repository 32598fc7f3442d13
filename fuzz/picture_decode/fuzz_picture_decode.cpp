// Feeds damaged PNG (interlaced, with a palette and transparency), JPEG
// (progressive) and GIF (interlaced) pictures, and arbitrary bytes, to
// decodePicture at a shown size and band the input picks, under small
// limits: every decode ends in a band of exactly the size asked for or a
// refusal, never a crash or a bad memory access, and never reads, decodes or
// keeps past the limits. Markup is left out: SVG goes to the drawing process
// (fuzz_svg_look takes the look at it).

#include "platform/gfx/Picture.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void appendPng(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes seedPng() {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        std::abort();
    png_set_write_fn(png, &out, appendPng, nullptr);
    png_set_IHDR(png, info, 21, 13, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    png_byte alpha[4] = {255, 128, 0, 255};
    png_set_PLTE(png, info, palette, 4);
    png_set_tRNS(png, info, alpha, 4, nullptr);
    std::vector<Bytes> rows(13, Bytes(21));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 21; ++x)
            rows[y][x] = static_cast<png_byte>((x + y) % 4);
        pointers.push_back(rows[y].data());
    }
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes seedJpeg() {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = 40;
    info.image_height = 24;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    JSAMPLE row[40 * 3];
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < 40; ++x) {
            row[x * 3] = static_cast<JSAMPLE>(x * 6);
            row[x * 3 + 1] = static_cast<JSAMPLE>(info.next_scanline * 10);
            row[x * 3 + 2] = 77;
        }
        JSAMPROW r = row;
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(memory, memory + size);
    jpeg_destroy_compress(&info);
    std::free(memory);
    return out;
}

int appendGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

Bytes seedGif() {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGif, &error);
    EGifSetGifVersion(gif, true);
    const GifColorType colours[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, 20, 18, 8, 0, map);
    const uint8_t control[4] = {1, 0, 0, 3};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    EGifPutImageDesc(gif, 2, 1, 16, 16, true, nullptr);
    const int order[16] = {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};
    for (int y : order) {
        GifPixelType row[16];
        for (int x = 0; x < 16; ++x)
            row[x] = static_cast<GifPixelType>((x / 2 + y) % 4);
        EGifPutLine(gif, row, 16);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Each 3 input bytes: a 16-bit position and a byte that replaces the one
// there; a position past the end cuts the picture there.
Bytes damagedPicture(Bytes picture, const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const size_t at = static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8;
        if (at < picture.size())
            picture[at] = data[i + 2];
        else
            picture.resize(at % (picture.size() + 1));
    }
    return picture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Bytes png = seedPng(), jpeg = seedJpeg(), gif = seedGif();
    if (size < 4)
        return 0;
    // The shown size and band from the first bytes.
    pw::gfx::ShownPicture shown;
    if (data[0] & 1) {
        shown.width = 1 + data[1] % 64;
        shown.height = 1 + data[2] % 64;
        shown.fromRow = data[3] % 32;
        shown.toRow = data[3] & 0x80 ? shown.fromRow + 1 + data[2] % 16 : 0;
    }
    Bytes picture;
    switch (data[0] >> 1 & 3) {
    case 0: picture.assign(data + 4, data + size); break;
    case 1: picture = damagedPicture(png, data + 4, size - 4); break;
    case 2: picture = damagedPicture(jpeg, data + 4, size - 4); break;
    default: picture = damagedPicture(gif, data + 4, size - 4); break;
    }
    if (!picture.empty() && (picture[0] == '<' || picture[0] == 0xEF || picture[0] <= ' '))
        return 0;
    pw::gfx::DecodeLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = 1 << 20;
    limits.maxShownPixels = 1 << 16;
    limits.maxSourceBytes = 1 << 20;
    limits.maxMetadataBytes = 1 << 16;
    limits.maxWorkBytes = 8 << 20;
    limits.maxJpegScans = 16;
    pw::gfx::SpanSource source(picture);
    const auto decoded = pw::gfx::decodePicture(source, shown, limits);
    if (decoded.bytesRead > limits.maxSourceBytes || decoded.pixelsDecoded > limits.maxPixels)
        std::abort();
    if (decoded.image) {
        const auto& image = *decoded.image;
        if (shown.width > 0) {
            const int to = shown.toRow > 0 ? std::min(shown.toRow, shown.height) : shown.height;
            if (image.pixelWidth() != shown.width || image.pixelHeight() != to - shown.fromRow)
                std::abort();
        }
        // Touch the pixels the decoder claims to have made.
        volatile uint8_t sink = image.pixelAt(image.pixelWidth() - 1, image.pixelHeight() - 1).a;
        (void)sink;
    }
    return 0;
}
