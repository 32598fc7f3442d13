// JPEG through libjpeg, at the smallest of its own scalings (n/8) that is
// not smaller than the size shown, then resampled, row by row into the band
// asked for. Its stated size is checked before anything is taken for it, its
// memory is held to the limit for a decoder's work (libjpeg then refuses
// rather than allocate: it has no backing store), and a progress monitor
// stops it past the limit of scans, each of which goes over the whole
// picture again.

#include "platform/gfx/ImageDecode.h"
#include "platform/gfx/PictureRows.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace pw::gfx::detail {

namespace {

struct JpegStop {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    Refusal why = Refusal::None;
    char message[JMSG_LENGTH_MAX] = {};
};

struct JpegPull {
    jpeg_source_mgr pub;
    PictureReader* in = nullptr;
    JpegStop* stop = nullptr;
    uint64_t maxMetadata = 0;
    uint64_t metadataPassed = 0;
    JOCTET buffer[16384];
};

struct JpegScanWatch {
    jpeg_progress_mgr pub;
    JpegStop* stop = nullptr;
    int maxScans = 0;
};

[[noreturn]] void jpegStopWith(j_common_ptr info, Refusal why, const char* message) {
    auto* stop = reinterpret_cast<JpegStop*>(info->err);
    stop->why = why;
    std::snprintf(stop->message, sizeof stop->message, "%s", message);
    longjmp(stop->jump, 1);
}

[[noreturn]] void jpegFailed(j_common_ptr info) {
    auto* stop = reinterpret_cast<JpegStop*>(info->err);
    (*info->err->format_message)(info, stop->message);
    // Held to the memory for its work, libjpeg says it has none left.
    const int code = info->err->msg_code;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
        stop->why = Refusal::TooMuchWork;
    longjmp(stop->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

void jpegPullStart(j_decompress_ptr) {}
void jpegPullEnd(j_decompress_ptr) {}

boolean jpegPullMore(j_decompress_ptr info) {
    auto* pull = reinterpret_cast<JpegPull*>(info->src);
    size_t n = pull->in->read(pull->buffer, sizeof pull->buffer);
    if (n == 0) {
        if (pull->in->stoppedAtLimit())
            jpegStopWith(reinterpret_cast<j_common_ptr>(info), Refusal::TooManyBytes, "more bytes than allowed");
        // A file cut short ends as if it ended there, as libjpeg's own
        // sources end it: what is missing shows grey.
        pull->buffer[0] = 0xFF;
        pull->buffer[1] = JPEG_EOI;
        n = 2;
    }
    pull->pub.next_input_byte = pull->buffer;
    pull->pub.bytes_in_buffer = n;
    return TRUE;
}

// libjpeg passes over the segments it does not keep (application data,
// comments) through here.
void jpegPullSkip(j_decompress_ptr info, long count) {
    if (count <= 0)
        return;
    auto* pull = reinterpret_cast<JpegPull*>(info->src);
    pull->metadataPassed += static_cast<uint64_t>(count);
    if (pull->metadataPassed > pull->maxMetadata)
        jpegStopWith(reinterpret_cast<j_common_ptr>(info), Refusal::TooMuchWork, "too much metadata");
    const auto n = static_cast<size_t>(count);
    if (n <= pull->pub.bytes_in_buffer) {
        pull->pub.next_input_byte += n;
        pull->pub.bytes_in_buffer -= n;
        return;
    }
    const uint64_t rest = n - pull->pub.bytes_in_buffer;
    pull->pub.bytes_in_buffer = 0;
    if (!pull->in->skip(rest) && pull->in->stoppedAtLimit())
        jpegStopWith(reinterpret_cast<j_common_ptr>(info), Refusal::TooManyBytes, "more bytes than allowed");
}

void jpegWatchScans(j_common_ptr info) {
    auto* watch = reinterpret_cast<JpegScanWatch*>(info->progress);
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > watch->maxScans)
        jpegStopWith(info, Refusal::TooMuchWork, "too many scans");
}

struct JpegState {
    jpeg_decompress_struct info;
    JpegStop stop;
    JpegPull pull;
    JpegScanWatch watch;
    std::unique_ptr<RowScaler> scaler;
    std::vector<JSAMPLE> row, rgba;
    uint64_t pixels = 0;
    bool created = false;
};

// A picture's surface holds a pixel as a native 32-bit word, 0xAARRGGBB:
// libjpeg writes its bytes in that order (255 for the alpha) when asked for
// this colour space.
constexpr J_COLOR_SPACE kJpegSurfaceOrder = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// The smallest of libjpeg's scalings at which the picture is not smaller
// than the band's whole; the picture's own size when it is to be shown larger.
void jpegPickScale(jpeg_decompress_struct& info, const Band& band) {
    for (unsigned m = 1; m <= 8; ++m) {
        info.scale_num = m;
        info.scale_denom = 8;
        jpeg_calc_output_dimensions(&info);
        if (static_cast<int>(info.output_width) >= band.width && static_cast<int>(info.output_height) >= band.height)
            return;
    }
    info.scale_num = info.scale_denom = 1;
    jpeg_calc_output_dimensions(&info);
}

// Every object that outlives a jump back here lives in `s`.
bool jpegDecodeRows(JpegState& s, DecodeJob& job) {
    if (setjmp(s.stop.jump))
        return false;
    jpeg_create_decompress(&s.info);
    s.created = true;
    // Past this libjpeg refuses to allocate (it has no backing store to spill to).
    s.info.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(job.limits.maxWorkBytes, 1ull << 40));
    s.info.src = &s.pull.pub;
    s.info.progress = &s.watch.pub;
    jpeg_read_header(&s.info, TRUE);
    Band band;
    if (!bandOf(job.shown, static_cast<int>(s.info.image_width), static_cast<int>(s.info.image_height), job.limits,
                band, job.out))
        return false;
    const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
    jpegPickScale(s.info, band);
    // Made at its own size (a kept cover, read as a shelf draws it), its rows
    // are written by libjpeg straight into the picture, in the picture's own
    // pixel order: no row of its is copied again.
    const bool direct = !cmyk && static_cast<int>(s.info.output_width) == band.width &&
                        static_cast<int>(s.info.output_height) == band.height;
    s.info.out_color_space = cmyk ? JCS_CMYK : direct ? kJpegSurfaceOrder : JCS_EXT_RGBA;
    jpeg_start_decompress(&s.info);
    const int width = static_cast<int>(s.info.output_width), height = static_cast<int>(s.info.output_height);
    s.scaler = std::make_unique<RowScaler>(width, height, band, false);
    if (!s.scaler->ready())
        jpegStopWith(reinterpret_cast<j_common_ptr>(&s.info), Refusal::Damaged, "no memory for the band");
    const auto first = static_cast<JDIMENSION>(s.scaler->firstSourceRow());
    const auto end = static_cast<JDIMENSION>(s.scaler->endSourceRow());
    if (first > 0)
        s.pixels += static_cast<uint64_t>(jpeg_skip_scanlines(&s.info, first)) * static_cast<uint64_t>(width);
    if (direct) {
        while (s.info.output_scanline < end) {
            JSAMPROW rows[16];
            JDIMENSION count = 0;
            for (JDIMENSION y = s.info.output_scanline; y < end && count < 16; ++y, ++count) {
                rows[count] = s.scaler->directRow(static_cast<int>(y));
                if (!rows[count])
                    jpegStopWith(reinterpret_cast<j_common_ptr>(&s.info), Refusal::Damaged, "no row for the band");
            }
            const JDIMENSION read = jpeg_read_scanlines(&s.info, rows, count);
            if (read == 0)
                return false;
            s.pixels += static_cast<uint64_t>(read) * static_cast<uint64_t>(width);
        }
        return true;
    }
    s.row.resize(static_cast<size_t>(width) * 4);
    if (cmyk)
        s.rgba.resize(static_cast<size_t>(width) * 4);
    while (s.info.output_scanline < end) {
        const int y = static_cast<int>(s.info.output_scanline);
        JSAMPROW target = s.row.data();
        if (jpeg_read_scanlines(&s.info, &target, 1) != 1)
            return false;
        s.pixels += static_cast<uint64_t>(width);
        const JSAMPLE* pixels = s.row.data();
        if (cmyk) {
            // Adobe writes inverted CMYK; that is what nearly every CMYK JPEG holds.
            for (int x = 0; x < width; ++x) {
                const unsigned c = s.row[x * 4], m = s.row[x * 4 + 1], yy = s.row[x * 4 + 2], k = s.row[x * 4 + 3];
                s.rgba[x * 4] = static_cast<JSAMPLE>(c * k / 255);
                s.rgba[x * 4 + 1] = static_cast<JSAMPLE>(m * k / 255);
                s.rgba[x * 4 + 2] = static_cast<JSAMPLE>(yy * k / 255);
                s.rgba[x * 4 + 3] = 255;
            }
            pixels = s.rgba.data();
        }
        s.scaler->addRow(y, pixels, 0, 1, width);
    }
    return true;
}

} // namespace

void decodeJPEG(DecodeJob& job) {
    auto s = std::make_unique<JpegState>();
    s->info.err = jpeg_std_error(&s->stop.mgr);
    s->stop.mgr.error_exit = jpegFailed;
    s->stop.mgr.emit_message = jpegQuiet;
    s->pull.pub.init_source = jpegPullStart;
    s->pull.pub.fill_input_buffer = jpegPullMore;
    s->pull.pub.skip_input_data = jpegPullSkip;
    s->pull.pub.resync_to_restart = jpeg_resync_to_restart;
    s->pull.pub.term_source = jpegPullEnd;
    s->pull.pub.bytes_in_buffer = 0;
    s->pull.pub.next_input_byte = nullptr;
    s->pull.in = &job.in;
    s->pull.stop = &s->stop;
    s->pull.maxMetadata = job.limits.maxMetadataBytes;
    s->watch.pub.progress_monitor = jpegWatchScans;
    s->watch.stop = &s->stop;
    s->watch.maxScans = static_cast<int>(std::min<uint32_t>(job.limits.maxJpegScans, 1u << 30));
    const bool made = jpegDecodeRows(*s, job);
    job.out.pixelsDecoded = s->pixels;
    if (made && s->scaler)
        job.out.image = s->scaler->finish();
    if (s->created)
        jpeg_destroy_decompress(&s->info); // also ends a decompression stopped early
    if (job.out.image || job.out.refusal != Refusal::None)
        return;
    refuse(job.out, s->stop.why != Refusal::None ? s->stop.why : Refusal::Damaged,
           std::string("JPEG: ") + s->stop.message);
}

} // namespace pw::gfx::detail
