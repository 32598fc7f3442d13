/*
 * Builds encoded pictures for decoder tests. PNG, JPEG and GIF files are made through libpng,
 * libjpeg and giflib from per-pixel or per-index callbacks, and their output is gathered into a
 * Bytes vector through callbacks whose user pointer is that vector. PNGs are also assembled by
 * hand from chunks with zlib CRCs, including a black gray picture deflated row by row. Other
 * helpers split a PNG around its IDAT chunks, find JPEG scans and the end marker, and compute CRCs
 * over runs without storing them. PiecesSource serves a decoder literal byte pieces and
 * repeated-byte runs, producing the runs only as they are read.
 */
#include "PictureMaking.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pw::gfxtest {

namespace {

// The libpng write callback appends to the Bytes that png_set_write_fn registered as the io
// pointer.
void pngMakerWrite(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered, so flushing has nothing to do.
void pngMakerFlush(png_structp) {}

// Reads four bytes as a big-endian number, the way PNG stores lengths; 00 00 01 00 gives 256.
uint32_t makerBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The inverse of makerBigEndian: appends v as four big-endian bytes.
void makerPut32(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The giflib output callback; returning length reports that every byte was taken.
int gifMakerWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

} // namespace

Bytes pngOf(int width, int height, const PixelAt& pixel, PngShape shape) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps back here on an error, which turns into an exception.
    if (setjmp(png_jmpbuf(png)))
        throw std::runtime_error("libpng could not write the picture");
    png_set_write_fn(png, &out, pngMakerWrite, pngMakerFlush);
    // Level 1 trades size for speed; the output stays valid PNG.
    png_set_compression_level(png, 1);
    const bool palette = shape.colourType == PNG_COLOR_TYPE_PALETTE;
    std::vector<gfx::Pixel> colours;
    std::vector<std::vector<uint8_t>> indexRows;
    // Palette colours are gathered in first-seen order by linear search, and each pixel stores its
    // colour's position, one byte per pixel; a 257th distinct colour throws.
    if (palette) {
        for (int y = 0; y < height; ++y) {
            std::vector<uint8_t> row(static_cast<size_t>(width));
            for (int x = 0; x < width; ++x) {
                const gfx::Pixel p = pixel(x, y);
                auto it = std::find(colours.begin(), colours.end(), p);
                if (it == colours.end()) {
                    if (colours.size() == 256)
                        throw std::runtime_error("more than 256 colours");
                    colours.push_back(p);
                    it = colours.end() - 1;
                }
                row[static_cast<size_t>(x)] = static_cast<uint8_t>(it - colours.begin());
            }
            indexRows.push_back(std::move(row));
        }
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), shape.bitDepth,
                 shape.colourType, shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        std::vector<png_color> entries;
        std::vector<png_byte> alphas;
        for (const auto& c : colours) {
            entries.push_back({c.r, c.g, c.b});
            alphas.push_back(c.a);
        }
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
        // tRNS is written only when some colour is not fully opaque; alphas line up with the
        // palette indexes.
        if (std::any_of(alphas.begin(), alphas.end(), [](png_byte a) { return a != 255; }))
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    // Samples per pixel for each colour type; RGBA and any type not listed get 4.
    const int channels = palette ? 1
                         : shape.colourType == PNG_COLOR_TYPE_GRAY       ? 1
                         : shape.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : shape.colourType == PNG_COLOR_TYPE_RGB        ? 3
                                                                         : 4;
    // At 16 bits each 8-bit sample fills both bytes, so 0xAB becomes 0xABAB and 255 stays full
    // scale.
    const int bytesPerSample = shape.bitDepth == 16 ? 2 : 1;
    std::vector<std::vector<png_byte>> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        auto& row = rows[static_cast<size_t>(y)];
        if (palette) {
            row = indexRows[static_cast<size_t>(y)];
            continue;
        }
        row.resize(static_cast<size_t>(width) * channels * bytesPerSample);
        for (int x = 0; x < width; ++x) {
            const gfx::Pixel p = pixel(x, y);
            uint8_t samples[4];
            int n = 0;
            // Gray types take only red; alpha follows for gray-alpha and RGBA.
            if (channels <= 2) {
                samples[n++] = p.r;
            } else {
                samples[n++] = p.r;
                samples[n++] = p.g;
                samples[n++] = p.b;
            }
            if (channels == 2 || channels == 4)
                samples[n++] = p.a;
            for (int c = 0; c < n; ++c)
                for (int b = 0; b < bytesPerSample; ++b)
                    row[(static_cast<size_t>(x) * channels + c) * bytesPerSample + b] = samples[c];
        }
    }
    // rows and the pointers into them both stay alive until png_write_png has used them.
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes pngOfBlack(int width, int height) {
    Bytes header;
    makerPut32(header, static_cast<uint32_t>(width));
    makerPut32(header, static_cast<uint32_t>(height));
    // After width and height come bit depth 8, colour type 0 (gray), and compression, filter and
    // interlace all 0.
    header.insert(header.end(), {8, 0, 0, 0, 0}); // gray, 8 bits, no interlace
    z_stream z{};
    deflateInit(&z, 9);
    Bytes compressed(1 << 16);
    Bytes deflated;
    // Each row is a 0 filter byte followed by width zero pixels; the same buffer is fed height
    // times.
    const Bytes row(static_cast<size_t>(width) + 1, 0); // filter byte and pixels
    // The extra final pass feeds no input with Z_FINISH so deflate flushes its tail.
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // Output is drained in 64 KiB pieces until deflate leaves room, meaning it has nothing
        // more for this input.
        do {
            z.next_out = compressed.data();
            z.avail_out = static_cast<uInt>(compressed.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            deflated.insert(deflated.end(), compressed.data(), z.next_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Bytes& chunk : {pngChunk("IHDR", header), pngChunk("IDAT", deflated), pngChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// Chunk layout: length, type, data, then a CRC over the type and data but not the length.
Bytes pngChunk(const std::string& type, const Bytes& data) {
    Bytes out;
    makerPut32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC reads four bytes of type, so type must have at least four characters.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    makerPut32(out, static_cast<uint32_t>(crc));
    return out;
}

uint32_t pngCrcOf(const Bytes& typeAndData) {
    return static_cast<uint32_t>(crc32(0, typeAndData.data(), static_cast<uInt>(typeAndData.size())));
}

// Runs are hashed 64 KiB at a time, so count may exceed memory; 100000 bytes go as 65536 then
// 34464.
uint32_t pngRunCrc(const std::string& type, uint8_t value, uint64_t count) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    std::vector<uint8_t> piece(1 << 16, value);
    while (count > 0) {
        const auto n = static_cast<uInt>(std::min<uint64_t>(count, piece.size()));
        crc = crc32(crc, piece.data(), n);
        count -= n;
    }
    return static_cast<uint32_t>(crc);
}

PngParts pngParts(const Bytes& png) {
    PngParts parts;
    // Chunks are walked from byte 8, just past the signature; each costs 12 bytes of length, type
    // and CRC plus its data.
    size_t at = 8;
    size_t firstData = 0, afterData = 0;
    while (at + 12 <= png.size()) {
        const size_t length = makerBigEndian(&png[at]);
        const bool data = std::memcmp(&png[at + 4], "IDAT", 4) == 0;
        // firstData stays 0 until an IDAT is seen, which the signature makes unambiguous, and
        // afterData moves to the end of each later IDAT.
        if (data && !firstData)
            firstData = at;
        if (data)
            afterData = at + 12 + length;
        at += 12 + length;
    }
    // With no IDAT both offsets stay 0, so head and imageData are empty and tail is the whole
    // file.
    parts.head.assign(png.begin(), png.begin() + static_cast<long>(firstData));
    parts.imageData.assign(png.begin() + static_cast<long>(firstData), png.begin() + static_cast<long>(afterData));
    parts.tail.assign(png.begin() + static_cast<long>(afterData), png.end());
    return parts;
}

Bytes jpegOf(int width, int height, const PixelAt& pixel, JpegShape shape) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer; it is copied out and released with free after the
    // compressor is destroyed.
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = shape.components;
    // One component is encoded as gray and takes red; otherwise RGB is used.
    info.in_color_space = shape.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults depends on in_color_space, so it must come after that is set.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, shape.quality, TRUE);
    // The simple progression script splits the picture into several scans.
    if (shape.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * shape.components);
    // One scanline is written per call, and next_scanline advances until it reaches the height.
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const gfx::Pixel p = pixel(x, y);
            if (shape.components == 1) {
                row[static_cast<size_t>(x)] = p.r;
            } else {
                row[static_cast<size_t>(x) * 3] = p.r;
                row[static_cast<size_t>(x) * 3 + 1] = p.g;
                row[static_cast<size_t>(x) * 3 + 2] = p.b;
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(memory, memory + size);
    jpeg_destroy_compress(&info);
    std::free(memory);
    return out;
}

std::vector<size_t> jpegScanStarts(const Bytes& jpeg) {
    std::vector<size_t> starts;
    // The search starts at 2, past the SOI marker, and records each FF DA pair as a scan start.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            starts.push_back(i);
    return starts;
}

size_t jpegEnd(const Bytes& jpeg) {
    // Returns the offset of a trailing FF D9 end marker, or the size when none ends the data.
    return jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg[jpeg.size() - 1] == 0xD9 ? jpeg.size() - 2
                                                                                              : jpeg.size();
}

Bytes gifOf(int screenWidth, int screenHeight, const std::vector<GifPictureFrame>& frames) {
    // Index 0 is red, 1 blue, 2 green and 3 white.
    static const GifColorType palette[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifMakerWrite, &error);
    // Selects GIF89, which the graphic control extension needs.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(4, palette);
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map);
    for (const auto& f : frames) {
        if (f.transparent >= 0) {
            // Graphic control block: flag 1 marks a transparent index, the delay is 0, and the
            // last byte is the index.
            const uint8_t control[4] = {1, 0, 0, static_cast<uint8_t>(f.transparent)};
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        }
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr);
        std::vector<int> order;
        if (f.interlaced) {
            // GIF interlace order: every 8th row from 0, every 8th from 4, every 4th from 2, then
            // the odd rows; a height of 5 gives 0, 4, 2, 1, 3.
            const int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = offsets[pass]; y < f.height; y += steps[pass])
                    order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y)
                order.push_back(y);
        }
        std::vector<GifPixelType> row(static_cast<size_t>(f.width));
        // EGifPutLine writes lines in sequence, so they are supplied in file order.
        for (int y : order) {
            for (int x = 0; x < f.width; ++x)
                row[static_cast<size_t>(x)] = f.index(x, y);
            EGifPutLine(gif, row.data(), f.width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

std::string base64Of(const Bytes& b) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3) {
        // Three bytes fill 24 bits that split into four 6-bit indexes; missing bytes count as zero
        // and their output is '='. For example, 4D 61 gives "TWE=".
        const uint32_t v = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) |
                           (i + 2 < b.size() ? b[i + 2] : 0);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += i + 1 < b.size() ? alphabet[v >> 6 & 63] : '=';
        out += i + 2 < b.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

PiecesSource& PiecesSource::bytes(Bytes b) {
    // A bytes piece is marked by its non-empty data; an empty one acts as a zero-length run and is
    // skipped.
    m_pieces.push_back({std::move(b), 0, 0});
    return *this;
}

PiecesSource& PiecesSource::run(uint8_t value, uint64_t count) {
    // Empty bytes mark a run of count copies of value.
    m_pieces.push_back({{}, value, count});
    return *this;
}

// Totals the length without producing the runs.
uint64_t PiecesSource::size() const {
    uint64_t n = 0;
    for (const auto& p : m_pieces)
        n += p.bytes.empty() ? p.count : p.bytes.size();
    return n;
}

// Each call serves only the current piece, so it may return less than max even when more pieces
// follow; it returns 0 only once every piece has been used. m_piece and m_at form the cursor.
size_t PiecesSource::read(uint8_t* into, size_t max) {
    while (m_piece < m_pieces.size()) {
        const Piece& p = m_pieces[m_piece];
        const uint64_t length = p.bytes.empty() ? p.count : p.bytes.size();
        if (m_at >= length) {
            ++m_piece;
            m_at = 0;
            continue;
        }
        // n is capped by what remains of the piece, so runs longer than size_t still stream safely
        // in parts.
        const auto n = static_cast<size_t>(std::min<uint64_t>(max, length - m_at));
        if (p.bytes.empty())
            std::memset(into, p.value, n);
        else
            std::memcpy(into, p.bytes.data() + m_at, n);
        m_at += n;
        return n;
    }
    return 0;
}

} // namespace pw::gfxtest
