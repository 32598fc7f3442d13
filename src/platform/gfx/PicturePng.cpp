// PNG through libpng, row by row into the band asked for. libpng sees only
// the chunks that make the picture (the header, palette, transparency and
// image data): every other chunk before the image data is passed over here
// within the limit of metadata, and nothing after the rows asked for is
// read at all (an animated PNG's frames, text, a chunk of any size).

#include "platform/gfx/ImageDecode.h"
#include "platform/gfx/PictureRows.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pw::gfx::detail {

namespace {

// The stream libpng reads: the signature, then the chunks it needs.
struct PngChunkFilter {
    PictureReader* in = nullptr;
    uint64_t maxMetadata = 0;
    uint64_t metadataPassed = 0;
    uint8_t pending[8] = {};
    size_t pendingAt = 0, pendingLength = 0;
    uint64_t passLeft = 8; // the signature first
    bool imageDataSeen = false;
    Refusal stop = Refusal::None;
};

struct PngRowsTaken {
    RowScaler* scaler = nullptr;
    bool interlaced = false;
    uint64_t pixels = 0;
    int lastRow = -1; // the last row taken, top to bottom when not interlaced
};

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngChunkFilter filter;
    PngRowsTaken rows;
    std::unique_ptr<RowScaler> scaler;
    bool alpha = false;
    bool pastUserLimits = false; // libpng's own check of the header's size
    char message[160] = {};
};

uint32_t pngBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The chunks that make the picture, and any critical chunk (libpng refuses
// one it does not know, as it must).
bool pngChunkNeeded(const uint8_t* type) {
    static const char* const needed[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS"};
    for (const char* n : needed)
        if (std::memcmp(type, n, 4) == 0)
            return true;
    return (type[0] & 0x20) == 0;
}

void pngReadFiltered(png_structp png, png_bytep data, size_t length) {
    auto* f = static_cast<PngChunkFilter*>(png_get_io_ptr(png));
    while (length > 0) {
        if (f->pendingAt < f->pendingLength) {
            const size_t n = std::min(length, f->pendingLength - f->pendingAt);
            std::memcpy(data, f->pending + f->pendingAt, n);
            f->pendingAt += n;
            data += n;
            length -= n;
            continue;
        }
        if (f->passLeft > 0) {
            const size_t n = f->in->read(data, static_cast<size_t>(std::min<uint64_t>(length, f->passLeft)));
            if (n == 0)
                png_error(png, "the file ends early");
            f->passLeft -= n;
            data += n;
            length -= n;
            continue;
        }
        uint8_t header[8];
        size_t got = 0;
        while (got < 8) {
            const size_t n = f->in->read(header + got, 8 - got);
            if (n == 0)
                png_error(png, "the file ends early");
            got += n;
        }
        const uint64_t dataLength = pngBigEndian(header);
        // Past the image data, whatever comes is libpng's to judge: it reads
        // on only while it still needs image data.
        if (f->imageDataSeen || pngChunkNeeded(header + 4)) {
            std::memcpy(f->pending, header, 8);
            f->pendingAt = 0;
            f->pendingLength = 8;
            f->passLeft = dataLength + 4;
            f->imageDataSeen = f->imageDataSeen || std::memcmp(header + 4, "IDAT", 4) == 0;
            continue;
        }
        f->metadataPassed += dataLength + 12;
        if (f->metadataPassed > f->maxMetadata) {
            f->stop = Refusal::TooMuchWork;
            png_error(png, "too much metadata before the image");
        }
        if (!f->in->skip(dataLength + 4))
            png_error(png, "the file ends early");
    }
}

// libpng's last step on every row it decodes (an interlaced picture's rows
// of each pass as they come, only that pass's pixels).
void pngTakeRow(png_structp png, png_row_infop row, png_bytep data) {
    auto* taken = static_cast<PngRowsTaken*>(png_get_user_transform_ptr(png));
    const int y = static_cast<int>(png_get_current_row_number(png));
    const int count = static_cast<int>(row->width);
    taken->pixels += row->width;
    if (taken->interlaced) {
        const int pass = png_get_current_pass_number(png);
        taken->scaler->addRow(y, data, PNG_PASS_START_COL(pass), 1 << PNG_PASS_COL_SHIFT(pass), count);
    } else {
        taken->scaler->addRow(y, data, 0, 1, count);
        taken->lastRow = y;
    }
}

void pngFailed(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void pngWarned(png_structp png, png_const_charp message) {
    if (message && std::strstr(message, "exceeds user limit"))
        static_cast<PngState*>(png_get_error_ptr(png))->pastUserLimits = true;
}

// Every object that outlives a jump back here lives in `state`; only libpng's
// own calls happen between the jump's setting and its taking.
bool pngDecodeRows(PngState& s, DecodeJob& job) {
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_set_read_fn(s.png, &s.filter, pngReadFiltered);
    png_set_user_limits(s.png, job.limits.maxSide, job.limits.maxSide);
    // The palette and transparency are the only chunks libpng keeps.
    png_set_chunk_malloc_max(s.png, 64 * 1024);
    png_read_info(s.png, s.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(s.png, s.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    Band band;
    if (!bandOf(job.shown, static_cast<int>(std::min<png_uint_32>(width, 1u << 30)),
                static_cast<int>(std::min<png_uint_32>(height, 1u << 30)), job.limits, band, job.out))
        return false;
    const bool transparency = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    s.alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(s.png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0 && depth < 8)
        png_set_expand_gray_1_2_4_to_8(s.png);
    if (transparency)
        png_set_tRNS_to_alpha(s.png);
    if (depth == 16)
        png_set_strip_16(s.png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(s.png);
    if (!s.alpha)
        png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(s.png);
    png_set_read_user_transform_fn(s.png, pngTakeRow);
    png_set_user_transform_info(s.png, &s.rows, 8, 4);
    png_read_update_info(s.png, s.info);
    if (png_get_channels(s.png, s.info) != 4 || png_get_bit_depth(s.png, s.info) != 8)
        png_error(s.png, "unexpected row format");

    s.rows.interlaced = interlace != PNG_INTERLACE_NONE;
    if (s.rows.interlaced &&
        !RowScaler::passesFit(static_cast<int>(width), static_cast<int>(height), band, job.limits.maxWorkBytes)) {
        s.filter.stop = Refusal::TooMuchWork;
        png_error(s.png, "the band of an interlaced picture takes too much memory");
    }
    s.scaler = std::make_unique<RowScaler>(static_cast<int>(width), static_cast<int>(height), band, s.alpha,
                                           s.rows.interlaced);
    if (!s.scaler->ready())
        png_error(s.png, "no memory for the band");
    s.rows.scaler = s.scaler.get();
    const int end = s.scaler->endSourceRow();
    for (int pass = 0; pass < passes; ++pass) {
        // Only the last pass brings rows in order: stop there once the band is made.
        const int rowsToRead = pass == passes - 1 ? end : static_cast<int>(height);
        for (int y = 0; y < rowsToRead; ++y)
            png_read_row(s.png, nullptr, nullptr);
    }
    return true;
}

} // namespace

void decodePNG(DecodeJob& job) {
    PngState s;
    s.filter.in = &job.in;
    s.filter.maxMetadata = job.limits.maxMetadataBytes;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, pngFailed, pngWarned);
    if (!s.png)
        return;
    s.info = png_create_info_struct(s.png);
    bool made = s.info && pngDecodeRows(s, job);
    // The rows asked for were all made, though the file fails after them.
    if (!made && s.scaler && !s.rows.interlaced && s.rows.lastRow >= s.scaler->endSourceRow() - 1)
        made = true;
    job.out.pixelsDecoded = s.rows.pixels;
    if (made && s.scaler)
        job.out.image = s.scaler->finish();
    png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
    if (job.out.image)
        return;
    if (job.out.refusal != Refusal::None)
        return; // the size, already said
    Refusal why = s.filter.stop != Refusal::None ? s.filter.stop : Refusal::Damaged;
    if (s.pastUserLimits || std::strstr(s.message, "exceeds user limit"))
        why = Refusal::TooLarge;
    refuse(job.out, why, std::string("PNG: ") + s.message);
}

} // namespace pw::gfx::detail
